/*
 * Holds the shared parameter descriptors against a catalogue written out by hand, which gives the
 * range, text, flags and stored form expected of each. The row number ties the two together, so a
 * row and its descriptor must stand at the same position. Further tests check that ids follow the
 * same order, that list values are stored through code tables, and that range limits are exact.
 * The last test runs in a child process, because it observes the destruction of the descriptors at
 * exit.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {
namespace shared_descriptors_test {
namespace {

// Says what ConvertValueToStorage should make of a row's sample. Several kinds are checked alike,
// by equality with the sample; the three float kinds differ only in their scale.
enum Stored
{
    kAsIs,
    kFloat1,
    // Tenths become whole units: -15 is stored as -1.5.
    kFloat10,
    // Hundredths become whole units: 12000 is stored as 120.
    kFloat100,
    kIndex,
    // An int taken from a table, so it need not equal the index in the list.
    kCodes,
    kText,
    kId,
};

// One row of the catalogue: name, range, a value and its text, flags and the stored form.
struct Row
{
    const ServerParameterDescriptor* descriptor;
    // Not unique: two rows are called "Pan", and the modulatable and plain percent rows share
    // their names too.
    const char* name;
    ParameterDescriptor::ParameterType type;
    int32_t minimum;
    // For string parameters the range runs from 0 to the longest text.
    int32_t maximum;
    // The internal value, before any scaling for display: 5 in a tenths row is shown as "0.5".
    Value sample;
    const char* sampleText;
    bool realTime;
    // Also decides whether the descriptor must have a modulation intensity descriptor of its own.
    bool modulatable;
    Stored stored;
};

// Rows are in the order of kSharedDescriptors and are compared by index, so a new descriptor needs
// its row at the same position.
std::vector<Row> Catalogue()
{
    using P = ParameterDescriptor;
    // The samples are chosen to show the formatting: a plus sign on signed percentages (5 gives
    // "+5"), fixed decimals (2500 hundredths give "25.00"), a side letter for pan (-20 gives
    // "L20"), and channels counted from one (0 gives "1").
    return {
        {&PercentSignedModulatableDescriptor, "Percent Signed", P::kNumericInt, -100, 100, IntValue(5), "+5", true,
         true, kFloat1},
        {&PercentUnsignedModulatableDescriptor, "Percent Unsigned", P::kNumericInt, 0, 100, IntValue(5), "5", true,
         true, kFloat1},
        {&PercentSignedDescriptor, "Percent Signed", P::kNumericInt, -100, 100, IntValue(-5), "-5", true, false,
         kFloat1},
        {&PercentUnsignedDescriptor, "Percent Unsigned", P::kNumericInt, 0, 100, IntValue(100), "100", true, false,
         kFloat1},
        {&PercentTenthsSignedModulatableDescriptor, "PercentTenths Signed", P::kNumericInt, -1000, 1000, IntValue(5),
         "+0.5", true, true, kFloat10},
        {&PercentTenthsUnsignedModulatableDescriptor, "PercentTenths Unsigned", P::kNumericInt, 0, 1000, IntValue(5),
         "0.5", true, true, kFloat10},
        {&PercentTenthsSignedDescriptor, "PercentTenths Signed", P::kNumericInt, -1000, 1000, IntValue(-15), "-1.5",
         true, false, kFloat10},
        {&PercentTenthsUnsignedDescriptor, "PercentTenths Unsigned", P::kNumericInt, 0, 1000, IntValue(1000), "100.0",
         true, false, kFloat10},
        {&PercentHundredthsSignedModulatableDescriptor, "PercentHundredths Signed", P::kNumericInt, -10000, 10000,
         IntValue(2500), "+25.00", true, true, kFloat100},
        {&PercentHundredthsUnsignedModulatableDescriptor, "PercentHundredths Unsigned", P::kNumericInt, 0, 10000,
         IntValue(2500), "25.00", true, true, kFloat100},
        {&PercentHundredthsSignedDescriptor, "PercentHundredths Signed", P::kNumericInt, -10000, 10000, IntValue(1),
         "+0.01", true, false, kFloat100},
        {&PercentHundredthsUnsignedDescriptor, "PercentHundredths Unsigned", P::kNumericInt, 0, 10000, IntValue(1),
         "0.01", true, false, kFloat100},
        {&NameStringDescriptor, "Name String", P::kString, 0, 256, TextValue("Pad"), "Pad", false, false, kText},
        {&ObjectIdDescriptor, "Object ID", P::kObjectAlias, 0, 0, Int64Value(255), "FF", false, false, kId},
        {&BoolModulatableDescriptor, "Bool Modulatable", P::kToggle, 0, 1, IntValue(1), "On", false, true, kAsIs},
        {&BoolNonModulatableDescriptor, "Bool Non-Modulatable", P::kToggle, 0, 1, IntValue(0), "Off", false, false,
         kAsIs},
        {&BpmDescriptor, "BPM", P::kNumericInt, 4000, 30000, IntValue(12000), "120.00", false, true, kFloat100},
        {&BpmMidiSwitchDescriptor, "BPM Midi Switch", P::kStringList, 0, 2, IntValue(2), "BPM", false, false, kIndex},
        {&NoteLengthFromFirstDescriptor, "Note Length", P::kStringList, 1, 24, IntValue(24), "2x Breve", false, true,
         kCodes},
        {&TimesDescriptor, "Times", P::kNumericInt, 1, 32, IntValue(3), "3", true, true, kFloat1},
        {&ModulationNoteDescriptor, "Modulation Note", P::kString, 0, 256, TextValue("n"), "n", false, false, kText},
        {&StandardMidiKeyDescriptor, "Standard Midi Key", P::kNumericInt, 0, 127, IntValue(60), "C4", false, true,
         kAsIs},
        {&NonModulatableStandardMidiKeyDescriptor, "Non-Modulatable Standard Midi Key", P::kNumericInt, 0, 127,
         IntValue(61), "C#4", false, false, kAsIs},
        {&MidiChannelDescriptor, "MIDI Channel", P::kNumericInt, 0, 15, IntValue(0), "1", false, false, kAsIs},
        {&NullableMidiChannelDescriptor, "Nullable MIDI Channel", P::kNumericInt, -1, 15, IntValue(-1), "None", false,
         false, kAsIs},
        {&NonModulatableKeySignatureDescriptor, "Non-Modulatable Key Signature", P::kStringList, 0, 11, IntValue(11),
         "B", false, false, kAsIs},
        {&CurveTypeDescriptor, "SlopedDiscreteRange Curve Type", P::kStringList, 0, 1, IntValue(1), "Exponential",
         false, false, kIndex},
        {&ModulatableVelocityDescriptor, "Modulatable Velocity", P::kNumericInt, 1, 127, IntValue(100), "100", false,
         true, kAsIs},
        {&NonModulatableVelocityDescriptor, "Non-Modulatable Velocity", P::kNumericInt, 1, 127, IntValue(1), "1", false,
         false, kAsIs},
        {&PanModulatableDescriptor, "Pan", P::kNumericInt, -100, 100, IntValue(-20), "L20", true, true, kFloat1},
        {&PanDescriptor, "Pan", P::kNumericInt, -100, 100, IntValue(20), "R20", true, false, kFloat1},
        {&NoteLengthWithOffDescriptor, "Note Length", P::kStringList, 0, 24, IntValue(0), "Off", false, true, kCodes},
        {&NoteLengthDescriptor, "Note Length", P::kStringList, 1, 24, IntValue(12), "1/4", false, true, kCodes},
        {&SoundListNotesDescriptor, "Sound List Notes", P::kString, 0, 1024, TextValue("notes"), "notes", false, false,
         kText},
        {&SystemTempoDescriptor, "System Tempo", P::kNumericInt, 0, 100000, IntValue(100000), "1000.00", false, false,
         kFloat100},
        {&CrossfadeShapeDescriptor, "Crossfade Shape", P::kNumericInt, -100, 100, IntValue(40), "+40", true, false,
         kAsIs},
        {&MidiSyncNoteLengthMultiplierDescriptor, "MidiSync Note Length Multiplier", P::kNumericInt, 1, 32,
         IntValue(32), "32", false, true, kAsIs},
        {&ScaleTypeDescriptor, "Scale Type", P::kStringList, 0, 25, IntValue(0), "Major", false, false, kCodes},
        {&SecondScaleTypeDescriptor, "Scale Type", P::kStringList, 0, 25, IntValue(13), "Half Dim", false, false,
         kCodes},
    };
}

TEST(SharedDescriptorsTest, EveryRowOfTheCatalogueIsWhatItShows)
{
    const std::vector<Row> rows = Catalogue();
    // Must stop the test on a mismatch, because the loop uses the row index on kSharedDescriptors
    // as well.
    ASSERT_EQ(int(rows.size()), kNumSharedDescriptors);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const ServerParameterDescriptor& d = *row.descriptor;
        // The index is part of the trace because names repeat.
        SCOPED_TRACE(std::string(row.name) + " #" + std::to_string(i));
        EXPECT_EQ(kSharedDescriptors[i].descriptor, row.descriptor) << "catalogue order";
        EXPECT_STREQ(d.GetName(), row.name);
        EXPECT_EQ(d.GetParameterType(), row.type);
        EXPECT_EQ(d.GetMinimumInt(), row.minimum);
        EXPECT_EQ(d.GetMaximumInt(), row.maximum);
        std::string text;
        d.ConvertValueToText(text, row.sample);
        EXPECT_EQ(text, row.sampleText);
        EXPECT_EQ(d.IsRealTimeParameter(), row.realTime);
        EXPECT_EQ(d.CanModulate(), row.modulatable);
        EXPECT_EQ(d.GetModulationIntensityDescriptor() != nullptr, row.modulatable);

        // The round trip has to return the exact internal value: -15 goes out as -1.5 and must
        // come back as the integer -15.
        Value stored;
        d.ConvertValueToStorage(stored, row.sample);
        Value back;
        d.ConvertValueFromStorage(back, stored);
        EXPECT_TRUE(ValuesEqual(back, row.sample)) << "the stored form reads back";
        switch (row.stored) {
        case kAsIs:
        case kIndex:
        case kText:
        case kId:
            EXPECT_TRUE(ValuesEqual(stored, row.sample));
            break;
        case kFloat1:
            EXPECT_TRUE(ValuesEqual(stored, FloatValue(float(IntOfValue(row.sample)))));
            break;
        case kFloat10:
            // Scaled by multiplication, as dividing by 10 can give a float that differs in the
            // last bit.
            EXPECT_TRUE(ValuesEqual(stored, FloatValue(float(IntOfValue(row.sample)) * 0.1f)));
            break;
        case kFloat100:
            EXPECT_TRUE(ValuesEqual(stored, FloatValue(float(IntOfValue(row.sample)) * 0.01f)));
            break;
        case kCodes:
            // Only the type is checked here; the codes themselves are compared in the test of the
            // two tables.
            EXPECT_EQ(stored.GetTag(), Value::kInt);
            break;
        }
    }
}

TEST(SharedDescriptorsTest, TheyRegisteredInCatalogueOrderEachFollowedByItsIntensity)
{
    for (int i = 0; i < kNumSharedDescriptors; ++i) {
        const ServerParameterDescriptor* d = kSharedDescriptors[i].descriptor;
        SCOPED_TRACE(std::string(d->GetName()) + " #" + std::to_string(i));
        EXPECT_EQ(ParameterDescriptorMap::GetInstance()->Find(d->GetID()), d);
        // An intensity descriptor takes the id right after its owner. If a descriptor has id 10,
        // the next one has 11, or 12 when 11 went to an intensity.
        int64_t next = d->GetID() + 1;
        if (const ParameterDescriptor* intensity = d->GetModulationIntensityDescriptor()) {
            EXPECT_EQ(intensity->GetID(), d->GetID() + 1);
            EXPECT_EQ(std::string(intensity->GetName()), std::string(d->GetName()) + " Modulation Intensity");
            ++next;
        }
        // The last descriptor has no successor, and reading one would go past the end of the
        // table.
        if (i + 1 < kNumSharedDescriptors) {
            EXPECT_EQ(kSharedDescriptors[i + 1].descriptor->GetID(), next);
        }
    }
}

TEST(SharedDescriptorsTest, NoteLengthsAndScaleTypesStoreTheirProtocolCodes)
{
    // The position is the index in the list and the entry is the stored code: index 0 is stored as
    // 20, index 12 as 3. Stored settings depend on these numbers, so a changed entry would make
    // old ones read as another length.
    const int32_t noteCodes[] = {20, 19, 25, 9,  8,  21, 7,  6,  10, 5,  4,  11, 3,
                                 2,  13, 1,  15, 14, 0,  23, 16, 17, 24, 22, 18};
    for (int32_t i = 0; i < 25; ++i) {
        Value stored;
        NoteLengthWithOffDescriptor.ConvertValueToStorage(stored, IntValue(i));
        EXPECT_TRUE(ValuesEqual(stored, IntValue(noteCodes[i]))) << i;
    }
    Value unknown;
    // 12 is missing from the table above, so it can't be mapped back and falls to index 3.
    NoteLengthWithOffDescriptor.ConvertValueFromStorage(unknown, IntValue(12));
    EXPECT_TRUE(ValuesEqual(unknown, IntValue(3))) << "an unknown note length reads as 1/32";
    // The list without Off keeps the same indices but starts at 1, so clipping moves 0 up to 1.
    Value clipped = IntValue(0);
    NoteLengthDescriptor.ClipValue(clipped);
    EXPECT_TRUE(ValuesEqual(clipped, IntValue(1))) << "Off is no value of a list from 1";
    EXPECT_FALSE(NoteLengthDescriptor.IsValidValue(IntValue(0)));

    // These 26 entries use each code from 0 to 25 once, in another order than the list: index 2 is
    // stored as 20.
    const int32_t scaleCodes[] = {0,  1,  20, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                  19, 12, 25, 24, 15, 14, 17, 18, 22, 23, 21, 13, 16};
    for (int32_t i = 0; i < 26; ++i) {
        Value stored;
        ScaleTypeDescriptor.ConvertValueToStorage(stored, IntValue(i));
        EXPECT_TRUE(ValuesEqual(stored, IntValue(scaleCodes[i]))) << i;
    }
    // 26 is the first number beyond the codes in use; an unknown scale type falls back to index 0.
    ScaleTypeDescriptor.ConvertValueFromStorage(unknown, IntValue(26));
    EXPECT_TRUE(ValuesEqual(unknown, IntValue(0)));
}

TEST(SharedDescriptorsTest, RangesOfTheEdgeCases)
{
    EXPECT_TRUE(NullableMidiChannelDescriptor.IsValidValue(IntValue(-1)));
    EXPECT_FALSE(MidiChannelDescriptor.IsValidValue(IntValue(-1)));
    // Both ends of a range belong to it, whereas 3999 and 30001 lie one step outside the 4000 to
    // 30000 of the BPM descriptor.
    EXPECT_TRUE(SystemTempoDescriptor.IsValidValue(IntValue(0)));
    EXPECT_TRUE(SystemTempoDescriptor.IsValidValue(IntValue(100000)));
    EXPECT_FALSE(BpmDescriptor.IsValidValue(IntValue(3999)));
    EXPECT_FALSE(BpmDescriptor.IsValidValue(IntValue(30001)));
    EXPECT_EQ(NameStringDescriptor.GetMaximumInt(), 256);
    EXPECT_EQ(SoundListNotesDescriptor.GetMaxTextLength(), 1024);
}

// Hears every deletion at exit and checks that it comes in reverse order of the ids,
// unregistered already and with the registry still there. It lives in static storage
// that nothing destroys, so it outlasts every descriptor.
class ExitWatcher : public ParameterDescriptor::Listener
{
public:
    // Counting along with each registration is what lets the watcher recognise the last deletion.
    void Watch(ServerParameterDescriptor& descriptor)
    {
        descriptor.AddListener(this);
        ++expected;
    }

    void DescriptorDeleted(ParameterDescriptor* descriptor) override
    {
        const int64_t id = descriptor->GetID();
        const ParameterDescriptorMap* map = ParameterDescriptorMap::GetExisting();
        // Fail ends the process, so the lookup below is reached only with a registry that exists.
        if (map == nullptr)
            Fail("the registry went before a descriptor", id);
        if (map->Find(id) != nullptr)
            Fail("a deleted descriptor was still registered", id);
        // 0 means that nothing has been deleted yet. After that each id must be lower than the one
        // before, so 12, 11, 10 passes and 12, 10, 11 fails.
        if (lastId != 0 && id >= lastId)
            Fail("a descriptor went out of reverse order", id);
        lastId = id;
        // The message appears only when the count is complete. If a descriptor is never reported,
        // the process still exits with 0 but prints nothing, and the missing text fails the test.
        if (++seen == expected) {
            std::fprintf(stderr, "all %d descriptors went in reverse order\n", seen);
            std::fflush(stderr);
        }
    }

private:
    // Runs while the process is already exiting, when calling exit again would be undefined. _exit
    // stops at once and flushes no streams, hence the explicit flush, and code 3 can't be taken
    // for success.
    static void Fail(const char* what, int64_t id)
    {
        std::fprintf(stderr, "%s: %lld\n", what, static_cast<long long>(id));
        std::fflush(stderr);
        ::_exit(3);
    }

    int expected = 0;
    int seen = 0;
    int64_t lastId = 0;
};

// A byte array has no destructor to run at exit. alignas is needed because such an array alone
// need not be aligned for the object built in it.
alignas(ExitWatcher) unsigned char watcherStorage[sizeof(ExitWatcher)];

void WatchTheCatalogueAndExit()
{
    auto* watcher = new (watcherStorage) ExitWatcher();
    for (int i = 0; i < kNumSharedDescriptors; ++i) {
        ServerParameterDescriptor* descriptor = kSharedDescriptors[i].descriptor;
        watcher->Watch(*descriptor);
        // Watch needs the server type, so the pointer is cast. Descriptors without modulation
        // return null, which the cast passes on, and they are skipped.
        if (auto* intensity = dynamic_cast<ServerParameterDescriptor*>(descriptor->GetModulationIntensityDescriptor()))
            watcher->Watch(*intensity);
    }
    // exit runs the destructors of static objects, and it is there that the watcher does its
    // checks.
    std::exit(0);
}

TEST(SharedDescriptorsExitTest, AtExitTheyGoInReverseOrderBeforeTheRegistry)
{
    // In this style the child runs the test binary anew, so its descriptors are registered and
    // destroyed in a process of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both conditions count: the exit code rules out a reported failure, and the text proves that
    // all deletions were seen.
    EXPECT_EXIT(WatchTheCatalogueAndExit(), ::testing::ExitedWithCode(0),
                "all [0-9]+ descriptors went in reverse order");
}

} // namespace
} // namespace shared_descriptors_test
} // namespace Corvane
