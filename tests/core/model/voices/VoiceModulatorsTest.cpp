// The voice modulators' source look-ups: the patch voice count, the extra sources of the
// patch four ids apiece, the highest id, and the children of the owner.
#include <gtest/gtest.h>

#include "BuiltInModulationSources.h"
#include "ProgramPatchBase.h"
#include "TestEngine.h"
#include "VoiceModulators.h"

namespace Corvane {
namespace {

// A source with outputs 0 and 3 only.
class TwoOutputSource : public ModulationSource
{
public:
    TwoOutputSource() : ModulationSource("Two Outputs") {}
    void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out.fill(0.5f); }
    bool HasOutput(int outputIndex) const override { return outputIndex == 0 || outputIndex == 3; }
};

class PatchWithExtraSources : public ProgramPatchOff
{
public:
    PatchWithExtraSources() : ProgramPatchOff(nullptr, nullptr) {}
    int32_t GetNumExtraSources() const override { return 2; }
    // The method is const, so the array elements are const here, and the cast is needed to return
    // the non-const pointer the interface asks for. An index other than 0 or 1 gives null.
    ModulationSource* GetExtraSource(int32_t index) const override
    {
        return index >= 0 && index < 2 ? const_cast<TwoOutputSource*>(&sources[index]) : nullptr;
    }

    TwoOutputSource sources[2];
};

TEST(VoiceModulatorsSources, ExtraSourcesFollowTheModulatorOutputs)
{
    PatchWithExtraSources patch;
    VoiceModulators modulators("Voice Modulators", &patch);
    // Four ids for each of the two extra sources follow 834, so the range ends at 842 although
    // some ids inside it have no output behind them.
    EXPECT_EQ(modulators.GetHighestSourceId(), 834 + 8);
    EXPECT_EQ(modulators.GetMaxSourceId(), 842);
    EXPECT_TRUE(modulators.IsVoiceContext());
    struct Case
    {
        int32_t id;
        const ModulationSource* expected;
    };
    // Output (id + 1) mod 4 of extra source (id - 835) / 4.
    const Case cases[] = {
        {835, &patch.sources[0]}, {836, nullptr}, {838, &patch.sources[0]}, {839, &patch.sources[1]}, {840, nullptr},
        {842, &patch.sources[1]}, {843, nullptr}, {707, nullptr},           {834, nullptr},
    };
    // Id 838 gives source (838 - 835) / 4 = 0 and output (838 + 1) mod 4 = 3, which exists. Id 836
    // gives output 1, which the source lacks, hence null. Id 843 would need a third source. Ids
    // 707 and 834 are the two ends of the modulators' own range, and no modulator has been added
    // there.
    for (const Case& c : cases)
        EXPECT_EQ(modulators.FindLocalSource(c.id), c.expected) << c.id;
}

TEST(VoiceModulatorsSources, PatchVoiceCountIsOneProcessWideSource)
{
    ProgramPatchOff patch(nullptr, nullptr);
    VoiceModulators modulators("Voice Modulators", &patch);
    EXPECT_EQ(modulators.GetHighestSourceId(), 834);
    ModulationSource* first = modulators.FindLocalSource(314);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(modulators.FindLocalSource(314), first);
    EXPECT_EQ(first, PatchVoiceCount::GetInstance());
    EXPECT_EQ(modulators.FindLocalSource(835), nullptr) << "the patch adds none";
}

TEST(VoiceModulatorsSources, ChildrenAreTheModulatorsThenTheMatrix)
{
    ProgramPatchOff patch(nullptr, nullptr);
    VoiceModulators modulators("Voice Modulators", &patch);
    ASSERT_EQ(modulators.GetNumChildren(), 2);
    EXPECT_STREQ(modulators.GetServerChild(0)->GetName(), "Modulators");
    EXPECT_EQ(modulators.GetServerChild(1), &modulators.GetModulationMatrix());
    // 707 + 128 - 1 = 834 is the last modulator id, which is why the patch's extra sources begin
    // at 835.
    EXPECT_EQ(modulators.GetModulatorList().GetFirstSourceId(), 707);
    EXPECT_EQ(modulators.GetModulatorList().GetSourceIdCount(), 128);
}

} // namespace
} // namespace Corvane
