/*
 * Checks how references to multisamples are moved from old UUIDs to new ones and how stored
 * objects are renamed. A remap first matches the names of the old multisamples against rows in the
 * target banks, which yields a table from old to new UUID, and then rewrites the references in the
 * stored files. The tests read the files back and compare counts and log texts, including those
 * for missing, unreadable and blocked files. The log wording is part of what is tested, so
 * changing a message means changing these expectations.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Program.pb.h"
#include "Database/SoundList.pb.h"
#include "MultiSampleReferenceRemapping.h"
#include "ObjectFile.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "StoredObjectRenaming.h"
#include "SubRate/Components/VylPianoType/VylPianoType.pb.h"
#include "TestFiles.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

// Appends a velocity zone, so the order of the calls gives the zone numbers that ReferenceOf
// takes, starting at 0.
void AddReference(TavuProtocolMessage::MultiSampleSet& set, const Poco::UUID& uuid)
{
    set.add_velocity_zone()->mutable_multisample_reference()->set_uuid(BytesOf(uuid));
}

// The zone must exist and should hold a multisample reference; a wave sequencer zone has no UUID
// to return.
Poco::UUID ReferenceOf(const TavuProtocolMessage::MultiSampleSet& set, int zone)
{
    Poco::UUID uuid;
    UuidFromBytes(set.velocity_zone(zone).multisample_reference().uuid(), uuid);
    return uuid;
}

class SoundLibraryRemapTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        // The old UUIDs get no rows. They are known just through the names in Sources(), as if
        // their bank were gone.
        oldPiano = NumberedUuid(100);
        oldStrings = NumberedUuid(101);
        newPiano = NumberedUuid(200);
        InsertMultiSample(newPiano, "Grand Piano", "New Bank");
        // "Strings" exists, but in a bank the remap tests do not target, so looking for it in "New
        // Bank" must fail.
        InsertMultiSample(NumberedUuid(201), "Strings", "Other Bank");
    }

    // Creates a row without a file. The collection name is the bank that the target names are
    // compared with.
    void InsertMultiSample(const Poco::UUID& uuid, const std::string& name, const std::string& bank)
    {
        SoundLibrary::Record record;
        record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
        *record.mutable_info() = MakeInfo(uuid, name);
        record.mutable_info()->set_collection_name(bank);
        library->InsertOrReplaceRecord(record);
    }

    // A multisample set stored in the library under the UUID.
    std::string StoreSet(const Poco::UUID& uuid, const TavuProtocolMessage::MultiSampleSet& set, int version = 1)
    {
        const std::string path = external + "/Sets/" + uuid.toString();
        ObjectInfo info = MakeInfo(uuid, "Set " + uuid.toString().substr(0, 8));
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(WriteMessageFile(path, set, "MultiSampleSet", version, &info, true));
        SoundLibrary::ImportResult result;
        EXPECT_TRUE(library->ImportFile(Options(path), result));
        // Returns the path of the library's copy, which is the file a remap rewrites, not the
        // source file written above.
        return LibraryFileOf(uuid);
    }

    SoundLibrary::MultiSampleNames Sources() const { return {{oldPiano, "Grand Piano"}, {oldStrings, "Strings"}}; }

    Poco::UUID oldPiano, oldStrings, newPiano;
};

TEST_F(SoundLibraryRemapTest, TheTableMatchesNamesExactlyInTheTargetBanks)
{
    // A second piano of the same name in another bank makes the match ambiguous as soon as both
    // banks are targets.
    InsertMultiSample(NumberedUuid(202), "Grand Piano", "Second Bank");
    struct Case
    {
        std::set<std::string> targets;
        SoundLibrary::MultiSampleNames sources;
        size_t entries;
        std::string logEnd;
    };
    // A duplicate still gives one entry and differs just in the log. Case matters, no target bank
    // means no match, and two old UUIDs may share one new one, which gives 2 entries.
    const Case cases[] = {
        {{"New Bank"}, {{oldPiano, "Grand Piano"}}, 1, " uniquely\n"},
        {{"New Bank", "Second Bank"}, {{oldPiano, "Grand Piano"}}, 1, " WITH DUPLICATE\n"},
        {{"New Bank"}, {{oldPiano, "grand piano"}}, 0, "No match found for 'grand piano'\n"},
        {{}, {{oldPiano, "Grand Piano"}}, 0, "No match found for 'Grand Piano'\n"},
        {{"New Bank"}, {{oldPiano, "Grand Piano"}, {oldStrings, "Grand Piano"}}, 2, " uniquely\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logEnd);
        SoundLibrary::RemapTable table;
        std::string log;
        ASSERT_TRUE(library->GetMultiSampleRemapTable(c.sources, c.targets, table, log));
        EXPECT_EQ(table.size(), c.entries);
        // Guards the subtraction below: with a shorter log the unsigned difference would wrap
        // around and substr would throw.
        ASSERT_GE(log.size(), c.logEnd.size());
        EXPECT_EQ(log.substr(log.size() - c.logEnd.size()), c.logEnd);
        // With duplicates either piano is accepted, so the choice between them is not fixed by
        // this test.
        for (const auto& [from, to] : table)
            EXPECT_TRUE(to == newPiano || to == NumberedUuid(202));
    }
    SoundLibrary::RemapTable table;
    std::string log;
    library->GetMultiSampleRemapTable({{oldPiano, "Grand Piano"}}, {"New Bank"}, table, log);
    EXPECT_EQ(log, "Matched '" + oldPiano.toString() + "' ('Grand Piano') at " + newPiano.toString() + " uniquely\n");
}

TEST_F(SoundLibraryRemapTest, StoredSetsAreRewrittenWithTheirCountAndLog)
{
    TavuProtocolMessage::MultiSampleSet set;
    AddReference(set, oldPiano);
    AddReference(set, oldPiano);
    AddReference(set, NumberedUuid(150));
    // A zone without a multisample reference; it must neither count as a remapping nor disturb the
    // zones around it.
    set.add_velocity_zone()->mutable_wave_sequencer();
    const std::string path = StoreSet(NumberedUuid(1), set);

    std::string log;
    // Zones 0 and 1 are replaced. Zone 2 has a UUID that is not in the table, so it stays as it is
    // and is logged.
    EXPECT_EQ(library->RemapMultiSampleReferences(Sources(), {"New Bank"}, log), 2);
    TavuProtocolMessage::MultiSampleSet read;
    ObjectInfo info;
    ASSERT_TRUE(ReadMessageFile(path, read, "MultiSampleSet", 1, &info));
    EXPECT_EQ(ReferenceOf(read, 0), newPiano);
    EXPECT_EQ(ReferenceOf(read, 1), newPiano);
    EXPECT_EQ(ReferenceOf(read, 2), NumberedUuid(150));
    // The rewrite must keep the header, or the file would lose its identity.
    EXPECT_EQ(info.uuid(), BytesOf(NumberedUuid(1)));
    EXPECT_NE(log.find("No match found for 'Strings'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Unable to remap unknown sample reference '" + NumberedUuid(150).toString() + "'\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Success: Rewrote MultiSampleSet '" + info.name() + "' with 2 remappings at " + path + "\n"),
              std::string::npos)
        << log;

    // Once remapped, a second pass finds only what it cannot map.
    std::string again;
    EXPECT_EQ(library->RemapMultiSampleReferences(Sources(), {"New Bank"}, again), 0);
}

TEST_F(SoundLibraryRemapTest, MissingOldAndUnwritableFilesAreLoggedAndLeftAlone)
{
    TavuProtocolMessage::MultiSampleSet set;
    AddReference(set, oldPiano);
    const std::string missing = StoreSet(NumberedUuid(1), set);
    // Just the file is removed; the row stays and leads the remap to a path where nothing is.
    fs::remove(missing);
    // Written with version 0 where the other sets have 1, which makes the remap report it as
    // unreadable.
    const std::string old = StoreSet(NumberedUuid(2), set, 0);
    const std::string blocked = StoreSet(NumberedUuid(3), set);
    // The rewrite goes through a file of this name, and a folder in its place makes it fail.
    fs::create_directories(blocked + ".tmp");
    const std::string before = TestFiles::ReadFile(blocked);

    std::string log;
    // The count tells what the routines replaced, whether or not it reached the disk.
    EXPECT_EQ(library->RemapMultiSampleReferences(Sources(), {"New Bank"}, log), 1);
    EXPECT_NE(log.find("ERROR: Unable to find file for MultiSampleSet at " + missing + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Unable to read file for MultiSampleSet at " + old + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Error rewriting modified file for MultiSampleSet'"), std::string::npos) << log;
    EXPECT_EQ(TestFiles::ReadFile(blocked), before);
}

TEST_F(SoundLibraryRemapTest, PianoTypesAndProgramPatchesAreRemappedToo)
{
    TavuProtocolMessage::VylPianoType piano;
    AddReference(*piano.mutable_osc()->mutable_multi_sample_set(), oldPiano);
    AddReference(*piano.mutable_damper_noise_osc()->mutable_multi_sample_set_off(), oldPiano);
    // The entry for the strings maps to itself and matches nothing in this piano, so the count
    // stays at the two piano references.
    MultiSampleRemapTable table = {{oldPiano, newPiano}, {oldStrings, oldStrings}};
    std::string log;
    // The two references sit in different oscillators, so a routine that visited just the main one
    // would return 1.
    EXPECT_EQ(RemapPianoTypeReferences(piano, table, log), 2);
    EXPECT_EQ(ReferenceOf(piano.damper_noise_osc().multi_sample_set_off(), 0), newPiano);

    // Programs and their patches: MultiSampleReferenceRemappingTest.
}

TEST_F(SoundLibraryRemapTest, RenamingWritesTheNameOfEachMessageTypeOnlyIntoItsOwnFiles)
{
    const std::string listPath = PathOf("list");
    TavuProtocolMessage::SoundList list;
    list.set_name("Old");
    ObjectInfo info = MakeInfo(NumberedUuid(1), "Old");
    ASSERT_TRUE(WriteMessageFile(listPath, list, "SoundList", 0, &info, true));
    // Changes the name inside the message, which is stored apart from the name in the header's
    // ObjectInfo.
    WriteStoredObjectName(TavuProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST, listPath, "New", nullptr);
    TavuProtocolMessage::SoundList read;
    ASSERT_TRUE(ReadMessageFile(listPath, read, "SoundList", 0, &info));
    EXPECT_EQ(read.name(), "New");

    // The wrong renamer for the file, or none for the type, writes nothing.
    const std::string before = TestFiles::ReadFile(listPath);
    WriteStoredObjectName(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM, listPath, "Other", nullptr);
    WriteStoredObjectName(TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE, listPath, "Other", nullptr);
    WriteStoredObjectName(TavuProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_TABLE, listPath, "Other", nullptr);
    // Comparing the whole file also catches a rewrite that kept the name but changed other bytes.
    EXPECT_EQ(TestFiles::ReadFile(listPath), before);
}

} // namespace
