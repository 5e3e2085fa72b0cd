#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Data/AbstractBinder.h>
#include <Poco/Data/AbstractExtractor.h>
#include <Poco/Data/AbstractPreparator.h>
#include <Poco/Data/TypeHandler.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/UUID.h>

#include "Database/SoundDatabaseRecord.pb.h"
#include "SQLiteDatabase.h"

namespace Corvane {

// The table in which the sound library indexes every stored sound object, one row per
// object file; rows travel as Record messages, bound and read column by column.
class SoundDatabase : public SQLiteDatabase
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;

    static constexpr int kNumColumns = 29;
    static constexpr int kNumIndexes = 10;
    static constexpr int kNumColors = 16;
    static constexpr int kNumDataTypes = 20;
    static constexpr int kNumGenres = 27;
    static constexpr int kNumInstrumentMainCategories = 11;
    static constexpr int kNumInstrumentCategories = 26;
    static constexpr int kNumTags = 12;

    // Moves one column's value between a record and a statement, a dynamic value or
    // another record. Stateless: one instance per column serves every statement.
    class ColumnTypeHandler
    {
    public:
        using BinderPtr = Poco::Data::AbstractBinder::Ptr;
        using PreparatorPtr = Poco::Data::AbstractPreparator::Ptr;
        using ExtractorPtr = Poco::Data::AbstractExtractor::Ptr;
        using Direction = Poco::Data::AbstractBinder::Direction;

        virtual ~ColumnTypeHandler() = default;
        virtual void Bind(std::size_t pos, BinderPtr binder, const Record& record, Direction direction) const = 0;
        virtual void Prepare(std::size_t pos, PreparatorPtr preparator) const = 0;
        // An SQL NULL reads as the value type's empty value.
        virtual void Extract(std::size_t pos, ExtractorPtr extractor, Record& record) const = 0;
        virtual Poco::Dynamic::Var GetVar(const Record& record) const = 0;
        virtual void SetVar(Record& record, const Poco::Dynamic::Var& value) const = 0;
        virtual void CopyValue(const Record& from, Record& to) const = 0;
    };

    struct InstrumentCategory
    {
        const char* mainCategory;
        const char* subCategory; // empty when the main category has none
    };

    // The vocabularies; the column table is also reached through GetColumn.
    static const ColumnDescription Columns[kNumColumns];
    static const char* const ColorNames[kNumColors];
    static const uint32_t ColorCodes[kNumColors];
    static const char* const DataTypeNames[kNumDataTypes];
    static const char* const GenreNames[kNumGenres];
    static const char* const InstrumentMainCategoryNames[kNumInstrumentMainCategories];
    static const InstrumentCategory InstrumentCategories[kNumInstrumentCategories];
    static const char* const TagNames[kNumTags];

    // The handler of a column 0 to 28; null for any other number.
    static const ColumnTypeHandler* GetColumnTypeHandler(int column);

    explicit SoundDatabase(const std::string& tableName);
    ~SoundDatabase() override = default;

    int GetColumnCount() const override { return kNumColumns; }
    const ColumnDescription* GetColumn(int index) const override;
    int GetIndexCount() const override;
    const IndexDescription* GetIndex(int index) const override;

    // Whole records. An id of 0 inserts a new row, any other id replaces that row; a text
    // that CheckTexts refuses is refused before anything runs.
    void InsertOrReplaceRecord(const Record& record);
    bool SelectRecordById(int column, int64_t value, Record& record);
    bool SelectRecordsWhere(int column, const std::string& value, Record& record);
    bool SelectRecordByUuid(const Poco::UUID& uuid, Record& record);

    // Small statements of the sound library.
    void SelectRowIdsLike(SparseSet<int64_t>& ids, int column, const std::string& prefix);
    void SelectRowIdsWhereEquals(SparseSet<int64_t>& ids, int column, int64_t value, int orderColumn);
    void SelectDistinctStrings(int column, std::set<std::string>& values);
    void SelectDistinctIds(int column, std::vector<int64_t>& values);
    void SelectDistinctStringsWhere(int whereColumn, int32_t value, int selectColumn, std::set<std::string>& values);

    // The queries behind the library's protocol requests.
    Poco::UUID GetUuidForId(int64_t rowId);
    void GetUuidsForIds(const SparseSet<int64_t>& ids, std::vector<Poco::UUID>& uuids);
    int64_t FindProgramBankRow(int32_t first, int32_t second, int32_t program);
    void GetCollectionMultiSamples(const std::set<std::string>& collections,
                                   std::vector<std::pair<Poco::UUID, std::string>>& result);
    Poco::UUID FindUuidByNameInCollections(const std::string& name, const std::set<std::string>& collections,
                                           bool& unique);
    void GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, SparseSet<int64_t>& ids);
    int64_t FindIdByName(int32_t dataType, const std::string& name);
    void GetUuidsOfDataType(int32_t dataType, std::set<Poco::UUID>& uuids);
    void SelectNamesLike(int32_t dataType, const std::string& additionalType, const std::string& pattern, char escape,
                         std::vector<std::string>& names);
    void UpdateColumns(const SparseSet<int64_t>& ids, const std::set<int32_t>& columns, const Record& example);
    void GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names);
    // The built-in pairs first (their number in presetCount), then those of the rows.
    void GetInstruments(int32_t dataType, std::vector<std::pair<std::string, std::string>>& pairs,
                        int32_t& presetCount);
    static std::string ColorToText(int32_t color);

    // A multisample row with the name of the file it was recorded from: a bank's rows name
    // its metadata file, whatever ids its multisamples carry.
    struct RecordedMultiSample
    {
        int64_t rowId = 0;
        Poco::UUID uuid;
        std::string file;
    };
    // Every multisample row, or with a file name only those recorded from that file.
    void SelectMultiSampleFiles(std::vector<RecordedMultiSample>& rows, const std::string& fileName = std::string());

    // What the text columns can hold: SQLite ends a text at a NUL, and a list column
    // separates its items by ";". A text that fails here would be cut or split.
    static bool IsStorableText(const std::string& text);
    static bool IsStorableListItem(const std::string& item);
    static bool HasStorableTexts(const TavuProtocolMessage::ObjectInfo& info);
    // Refuses a record with a text that fails above, with Poco::InvalidArgumentException.
    static void CheckTexts(const Record& record);

private:
    void SelectRecords(const std::string& sql, std::vector<Record>& records);
    static bool FirstInto(std::vector<Record>& records, Record& record);
};

// Appends the pair's texts to the record's instrument main and sub-category lists.
void AppendInstrumentToRecord(const std::pair<std::string, std::string>& instrument,
                              TavuProtocolMessage::SoundDatabase::Record& record);

} // namespace Corvane

namespace Poco {
namespace Data {

// A record is the 29 consecutive statement positions of one row, in column order.
template <>
class TypeHandler<TavuProtocolMessage::SoundDatabase::Record> : public AbstractTypeHandler
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;

    static std::size_t size() { return Corvane::SoundDatabase::kNumColumns; }
    static void bind(std::size_t pos, const Record& record, AbstractBinder::Ptr binder,
                     AbstractBinder::Direction direction);
    static void prepare(std::size_t pos, const Record& record, AbstractPreparator::Ptr preparator);
    static void extract(std::size_t pos, Record& record, const Record& defaultRecord, AbstractExtractor::Ptr extractor);
};

} // namespace Data
} // namespace Poco
