// A patch's per-block care of its voice vectors on the real engine: voices its model wants
// released go back to the pool, the vectors that keep voices are stamped and compacted so
// that as few vectors as possible sound; a change of "Trigger on Key Off" ends the voices
// of a sounding patch at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "../voices/AllocatorTestFixture.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

// Releases the voices of the keys the test marks.
class RetiringPatch : public HeldNotePatch
{
public:
    using HeldNotePatch::HeldNotePatch;
    bool ShouldReleaseVoice(const Voice& voice) const override { return released.count(voice.GetNote()) != 0; }
    std::set<int32_t> released;
};

class RetiringModel : public TestVoiceModel
{
public:
    static constexpr const char* kRetiringName = "Retiring Test Voice";
    const char* GetName() const override { return kRetiringName; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new RetiringPatch(this, program); }

    static int32_t Register() { return Testing::RegisterVoiceModelOnce<RetiringModel>(kRetiringName); }
};

class PatchVoiceVectorTest : public AllocatorTest
{
protected:
    PatchVoiceVectorTest() { modelIndex = RetiringModel::Register(); }

    RetiringPatch& PlayOne()
    {
        const std::vector<HeldNotePatch*> made = Play({1});
        return *static_cast<RetiringPatch*>(made.at(0));
    }
    // The patch's vectors (all threads), each as the notes its busy lanes hold.
    std::vector<std::vector<int32_t>> Layout(ProgramPatchBase& patch)
    {
        std::vector<std::vector<int32_t>> vectors;
        for (int32_t thread = 0; thread < 3; ++thread)
            for (auto* link = patch.GetThreadVectors(thread).GetFirst(); link != nullptr; link = link->next) {
                std::vector<int32_t> notes;
                for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
                    Voice* voice = link->element->GetVoice(lane);
                    if (!Pool().GetVoiceUsage().IsIn(*voice, VoicePool::UsageFree))
                        notes.push_back(voice->GetNote());
                }
                std::sort(notes.begin(), notes.end());
                vectors.push_back(notes);
            }
        return vectors;
    }
    // Vectors filled with the given numbers of voices, one key per voice: each vector is
    // filled with four keys, then the surplus voices are released.
    void Fill(const std::vector<int32_t>& voicesPerVector)
    {
        uint8_t key = 40;
        for (size_t v = 0; v < voicesPerVector.size(); ++v)
            for (int32_t lane = 0; lane < 4; ++lane)
                Press(key++, 100);
        ASSERT_EQ(Pool().GetVectorsInUse(), int32_t(voicesPerVector.size()));
        key = 40;
        for (size_t v = 0; v < voicesPerVector.size(); ++v)
            for (int32_t lane = 0; lane < 4; ++lane, ++key)
                if (lane >= voicesPerVector[v]) {
                    Voice* voice = FindVoiceOn(key);
                    ASSERT_NE(voice, nullptr);
                    Pool().ReleaseVoice(*voice, false);
                }
    }
    Voice* FindVoiceOn(int32_t key)
    {
        for (int32_t v = 0; v < Pool().GetVectorCount(); ++v)
            for (int32_t lane = 0; lane < 4; ++lane) {
                Voice* voice = Pool().GetVector(v).GetVoice(lane);
                if (!Pool().GetVoiceUsage().IsIn(*voice, VoicePool::UsageFree) && voice->GetNote() == key)
                    return voice;
            }
        return nullptr;
    }
    static std::vector<int32_t> Counts(const std::vector<std::vector<int32_t>>& layout)
    {
        std::vector<int32_t> counts;
        for (const auto& notes : layout)
            counts.push_back(int32_t(notes.size()));
        std::sort(counts.begin(), counts.end());
        return counts;
    }
    static std::vector<int32_t> Notes(const std::vector<std::vector<int32_t>>& layout)
    {
        std::vector<int32_t> notes;
        for (const auto& vector : layout)
            notes.insert(notes.end(), vector.begin(), vector.end());
        std::sort(notes.begin(), notes.end());
        return notes;
    }
};

// The emptiest vector empties into the fullest while the other vectors' free lanes can
// take all its voices; a vector that fills up takes no more.
struct CompactionCase
{
    const char* name;
    std::vector<int32_t> before;
    std::vector<int32_t> after; // voices per remaining vector, fewest first
};

TEST_F(PatchVoiceVectorTest, RetiringCompactsTheStampedVectorsIntoAsFewAsPossible)
{
    const CompactionCase cases[] = {
        {"one and three make one full vector", {1, 3}, {4}},
        {"three single voices gather in one vector", {1, 1, 1}, {3}},
        {"two and three do not fit one vector", {2, 3}, {2, 3}},
        {"three and three stay apart", {3, 3}, {3, 3}},
        {"two twos fill one vector, the third stays", {2, 2, 2}, {2, 4}},
        {"a full vector takes nothing", {1, 4}, {1, 4}},
        {"one, two and three give two vectors", {1, 2, 3}, {2, 4}},
        {"a single vector is left alone", {2}, {2}},
    };
    for (const CompactionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RetiringPatch& patch = PlayOne();
        Fill(c.before);
        const std::vector<int32_t> notesBefore = Notes(Layout(patch));
        const int32_t active = ActiveVoices();

        Context().AdvanceBlockCounter();
        patch.RetireVoices();

        const auto layout = Layout(patch);
        EXPECT_EQ(Counts(layout), c.after);
        EXPECT_EQ(Notes(layout), notesBefore) << "every voice keeps its note";
        EXPECT_EQ(ActiveVoices(), active);
        EXPECT_EQ(Pool().GetVectorsInUse(), int32_t(c.after.size()));
        // Each vector left holds voices and is stamped with this block.
        for (int32_t thread = 0; thread < 3; ++thread)
            for (auto* link = patch.GetThreadVectors(thread).GetFirst(); link != nullptr; link = link->next)
                EXPECT_EQ(link->element->blockStamp, int32_t(Context().GetBlockCounter()));
        EXPECT_EQ(Pool().GetFreeVectors().GetCount() + Pool().GetVectorsInUse(), Pool().GetVectorCount());
        Allocator().ReleaseAllVoices();
        for (int32_t v = 0; v < Pool().GetVectorCount(); ++v)
            for (int32_t lane = 0; lane < 4; ++lane)
                Pool().ReleaseVoice(*Pool().GetVector(v).GetVoice(lane), false);
    }
}

TEST_F(PatchVoiceVectorTest, RetiringReleasesTheVoicesTheModelAsksForAndCompactsTheRest)
{
    RetiringPatch& patch = PlayOne();
    Fill({4, 4});
    // Three voices of the first vector and one of the second end: one vector keeps all four.
    patch.released = {40, 41, 42, 47};
    patch.RetireVoices();
    const auto layout = Layout(patch);
    EXPECT_EQ(Counts(layout), std::vector<int32_t>({4}));
    EXPECT_EQ(Notes(layout), std::vector<int32_t>({43, 44, 45, 46}));
    EXPECT_EQ(ActiveVoices(), 4);

    // All released: the patch has no vector left and nothing to compact.
    patch.released = {43, 44, 45, 46};
    patch.RetireVoices();
    EXPECT_TRUE(Layout(patch).empty());
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(Pool().GetVectorsInUse(), 0);
    EXPECT_EQ(patch.GetCompactionVectors().GetCount(), 0);
}

TEST_F(PatchVoiceVectorTest, PackingGathersTheVectorsWithFreeLanes)
{
    RetiringPatch& patch = PlayOne();
    Fill({1, 4, 2});
    patch.PackVoiceVectors();
    EXPECT_EQ(Counts(Layout(patch)), std::vector<int32_t>({3, 4}));
    EXPECT_EQ(Pool().GetVectorsInUse(), 2);
    // A lone vector with free lanes is not packed.
    patch.PackVoiceVectors();
    EXPECT_EQ(Counts(Layout(patch)), std::vector<int32_t>({3, 4}));
}

TEST_F(PatchVoiceVectorTest, QuickReleaseEndsTheVoicesOfASoundingPatchOnly)
{
    RetiringPatch& patch = PlayOne();
    ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive);
    Press(60);
    Press(62);
    ASSERT_EQ(ActiveVoices(), 2);
    // Voices that have not started yet go back to the pool as soon as the switch moves.
    patch.GetTriggerOnKeyOff().SetValue(IntValue(1), kChangeModeDirect);
    Block();
    EXPECT_EQ(ActiveVoices(), 0);

    // An inactive patch keeps its voices: there is no sounding data to release them.
    Press(64);
    ASSERT_EQ(ActiveVoices(), 1);
    patch.Deactivate();
    patch.GetTriggerOnKeyOff().SetValue(IntValue(0), kChangeModeDirect);
    Block();
    EXPECT_EQ(ActiveVoices(), 1);
}

TEST_F(PatchVoiceVectorTest, TheModulatorsOfASoundingPatchRunOnItsTracksChannelState)
{
    RetiringPatch& patch = PlayOne();
    ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive);
    CommonModulatorList& modulators = patch.GetModulatorList();
    EXPECT_EQ(modulators.GetSoundingOwner(), &patch);
    EXPECT_EQ(modulators.GetOwnerVector(), &Data().GetChannelValues());
    patch.Deactivate();
    EXPECT_EQ(modulators.GetSoundingOwner(), nullptr);
    EXPECT_EQ(modulators.GetOwnerVector(), nullptr);
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
