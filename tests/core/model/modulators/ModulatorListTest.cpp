// The modulator lists: their limit of 32 slots, the stored form of the lists of every
// owner and of single slots (round trips of default and filled lists, settings of kinds
// this build lacks kept as read), and the placement of stored entries by their ids.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "LFO.h"
#include "Modulation.h"
#include "ModulatorOff.h"
#include "Performance.h"
#include "TestEngine.h"
#include "TestModulatorKinds.h"

#include "Bank/Performance.pb.h"

namespace Corvane {
namespace ModulatorListTests {
namespace {

using Testing::QuadModulator;
using Testing::RampModulator;

// This is the kind a slot reports once it has read an entry with an lfo member, as the placement
// test checks.
constexpr int32_t kLfo = 1;
// This build has no class for this kind, so a slot that reports it holds settings kept as read and
// not a working modulator.
constexpr int32_t kAnalogAdsr = 4;
// The voice list numbers its sources from here, four ids to a slot: slot 0 has 707 to 710, slot 1
// has 711 to 714.
constexpr int32_t kFirstVoiceId = 707;

// The generated setter is marked deprecated, so the warning is switched off around this one call
// and stays on for the rest of the tests. Ids count from 1: an entry with id 3 belongs to the slot
// with index 2, and 0 names no slot.
void SetStoredId(TavuProtocolMessage::Modulator& entry, uint32_t id)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    entry.set_id(id);
#pragma GCC diagnostic pop
}

// The values differ from what an empty message would give, so that a setting lost on the way
// shows. The reload test looks for them again as waveform 4, frequency 2500 and tempo sync 1.
TavuProtocolMessage::Modulator LfoEntry(const std::string& name)
{
    TavuProtocolMessage::Modulator entry;
    entry.set_name(name);
    entry.mutable_enable()->set_value(true);
    entry.mutable_lfo()->mutable_waveform()->set_value(4);
    entry.mutable_lfo()->mutable_frequency_hz()->set_value(2.5f);
    entry.mutable_lfo()->mutable_midi_sync()->mutable_midi_sync_on()->set_value(true);
    return entry;
}

// The ramp kind of the tests is stored under the number_generator member, so an entry with that
// member builds a RampModulator while the test kinds are registered. The step travels in
// value_percent without scaling: 30.0f reads back as a stored step of 30.
TavuProtocolMessage::Modulator RampEntry(const std::string& name, float step)
{
    TavuProtocolMessage::Modulator entry;
    entry.set_name(name);
    entry.mutable_enable()->set_value(true);
    entry.mutable_number_generator()->mutable_value_percent()->set_value(step);
    return entry;
}

// A voice-level context of the tests that holds a voice list.
class VoiceOwner : public ServerObject, public ModulationContext
{
public:
    // The list gets this object as its context while the object is still under construction. Both
    // bases are complete by then, because members are initialised after them.
    explicit VoiceOwner(EngineContext* engine)
        : ServerObject(""),
          ModulationContext(engine, nullptr, "Voice List Source", "Voice List Target"),
          list(this, 128, "Voice", kFirstVoiceId)
    {
        AddChild(&list);
    }
    // The slots go first, while the context they belong to is still whole. The list itself is a
    // member, so it is taken out of the children and not deleted with them.
    ~VoiceOwner() override
    {
        list.DeleteAllChildObjects();
        RemoveChildren(0, GetNumChildren(), false);
    }
    Object* GetOwnerObject() const override { return const_cast<VoiceOwner*>(this); }
    bool IsVoiceContext() const override { return true; }
    // The 128 ids cover 32 slots of four. Id 716 gives (716 - 707) / 4 = 2, so slot 2 answers for
    // 715 to 718. An id outside the range, a slot that was not created and an output the slot's
    // modulator lacks give null.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        if (id < kFirstVoiceId || id >= kFirstVoiceId + 128)
            return nullptr;
        DynamicModulator* slot = list.GetSlot((id - kFirstVoiceId) / 4);
        return slot != nullptr && slot->HasOutput(ModulationSource::OutputIndexOfId(id)) ? slot : nullptr;
    }

    VoiceModulatorList list;
};

// One list of either owner kind, made afresh.
class ListHolder
{
public:
    // Exactly one of the two owners is made, and List() tells them apart by whether voiceOwner is
    // set. The reference List() returns belongs to that owner and ends with this holder.
    ListHolder(EngineContext* engine, bool voice)
    {
        if (voice)
            voiceOwner = std::make_unique<VoiceOwner>(engine);
        else
            performance = std::make_unique<Performance>("", engine);
    }
    DynamicModulatorListBase& List()
    {
        if (voiceOwner)
            return voiceOwner->list;
        return performance->GetModulatorList();
    }
    // The list as its owner stores it.
    std::string Stored()
    {
        // Voice lists are written into the modulator field of a Performance message as well. With
        // one carrier for both kinds of owner, the stored strings can be compared as bytes.
        TavuProtocolMessage::Performance message;
        List().WriteModulators(*message.mutable_modulator());
        return message.SerializeAsString();
    }
    // A failed ASSERT_TRUE leaves this helper but not the test that called it; the list then stays
    // as it was, and the caller's check of the slot count has to catch it.
    void Read(const std::string& stored)
    {
        TavuProtocolMessage::Performance message;
        ASSERT_TRUE(message.ParseFromString(stored));
        List().ReadModulators(message.modulator());
        // Reading may leave entries queued for placement. This call carries the placement out, so
        // that the slots are in their final order when the test looks at them.
        List().DeleteQueuedChildren();
    }

private:
    std::unique_ptr<Performance> performance;
    std::unique_ptr<VoiceOwner> voiceOwner;
};

// Setting the type parameter is what gives the slot a modulator of that kind, so this has to come
// before RampOf on the same slot.
void SetKind(DynamicModulatorListBase& list, int index, int32_t kind)
{
    list.GetSlot(index)->GetTypeParameter().SetValue(IntValue(kind), kChangeModeDirect);
}

// The cast is unchecked: the slot must exist and must already be of the ramp kind. For another
// kind the reference would point at an object of a different class.
RampModulator& RampOf(DynamicModulatorListBase& list, int index)
{
    return *static_cast<RampModulator*>(list.GetSlot(index)->GetModulator());
}

// The fill function gets a freshly made, empty list. The slots field is the count expected after
// the list was stored and read into another one.
struct ListCase
{
    const char* name;
    std::function<void(DynamicModulatorListBase&)> fill;
    int32_t slots;
};

const ListCase kListCases[] = {
    {"Empty", [](DynamicModulatorListBase&) {}, 0},
    {"DefaultSlots", [](DynamicModulatorListBase& list) { list.CreateChildObjects(-1, 3, kChangeModeDirect); }, 3},
    {"Filled",
     [](DynamicModulatorListBase& list) {
         // The four slots cover different stored forms: a ramp with its trigger set, a renamed and
         // disabled quad, an LFO taken from a message, and a slot left without a kind.
         list.CreateChildObjects(-1, 4, kChangeModeDirect);
         SetKind(list, 0, RampModulator::kKind);
         RampModulator& ramp = RampOf(list, 0);
         ramp.GetStep().SetValue(IntValue(-40), kChangeModeDirect);
         ramp.GetTrigger().GetEnable().SetValue(IntValue(1), kChangeModeDirect);
         ramp.GetTrigger().GetSourceSelector().SetValue(IntValue(1), kChangeModeDirect);
         ramp.GetTrigger().GetThresholdParameter().SetValue(IntValue(25), kChangeModeDirect);
         // The parameter exists for the trigger of a voice list and is null for that of a
         // performance list, hence the test before it is set. The reload test checks the same
         // difference on the copy.
         if (BoolParameter* noteOn = ramp.GetTrigger().GetTriggerAtNoteOn())
             noteOn->SetValue(IntValue(0), kChangeModeDirect);
         SetKind(list, 1, QuadModulator::kKind);
         list.GetSlot(1)->GetNameParameter().SetValue(TextValue("Mine"), kChangeModeDirect);
         list.GetSlot(1)->GetEnableParameter().SetValue(IntValue(0), kChangeModeDirect);
         // Here the kind is not set beforehand: the lfo member of the entry chooses it, as it does
         // when a whole list is read.
         list.GetSlot(2)->ReadFromMessage(LfoEntry("Wobble"));
         // The slot stays off and has just a name of its own, so the case fails if slots without a
         // modulator are dropped from the stored form.
         list.GetSlot(3)->GetNameParameter().SetValue(TextValue("Spare"), kChangeModeDirect);
     },
     4},
    {"Full",
     [](DynamicModulatorListBase& list) {
         list.CreateChildObjects(-1, DynamicModulatorListBase::kMaxSlots, kChangeModeDirect);
         for (int i = 0; i < list.GetNumSlots(); ++i) {
             SetKind(list, i, RampModulator::kKind);
             // The steps run from -16 in slot 0 to 15 in slot 31. No two slots are alike, so
             // entries that change places are noticed.
             RampOf(list, i).GetStep().SetValue(IntValue(i - 16), kChangeModeDirect);
         }
     },
     32},
};

class ModulatorListTest : public ::testing::Test
{
protected:
    // Declared before the engine, so the registration is made first and ends last. The slots need
    // it to build the ramp and quad kinds.
    Testing::TestKindRegistration kinds;
    EngineContext engine;
};

// Each list is stored, read into a fresh list of the same owner kind and stored again, and the two
// strings must be equal. Equal strings alone would miss a setting that is lost on the first
// writing, so the slots are also compared with the originals.
TEST_F(ModulatorListTest, ListsOfEveryOwnerStoreAndReloadEqual)
{
    for (const bool voice : {false, true})
        for (const ListCase& c : kListCases) {
            SCOPED_TRACE(std::string(voice ? "voice list, " : "performance list, ") + c.name);
            ListHolder written(&engine, voice);
            c.fill(written.List());
            const std::string stored = written.Stored();
            ListHolder read(&engine, voice);
            read.Read(stored);
            // This has to stop the test on failure, because the loop below dereferences a slot for
            // every index up to c.slots.
            ASSERT_EQ(read.List().GetNumSlots(), c.slots);
            EXPECT_EQ(read.Stored(), stored);
            for (int i = 0; i < c.slots; ++i) {
                DynamicModulator& original = *written.List().GetSlot(i);
                DynamicModulator& copy = *read.List().GetSlot(i);
                EXPECT_EQ(copy.GetKind(), original.GetKind()) << i;
                EXPECT_EQ(copy.GetNameParameter().GetStoredValue(), original.GetNameParameter().GetStoredValue());
                EXPECT_EQ(copy.IsSlotEnabled(), original.IsSlotEnabled()) << i;
            }
            // These checks use literal numbers instead of the original list, so they also fail
            // when a value never reached the original or was changed there.
            if (std::string(c.name) == "Filled") {
                RampModulator& ramp = RampOf(read.List(), 0);
                EXPECT_EQ(ramp.GetStep().GetStoredValue(), -40);
                EXPECT_EQ(ramp.GetTrigger().GetThresholdParameter().GetStoredValue(), 25);
                EXPECT_EQ(ramp.GetTrigger().GetSourceSelector().GetSourceId(), 1);
                EXPECT_EQ(ramp.GetTrigger().HasTriggerAtNoteOn(), voice);
                auto* lfo = dynamic_cast<LFO*>(read.List().GetSlot(2)->GetModulator());
                ASSERT_NE(lfo, nullptr);
                EXPECT_EQ(lfo->GetWaveform().GetStoredValue(), 4);
                // The frequency is stored in thousandths: the 2.5 Hz of the entry become 2500.
                EXPECT_EQ(lfo->GetFrequency().GetStoredValue(), 2500);
                EXPECT_EQ(lfo->GetMidiSync().GetTempoSync().GetStoredValue(), 1);
            }
        }
}

// One slot reads all the cases in turn, so each read must also replace what the read before it
// left behind. The last case follows the analog one and has to bring the slot back to kind 0.
TEST_F(ModulatorListTest, SlotsReadTheirKindFromTheStoredMember)
{
    struct Case
    {
        const char* name;
        std::function<void(TavuProtocolMessage::Modulator&)> make;
        int32_t kind;
        bool enabled;
    };
    // Calling a mutable_ accessor is enough to select that member of the oneof, even when nothing
    // inside it is set. The kind therefore depends on which member is present and not on its
    // contents.
    const Case cases[] = {
        {"NoMemberIsOff", [](TavuProtocolMessage::Modulator&) {}, 0, true},
        {"AMissingEnableReadsEnabled", [](TavuProtocolMessage::Modulator& entry) { entry.mutable_number_generator(); },
         RampModulator::kKind, true},
        {"AStoredEnableOff",
         [](TavuProtocolMessage::Modulator& entry) {
             entry.mutable_number_generator();
             entry.mutable_enable()->set_value(false);
         },
         RampModulator::kKind, false},
        {"TheAnalogAdsrIsTellingByItsMemberNumber",
         [](TavuProtocolMessage::Modulator& entry) { entry.mutable_analog_adsr(); }, kAnalogAdsr, true},
        {"TheNeverWrittenMemberReadsOff", [](TavuProtocolMessage::Modulator& entry) { entry.mutable_vector_eg(); }, 0,
         true},
    };
    Performance performance("", &engine);
    CommonModulatorList& list = performance.GetModulatorList();
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicModulator& slot = *list.GetSlot(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavuProtocolMessage::Modulator entry;
        entry.set_name("Read");
        c.make(entry);
        slot.ReadFromMessage(entry);
        EXPECT_EQ(slot.GetKind(), c.kind);
        EXPECT_EQ(slot.IsSlotEnabled(), c.enabled);
        EXPECT_EQ(slot.GetNameParameter().GetStoredValue(), "Read");
    }
    // The kept settings of an absent class go back under the member they came from.
    TavuProtocolMessage::Modulator analog;
    // One nested value is enough to tell the two outcomes apart: if the slot kept just the kind,
    // the member would come back with this trigger switch unset.
    analog.mutable_analog_adsr()->mutable_trigger()->mutable_enable()->set_value(true);
    slot.ReadFromMessage(analog);
    TavuProtocolMessage::Modulator again;
    slot.WriteToMessage(again);
    EXPECT_EQ(again.modulator_type_case(), TavuProtocolMessage::Modulator::kAnalogAdsr);
    EXPECT_TRUE(again.analog_adsr().trigger().enable().value());
}

TEST_F(ModulatorListTest, AListHoldsAtMostThirtyTwoSlots)
{
    Performance performance("", &engine);
    CommonModulatorList& list = performance.GetModulatorList();
    // A request for more than fits is cut and not refused: 33 wanted gives 32, and one more on the
    // full list gives 0. The return value is the number of slots really made.
    EXPECT_EQ(list.CreateChildObjects(-1, 33, kChangeModeDirect), 32);
    EXPECT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 0);
    EXPECT_EQ(list.GetNumSlots(), 32);
    EXPECT_EQ(list.GetSlot(31)->GetSlotIndex(), 31);

    // Entries past the 32nd are not read.
    TavuProtocolMessage::Performance stored;
    // The list is full already. Reading replaces its slots and does not append to them, so entries
    // 0 to 31 land in the slots of the same index and entries 32 to 39 have no place.
    for (int i = 0; i < 40; ++i)
        *stored.add_modulator() = RampEntry("Entry " + std::to_string(i), float(i));
    list.ReadModulators(stored.modulator());
    ASSERT_EQ(list.GetNumSlots(), 32);
    EXPECT_EQ(list.GetSlot(31)->GetNameParameter().GetStoredValue(), "Entry 31");
    EXPECT_EQ(RampOf(list, 31).GetStep().GetStoredValue(), 31);
}

// ---- Placement by id

class PlacingProduct : public Testing::HarnessProduct
{
public:
    // While an instance lives, lists place their entries by the stored ids. A test makes one
    // before it reads; the last test makes none and so sees the ids ignored.
    bool UsesModulatorListVariant() override { return true; }
};

class ModulatorPlacementTest : public ModulatorListTest
{
protected:
    // The parameter is a member that was also added to the performance as a child. It must be
    // detached here, because target is destroyed before performance, which would otherwise still
    // hold it.
    void TearDown() override
    {
        // Only tests that called Use have a modulation to delete.
        if (modulation != nullptr)
            target.DeleteAllChildObjects();
        performance.RemoveChildren(performance.IndexOfChild(&target), 1, false);
        performance.ReleaseModulatorList();
    }
    CommonModulatorList& List() { return performance.GetModulatorList(); }
    // A modulation of a parameter of the performance on the id, as its stored form sets it.
    ModulationSourceSelector& Use(int32_t sourceId)
    {
        // The modulation lives as a child of the target parameter. The returned selector belongs
        // to it and is valid until TearDown deletes the children.
        target.CreateChildObjects(-1, 1, kChangeModeDirect);
        modulation = static_cast<Modulation*>(target.GetServerChild(0));
        modulation->GetSourceSelector().SetValue(IntValue(sourceId), kChangeModeDirect);
        return modulation->GetSourceSelector();
    }

    Performance performance{"", &engine};
    BasicParameterDescriptor descriptor{
        "Placement Target", -100, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true};
    IntParameter target;
    Modulation* modulation = nullptr;
    // The initialiser runs for its effect, which is to add the target to the performance. Members
    // are initialised in the order of their declaration, so this one has to stay below
    // performance, descriptor and target.
    bool added = [this] {
        performance.AddParameter(&target, "Target", &descriptor, IntValue(0), 1);
        return true;
    }();
};

TEST_F(ModulatorPlacementTest, EntriesGoToTheSlotsTheirIdsNameAndKeepTheirOrder)
{
    PlacingProduct product;
    TavuProtocolMessage::Performance stored;
    *stored.add_modulator() = RampEntry("Third", 30.0f);
    SetStoredId(*stored.mutable_modulator(0), 3);
    *stored.add_modulator() = LfoEntry("First");
    SetStoredId(*stored.mutable_modulator(1), 1);

    // The highest id is 3, so three slots are made. "Third" goes to index 2, "First" to index 0,
    // and index 1 stays off.
    List().ReadModulators(stored.modulator());
    ASSERT_EQ(List().GetNumSlots(), 3);
    EXPECT_EQ(List().GetSlot(2)->GetNameParameter().GetStoredValue(), "Third");
    EXPECT_EQ(List().GetSlot(0)->GetNameParameter().GetStoredValue(), "First");
    EXPECT_EQ(List().GetSlot(1)->GetKind(), 0) << "no entry for slot 1";
    // The queue has one number per slot, namely the position of its entry in the stored list: slot
    // 0 holds entry 1, slot 1 holds none (-1), and slot 2 holds entry 0.
    EXPECT_EQ(List().GetPlacementQueue(), (std::vector<int32_t>{1, -1, 0}));

    // The stored modulation addressed slot 2 by its id.
    ModulationSourceSelector& selector = Use(Performance::kFirstModulatorSourceId + 8);
    // The offset 8 is 2 slots times 4 ids. The selector has to find its source now, while the
    // slots still stand where the ids put them.
    ASSERT_EQ(selector.GetCachedSource(), static_cast<ModulationSource*>(List().GetSlot(2)));
    // This removes the slot without an entry and brings the other two into stored order, so
    // "Third" moves from index 2 to index 0.
    List().DeleteQueuedChildren();
    ASSERT_EQ(List().GetNumSlots(), 2);
    EXPECT_EQ(List().GetSlot(0)->GetNameParameter().GetStoredValue(), "Third");
    EXPECT_EQ(List().GetSlot(0)->GetKind(), RampModulator::kKind);
    EXPECT_EQ(List().GetSlot(1)->GetNameParameter().GetStoredValue(), "First");
    EXPECT_EQ(List().GetSlot(1)->GetKind(), kLfo);
    // The selector follows the slot and not the number: its id drops by 8 to the first one, and
    // the cached source is the same modulator in its new place.
    EXPECT_EQ(selector.GetSourceId(), Performance::kFirstModulatorSourceId);
    EXPECT_EQ(selector.GetCachedSource(), static_cast<ModulationSource*>(List().GetSlot(0)));
    EXPECT_TRUE(List().GetPlacementQueue().empty());
}

TEST_F(ModulatorPlacementTest, IdsInOrderLeaveNothingToPlace)
{
    PlacingProduct product;
    TavuProtocolMessage::Performance stored;
    for (uint32_t id = 1; id <= 3; ++id) {
        *stored.add_modulator() = RampEntry("Entry " + std::to_string(id), float(id));
        SetStoredId(*stored.mutable_modulator(int(id - 1)), id);
    }
    // Entries 0, 1 and 2 name the slots 0, 1 and 2, so stored order and slot order agree. The
    // queue is empty straight after reading, with no call of DeleteQueuedChildren.
    List().ReadModulators(stored.modulator());
    EXPECT_TRUE(List().GetPlacementQueue().empty());
    ASSERT_EQ(List().GetNumSlots(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RampOf(List(), i).GetStep().GetStoredValue(), i + 1);
}

TEST_F(ModulatorPlacementTest, EntriesOfNoCreatedSlotAreSkipped)
{
    PlacingProduct product;
    TavuProtocolMessage::Performance stored;
    *stored.add_modulator() = RampEntry("Second", 2.0f);
    SetStoredId(*stored.mutable_modulator(0), 2);
    *stored.add_modulator() = RampEntry("Nowhere", 9.0f);
    SetStoredId(*stored.mutable_modulator(1), 0);
    *stored.add_modulator() = RampEntry("Beyond", 7.0f);
    SetStoredId(*stored.mutable_modulator(2), 40);
    List().ReadModulators(stored.modulator());
    // The id 40 asks for more slots than a list may have, so the count stops at 32. Index 39 does
    // not exist, and id 0 names no slot, so both entries are passed over.
    EXPECT_EQ(List().GetNumSlots(), 32);
    List().DeleteQueuedChildren();
    // Of the 32 slots just index 1 got an entry. The 31 others go, and "Second" moves to index 0.
    ASSERT_EQ(List().GetNumSlots(), 1);
    EXPECT_EQ(List().GetSlot(0)->GetNameParameter().GetStoredValue(), "Second");
}

TEST_F(ModulatorPlacementTest, TheBaseProductIgnoresTheIds)
{
    TavuProtocolMessage::Performance stored;
    *stored.add_modulator() = RampEntry("Third", 30.0f);
    SetStoredId(*stored.mutable_modulator(0), 3);
    *stored.add_modulator() = LfoEntry("First");
    SetStoredId(*stored.mutable_modulator(1), 1);
    List().ReadModulators(stored.modulator());
    EXPECT_TRUE(List().GetPlacementQueue().empty());
    // Without the placing product the count is that of the entries, not the highest id, and the
    // slots keep the stored order.
    ASSERT_EQ(List().GetNumSlots(), 2);
    EXPECT_EQ(List().GetSlot(0)->GetNameParameter().GetStoredValue(), "Third");
    EXPECT_EQ(List().GetSlot(1)->GetNameParameter().GetStoredValue(), "First");
    // And the list writes no ids.
    TavuProtocolMessage::Performance again;
    List().WriteModulators(*again.mutable_modulator());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Entry 0 came in with id 3, so a 0 here shows that the id was neither written nor carried
    // over. An unset id reads as 0, and reading it needs the warning switched off again.
    EXPECT_EQ(again.modulator(0).id(), 0u);
#pragma GCC diagnostic pop
}

} // namespace
} // namespace ModulatorListTests
} // namespace Corvane
