// The 29 column handlers of the sound database: each fixes how one Record field is
// stored in its column.

#include <array>

#include <Poco/Exception.h>

#include "SQLiteText.h"
#include "SoundDatabase.h"

namespace Corvane {

namespace column_type_handlers {
namespace {

using Record = SoundDatabase::Record;
using ObjectInfo = TavuProtocolMessage::ObjectInfo;
using TextList = google::protobuf::RepeatedPtrField<std::string>;

// A sound id is 16 raw bytes in a record and Base64 text in its column; a record id of another
// length is treated as no id when it is written.
constexpr size_t kUuidBytes = 16;
// Base64 turns 16 bytes into 24 characters: six groups of four, the last one padded.
constexpr size_t kUuidTextLength = 24;
// The last of the 20 data types, counted from 0, so it has to move together with kNumDataTypes.
constexpr int32_t kLastDataType = 19;

// Slots 1 to 5 for one value type; a column's own class reads and writes the field.
template <typename T>
class ColumnTypeHandlerForValueType : public SoundDatabase::ColumnTypeHandler
{
public:
    // The type T picks the Poco overload and with it the form in which SQLite stores the value.
    // Changing the T of a column therefore changes what new rows hold.
    void Bind(std::size_t pos, BinderPtr binder, const Record& record, Direction direction) const override
    {
        const T value = GetValue(record);
        binder->bind(pos, value, direction);
    }

    void Prepare(std::size_t pos, PreparatorPtr preparator) const override
    {
        // Only the type of this value matters to the preparator; no record exists yet at this
        // point.
        const T empty{};
        preparator->prepare(pos, empty);
    }

    void Extract(std::size_t pos, ExtractorPtr extractor, Record& record) const override
    {
        T value{};
        // The extractor returns false for an SQL NULL. The value is then reset and still passed to
        // SetValue, so the field is overwritten rather than left as it was.
        if (!extractor->extract(pos, value))
            value = T{};
        SetValue(record, value);
    }

    // Gives the value in its column form, not in its record form: a UUID comes out as Base64 text
    // and a list as one joined text. SetVar expects the same form.
    Poco::Dynamic::Var GetVar(const Record& record) const override { return Poco::Dynamic::Var(GetValue(record)); }

    void SetVar(Record& record, const Poco::Dynamic::Var& value) const override
    {
        // Poco throws when the value is empty or does not fit T, for example for -1 in an unsigned
        // column. Converting before SetValue keeps the record unchanged in that case.
        const T converted = value.convert<T>();
        SetValue(record, converted);
    }

    // This pair defines the stored form of a column, and Bind, Extract, GetVar and SetVar all go
    // through it. CopyValue does not: it moves the field directly between records, without a
    // detour through the stored form.
    virtual T GetValue(const Record& record) const = 0;
    virtual void SetValue(Record& record, const T& value) const = 0;
};

using TextHandler = ColumnTypeHandlerForValueType<std::string>;
using UInt64Handler = ColumnTypeHandlerForValueType<Poco::UInt64>;
using Int64Handler = ColumnTypeHandlerForValueType<Poco::Int64>;
using Int32Handler = ColumnTypeHandlerForValueType<Poco::Int32>;
using UInt32Handler = ColumnTypeHandlerForValueType<Poco::UInt32>;
using BoolHandler = ColumnTypeHandlerForValueType<bool>;

class IDColumnTypeHandlerBase
{
};

// Differs from the other unsigned columns only in Bind, where an id of 0 becomes NULL. GetValue
// and GetVar still report that id as 0.
class IDColumnTypeHandler final : public UInt64Handler, public IDColumnTypeHandlerBase
{
public:
    // A NULL, not nothing: SQLite keeps the previous binding of a position across a reset,
    // and a reused insert would then overwrite the row inserted before.
    void Bind(std::size_t pos, BinderPtr binder, const Record& record, Direction direction) const override
    {
        if (record.id() == 0) {
            binder->bind(pos, Poco::Data::NullData(Poco::NULL_GENERIC), direction);
            return;
        }
        // The qualified name calls the base version directly; an unqualified call would come back
        // to this override and never end.
        UInt64Handler::Bind(pos, binder, record, direction);
    }
    void CopyValue(const Record& from, Record& to) const override { to.set_id(from.id()); }
    Poco::UInt64 GetValue(const Record& record) const override { return static_cast<Poco::UInt64>(record.id()); }
    void SetValue(Record& record, const Poco::UInt64& value) const override
    {
        // Undoes the cast in GetValue, so a signed id survives the way through the unsigned column
        // type.
        record.set_id(static_cast<int64_t>(value));
    }
};

// Translates between the 16 raw bytes in the record and the Base64 text in the column.
class UUIDColumnTypeHandler final : public TextHandler
{
public:
    // Copies the bytes whatever their length. An id of 5 bytes survives a copy between records,
    // yet GetValue turns it into an empty text.
    void CopyValue(const Record& from, Record& to) const override { to.mutable_info()->set_uuid(from.info().uuid()); }
    std::string GetValue(const Record& record) const override
    {
        const std::string& bytes = record.info().uuid();
        std::string text;
        // An id that is missing or has the wrong length is stored as an empty text instead of as a
        // Base64 text that could not be read back.
        if (bytes.size() == kUuidBytes)
            EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), kUuidBytes, text);
        return text;
    }
    void SetValue(Record& record, const std::string& text) const override
    {
        unsigned char bytes[kUuidBytes];
        // The buffer is used only after a successful decode; otherwise the field is cleared, so no
        // earlier id stays behind. The length is passed along because the bytes may include zeros,
        // which would end a plain C string.
        if (Base64ToUuidBytes(text, bytes))
            record.mutable_info()->set_uuid(reinterpret_cast<const char*>(bytes), kUuidBytes);
        else
            record.mutable_info()->clear_uuid();
    }
};

class DataTypeColumnTypeHandler final : public Int32Handler
{
public:
    void CopyValue(const Record& from, Record& to) const override { to.set_data_type(from.data_type()); }
    Poco::Int32 GetValue(const Record& record) const override { return record.data_type(); }
    void SetValue(Record& record, const Poco::Int32& value) const override
    {
        // Keeps numbers outside the known types out of the record: 19 stays 19, while 20 and -1
        // both become 0. The check is made on the way in only; GetValue passes on whatever the
        // record holds.
        record.set_data_type(static_cast<TavuProtocolMessage::SoundDatabase::DataType>(
            value >= 0 && value <= kLastDataType ? value : 0));
    }
};

// A plain text field of the object info.
template <const std::string& (ObjectInfo::*Get)() const, std::string* (ObjectInfo::*Mutable)()>
class InfoTextColumnTypeHandler : public TextHandler
{
public:
    // Both accessors are template arguments, so each alias below names its getter and its mutable
    // accessor as a pair. Mixing two fields there would compile and silently store one text under
    // another column.
    void CopyValue(const Record& from, Record& to) const override
    {
        *(to.mutable_info()->*Mutable)() = (from.info().*Get)();
    }
    // The text is passed on unaltered. Refusing a NUL is the task of CheckTexts, which has to run
    // before the record is bound.
    std::string GetValue(const Record& record) const override { return (record.info().*Get)(); }
    void SetValue(Record& record, const std::string& value) const override
    {
        *(record.mutable_info()->*Mutable)() = value;
    }
};

// A repeated text field stored as a list text.
template <const TextList& (ObjectInfo::*Get)() const, TextList* (ObjectInfo::*Mutable)()>
class InfoListColumnTypeHandler : public TextHandler
{
public:
    // Replaces the whole target list, whereas SetValue adds to it.
    void CopyValue(const Record& from, Record& to) const override
    {
        *(to.mutable_info()->*Mutable)() = (from.info().*Get)();
    }
    // Joining does not mark a ";" inside an item, so the items must have passed IsStorableListItem
    // to come back as they were.
    std::string GetValue(const Record& record) const override { return JoinRepeatedText((record.info().*Get)()); }
    // Appends: every read starts from a fresh record.
    void SetValue(Record& record, const std::string& text) const override
    {
        // Reading "A;B" into a record that already lists A and B would leave four items, so a
        // caller that reuses a record has to clear the field first.
        SplitListTextToField(text, (record.mutable_info()->*Mutable)());
    }
};

// Stores a list of ids in one text: the Base64 form of each id followed by a ";". Two references
// take 2 * (24 + 1) = 50 characters. The ";" is not a Base64 character, so it cannot occur inside
// an id.
class ReferenceUUIDColumnTypeHandler final : public TextHandler
{
public:
    void CopyValue(const Record& from, Record& to) const override
    {
        *to.mutable_info()->mutable_reference_uuid() = from.info().reference_uuid();
    }
    std::string GetValue(const Record& record) const override
    {
        std::string text;
        // A capacity hint only; the string still grows as needed.
        text.reserve(kUuidTextLength * static_cast<size_t>(record.info().reference_uuid_size()));
        std::string piece;
        for (const std::string& bytes : record.info().reference_uuid()) {
            // Only a 16-byte reference names a sound.
            if (bytes.size() != kUuidBytes)
                continue;
            // The same string is used for each reference, which relies on EncodeBase64 replacing
            // its old content.
            EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), kUuidBytes, piece);
            text += piece;
            // The separator also follows the last id; SetValue accepts the text with or without
            // it.
            text += ';';
        }
        return text;
    }
    void SetValue(Record& record, const std::string& text) const override
    {
        TextList* references = record.mutable_info()->mutable_reference_uuid();
        // Replaces the old references, unlike the other list columns, which append.
        references->Clear();
        size_t start = 0;
        // With two ids in 50 characters, the pieces start at 0 and 25 and end at 24 and 49. The
        // next start is 50, the size of the text, so the final ";" does not produce an empty
        // piece.
        while (start < text.size()) {
            size_t end = text.find(';', start);
            // A last piece without a separator runs to the end of the text; start then becomes
            // size + 1, which ends the loop as well.
            if (end == std::string::npos)
                end = text.size();
            const std::string piece = text.substr(start, end - start);
            unsigned char bytes[kUuidBytes];
            // Empty and undecodable pieces are dropped and the rest keep their order, so the list
            // can be shorter than the number of separators suggests.
            if (!piece.empty() && Base64ToUuidBytes(piece, bytes))
                references->Add()->assign(reinterpret_cast<const char*>(bytes), kUuidBytes);
            start = end + 1;
        }
    }
};

// Serves the three time columns. The accessors have the types of the generated message, while the
// base class uses Poco's own 64-bit type to choose the binder overload.
template <uint64_t (ObjectInfo::*Get)() const, void (ObjectInfo::*Set)(uint64_t)>
class InfoUInt64ColumnTypeHandler final : public UInt64Handler
{
public:
    void CopyValue(const Record& from, Record& to) const override { (to.mutable_info()->*Set)((from.info().*Get)()); }
    Poco::UInt64 GetValue(const Record& record) const override { return (record.info().*Get)(); }
    void SetValue(Record& record, const Poco::UInt64& value) const override { (record.mutable_info()->*Set)(value); }
};

// An unsigned 32-bit field in a signed 64-bit column: zero-extended, read back as its low
// 32 bits, so a colour never turns negative.
template <uint32_t (ObjectInfo::*Get)() const, void (ObjectInfo::*Set)(uint32_t)>
class InfoUInt32AsInt64ColumnTypeHandler final : public Int64Handler
{
public:
    void CopyValue(const Record& from, Record& to) const override { (to.mutable_info()->*Set)((from.info().*Get)()); }
    // Widening from unsigned keeps the number positive: 0xFF000000 is stored as 4278190080, where
    // a signed 32-bit value would be -16777216.
    Poco::Int64 GetValue(const Record& record) const override { return (record.info().*Get)(); }
    // Masks before narrowing, so the result is defined for any column value: 4278190080 gives
    // 0xFF000000 again, -1 gives 4294967295 and 4294967296 gives 0.
    void SetValue(Record& record, const Poco::Int64& value) const override
    {
        (record.mutable_info()->*Set)(static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
    }
};

// Goes through Poco's bool overload, in contrast to the write protection below, which is stored as
// a 64-bit number.
class IsInProgramBankColumnTypeHandler final : public BoolHandler
{
public:
    void CopyValue(const Record& from, Record& to) const override
    {
        to.mutable_info()->set_is_in_program_bank(from.info().is_in_program_bank());
    }
    bool GetValue(const Record& record) const override { return record.info().is_in_program_bank(); }
    void SetValue(Record& record, const bool& value) const override
    {
        record.mutable_info()->set_is_in_program_bank(value);
    }
};

// Keeps the 32-bit unsigned type instead of widening it as InfoUInt32AsInt64ColumnTypeHandler
// does. Code that compares this column with a bound value should bind it in the same way.
class BankAndProgramColumnTypeHandler final : public UInt32Handler
{
public:
    void CopyValue(const Record& from, Record& to) const override
    {
        to.mutable_info()->set_bank_and_program(from.info().bank_and_program());
    }
    Poco::UInt32 GetValue(const Record& record) const override { return record.info().bank_and_program(); }
    void SetValue(Record& record, const Poco::UInt32& value) const override
    {
        record.mutable_info()->set_bank_and_program(value);
    }
};

// Writes 1 or 0 but reads any number other than 0 as protected, so 2 and -1 count too. A NULL
// arrives as 0 and reads as not protected.
class WriteProtectedColumnTypeHandler final : public Int64Handler
{
public:
    void CopyValue(const Record& from, Record& to) const override
    {
        to.mutable_info()->set_write_protected(from.info().write_protected());
    }
    Poco::Int64 GetValue(const Record& record) const override { return record.info().write_protected() ? 1 : 0; }
    void SetValue(Record& record, const Poco::Int64& value) const override
    {
        record.mutable_info()->set_write_protected(value != 0);
    }
};

using NameColumnTypeHandler = InfoTextColumnTypeHandler<&ObjectInfo::name, &ObjectInfo::mutable_name>;
using FilePathColumnTypeHandler =
    InfoTextColumnTypeHandler<&ObjectInfo::original_file_path, &ObjectInfo::mutable_original_file_path>;
using AuthorColumnTypeHandler = InfoTextColumnTypeHandler<&ObjectInfo::author, &ObjectInfo::mutable_author>;
using CollectionNameColumnTypeHandler =
    InfoTextColumnTypeHandler<&ObjectInfo::collection_name, &ObjectInfo::mutable_collection_name>;
using NoteColumnTypeHandler = InfoTextColumnTypeHandler<&ObjectInfo::note, &ObjectInfo::mutable_note>;
using ProductColumnTypeHandler = InfoTextColumnTypeHandler<&ObjectInfo::product, &ObjectInfo::mutable_product>;

using GenreColumnTypeHandler = InfoListColumnTypeHandler<&ObjectInfo::genre, &ObjectInfo::mutable_genre>;
using InstrumentMainCategoryColumnTypeHandler =
    InfoListColumnTypeHandler<&ObjectInfo::instrument_main_category, &ObjectInfo::mutable_instrument_main_category>;
using InstrumentSubCategoryColumnTypeHandler =
    InfoListColumnTypeHandler<&ObjectInfo::instrument_sub_category, &ObjectInfo::mutable_instrument_sub_category>;
using SongTitleColumnTypeHandler = InfoListColumnTypeHandler<&ObjectInfo::song_title, &ObjectInfo::mutable_song_title>;
using SongArtistColumnTypeHandler =
    InfoListColumnTypeHandler<&ObjectInfo::song_artist, &ObjectInfo::mutable_song_artist>;
using TagColumnTypeHandler = InfoListColumnTypeHandler<&ObjectInfo::tag, &ObjectInfo::mutable_tag>;
using AdditionalTypeColumnTypeHandler =
    InfoListColumnTypeHandler<&ObjectInfo::additional_type, &ObjectInfo::mutable_additional_type>;

using CreatedDateTimeColumnTypeHandler =
    InfoUInt64ColumnTypeHandler<&ObjectInfo::created_unix_time, &ObjectInfo::set_created_unix_time>;
using LastModifiedDateTimeColumnTypeHandler =
    InfoUInt64ColumnTypeHandler<&ObjectInfo::last_modified_unix_time, &ObjectInfo::set_last_modified_unix_time>;
using LastAccessedDateTimeColumnTypeHandler =
    InfoUInt64ColumnTypeHandler<&ObjectInfo::last_accessed_unix_time, &ObjectInfo::set_last_accessed_unix_time>;

using TotalPlayTimeColumnTypeHandler =
    InfoUInt32AsInt64ColumnTypeHandler<&ObjectInfo::total_play_second, &ObjectInfo::set_total_play_second>;
using RatingColumnTypeHandler = InfoUInt32AsInt64ColumnTypeHandler<&ObjectInfo::rating, &ObjectInfo::set_rating>;
using IndexInCollectionColumnTypeHandler =
    InfoUInt32AsInt64ColumnTypeHandler<&ObjectInfo::index_in_collection, &ObjectInfo::set_index_in_collection>;
using PcmMemorySizeColumnTypeHandler =
    InfoUInt32AsInt64ColumnTypeHandler<&ObjectInfo::pcm_memory_size, &ObjectInfo::set_pcm_memory_size>;
using SystemMemorySizeColumnTypeHandler =
    InfoUInt32AsInt64ColumnTypeHandler<&ObjectInfo::system_memory_size, &ObjectInfo::set_system_memory_size>;
using ColorColumnTypeHandler = InfoUInt32AsInt64ColumnTypeHandler<&ObjectInfo::color_ahsv, &ObjectInfo::set_color_ahsv>;

using HandlerArray = std::array<std::unique_ptr<SoundDatabase::ColumnTypeHandler>, SoundDatabase::kNumColumns>;

// The order of these lines is the column numbering: the index of a handler is its column number
// and also its offset in a statement over whole records. It has to match the Columns table, and a
// handler inserted in the middle shifts all later ones.
HandlerArray MakeHandlers()
{
    HandlerArray handlers;
    // Ends at 29, the size of the array. One line too few would leave a null handler, which the
    // loops over whole records below do not check for; one too many would write past the end.
    int i = 0;
    handlers[i++] = std::make_unique<IDColumnTypeHandler>();
    handlers[i++] = std::make_unique<UUIDColumnTypeHandler>();
    handlers[i++] = std::make_unique<DataTypeColumnTypeHandler>();
    handlers[i++] = std::make_unique<NameColumnTypeHandler>();
    handlers[i++] = std::make_unique<FilePathColumnTypeHandler>();
    handlers[i++] = std::make_unique<ReferenceUUIDColumnTypeHandler>();
    handlers[i++] = std::make_unique<GenreColumnTypeHandler>();
    handlers[i++] = std::make_unique<InstrumentMainCategoryColumnTypeHandler>();
    handlers[i++] = std::make_unique<InstrumentSubCategoryColumnTypeHandler>();
    handlers[i++] = std::make_unique<AuthorColumnTypeHandler>();
    handlers[i++] = std::make_unique<SongTitleColumnTypeHandler>();
    handlers[i++] = std::make_unique<SongArtistColumnTypeHandler>();
    // Columns 12 to 14, the three times.
    handlers[i++] = std::make_unique<CreatedDateTimeColumnTypeHandler>();
    handlers[i++] = std::make_unique<LastModifiedDateTimeColumnTypeHandler>();
    handlers[i++] = std::make_unique<LastAccessedDateTimeColumnTypeHandler>();
    handlers[i++] = std::make_unique<TotalPlayTimeColumnTypeHandler>();
    handlers[i++] = std::make_unique<TagColumnTypeHandler>();
    handlers[i++] = std::make_unique<RatingColumnTypeHandler>();
    handlers[i++] = std::make_unique<CollectionNameColumnTypeHandler>();
    handlers[i++] = std::make_unique<IndexInCollectionColumnTypeHandler>();
    handlers[i++] = std::make_unique<PcmMemorySizeColumnTypeHandler>();
    handlers[i++] = std::make_unique<SystemMemorySizeColumnTypeHandler>();
    // Column 22, counted from the ID at 0.
    handlers[i++] = std::make_unique<ColorColumnTypeHandler>();
    handlers[i++] = std::make_unique<NoteColumnTypeHandler>();
    handlers[i++] = std::make_unique<IsInProgramBankColumnTypeHandler>();
    handlers[i++] = std::make_unique<BankAndProgramColumnTypeHandler>();
    handlers[i++] = std::make_unique<ProductColumnTypeHandler>();
    handlers[i++] = std::make_unique<AdditionalTypeColumnTypeHandler>();
    // Column 28, the last one. A new column goes after it and needs kNumColumns raised as well.
    handlers[i++] = std::make_unique<WriteProtectedColumnTypeHandler>();
    return handlers;
}

// Shared by every table instance, made once on first use and kept to the end of the process.
const HandlerArray& Handlers()
{
    // C++ makes a local static exactly once even when several threads get here first. It also
    // exists whenever it is asked for, including during the start-up of other static objects.
    static const HandlerArray handlers = MakeHandlers();
    return handlers;
}

} // namespace
} // namespace column_type_handlers

// The handler stays owned by the shared array, so callers keep the pointer as long as they like
// and never delete it.
const SoundDatabase::ColumnTypeHandler* SoundDatabase::GetColumnTypeHandler(int column)
{
    // SoundDatabaseView relies on the null: it passes on column numbers unchecked and skips those
    // that have no handler.
    if (column < 0 || column >= kNumColumns)
        return nullptr;
    return column_type_handlers::Handlers()[static_cast<size_t>(column)].get();
}

bool SoundDatabase::IsStorableText(const std::string& text)
{
    // A std::string can carry a NUL in its middle, and find looks at its full length. An empty
    // text passes.
    return text.find('\0') == std::string::npos;
}

// "Rock;Pop" is refused as one item because it would be read back as the two items "Rock" and
// "Pop". An empty item passes.
bool SoundDatabase::IsStorableListItem(const std::string& item)
{
    return IsStorableText(item) && item.find(';') == std::string::npos;
}

// Covers the six plain text columns and the seven list columns. The id columns need no check, as
// their Base64 form contains neither a NUL nor a ";". A new text or list column has to be added
// here too.
bool SoundDatabase::HasStorableTexts(const TavuProtocolMessage::ObjectInfo& info)
{
    // Pointers, because an initializer list of strings would copy each text.
    for (const std::string* text : {&info.name(), &info.original_file_path(), &info.author(), &info.collection_name(),
                                    &info.note(), &info.product()})
        if (!IsStorableText(*text))
            return false;
    for (const column_type_handlers::TextList* list :
         {&info.genre(), &info.instrument_main_category(), &info.instrument_sub_category(), &info.song_title(),
          &info.song_artist(), &info.tag(), &info.additional_type()})
        for (const std::string& item : *list)
            if (!IsStorableListItem(item))
                return false;
    return true;
}

void SoundDatabase::CheckTexts(const Record& record)
{
    // The name of the sound goes along as the exception's argument, so the message tells which
    // record was refused.
    if (!HasStorableTexts(record.info()))
        throw Poco::InvalidArgumentException(
            "A text of the sound database must not contain a NUL, nor a list item a ';'", record.info().name());
}

} // namespace Corvane

namespace Poco {
namespace Data {

// Column i goes to position pos + i: from pos 0, the ID lands at 0 and the write protection at 28.
// This fits size(), by which Poco moves on to whatever is bound next.
void TypeHandler<TavuProtocolMessage::SoundDatabase::Record>::bind(std::size_t pos, const Record& record,
                                                                   AbstractBinder::Ptr binder,
                                                                   AbstractBinder::Direction direction)
{
    for (int i = 0; i < Corvane::SoundDatabase::kNumColumns; ++i)
        Corvane::SoundDatabase::GetColumnTypeHandler(i)->Bind(pos + static_cast<std::size_t>(i), binder, record,
                                                              direction);
}

// The record is not needed, since each handler prepares with an empty value of its own type.
void TypeHandler<TavuProtocolMessage::SoundDatabase::Record>::prepare(std::size_t pos, const Record&,
                                                                      AbstractPreparator::Ptr preparator)
{
    for (int i = 0; i < Corvane::SoundDatabase::kNumColumns; ++i)
        Corvane::SoundDatabase::GetColumnTypeHandler(i)->Prepare(pos + static_cast<std::size_t>(i), preparator);
}

// The default record is ignored because the handlers themselves replace a NULL with an empty
// value. List columns append, so the record passed in should be a fresh one.
void TypeHandler<TavuProtocolMessage::SoundDatabase::Record>::extract(std::size_t pos, Record& record, const Record&,
                                                                      AbstractExtractor::Ptr extractor)
{
    // Makes the info part present before any column is read.
    record.mutable_info();
    for (int i = 0; i < Corvane::SoundDatabase::kNumColumns; ++i)
        Corvane::SoundDatabase::GetColumnTypeHandler(i)->Extract(pos + static_cast<std::size_t>(i), extractor, record);
}

} // namespace Data
} // namespace Poco
