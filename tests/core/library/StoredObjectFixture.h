/*
 * Builds stored-object files and a working sound library for the tests that include it. The free
 * functions make ids, ObjectInfo headers and whole files, while the fixture opens a library on a
 * fresh root and removes it again. StoreProgram joins the two: it writes a program under External,
 * imports it and returns the row id. FileSystem must have its root before the database is opened,
 * and the library must be deleted before the context and the folder go.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Poco/UUID.h>

#include "Bank/Program.pb.h"
#include "CodedStreamOutput.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "ObjectFileHeader.h"
#include "ObjectId.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestFiles.h"
#include "UuidConversions.h"

namespace LibraryTest {

using ObjectInfo = TavuProtocolMessage::ObjectInfo;

// Gives a repeatable id: 1 becomes 00000001-0000-1000-8000-000000000001. The first group holds the
// whole number, so ids stay distinct even where the last four digits repeat, as for 1 and 65537.
inline Poco::UUID NumberedUuid(int n)
{
    // A UUID is 36 characters of text, plus the terminating null.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00000000%04x", n, n & 0xFFFF);
    return Poco::UUID(text);
}

inline std::string BytesOf(const Poco::UUID& uuid)
{
    std::string bytes;
    Corvane::UuidToBytes(uuid, bytes);
    return bytes;
}

inline Poco::UUID UuidOfInfo(const ObjectInfo& info)
{
    Poco::UUID uuid;
    Corvane::UuidFromBytes(info.uuid(), uuid);
    return uuid;
}

inline ObjectInfo MakeInfo(const Poco::UUID& uuid, const std::string& name)
{
    ObjectInfo info;
    // A null id leaves the field unset, which lets a test write a header without an id.
    if (!uuid.isNull())
        info.set_uuid(BytesOf(uuid));
    info.set_name(name);
    return info;
}

// A stored program as the library keeps it: its message first, its ObjectInfo last.
inline void WriteProgramFile(const std::string& path, const ObjectInfo& info, const std::string& programName = "")
{
    TavuProtocolMessage::Program program;
    // Passing a programName makes the message and its ObjectInfo carry different names; otherwise
    // both have the same one.
    program.set_name(programName.empty() ? info.name() : programName);
    // A failed ASSERT returns from this helper alone, and the calling test runs on.
    ASSERT_TRUE(Corvane::WriteMessageFile(path, program, "Program", 2, &info, true)) << path;
}

inline ObjectInfo ReadInfoOf(const std::string& path)
{
    ObjectInfo info;
    EXPECT_TRUE(Corvane::ReadObjectFileInfo(path, info, nullptr)) << path;
    return info;
}

// A collection file: pairs of payloads, n objects and then their n ObjectInfo headers.
inline void WriteCollectionFile(const std::string& path, const std::vector<std::pair<std::string, int>>& payloads,
                                const Corvane::ObjectId& collection)
{
    // The header states the counts ahead of the objects, so the loops below must write the same
    // number of messages in the same order.
    Corvane::ObjectFileHeader header;
    for (const auto& [type, count] : payloads)
        header.AddPayload(type, 0, count);
    Corvane::CodedStreamOutput output;
    ASSERT_TRUE(output.OpenFile(path, 0, true, true));
    header.Write(output);
    int object = 0;
    for (size_t p = 0; p < payloads.size(); ++p) {
        for (int item = 0; item < payloads[p].second; ++item) {
            // Payloads at even places are objects and those at odd places their headers. Counts of
            // 2 and 2 give two programs, then Item 0 and Item 1.
            if (p % 2 == 0) {
                TavuProtocolMessage::Program program;
                output.WriteMessage(program);
            } else {
                // The item's id is the collection's id with its own index. object runs on across
                // the pairs, so a second pair does not repeat the indices of the first.
                Corvane::ObjectId id = collection;
                id.SetIndex(object);
                output.WriteMessage(MakeInfo(id.ToUuid(), "Item " + std::to_string(object)));
                ++object;
            }
        }
    }
}

// A sound library on a file-system root in the test's own folder, with an engine context
// for its progress items and sample banks. Every test starts from a new library.
class StoredObjectFixture : public TestFiles::TempFolder
{
protected:
    // Room for the start data of the test banks.
    static constexpr uint32_t kPrecacheMiB = 16;

    void SetUp() override
    {
        TestFiles::TempFolder::SetUp();
        ASSERT_TRUE(Corvane::FileSystem::GetInstance()->CreateRootFolders(m_folder.string(), true));
        root = Corvane::FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX);
        // Paths are built by adding a slash and a name, so trailing slashes are dropped; the
        // length check keeps a root of "/" from becoming empty.
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        external = root + "/External";
        std::filesystem::create_directories(external);
        context = std::make_unique<Corvane::EngineContext>(kPrecacheMiB);
        library = Corvane::SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
    }
    void TearDown() override
    {
        // Deleting the instance makes the next set-up get a new library. It goes while the context
        // and the database folder still exist, and if set-up stopped early the null pointer is
        // harmless here.
        delete library;
        library = nullptr;
        context.reset();
        TestFiles::TempFolder::TearDown();
    }

    // The options of a client's import.
    Corvane::SoundLibrary::ImportOptions Options(const std::string& path) const
    {
        Corvane::SoundLibrary::ImportOptions options;
        options.path = path;
        // The options borrow the context, which the fixture keeps owning.
        options.context = context.get();
        return options;
    }

    std::string LibraryFileOf(const Poco::UUID& uuid) const { return library->GetFilePath(uuid); }

    int64_t RowIdOf(const Poco::UUID& uuid)
    {
        Corvane::SoundLibrary::Record record;
        // 0 stands for an id without a record.
        return library->ReadRecord(uuid, record) ? record.id() : 0;
    }

    // Imports one program file from External and answers its row id.
    int64_t StoreProgram(const Poco::UUID& uuid, const std::string& name, const std::string& folder = "Sources")
    {
        const std::string path = external + "/" + folder + "/" + uuid.toString();
        WriteProgramFile(path, MakeInfo(uuid, name));
        Corvane::SoundLibrary::ImportResult result;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(library->ImportFile(Options(path), result));
        return RowIdOf(uuid);
    }

    std::string root;
    std::string external;
    std::unique_ptr<Corvane::EngineContext> context;
    // Obtained in SetUp and deleted in TearDown; a test must not delete it without clearing the
    // pointer.
    Corvane::SoundLibrary* library = nullptr;
};

} // namespace LibraryTest
