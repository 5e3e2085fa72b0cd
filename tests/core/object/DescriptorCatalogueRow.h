#pragma once

#include <string>

#include <gtest/gtest.h>

#include "ServerParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane::Testing {

// One row of a catalogue of static descriptors: name, range, modulation, real-time, one
// shown value with its text, and the unit.
struct CatalogueRow
{
    const char* name;
    const BasicParameterDescriptor* descriptor;
    int32_t minimum;
    int32_t maximum;
    bool modulatable;
    bool realTime;
    int32_t shownValue;
    const char* shown;
    const char* unit;
};

// With readsBack, the shown text also converts back to the value.
inline void ExpectRowAsListed(const CatalogueRow& row, bool readsBack)
{
    EXPECT_STREQ(row.descriptor->GetName(), row.name);
    EXPECT_EQ(row.descriptor->GetMinimumInt(), row.minimum);
    EXPECT_EQ(row.descriptor->GetMaximumInt(), row.maximum);
    EXPECT_EQ(row.descriptor->CanModulate(), row.modulatable);
    EXPECT_EQ(row.descriptor->IsRealTimeParameter(), row.realTime);
    std::string text;
    row.descriptor->ConvertValueToText(text, IntValue(row.shownValue));
    EXPECT_EQ(text, row.shown);
    EXPECT_EQ(row.descriptor->GetUnitText(), row.unit);
    if (readsBack) {
        Value back;
        row.descriptor->ConvertTextToValue(back, row.shown);
        EXPECT_EQ(IntOfValue(back), row.shownValue) << "the text reads back";
    }
}

} // namespace Corvane::Testing
