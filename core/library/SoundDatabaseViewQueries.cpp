// The view's query builder: the search and sort conditions become one row-id query and
// the prefix of the record reads. Every text of a condition reaches SQL quoted.

#include <utility>

#include "SQLiteText.h"
#include "SoundDatabaseView.h"

namespace Corvane {

namespace {
using SearchCondition = TavuProtocolMessage::SoundDatabase::SearchCondition;
using SortCondition = TavuProtocolMessage::SoundDatabase::SortCondition;
using Column = TavuProtocolMessage::SoundDatabase::Column;

// Turns a view's search and sort settings into the SQL text that reads it. BuildQueryTexts is the
// entry: WhereText collects the conditions that are set, OrderText lists the sort columns, and the
// two are joined to a query for row ids. The record query is left open at its end, for a list of
// row ids to follow. The helpers share no state and run nothing; they append to strings and take
// column names, types and flags from the database's column table.
const char* ColumnNameOf(const SoundDatabase& database, int column)
{
    return database.GetColumnName(column);
}

// A condition joined to what is there already.
void Join(std::string& where, const std::string& condition)
{
    // The first condition stands alone and later ones follow an AND: "Rating > 3", then "Rating >
    // 3 AND Color IN (2)". A condition with a bare OR inside must bring its own brackets, since
    // AND binds tighter.
    if (!where.empty())
        where += " AND ";
    where += condition;
}

// Maps the message's number to one of six fixed texts, so the number itself never enters the
// statement. An unknown number compares for equality. The spaces belong to the text, because the
// caller puts it directly between the column name and the value.
const char* RatingOperator(int comparison)
{
    switch (comparison) {
    case SearchCondition::INT_OPERATOR_EQUAL_TO:
        return " == ";
    case SearchCondition::INT_OPERATOR_NOT_EQUAL_TO:
        return " != ";
    case SearchCondition::INT_OPERATOR_GREATER_THAN:
        return " > ";
    case SearchCondition::INT_OPERATOR_LESS_THAN:
        return " < ";
    case SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO:
        return " >= ";
    case SearchCondition::INT_OPERATOR_LESS_THAN_OR_EQUAL_TO:
        return " <= ";
    default:
        return " == ";
    }
}

// Builds the pattern first, then applies it to one named column or to every column flagged
// kKeywordText.
std::string KeywordCondition(const SoundDatabase& database, const SearchCondition& search)
{
    const std::string& keyword = search.keyword();
    const bool exactly = search.keyword_search_option() == SearchCondition::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY;
    std::string pattern;
    // For the keyword "pad" the patterns are "pad%", "%pad" and "pad"; any other option means
    // contains, "%pad%".
    switch (search.keyword_search_option()) {
    case SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH:
        pattern = keyword + "%";
        break;
    case SearchCondition::KEYWORD_SEARCH_OPTION_ENDS_WITH:
        pattern = "%" + keyword;
        break;
    case SearchCondition::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY:
        pattern = keyword;
        break;
    default:
        pattern = "%" + keyword + "%";
        break;
    }
    // A column counts as named only if it exists and carries kKeywordText. A request for Rating or
    // FilePath, for instance, drops through to the search over all keyword columns.
    const SQLiteDatabase::ColumnDescription* named = database.GetColumn(search.column_to_search());
    if (named != nullptr && (named->flags & SQLiteDatabase::kKeywordText) != 0)
        return std::string(named->name) + (exactly ? " = " : " LIKE ") + QuoteSqlString(pattern);
    // The brackets keep the ORs together when Join later puts an AND before or after them.
    std::string condition = "(";
    bool first = true;
    for (int column = 0; column < database.GetColumnCount(); ++column) {
        const SQLiteDatabase::ColumnDescription* description = database.GetColumn(column);
        // The flag in the column table decides what is searched: Name and Note take part, UUID and
        // FilePath do not.
        if ((description->flags & SQLiteDatabase::kKeywordText) == 0)
            continue;
        if (!first)
            condition += " OR ";
        first = false;
        condition += std::string(description->name) + " LIKE " + QuoteSqlString(pattern);
    }
    condition += ')';
    return condition;
}

// Every setting that is present narrows the result, as the parts are joined with AND. With nothing
// set the text stays empty, and BuildQueryTexts then leaves out the WHERE.
std::string WhereText(const SoundDatabase& database, const SearchCondition& search)
{
    std::string where;
    // Data types 1 and 3 become "DataType IN (1,3)". An empty list adds no condition, so it
    // restricts nothing.
    if (search.data_type_size() > 0) {
        std::string condition = "DataType IN (";
        for (int i = 0; i < search.data_type_size(); ++i) {
            if (i != 0)
                condition += ',';
            AppendInt64(condition, search.data_type(i));
        }
        condition += ')';
        Join(where, condition);
    }
    // The searched text carries the ";" that ends an entry. A search for "Jazz" looks for "Jazz;"
    // and so does not match an entry "Jazz Fusion;".
    if (!search.genre().empty())
        Join(where, SQLiteDatabase::MakeLikeCondition("Genre", search.genre() + ";"));
    {
        // An entry with neither half restricts nothing; left in it would give "()".
        std::string entries;
        // Entries are alternatives, while the halves of one entry must both match. Bass with
        // Electric Bass plus a lone Keys gives ((main AND sub) OR (main)).
        for (const auto& instrument : search.instrument()) {
            if (instrument.main_category().empty() && instrument.sub_category().empty())
                continue;
            std::string entry = "(";
            if (!instrument.main_category().empty())
                entry += SQLiteDatabase::MakeLikeCondition("InstrumentMainCategory", instrument.main_category() + ";");
            if (!instrument.sub_category().empty()) {
                if (!instrument.main_category().empty())
                    entry += " AND ";
                entry += SQLiteDatabase::MakeLikeCondition("InstrumentSubCategory", instrument.sub_category() + ";");
            }
            entry += ')';
            if (!entries.empty())
                entries += " OR ";
            entries += entry;
        }
        if (!entries.empty())
            Join(where, "(" + entries + ")");
    }
    // Presence is tested, not the value, so a search for a rating of 0 is still a condition.
    if (search.has_rating()) {
        std::string condition = "Rating";
        condition += RatingOperator(search.rating().comparison_operator());
        AppendInt64(condition, search.rating().rating());
        Join(where, condition);
    }
    {
        // Likewise a tag group without tags.
        std::string groups;
        // Tags within a group are alternatives and the groups must all match. The groups {Fast,
        // Slow} and {Dark} find sounds that are Dark and also Fast or Slow.
        for (const auto& group : search.tag_group()) {
            if (group.tag_size() == 0)
                continue;
            std::string text = "(";
            for (int i = 0; i < group.tag_size(); ++i) {
                if (i != 0)
                    text += " OR ";
                text += SQLiteDatabase::MakeLikeCondition("Tag", group.tag(i) + ";");
            }
            text += ')';
            if (!groups.empty())
                groups += " AND ";
            groups += text;
        }
        if (!groups.empty())
            Join(where, "(" + groups + ")");
    }
    if (!search.keyword().empty())
        Join(where, KeywordCondition(database, search));
    if (search.color_size() > 0) {
        std::string condition = "Color IN (";
        for (int i = 0; i < search.color_size(); ++i) {
            if (i != 0)
                condition += ',';
            AppendInt64(condition, search.color(i));
        }
        condition += ')';
        Join(where, condition);
    }
    // Collection names are compared whole, without the ";" that the genre, instrument, tag and
    // additional type conditions add.
    if (search.collection_name_size() > 0) {
        std::string condition = "Collection IN (";
        for (int i = 0; i < search.collection_name_size(); ++i) {
            if (i != 0)
                condition += ',';
            condition += QuoteSqlString(search.collection_name(i));
        }
        condition += ')';
        Join(where, condition);
    }
    if (!search.product().empty())
        Join(where, SQLiteDatabase::MakeEqualsCondition("Product", search.product()));
    // This block and the next write into the where text directly instead of through Join, so each
    // chooses its own opening: "(" for the first condition, " AND (" after others. One matching
    // type is enough.
    if (search.additional_type_size() > 0) {
        where += where.empty() ? "(" : " AND (";
        for (int i = 0; i < search.additional_type_size(); ++i) {
            if (i != 0)
                where += " OR ";
            where += SQLiteDatabase::MakeLikeCondition("AdditionalType", search.additional_type(i) + ";");
        }
        where += ')';
    }
    // Exclusions are joined with AND because a row must match none of them. With OR, a row that
    // has one of two excluded types would still pass.
    if (search.exclude_additional_type_size() > 0) {
        where += where.empty() ? "(" : " AND (";
        for (int i = 0; i < search.exclude_additional_type_size(); ++i) {
            if (i != 0)
                where += " AND ";
            where += SQLiteDatabase::MakeNotLikeCondition("AdditionalType", search.exclude_additional_type(i) + ";");
        }
        where += ')';
    }
    if (search.has_write_protected()) {
        std::string condition = "WriteProtected";
        // Any operator other than not-equal is read as equality. Not-equal with true gives
        // "WriteProtected != 1".
        condition += search.write_protected().comparison_operator() == SearchCondition::INT_OPERATOR_NOT_EQUAL_TO
                         ? " != "
                         : " == ";
        condition += search.write_protected().write_protected() ? "1" : "0";
        Join(where, condition);
    }
    return where;
}

// Collects column and direction pairs in the order of the sort keys, then writes them out. An
// earlier key outranks a later one, so the order of the pairs is the order of precedence.
std::string OrderText(const SoundDatabase& database, const SortCondition& sort)
{
    std::vector<std::pair<int, bool>> keys;
    for (const auto& key : sort.sort_key_order()) {
        // Any order value but descending sorts ascending.
        const bool ascending = key.order() != SortCondition::ORDER_DESCENDING;
        switch (key.key()) {
        case SortCondition::KEY_DATA_TYPE:
            keys.emplace_back(Column::COLUMN_DATA_TYPE, ascending);
            break;
        case SortCondition::KEY_NAME:
            keys.emplace_back(Column::COLUMN_NAME, ascending);
            break;
        case SortCondition::KEY_INSTRUMENT_CATEGORY:
            // One key expands to two columns: the main category decides and the sub category
            // orders the rows within it. Both take the key's direction.
            keys.emplace_back(Column::COLUMN_INSTRUMENT_MAIN_CATEGORY, ascending);
            keys.emplace_back(Column::COLUMN_INSTRUMENT_SUB_CATEGORY, ascending);
            break;
        case SortCondition::KEY_AUTHOR:
            keys.emplace_back(Column::COLUMN_AUTHOR, ascending);
            break;
        case SortCondition::KEY_SONG_TITLE:
            keys.emplace_back(Column::COLUMN_SONG_TITLE, ascending);
            break;
        case SortCondition::KEY_SONG_ARTIST:
            keys.emplace_back(Column::COLUMN_SONG_ARTIST, ascending);
            break;
        case SortCondition::KEY_CREATED_TIME:
            keys.emplace_back(Column::COLUMN_CREATED_DATE_TIME, ascending);
            break;
        case SortCondition::KEY_LAST_MODIFIED_TIME:
            keys.emplace_back(Column::COLUMN_LAST_MODIFIED_DATE_TIME, ascending);
            break;
        case SortCondition::KEY_LAST_ACCESSED_TIME:
            keys.emplace_back(Column::COLUMN_LAST_ACCESSED_DATE_TIME, ascending);
            break;
        case SortCondition::KEY_TOTAL_PLAY_TIME:
            keys.emplace_back(Column::COLUMN_TOTAL_PLAY_TIME, ascending);
            break;
        case SortCondition::KEY_RATING:
            keys.emplace_back(Column::COLUMN_RATING, ascending);
            break;
        case SortCondition::KEY_COLLECTION_AND_INDEX:
            // The collection comes first, as the index orders rows within a collection.
            keys.emplace_back(Column::COLUMN_COLLECTION_NAME, ascending);
            keys.emplace_back(Column::COLUMN_INDEX_IN_COLLECTION, ascending);
            break;
        case SortCondition::KEY_COLOR:
            keys.emplace_back(Column::COLUMN_COLOR, ascending);
            break;
        case SortCondition::KEY_BANK_AND_PROGRAM:
            // Sounds in the program bank first, whatever the key's direction.
            keys.emplace_back(Column::COLUMN_IS_IN_PROGRAM_BANK, false);
            keys.emplace_back(Column::COLUMN_BANK_AND_PROGRAM, ascending);
            break;
        case SortCondition::KEY_PRODUCT:
            keys.emplace_back(Column::COLUMN_PRODUCT, ascending);
            break;
        case SortCondition::KEY_ADDITIONAL_TYPE:
            keys.emplace_back(Column::COLUMN_ADDITIONAL_TYPE, ascending);
            break;
        case SortCondition::KEY_WRITE_PROTECTED:
            keys.emplace_back(Column::COLUMN_WRITE_PROTECTED, ascending);
            break;
        // An unknown key is skipped. The text is still valid, since the ID column added below
        // means there is at least one sort column.
        default:
            break;
        }
    }
    // Rows with equal keys keep their row-id order.
    keys.emplace_back(Column::COLUMN_ID, true);
    std::string text = " ORDER BY ";
    for (size_t i = 0; i < keys.size(); ++i) {
        // The result is used without a null check, because the indexes are the column constants
        // pushed above and not numbers from the message.
        const SQLiteDatabase::ColumnDescription* column = database.GetColumn(keys[i].first);
        if (i != 0)
            text += ", ";
        text += column->name;
        // Text columns sort without regard to the case of ASCII letters. Name descending gives "
        // ORDER BY Name COLLATE NOCASE DESC, ID ASC".
        if (column->type == SQLiteDatabase::kVarchar)
            text += " COLLATE NOCASE";
        text += keys[i].second ? " ASC" : " DESC";
    }
    return text;
}
} // namespace

// Overwrites all three output texts and touches no view. The order text is also handed back on its
// own, because an IN list gives its rows no order and the record query ends with one.
void SoundDatabaseView::BuildQueryTexts(const SoundDatabase& database, const SearchCondition& search,
                                        const SortCondition& sort, const ColumnList& columns, std::string& rowIds,
                                        std::string& records, std::string& order)
{
    const std::string where = WhereText(database, search);
    order = OrderText(database, sort);
    rowIds = "SELECT rowid FROM " + database.GetName();
    // A rating above 3 sorted by name ends in "WHERE Rating > 3 ORDER BY Name COLLATE NOCASE ASC,
    // ID ASC". The order text brings its own leading space.
    if (!where.empty())
        rowIds += " WHERE " + where;
    rowIds += order;

    std::string selected;
    for (const int column : columns) {
        const char* name = ColumnNameOf(database, column);
        // A column number without a name is dropped instead of failing the query. The remaining
        // columns keep the caller's order.
        if (name == nullptr)
            continue;
        if (!selected.empty())
            selected += ',';
        selected += name;
    }
    // No valid read column reads every column, as no read columns do.
    records = "SELECT " + (selected.empty() ? std::string("*") : selected) + " FROM " + database.GetName()
              + " WHERE rowid IN";
}

} // namespace Corvane
