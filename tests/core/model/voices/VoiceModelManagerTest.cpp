// The voice model registry: "Off" at index 0 and as the answer to every failed lookup,
// the memory maxima that only grow, and the patch voice type descriptor built on it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ParameterDescriptorPatchVoiceType.h"
#include "PerformanceDescriptors.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "VoiceModelManager.h"

namespace Corvane {
namespace {

using Testing::TestVoiceModel;

// A model smaller than the tests' one in every block.
class SmallModel : public VoiceModelBase
{
public:
    // Type and id number are both 91, so the tests can find the model by either.
    SmallModel() : VoiceModelBase(MakeVoiceModelId(91), 91) {}
    const char* GetName() const override { return "Test Voice Small"; }
    const char* GetSecondaryName() const override { return "Small"; }
    // Writes 8 to all three sizes, so that registering this model after the larger one shows
    // whether a maximum can shrink.
    void GetVoiceVectorMemorySizes(uint64_t& a, uint64_t& b, uint64_t& c) const override { a = b = c = 8; }
    void GetPatchSlotMemorySizes(uint64_t& a, uint64_t& b) const override { a = b = 8; }
};

// Each test gets the manager that a fresh process has: the last engine context of the
// test before deleted the previous one.
class VoiceModels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An engine made and gone leaves a fresh manager to come.
        Testing::TestEngine engine;
    }
    // Asks for the instance on each call and keeps no reference, because the manager is deleted
    // with the last engine context and a kept reference would dangle.
    VoiceModelManager& Models() { return *VoiceModelManager::GetInstance(); }
};

// The three lookup keys of a row are tried independently of each other; name only labels the test
// and must therefore consist of characters GoogleTest accepts there.
struct LookupCase
{
    const char* name;
    std::string modelName;
    int32_t type;
    int32_t idNumber;
};

// Adds the parameter interface to the existing fixture, so these cases also start with a fresh
// manager.
class VoiceModelFallbacks : public VoiceModels, public ::testing::WithParamInterface<LookupCase>
{
};

TEST_P(VoiceModelFallbacks, UnknownNamesTypesAndIdsAnswerOff)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(Models().IndexOfName(c.modelName), 0);
    EXPECT_EQ(Models().IndexOfType(c.type), 0);
    // The lookup by id returns a model even for an unknown id, so its result can be used directly
    // here.
    EXPECT_EQ(Models().FindByUuid(MakeVoiceModelId(c.idNumber))->GetIndex(), 0);
    EXPECT_STREQ(Models().FindByUuid(MakeVoiceModelId(c.idNumber))->GetName(), "Off");
}

// The first row names Off itself, and the others must fall back to it. A lookup has to compare
// whole names: neither a prefix nor a longer name may match.
INSTANTIATE_TEST_SUITE_P(Lookups, VoiceModelFallbacks,
                         ::testing::Values(LookupCase{"OffItselfByName", "Off", 0, 0},
                                           LookupCase{"PerformanceDefaultType", "", 2, 2},
                                           LookupCase{"PrefixOfAModelName", "Test", 5, 77},
                                           LookupCase{"LongerThanAModelName", "Test Voice 2", 91, 1000}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceModels, AFreshManagerHoldsOffAloneWithNoMemory)
{
    // An assertion that stops the test, because the lines below read model 0.
    ASSERT_EQ(Models().GetCount(), 1);
    const VoiceModelBase* off = Models().GetModel(0);
    EXPECT_STREQ(off->GetName(), "Off");
    EXPECT_STREQ(off->GetSecondaryName(), "");
    EXPECT_EQ(off->GetType(), 0);
    EXPECT_EQ(off->GetId(), MakeVoiceModelId(0));
    EXPECT_EQ(off->QueryCount(0), 1);
    EXPECT_FALSE(off->QueryFlag(0));
    // The sizes are unsigned, so one sum of 0 stands for all five being 0.
    EXPECT_EQ(Models().GetVoiceVectorSizeA() + Models().GetVoiceVectorSizeB() + Models().GetVoiceVectorSizeC()
                  + Models().GetPatchSlotSizeA() + Models().GetPatchSlotSizeB(),
              0u);
    // Access by index is strict and throws on both sides of the range, in contrast to the lookups
    // by name, type and id, which answer Off.
    EXPECT_THROW(Models().GetModel(1), std::out_of_range);
    EXPECT_THROW(Models().GetModel(-1), std::out_of_range);
}

TEST_F(VoiceModels, RegisteredModelsTakeTheNextIndexAndTheMaximaOnlyGrow)
{
    const int32_t test = TestVoiceModel::Register();
    EXPECT_EQ(test, 1);
    // Registering the same model again returns its existing index, and the count of 3 below
    // confirms that no second entry was made.
    EXPECT_EQ(TestVoiceModel::Register(), 1) << "registered once";
    Models().Register(std::make_unique<SmallModel>());
    EXPECT_EQ(Models().GetCount(), 3);
    EXPECT_EQ(Models().IndexOfName("Test Voice"), 1);
    EXPECT_EQ(Models().IndexOfName("Test Voice Small"), 2);
    EXPECT_EQ(Models().IndexOfType(91), 2);
    EXPECT_EQ(Models().FindByUuid(MakeVoiceModelId(91))->GetIndex(), 2);
    // SmallModel came last with 8 bytes per block, yet the maxima still equal the test model's
    // sizes.
    EXPECT_EQ(Models().GetVoiceVectorSizeA(), TestVoiceModel::kVectorSizeA);
    EXPECT_EQ(Models().GetVoiceVectorSizeB(), TestVoiceModel::kVectorSizeB);
    EXPECT_EQ(Models().GetPatchSlotSizeA(), TestVoiceModel::kPatchSlotSizeA);
    EXPECT_EQ(Models().GetPatchSlotSizeB(), TestVoiceModel::kPatchSlotSizeB);
    // Stops the test on a wrong size, since index 2 is read next.
    ASSERT_EQ(Models().GetSecondaryNames().size(), 3u);
    EXPECT_EQ(Models().GetSecondaryNames()[2], "Small");
    Testing::TestEngine engine; // deletes the manager with the models at its end
}

TEST_F(VoiceModels, ThePatchSlotStateOfAModelSetWithoutSizeBGetsNoMemory)
{
    PatchSlotModelState state;
    // Only Off is registered, so the maxima are 0 and the state stays without memory. Index 0 can
    // still be configured and leaves no processor, while an index beyond the registry throws.
    Models().AllocatePatchSlotMemory(state);
    EXPECT_FALSE(state.memory.IsAllocated());
    Models().ConfigurePatchSlot(state, 0);
    EXPECT_EQ(state.modelIndex, 0);
    EXPECT_EQ(state.processor, nullptr);
    EXPECT_THROW(Models().ConfigurePatchSlot(state, 5), std::out_of_range);
}

TEST_F(VoiceModels, PatchVoiceTypeFollowsTheRegistry)
{
    // The descriptor is global and outlives each manager, so its maximum has to follow the current
    // registry: 0 with Off alone, then 1 after the registration below.
    const ParameterDescriptorPatchVoiceType& type = PatchVoiceTypeDescriptor;
    EXPECT_STREQ(type.GetName(), "Patch Voice Type");
    EXPECT_EQ(type.GetParameterType(), ParameterDescriptor::kStringList);
    EXPECT_EQ(type.GetMaximumInt(), 0);
    std::string text;
    type.ConvertValueToText(text, IntValue(0));
    EXPECT_EQ(text, "Off");

    TestVoiceModel::Register();
    EXPECT_EQ(type.GetMaximumInt(), 1);
    type.ConvertValueToText(text, IntValue(1));
    EXPECT_EQ(text, "Test Voice");
    Value value;
    type.ConvertTextToValue(value, "Test Voice");
    EXPECT_EQ(IntOfValue(value), 1);
    // The value still holds 1 from the conversion before, so the 0 shows that a partial name is
    // written as Off and does not leave the old value.
    type.ConvertTextToValue(value, "Test");
    EXPECT_EQ(IntOfValue(value), 0);

    // Storage holds the model's id instead of its index, because an index depends on the order of
    // registration. Reading looks the id up again and returns the current index.
    Value stored;
    type.ConvertValueToStorage(stored, IntValue(1));
    EXPECT_EQ(UuidOfValue(stored), MakeVoiceModelId(TestVoiceModel::kType).ToUuid());
    type.ConvertValueFromStorage(value, stored);
    EXPECT_EQ(IntOfValue(value), 1);
    type.ConvertValueFromStorage(value, UuidValue(MakeVoiceModelId(4000).ToUuid()));
    EXPECT_EQ(IntOfValue(value), 0) << "an id of no registered model reads as Off";
    // Its end deletes the manager together with the model registered here.
    Testing::TestEngine engine;
}

} // namespace
} // namespace Corvane
