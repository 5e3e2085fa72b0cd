/*
 * Provides the parameter descriptors that let a parameter select a sound, either by row id or by
 * UUID. Lookup builds one shared descriptor per data type and class on demand, from the name, type
 * list and undo flag held in the two tables. The base constructor registers each descriptor with
 * the sound library, whose events it passes on to its own listeners. Both kinds store a UUID; the
 * row id kind therefore queries the database on every conversion to or from storage, while the
 * UUID kind needs it only to show a name.
 */
#include "DatabaseSelectorParameterDescriptor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "SQLiteText.h"
#include "SoundLibrary.h"

namespace Corvane {

namespace {
using Column = TavuProtocolMessage::SoundDatabase::Column;

constexpr const char* kNone = "None";

// The position in kSelectorTable is the data type code, so rows must keep their order and stay
// aligned with kTypeLists; code 5, for example, gives "Performance Selector" and the list {5, 0}.
struct SelectorRow
{
    const char* name;
    bool allowUndo;
};

const SelectorRow kSelectorTable[DatabaseSelectorParameterDescriptor::kNumDataTypes] = {
    {"Unknown Selector (Invalid)", true},
    {"Sample Selector", true},
    {"Multisample Selector", true},
    {"Multisample Set Selector", true},
    {"Program Selector", true},
    {"Performance Selector", false},
    {"Arpeggio Pattern Selector", true},
    {"Piano Type Selector", true},
    {"Scale Selector", true},
    {"Wave Sequence Selector", true},
    {"Step Sequence Selector", true},
    {"Classic Vector EG Selector", true},
    {"Effect Selector", true},
    {"RSG Master Control Selector", true},
    {"RSG Timing Lane Selector", true},
    {"RSG Value Lane Selector", true},
    {"Sound List Selector", true},
    {"Multi Lane Step Sequence Selector", true},
    {"Tumbra Physics", true},
    {"Wave Table", true},
};

// Each row's list holds its one code and the terminating 0; code 0 therefore lists nothing.
const int kTypeLists[DatabaseSelectorParameterDescriptor::kNumDataTypes][2] = {
    {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},
    {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0},
};

// The unsigned comparison covers both ends: -1 becomes a huge number and fails just as 20 does,
// leaving 0 to 19.
bool IsDataType(int code)
{
    return static_cast<unsigned>(code) < static_cast<unsigned>(DatabaseSelectorParameterDescriptor::kNumDataTypes);
}

// One cache per descriptor class, keyed by data type; a descriptor is made the first time
// its type is asked for, from whichever thread builds the object that needs it (objects are
// built on the server's worker threads and the loader at once), hence the mutex.
template <typename Descriptor>
struct SelectorCache
{
    std::mutex mutex;
    std::map<int32_t, std::unique_ptr<Descriptor>> descriptors;
};

// Each descriptor class gets its own static cache, so the row id and UUID descriptors of one data
// type never mix.
template <typename Descriptor>
SelectorCache<Descriptor>& Cache()
{
    static SelectorCache<Descriptor> cache;
    return cache;
}

// Returns null for a code outside the table, before anything is indexed with it. make runs with
// the cache's mutex held, so a descriptor's constructor must not ask for another descriptor of its
// own class. Entries are not replaced, so the returned pointer stays valid as long as the cache
// does.
template <typename Descriptor, typename Make>
Descriptor* Lookup(int code, Make make)
{
    if (!IsDataType(code))
        return nullptr;
    auto& cache = Cache<Descriptor>();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.descriptors.find(code);
    if (found == cache.descriptors.end())
        found = cache.descriptors.emplace(code, make(code)).first;
    return found->second.get();
}
} // namespace

// Keeps the pointer to the type list, which must outlive the descriptor; the lists in kTypeLists
// are static. Without a library at this moment the descriptor is not registered and hears no sound
// events.
DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase(const char* name, const int* types,
                                                                                 bool undo)
    : ServerParameterDescriptor(name), associatedDatabaseTypes(types), allowUndo(undo)
{
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);
}

DatabaseSelectorParameterDescriptorBase::~DatabaseSelectorParameterDescriptorBase()
{
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
}

// Text cannot select a sound: whatever it says, the result is 0, which the row id descriptor shows
// as "None".
void DatabaseSelectorParameterDescriptorBase::ConvertTextToValue(Value& out, const std::string&) const
{
    out = IntValue(0);
}

// The row ids are not compared with the associated data types, so a new sound of any type is
// announced by every registered descriptor. The same holds for removals and changes.
void DatabaseSelectorParameterDescriptorBase::SoundsAdded(SoundLibraryBase*, const SparseSet<int64_t>&)
{
    NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

void DatabaseSelectorParameterDescriptorBase::SoundsRemoved(SoundLibraryBase*, const SparseSet<int64_t>&)
{
    NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

void DatabaseSelectorParameterDescriptorBase::SoundsChanged(SoundLibraryBase*, const SparseSet<int64_t>&)
{
    NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

// Also null when a database object exists but has no session, so callers need only this one check
// before a query.
SoundDatabase* DatabaseSelectorParameterDescriptorBase::GetDatabase()
{
    SoundLibrary* library = SoundLibrary::GetExisting();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    return database != nullptr && database->GetSession() ? database : nullptr;
}

DatabaseSelectorParameterDescriptor::DatabaseSelectorParameterDescriptor(const char* name, const int* types, bool undo)
    : DatabaseSelectorParameterDescriptorBase(name, types, undo)
{
}

DatabaseSelectorParameterDescriptor* DatabaseSelectorParameterDescriptor::GetForDataType(int dataType)
{
    // The constructor is protected, so std::make_unique could not call it; the lambda can, being
    // inside a member function.
    return Lookup<DatabaseSelectorParameterDescriptor>(dataType, [](int code) {
        return std::unique_ptr<DatabaseSelectorParameterDescriptor>(new DatabaseSelectorParameterDescriptor(
            kSelectorTable[code].name, kTypeLists[code], kSelectorTable[code].allowUndo));
    });
}

void DatabaseSelectorParameterDescriptor::CreateAll()
{
    for (int code = 0; code < kNumDataTypes; ++code)
        GetForDataType(code);
}

// With no database the maximum is 0, which shrinks the valid range to "None" alone.
int64_t DatabaseSelectorParameterDescriptor::GetMaximumRowId()
{
    SoundDatabase* database = GetDatabase();
    return database != nullptr ? database->GetLastRowId() : 0;
}

Value DatabaseSelectorParameterDescriptor::GetMinimumValue() const
{
    return Int64Value(0);
}

Value DatabaseSelectorParameterDescriptor::GetMaximumValue() const
{
    return Int64Value(GetMaximumRowId());
}

// With a highest id of 120, 500 becomes 120 and -3 becomes 0. A value of another type is not
// converted but becomes 0.
void DatabaseSelectorParameterDescriptor::ClipValue(Value& value) const
{
    const int64_t maximum = GetMaximumRowId();
    if (value.GetTag() == Value::kInt64)
        value = Int64Value(std::max<int64_t>(0, std::min(maximum, value.ToInt64())));
    else
        value = Int64Value(std::min<int64_t>(maximum, 0));
}

// Checks the range only, not whether the row exists or has a fitting data type. A value of another
// type counts as 0 and so passes as "None".
bool DatabaseSelectorParameterDescriptor::IsValidValue(const Value& value) const
{
    const int64_t rowId = value.GetTag() == Value::kInt64 ? value.ToInt64() : 0;
    return rowId >= 0 && rowId <= GetMaximumRowId();
}

void DatabaseSelectorParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    if (value.GetTag() != Value::kInt64 || value.ToInt64() == 0) {
        out = kNone;
        return;
    }
    // Cleared first, so without a database a nonzero id gives an empty text rather than "None" or
    // the caller's old text.
    out.clear();
    if (SoundDatabase* database = GetDatabase())
        database->SelectValueWhere(Column::COLUMN_ID, value.ToInt64(), Column::COLUMN_NAME, out, 0, 0);
}

// Writes the null UUID for 0, for a value of another type and when no database is open.
void DatabaseSelectorParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    Poco::UUID uuid = Poco::UUID::null();
    if (value.GetTag() == Value::kInt64 && value.ToInt64() != 0)
        if (SoundDatabase* database = GetDatabase())
            uuid = database->GetUuidForId(value.ToInt64());
    out = UuidValue(uuid);
}

// Reverses ConvertValueToStorage by searching for the UUID, so the id can differ from the one that
// was stored: saved as row 57, a sound comes back as row 12 if that is where its UUID now stands.
// Without a database the result is 0.
void DatabaseSelectorParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    const Poco::UUID uuid = stored.ToUuid();
    int64_t rowId = 0;
    // The null UUID names no sound, even where a row holds it.
    if (!uuid.isNull())
        if (SoundDatabase* database = GetDatabase())
            database->SelectColumnWhere(Column::COLUMN_UUID, UuidToBase64(uuid), Column::COLUMN_ID, rowId, 0, 0);
    out = Int64Value(rowId);
}

DatabaseUuidSelectorParameterDescriptor::DatabaseUuidSelectorParameterDescriptor(const char* name, const int* types,
                                                                                 bool undo)
    : DatabaseSelectorParameterDescriptorBase(name, types, undo)
{
}

// Uses the same names, type lists and undo flags as the row id descriptors.
DatabaseUuidSelectorParameterDescriptor* DatabaseUuidSelectorParameterDescriptor::GetForDataType(int dataType)
{
    return Lookup<DatabaseUuidSelectorParameterDescriptor>(dataType, [](int code) {
        return std::unique_ptr<DatabaseUuidSelectorParameterDescriptor>(new DatabaseUuidSelectorParameterDescriptor(
            kSelectorTable[code].name, kTypeLists[code], kSelectorTable[code].allowUndo));
    });
}

void DatabaseUuidSelectorParameterDescriptor::CreateAll()
{
    for (int code = 0; code < DatabaseSelectorParameterDescriptor::kNumDataTypes; ++code)
        GetForDataType(code);
}

// Replaces the base's integer 0, since "none" is the null UUID for this class.
void DatabaseUuidSelectorParameterDescriptor::ConvertTextToValue(Value& out, const std::string&) const
{
    out = UuidValue(Poco::UUID::null());
}

void DatabaseUuidSelectorParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    // Set before the lookup and replaced only when it succeeds, so a UUID with no matching row
    // also reads "None".
    out = kNone;
    const Poco::UUID uuid = UuidOfValue(value);
    if (uuid.isNull())
        return;
    if (SoundDatabase* database = GetDatabase()) {
        std::string name;
        if (database->SelectStringWhere(Column::COLUMN_UUID, UuidToBase64(uuid), Column::COLUMN_NAME, name, 0))
            out = name;
    }
}

// Needs no database, so a reference to a sound that is not in the table survives saving and
// loading.
void DatabaseUuidSelectorParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    out = UuidValue(UuidOfValue(value));
}

void DatabaseUuidSelectorParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    out = UuidValue(UuidOfValue(stored));
}

} // namespace Corvane
