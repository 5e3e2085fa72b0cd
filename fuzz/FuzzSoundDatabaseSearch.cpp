// Search and sort conditions from a hostile client become the view's SQL. Whatever they
// hold, the texts must reach SQLite as literals: the queries have to run, touch no other
// table and change no row.
//
// Input: one byte n, then n bytes of a SortCondition, then a SearchCondition.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Poco/Exception.h>

#include "SQLiteText.h"
#include "SoundDatabase.h"
#include "SoundDatabaseView.h"

namespace {

using namespace Corvane;
using SearchCondition = TavuProtocolMessage::SoundDatabase::SearchCondition;
using SortCondition = TavuProtocolMessage::SoundDatabase::SortCondition;

constexpr int kRows = 8;

SoundDatabase& Table()
{
    static SoundDatabase* table = [] {
        auto* t = new SoundDatabase("SoundDatabase");
        t->Open(":memory:", false, true);
        for (int i = 0; i < kRows; ++i) {
            SoundDatabase::Record record;
            record.set_data_type(static_cast<TavuProtocolMessage::SoundDatabase::DataType>(i % 6));
            record.mutable_info()->set_name("Sound " + std::to_string(i));
            record.mutable_info()->add_tag(i % 2 == 0 ? "Bright" : "Dark");
            record.mutable_info()->set_collection_name("O'Brien");
            t->InsertOrReplaceRecord(record);
        }
        return t;
    }();
    return *table;
}

// SQLite ends a statement at a zero byte; such a text fails clearly, which is no fault.
bool HasZero(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

bool AnyZero(const SearchCondition& search)
{
    if (HasZero(search.genre()) || HasZero(search.keyword()) || HasZero(search.product()))
        return true;
    for (const auto& instrument : search.instrument())
        if (HasZero(instrument.main_category()) || HasZero(instrument.sub_category()))
            return true;
    for (const auto& group : search.tag_group())
        for (const std::string& tag : group.tag())
            if (HasZero(tag))
                return true;
    for (const auto* list : {&search.collection_name(), &search.additional_type(), &search.exclude_additional_type()})
        for (const std::string& text : *list)
            if (HasZero(text))
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t sortSize = data[0];
    if (1 + sortSize > size)
        return 0;
    SortCondition sort;
    SearchCondition search;
    if (!sort.ParseFromArray(data + 1, static_cast<int>(sortSize))
        || !search.ParseFromArray(data + 1 + sortSize, static_cast<int>(size - 1 - sortSize)) || AnyZero(search))
        return 0;

    SoundDatabase& table = Table();
    std::string rowIdQuery, recordQuery, orderText;
    SoundDatabaseView::BuildQueryTexts(table, search, sort, {}, rowIdQuery, recordQuery, orderText);
    try {
        std::vector<Poco::Int64> ids;
        table.RequireSession().Execute(rowIdQuery, Poco::Data::Keywords::into(ids));
        std::vector<SoundDatabase::Record> records;
        table.RequireSession().Execute(recordQuery + "(1,2,3)" + orderText, Poco::Data::Keywords::into(records));
    } catch (const Poco::Exception& e) {
        // SQLite's own limits (expression depth, pattern size) are a clear refusal, not a fault.
        const std::string text = e.displayText();
        if (text.find("too large") != std::string::npos || text.find("too complex") != std::string::npos)
            return 0;
        std::fprintf(stderr, "query refused: %s\n%s\n", e.displayText().c_str(), rowIdQuery.c_str());
        std::abort();
    }
    if (table.CountRows() != static_cast<uint64_t>(kRows)) {
        std::fprintf(stderr, "rows changed by: %s\n", rowIdQuery.c_str());
        std::abort();
    }
    return 0;
}
