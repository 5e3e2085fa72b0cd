// The sound database's fixed vocabularies. Only the column table binds the file format;
// the other lists are offered to browsers, and the columns hold any text.

#include "SoundDatabase.h"

namespace Corvane {

// Defines the constant tables behind the sound database: its columns, and the names for colors,
// data types, genres, instruments and tags. The column table also steers the query builder, which
// takes names, types and flags from it to form conditions and sort orders. Each array's size is a
// constant declared with the class. An entry too many fails to compile, but one too few compiles
// and leaves a null or zeroed entry at the end, so change the constant and the list together.
const char* const SoundDatabase::ColorNames[kNumColors] = {
    "Off",  "Orange",      "Red",  "Yellow", "Aqua", "Purple",  "Green", "Gray",
    "Navy", "Pale Orange", "Pink", "Maroon", "Blue", "Fuchsia", "Olive", "Teal",
};

// Has the same length constant as ColorNames, so a color added to one list needs an entry in the
// other.
const uint32_t SoundDatabase::ColorCodes[kNumColors] = {
    0x00000000, 0xFF19DDFF, 0xFF0091FF, 0xFF2B8EFF, 0xFF89ADFF, 0xFFC85DFF, 0xFF3D8AFF, 0xFF0000D6,
    0xFF95FF80, 0xFF144CFD, 0xFFF045FF, 0xFFEAD885, 0xFF93FFD9, 0xFFDEEBF0, 0xFF59C5CC, 0xFF6C9999,
};

// kKeywordText admits a column to keyword searches, and kVarchar makes it sort without regard to
// case. The query builder also spells some names out, such as Genre, Tag, Rating and Collection,
// so a rename here must be made there too.
const SQLiteDatabase::ColumnDescription SoundDatabase::Columns[kNumColumns] = {
    {"ID", kInteger, kPrimaryKey | kAutoIncrement},
    {"UUID", kVarchar, 0},
    {"DataType", kInteger, 0},
    {"Name", kVarchar, kKeywordText},
    {"FilePath", kVarchar, 0},
    {"ReferenceUUID", kVarchar, 0},
    {"Genre", kVarchar, kKeywordText},
    {"InstrumentMainCategory", kVarchar, kKeywordText},
    {"InstrumentSubCategory", kVarchar, kKeywordText},
    {"Author", kVarchar, kKeywordText},
    {"SongTitle", kVarchar, kKeywordText},
    {"SongArtist", kVarchar, kKeywordText},
    {"CreatedDateTime", kInteger, 0},
    {"LastModifiedDateTime", kInteger, 0},
    {"LastAccessedDateTime", kInteger, 0},
    {"TotalPlayTime", kInteger, 0},
    {"Tag", kVarchar, kKeywordText},
    {"Rating", kInteger, 0},
    {"Collection", kVarchar, kKeywordText},
    {"IndexInCollection", kInteger, 0},
    {"PCMMemorySize", kInteger, 0},
    {"SystemMemorySize", kInteger, 0},
    {"Color", kInteger, 0},
    {"Note", kVarchar, kKeywordText},
    {"IsInProgramBank", kInteger, 0},
    {"BankAndProgram", kInteger, 0},
    {"Product", kVarchar, kKeywordText},
    {"AdditionalType", kVarchar, kKeywordText},
    {"WriteProtected", kInteger, 0},
};

// The DataType column is an integer, so these texts are not what a row stores there.
const char* const SoundDatabase::DataTypeNames[kNumDataTypes] = {
    "Unknown",          "Sample",      "Multisample", "Multisample Set", "Program",       "Performance",
    "Arpeggio Pattern", "Piano Type",  "Scale",       "Wave Sequence",   "Step Sequence", "Vector EG",
    "Effect",           "Master Lane", "Timing Lane", "Value Lane",      "Sound List",    "Multi Lane Step Sequence",
    "Tumbra Physics",   "Wave Table",
};

// A genre search appends ";" to the name, so a name must not contain one. Names such as "60's
// Rock" hold an apostrophe and need quoting in SQL.
const char* const SoundDatabase::GenreNames[kNumGenres] = {
    "60's Rock",    "70's Rock",   "80's Rock",   "Modern Rock", "80's Synthpop", "90's Alternative",
    "50's Country", "Electronic",  "House",       "Hardcore",    "Techno",        "Ambient",
    "EDM",          "Pop",         "Funk",        "Hip-hop",     "R&B/Soul",      "Reggae",
    "Latin",        "Middle East", "Metal",       "Progressive", "Blues",         "Gospel",
    "Jazz",         "Orchestral",  "70's Fusion",
};

const char* const SoundDatabase::InstrumentMainCategoryNames[kNumInstrumentMainCategories] = {
    "Acoustic Piano", "Electric Piano", "Keys",    "Organ", "Bass",  "Brass",
    "Strings",        "Drums",          "Mallets", "Vocal", "Synth",
};

// The main names are those of InstrumentMainCategoryNames, in the same order. A sub name alone is
// ambiguous: "Section" and "Solo" stand under both Brass and Strings.
const SoundDatabase::InstrumentCategory SoundDatabase::InstrumentCategories[kNumInstrumentCategories] = {
    {"Acoustic Piano", ""},
    {"Electric Piano", ""},
    {"Keys", "Clav"},
    {"Organ", "Harpsichord"},
    {"Organ", "Tonewheel Orgran"},
    {"Organ", "Electric Organ"},
    {"Bass", "Electric Bass"},
    {"Bass", "Acoustic Bass"},
    {"Brass", "Section"},
    {"Brass", "Solo"},
    {"Brass", "Trumpet"},
    {"Brass", "Trombone"},
    {"Strings", "Section"},
    {"Strings", "Solo"},
    {"Strings", "Violin"},
    {"Strings", "Cello"},
    {"Drums", "Acoustic"},
    {"Drums", "Electronic"},
    {"Drums", "Percussion"},
    {"Drums", "Orchestral"},
    {"Mallets", "Marimba"},
    {"Mallets", "Vibes"},
    {"Mallets", "Xylophone/Glock"},
    {"Vocal", ""},
    {"Synth", "Analog"},
    {"Synth", "Digital"},
};

// Tags are searched with a ";" appended as well, so the same limit on their characters applies.
const char* const SoundDatabase::TagNames[kNumTags] = {
    "Bright", "Dark", "Fast", "Slow", "Fat", "Soft", "Split", "Layer", "Acoustic", "Electric", "Ethnic", "Synthesized",
};

} // namespace Corvane
