/*
 * Pins index parameters that select a child of a list and keep selecting the same child while the
 * list gains, loses or rearranges children. List changes reach the index without a call from the
 * test, so its value and the maximum of its descriptor are checked right after them. The kinds
 * differ in their minimum: 0 for the plain index, -1 shown as None for the nullable one, and -1
 * only while there is no child to select for the dynamically nullable one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Modulation.h"
#include "ObjectIndex.h"
#include "ObjectTreeFixture.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

// A list of numbered patches that an index selects from.
class ObjectIndexTest : public ::testing::Test
{
protected:
    ObjectIndexTest() : list("List") {}
    ~ObjectIndexTest() override { list.DeleteAllChildObjects(); }

    void Fill(int count) { ASSERT_EQ(list.CreateChildObjects(-1, count, kChangeModeDirect), count); }
    static int32_t Of(const ObjectIndex& index) { return IntOfValue(index.GetValue()); }

    TestTree::PatchGroup list;
};

TEST_F(ObjectIndexTest, TheIndexFollowsItsChildThroughInsertionsAndRemovals)
{
    Fill(5);
    ObjectIndex index("Scale", &list);
    // With child 2 of 5 selected, two insertions in front make it child 4 of 7 and the maximum 6;
    // removing them brings back 2. Removing the selected child keeps the number, which then names
    // the next child.
    index.SetValue(IntValue(2), kChangeModeDirect);
    ASSERT_EQ(list.CreateChildObjects(0, 2, kChangeModeDirect), 2);
    EXPECT_EQ(Of(index), 4);
    EXPECT_EQ(index.GetParameterDescriptor()->GetMaximumInt(), 6);
    ASSERT_TRUE(list.DeleteChildObjects(0, 2, kChangeModeDirect));
    EXPECT_EQ(Of(index), 2);
    ASSERT_TRUE(list.DeleteChildObjects(2, 1, kChangeModeDirect));
    EXPECT_EQ(Of(index), 2) << "now the former child 3";
    ASSERT_TRUE(list.DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_EQ(Of(index), 1);
}

TEST_F(ObjectIndexTest, RemovingTheLastSelectedChildClipsToTheNewEnd)
{
    Fill(5);
    ObjectIndex index("Scale", &list);
    index.SetValue(IntValue(4), kChangeModeDirect);
    ASSERT_TRUE(list.DeleteChildObjects(4, 1, kChangeModeDirect));
    EXPECT_EQ(Of(index), 3);
}

TEST_F(ObjectIndexTest, RearrangingMovesTheIndexWithItsChild)
{
    Fill(3);
    ObjectIndex index("Start Step", &list);
    // The entry at the old position is the new position: the index starts at 0, and entry 0 is 2.
    // Later {1, 2, 0} sends it from 2 to entry 2, which is 0.
    list.RearrangeChildObjects({2, 0, 1});
    EXPECT_EQ(Of(index), 2);
    // Positions that are no rearrangement of the list change nothing.
    const std::vector<int> bad[] = {{0, 1}, {0, 0, 1}, {0, 1, 3}, {-1, 0, 1}};
    // The lists are too short, repeat a position or run past either end. A refused list leaves the
    // value as it was.
    for (const std::vector<int>& positions : bad) {
        EXPECT_FALSE(index.FollowRearrangement(positions));
        EXPECT_EQ(Of(index), 2);
    }
    EXPECT_TRUE(index.FollowRearrangement({1, 2, 0}));
    EXPECT_EQ(Of(index), 0);
}

TEST_F(ObjectIndexTest, TheRangeFollowsTheListAndIsTheMinimumWithoutOne)
{
    ObjectIndex index("Scale", nullptr);
    // Taken once and still used after the list is set, so the descriptor has to stay the same
    // object while its range moves.
    const ParameterDescriptor* descriptor = index.GetParameterDescriptor();
    EXPECT_STREQ(descriptor->GetName(), "Object Index");
    EXPECT_EQ(descriptor->GetMinimumInt(), 0);
    EXPECT_EQ(descriptor->GetMaximumInt(), 0);
    EXPECT_FALSE(descriptor->IsRealTimeParameter());
    EXPECT_FALSE(descriptor->CanModulate());
    index.SetValue(IntValue(3), kChangeModeDirect);
    EXPECT_EQ(Of(index), 0);
    Fill(4);
    index.SetTargetList(&list);
    EXPECT_EQ(descriptor->GetMaximumInt(), 3);
    index.SetValue(IntValue(3), kChangeModeDirect);
    EXPECT_EQ(Of(index), 3);
}

TEST_F(ObjectIndexTest, ADeletedListLeavesTheValueAndOnlyTheMinimum)
{
    auto* own = new TestTree::PatchGroup("Own");
    ASSERT_EQ(own->CreateChildObjects(-1, 3, kChangeModeDirect), 3);
    ObjectIndex index("Scale", own);
    index.SetValue(IntValue(2), kChangeModeDirect);
    // Emptying the list already clips the value to 0; deleting the list then clears the pointer to
    // it.
    own->DeleteAllChildObjects();
    EXPECT_EQ(Of(index), 0);
    delete own;
    EXPECT_EQ(index.GetTargetList(), nullptr);
    EXPECT_EQ(index.GetParameterDescriptor()->GetMaximumInt(), 0);
}

struct TextCase
{
    const char* text;
    int32_t value;
};

TEST_F(ObjectIndexTest, TextsAreDecimalAndNoneIsMinusOneForTheNullableKinds)
{
    Fill(3);
    ObjectIndex plain("Scale", &list);
    NullableObjectIndex nullable("Scale", &list);
    EXPECT_EQ(Of(nullable), -1);
    EXPECT_EQ(plain.GetValueText(IntValue(2)), "2");
    EXPECT_EQ(nullable.GetValueText(IntValue(-1)), "None");
    EXPECT_EQ(nullable.GetValueText(IntValue(1)), "1");
    // Conversion does not look at the list: "1,000" gives 1000 though there are three children,
    // with the comma skipped. Text without a number gives the minimum of the kind, 0 here and -1
    // for the nullable index.
    const TextCase plainCases[] = {{"2", 2}, {"1,000", 1000}, {"x", 0}, {"None", 0}};
    for (const TextCase& c : plainCases)
        EXPECT_EQ(IntOfValue(plain.ConvertTextToValue(c.text)), c.value) << c.text;
    const TextCase nullableCases[] = {{"None", -1}, {"2", 2}, {"", -1}};
    for (const TextCase& c : nullableCases)
        EXPECT_EQ(IntOfValue(nullable.ConvertTextToValue(c.text)), c.value) << c.text;
}

TEST_F(ObjectIndexTest, ADynamicallyNullableIndexIsNoneOnlyWhileTheListIsEmpty)
{
    DynamicallyNullableObjectIndex index("Scale", &list);
    EXPECT_TRUE(index.IsNullableNow());
    EXPECT_EQ(Of(index), -1);
    EXPECT_EQ(index.GetValueText(index.GetValue()), "None");
    // The range turns from -1 alone into 0 to 0, so the value moves up to the first child.
    Fill(1);
    EXPECT_FALSE(index.IsNullableNow());
    EXPECT_EQ(Of(index), 0);
    index.SetValue(IntValue(-1), kChangeModeDirect);
    EXPECT_EQ(Of(index), 0) << "-1 is out of range while the list has children";
    ASSERT_TRUE(list.DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_EQ(Of(index), -1);
    EXPECT_TRUE(index.IsNullableNow());

    Fill(2);
    DynamicallyNullableObjectIndex filled("Scale", &list);
    EXPECT_EQ(Of(filled), 0) << "built over a filled list it selects the first child";
    filled.SetTargetList(nullptr);
    EXPECT_EQ(Of(filled), -1) << "without a list the range is the minimum alone";
    EXPECT_TRUE(filled.IsNullableNow());
}

// Counts the descriptor's change notices, as clients re-read the range on them.
class RangeWatcher : public ParameterDescriptor::Listener
{
public:
    void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

TEST_F(ObjectIndexTest, AModulatableIndexRescalesItsIntensityWithTheList)
{
    Fill(3);
    ObjectIndex index("Start Step", &list);
    index.CreateIntensityDescriptor();
    ASSERT_TRUE(index.GetParameterDescriptor()->CanModulate());
    auto* intensity = static_cast<ModulationIntensityParameterDescriptor*>(
        index.GetParameterDescriptor()->GetModulationIntensityDescriptor());
    EXPECT_EQ(intensity->GetMaximumInt(), 2);
    RangeWatcher watcher;
    index.GetParameterDescriptor()->AddListener(&watcher);
    // The child created in the index itself changes no range and sends no notice. The two added to
    // the list make five, so the last index is 4.
    ASSERT_EQ(index.CreateChildObjects(0, 1, kChangeModeDirect), 1);
    Fill(2);
    EXPECT_EQ(intensity->GetMaximumInt(), 4);
    EXPECT_EQ(intensity->GetSpan(), 4);
    EXPECT_EQ(watcher.changes, 1) << "one list change, one notice";
    // The watcher is destroyed before the index, so it has to leave the descriptor's listeners
    // here.
    index.GetParameterDescriptor()->RemoveListener(&watcher);
}

} // namespace
} // namespace Corvane
