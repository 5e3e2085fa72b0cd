/*
 * Saves, reloads and damages multisample documents in a temporary folder and checks both the model
 * and the dialogs that were shown. Each test gets its own folder, context and search folder list
 * from the fixture. The context's dialogs are scripted: a test fills in answers, files and folders
 * before a load, then reads the recorded questions, choosers and warnings. Documents come either
 * from the model's own SaveToFile or, for malformed ones, from a container written by hand.
 */
#include "ApplicationContext.h"
#include "CodedStreamOutput.h"
#include "FifoInPlace.h"
#include "MultiSample.h"
#include "MultiSampleFile.h"
#include "ObjectFileHeader.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "Storage/ExtendedFileInfo.pb.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace Corvane::Common
{
namespace
{
// Turns a model into bytes so that two models can be compared in one step. Audio paths are written
// relative to the folder, so both sides of a comparison need the same one.
std::string Serialized(const MultiSample& model, const juce::File& folder)
{
    TavuTessary::MultiSample message;
    model.ToMessage(message, folder);
    return message.SerializeAsString();
}

// A container with the given header entries, an ExtendedFileInfo block and a payload.
void WriteContainer(const juce::File& file, const std::vector<std::tuple<std::string, int, int>>& entries,
                    const std::string& productName, const std::string& fileType, const std::string& payload)
{
    CodedStreamOutput output;
    ASSERT_TRUE(output.OpenFile(file.getFullPathName().toStdString(), 0, true, true));
    ObjectFileHeader header;
    for (const auto& [type, version, items] : entries)
        header.AddPayload(type, version, items);
    header.Write(output);
    TavuProtocolMessage::ExtendedFileInfo info;
    info.set_product_name(productName);
    info.set_file_type(fileType);
    output.WriteMessage(info);
    output.WriteBytes(payload);
    ASSERT_TRUE(output.Finish());
}

class DocumentTest : public ::testing::Test
{
protected:
    juce::File WriteAudio(const juce::String& relative, int frames = 2000, int channels = 1)
    {
        TestAudio::AudioShape audio;
        audio.frames = frames;
        audio.channels = channels;
        const juce::File file = folder.Child(relative);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
        return file;
    }

    KeyZone::Ptr AddZone(MultiSample& model, const juce::File& audio, int bottom, int top)
    {
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        EXPECT_TRUE(zone->LoadSampleFile(audio, false));
        zone->bottomKey = bottom;
        zone->topKey = top;
        return zone;
    }

    // Loads with the fixture's search folders, so a folder added during one load serves the later
    // loads of the same test. The optional flags report whether the load changed an audio path and
    // whether the user cancelled.
    bool Load(MultiSample& model, const juce::File& path, bool* changed = nullptr, bool* cancel = nullptr)
    {
        return MultiSample::LoadFromFile(context, model, path, searchFolders, true, changed, cancel);
    }

    // Declared before the context, which is built from its path: members are constructed in this
    // order and destroyed in reverse, so the folder outlives the context.
    TestAudio::TempFolder folder;
    TestContext context{folder.Get()};
    juce::UndoManager undo;
    juce::StringArray searchFolders;
};
} // namespace

TEST_F(DocumentTest, SavedDocumentReopensEqual)
{
    // The fields get values unlike one another where possible, including a negative level, so that
    // a field that is lost or swapped shows up in the comparison below.
    MultiSample model(undo);
    model.name = "Grand";
    model.author = "Ann";
    model.category = "Keys";
    model.userNotes = "notes";
    model.numStartOffsetsToEnable = 3;
    KeyZone::Ptr low = AddZone(model, WriteAudio("Samples/low.wav", 3000, 2), 0, 59);
    low->tuneTenthsOfCents = 125;
    low->leftLevelTenthsOfPercent = -333;
    low->rightLevelTenthsOfPercent = 70;
    low->channelSelect = 2;
    low->SetPaletteColour(5);
    low->fixedPitch = true;
    low->GetSample().loopTuneTenthsOfCents = 125;
    low->GetSample().oneShot = false;
    low->GetSample().boost12dB = true;
    low->GetSample().normalStartOffset = 10;
    low->GetSample().loopStartOffset = 100;
    low->GetSample().endOffset = 2500;
    AddZone(model, WriteAudio("high.aif"), 60, 127);

    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));
    EXPECT_EQ(model.GetDocumentPath(), path);

    TavuTessary::MultiSample stored;
    model.ToMessage(stored, folder.Get());
    // The stored path is relative to the folder passed to ToMessage, which is what lets a document
    // move together with its audio.
    EXPECT_EQ(stored.key_zone(0).sample().wave_file_path(), "Samples/low.wav");
    // The scale differs by field: a zone tune of 125 is stored as 125.0, while a loop tune of 125
    // is stored as 12.5 and a level of -333 as -33.3. Changing any of these factors would alter
    // how existing documents read.
    EXPECT_FLOAT_EQ(stored.key_zone(0).tune_cents(), 125.0f);
    EXPECT_FLOAT_EQ(stored.key_zone(0).sample().loop_tune_cents(), 12.5f);
    EXPECT_FLOAT_EQ(stored.key_zone(0).left_level_offset_signed_percent(), -33.3f);

    MultiSample reopened(undo);
    ASSERT_TRUE(Load(reopened, path));
    // Comparing the serialized bytes covers each field that is stored, including those not checked
    // by name here.
    EXPECT_EQ(Serialized(reopened, folder.Get()), Serialized(model, folder.Get()));
    EXPECT_EQ(reopened.GetUuid(), model.GetUuid());
    EXPECT_FALSE(reopened.IsModified());
    EXPECT_TRUE(reopened.GetKeyZone(0)->GetSample().GetAudioData()->HasFrames());
    EXPECT_TRUE(context.dialogs->questions.empty());

    juce::String version, created, notes;
    // The file type in the header is matched against the given list. A document saved here carries
    // a creation time but an empty version.
    ASSERT_TRUE(context.ReadDocumentHeader(path, {"SingleItem"}, version, created, notes));
    EXPECT_TRUE(version.isEmpty());
    EXPECT_TRUE(created.isNotEmpty());
}

TEST_F(DocumentTest, AudioNamedWithALeadingTildeIsFoundBesideTheDocument)
{
    MultiSample model(undo);
    // JUCE itself takes a name with a leading tilde for a home folder: "./" keeps it here.
    const juce::File audio = WriteAudio("./~take.wav");
    // Makes sure the audio really landed in the test folder and not in a home folder, or the rest
    // would prove nothing.
    ASSERT_EQ(audio.getParentDirectory(), folder.Get());
    AddZone(model, audio, 0, 127);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));

    MultiSample reopened(undo);
    ASSERT_TRUE(Load(reopened, path));
    EXPECT_EQ(reopened.GetKeyZone(0)->GetSample().GetFilePath().getFullPathName(), audio.getFullPathName());
    EXPECT_TRUE(context.dialogs->questions.empty()) << "nothing to locate";
}

TEST_F(DocumentTest, MessageConversionEdgeValues)
{
    TavuTessary::MultiSample message;
    // More zones than the model takes: of the 200, the first 128 are kept. The level -12.34
    // becomes -123 tenths, losing the last digit.
    for (int i = 0; i < 200; ++i)
        message.add_key_zone()->set_left_level_offset_signed_percent(-12.34f);
    message.set_uuid(std::string(16, '\0'));
    MultiSample model(undo);
    const auto before = model.GetUuid();
    model.FromMessage(message, folder.Child("x.tavumultisample"), false);
    EXPECT_EQ(model.GetNumKeyZones(), 128);
    EXPECT_EQ(model.GetKeyZone(0)->leftLevelTenthsOfPercent.get(), -123);
    EXPECT_EQ(model.GetKeyZone(0)->color.get(), 0);
    // An identifier of sixteen zero bytes is not adopted: the model ends up with one that is
    // neither its former one nor zero.
    EXPECT_NE(model.GetUuid(), before);
    EXPECT_NE(model.GetUuid(), (std::array<uint8_t, 16>{}));
    EXPECT_EQ(model.GetKeyZone(0)->GetSample().GetAudioData(), nullptr);

    // Damaged values read as something the model can hold.
    TavuTessary::MultiSample damaged;
    auto* zone = damaged.add_key_zone();
    zone->set_tune_cents(std::numeric_limits<float>::quiet_NaN());
    zone->set_left_level_offset_signed_percent(1e30f);
    zone->set_bottom_key(-4);
    zone->set_top_key(1000);
    zone->set_channel_select(static_cast<TavuTessary::KeyZone::ChannelSelect>(9));
    // Read as a signed 32-bit number this would be -1, and an offset must not be negative.
    zone->mutable_sample()->set_normal_start_offset_sample_frames(0xFFFFFFFFu);
    // Reading a second message replaces the zones of the first, so zone 0 is now the damaged one.
    model.FromMessage(damaged, folder.Child("x.tavumultisample"), false);
    const KeyZone& read = *model.GetKeyZone(0);
    // Not-a-number becomes 0, a level too large for an int stops at its maximum, keys are clamped
    // to 0 to 127 (-4 to 0, 1000 to 127), and an unknown channel choice falls back to 0.
    EXPECT_EQ(read.tuneTenthsOfCents.get(), 0);
    EXPECT_EQ(read.leftLevelTenthsOfPercent.get(), std::numeric_limits<int>::max());
    EXPECT_EQ(read.bottomKey.get(), 0);
    EXPECT_EQ(read.topKey.get(), 127);
    EXPECT_EQ(read.channelSelect.get(), 0);
    EXPECT_GE(read.GetSample().normalStartOffset.get(), 0);
}

TEST_F(DocumentTest, MovedDocumentWithItsAudioFolderLoadsWithoutAsking)
{
    MultiSample model(undo);
    AddZone(model, WriteAudio("Project/Samples/a.wav"), 0, 127);
    ASSERT_TRUE(model.SaveToFile(context, folder.Child("Project/doc.tavumultisample")));
    // Moving the whole folder leaves the old absolute path dead but keeps the audio at
    // Samples/a.wav relative to the document.
    ASSERT_TRUE(folder.Child("Project").moveFileTo(folder.Child("Moved")));

    MultiSample reopened(undo);
    bool changed = false;
    ASSERT_TRUE(Load(reopened, folder.Child("Moved/doc.tavumultisample"), &changed));
    // The relative path still holds, so there is nothing new to save and the document does not
    // count as changed.
    EXPECT_FALSE(changed);
    EXPECT_EQ(reopened.GetKeyZone(0)->GetSample().GetFilePath(), folder.Child("Moved/Samples/a.wav"));
    EXPECT_TRUE(context.dialogs->questions.empty());
}

TEST_F(DocumentTest, FilesFoundBesideTheDocumentOrWithOtherCase)
{
    MultiSample model(undo);
    AddZone(model, WriteAudio("Samples/moved.wav"), 0, 59);
    AddZone(model, WriteAudio("Samples/Case.WAV"), 60, 127);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));
    // The first file moves up beside the document. The second keeps its place but differs in case
    // in both folder and file name, which matters on a file system that tells case apart.
    ASSERT_TRUE(folder.Child("Samples/moved.wav").moveFileTo(folder.Child("moved.wav")));
    ASSERT_TRUE(folder.Child("Samples/Case.WAV").moveFileTo(folder.Child("Samples/case.wav")));
    ASSERT_TRUE(folder.Child("Samples").moveFileTo(folder.Child("SAMPLES")));

    MultiSample reopened(undo);
    bool changed = false;
    ASSERT_TRUE(Load(reopened, path, &changed));
    // Both files were found somewhere other than their stored paths, and this is reported although
    // nobody was asked.
    EXPECT_TRUE(changed);
    EXPECT_EQ(reopened.GetKeyZone(0)->GetSample().GetFilePath(), folder.Child("moved.wav"));
    EXPECT_EQ(reopened.GetKeyZone(1)->GetSample().GetFilePath(), folder.Child("SAMPLES/case.wav"));
    EXPECT_TRUE(context.dialogs->questions.empty());
}

TEST_F(DocumentTest, SearchFolderIsAskedOnceForFilesOfOneMissingFolder)
{
    MultiSample model(undo);
    AddZone(model, WriteAudio("Old/a.wav"), 0, 59);
    AddZone(model, WriteAudio("Old/b.wav"), 60, 127);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));
    ASSERT_TRUE(folder.Child("Elsewhere/Deep").createDirectory());
    // The audio ends up two levels below the folder that will be chosen, so only a recursive
    // search can reach it.
    ASSERT_TRUE(folder.Child("Old").moveFileTo(folder.Child("Elsewhere/Deep/Old")));

    // Answers are dialog results, not button positions: 1 leads to the folder chooser, 2 to the
    // file chooser and 0 cancels, although Cancel is the last of the four buttons.
    context.dialogs->answers = {1};
    context.dialogs->folders = {folder.Child("Elsewhere")};
    MultiSample reopened(undo);
    bool changed = false;
    ASSERT_TRUE(Load(reopened, path, &changed));
    EXPECT_TRUE(changed);
    // Two files are missing but only one question is asked: the folder chosen for a.wav also
    // supplies b.wav.
    ASSERT_EQ(context.dialogs->questions.size(), 1u);
    EXPECT_EQ(context.dialogs->questions[0].title, "Missing File");
    EXPECT_EQ(context.dialogs->questions[0].message, "Please locate missing file\n'a.wav'");
    ASSERT_EQ(context.dialogs->lastButtons.size(), 4u);
    EXPECT_EQ(context.dialogs->lastButtons[3].text, "Cancel");
    EXPECT_TRUE(context.dialogs->lastButtons[3].escapeKey);
    EXPECT_EQ(context.dialogs->choosers[0].title, "Select folder to recursively search");
    EXPECT_TRUE(searchFolders.contains(folder.Child("Elsewhere").getFullPathName()));
    EXPECT_EQ(reopened.GetKeyZone(1)->GetSample().GetFilePath(), folder.Child("Elsewhere/Deep/Old/b.wav"));

    // The next document finds its file in the search folders without asking.
    EXPECT_TRUE(Load(reopened, path));
    EXPECT_EQ(context.dialogs->questions.size(), 1u);
}

TEST_F(DocumentTest, LocateFileAcceptsAnotherNameAndSkipOrCancelFail)
{
    MultiSample model(undo);
    AddZone(model, WriteAudio("gone.wav"), 0, 127);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));
    folder.Child("gone.wav").deleteFile();
    const juce::File other = WriteAudio("Other/renamed.aiff");

    MultiSample reopened(undo);
    // A marker to show whether a failed load touched the model: it has to survive each of the
    // refused loads below.
    reopened.name = "untouched";
    // Result 3 skips the file, which fails the load just as cancelling does.
    context.dialogs->answers = {3};
    EXPECT_FALSE(Load(reopened, path));
    EXPECT_EQ(reopened.name.get(), "untouched");

    bool cancel = false;
    context.dialogs->answers = {0};
    EXPECT_FALSE(Load(reopened, path, nullptr, &cancel));
    EXPECT_TRUE(cancel);
    EXPECT_EQ(reopened.name.get(), "untouched");
    // A later load sharing the flag fails at its first missing file without asking again.
    const size_t asked = context.dialogs->questions.size();
    // These answers would locate the file if the question came up, so the failure below can only
    // come from the flag that is still true.
    context.dialogs->answers = {2};
    context.dialogs->files = {other};
    EXPECT_FALSE(Load(reopened, path, nullptr, &cancel));
    EXPECT_EQ(context.dialogs->questions.size(), asked);
    EXPECT_EQ(reopened.name.get(), "untouched");
    // The load above used none of the scripted answers, so they are cleared before the next script
    // is set.
    context.dialogs->answers.clear();
    context.dialogs->files.clear();

    context.dialogs->answers = {2};
    context.dialogs->files = {other};
    bool changed = false;
    ASSERT_TRUE(Load(reopened, path, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(context.dialogs->choosers.back().title, "Locate Missing File (maybe with a different name): gone.wav");
    EXPECT_EQ(reopened.GetKeyZone(0)->GetSample().GetFilePath(), other);
    TavuTessary::MultiSample stored;
    reopened.ToMessage(stored, folder.Get());
    // The replacement's own name and place are stored from now on, again relative to the folder.
    EXPECT_EQ(stored.key_zone(0).sample().wave_file_path(), "Other/renamed.aiff");
}

TEST_F(DocumentTest, OverlappingZonesLoadButReportFalse)
{
    MultiSample model(undo);
    // Switched off so that the zones keep the ranges given here: 0 to 70 and 60 to 127 share the
    // keys 60 to 70.
    model.SetAdjustNeighbours(false);
    AddZone(model, WriteAudio("a.wav"), 0, 70);
    AddZone(model, WriteAudio("b.wav"), 60, 127);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));
    MultiSample reopened(undo);
    // False does not always mean an untouched model: with overlapping zones the content is loaded
    // as it stands, unlike a cancelled or refused load.
    EXPECT_FALSE(Load(reopened, path));
    EXPECT_EQ(reopened.GetNumKeyZones(), 2);
    EXPECT_EQ(reopened.GetKeyZone(0)->topKey.get(), 70);
}

TEST_F(DocumentTest, DamagedAndForeignDocumentsAreRefused)
{
    const std::string payload = [] {
        TavuTessary::MultiSample m;
        m.set_name("x");
        return m.SerializeAsString();
    }();
    // One crafted document and whether it should load. Each entry holds a type, a version and an
    // item count. The refused rows each change one thing in the first row, so a failure points to
    // the check concerned.
    struct Case
    {
        const char* what;
        std::vector<std::tuple<std::string, int, int>> entries;
        std::string product;
        std::string fileType;
        std::string payload;
        bool accepted;
    };
    const Case cases[] = {
        {"sound", {{"ExtendedFileInfo", 0, 0}, {"MultiSample", 0, 1}}, "Tessary", "SingleItem", payload, true},
        {"first count 1", {{"ExtendedFileInfo", 0, 1}, {"MultiSample", 0, 1}}, "Tessary", "MultiSample", payload, true},
        {"payload version 1",
         {{"ExtendedFileInfo", 0, 0}, {"MultiSample", 1, 1}},
         "Tessary",
         "SingleItem",
         payload,
         false},
        {"bank document",
         {{"ExtendedFileInfo", 0, 0}, {"MultiSampleBank", 0, 1}},
         "Tessary",
         "SingleItem",
         payload,
         false},
        {"three entries",
         {{"ExtendedFileInfo", 0, 0}, {"MultiSample", 0, 1}, {"X", 0, 0}},
         "Tessary",
         "SingleItem",
         payload,
         false},
        {"first type", {{"ExtendedFileInfoX", 0, 0}, {"MultiSample", 0, 1}}, "Tessary", "SingleItem", payload, false},
        {"product case", {{"ExtendedFileInfo", 0, 0}, {"MultiSample", 0, 1}}, "tessary", "SingleItem", payload, false},
        {"file type", {{"ExtendedFileInfo", 0, 0}, {"MultiSample", 0, 1}}, "Tessary", "Bank", payload, false},
        {"damaged payload",
         {{"ExtendedFileInfo", 0, 0}, {"MultiSample", 0, 1}},
         "Tessary",
         "SingleItem",
         "\xff\xff\xff",
         false},
    };
    for (const Case& c : cases)
    {
        const juce::File path = folder.Child("crafted.tavumultisample");
        WriteContainer(path, c.entries, c.product, c.fileType, c.payload);
        MultiSample model(undo);
        EXPECT_EQ(Load(model, path), c.accepted) << c.what;
        // A refused document leaves the new model's name empty, so nothing of it gets through even
        // when the payload itself is sound.
        EXPECT_EQ(model.name.get(), c.accepted ? "x" : "") << c.what;
    }

    const juce::File truncated = folder.Child("truncated.tavumultisample");
    WriteContainer(truncated, cases[0].entries, "Tessary", "SingleItem", payload);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(truncated.loadFileAsData(bytes));
    // Cuts a sound document to nothing, to a few bytes and to one byte short of its full size.
    // Each cut is taken from the copy in memory, so they do not build on one another.
    for (size_t size : {size_t{0}, size_t{3}, size_t{10}, bytes.getSize() - 1})
    {
        truncated.replaceWithData(bytes.getData(), size);
        MultiSample model(undo);
        EXPECT_FALSE(Load(model, truncated)) << size;
    }
    MultiSample model(undo);
    EXPECT_FALSE(Load(model, folder.Child("absent.tavumultisample")));
    // Loading reports failure through its return value alone; no warning is shown for any of these
    // documents.
    EXPECT_TRUE(context.dialogs->warnings.empty());
}

// A FIFO in place of a document or of its audio would hold the reader until a writer came:
// the document is refused at once, the audio read as no audio, as a file that is none.
TEST_F(DocumentTest, AFifoInPlaceOfTheDocumentOrOfItsAudioIsRefusedAtOnce)
{
    MultiSample model(undo);
    AddZone(model, WriteAudio("a.wav"), 0, 127);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));

    {
        Corvane::Testing::FifoInPlace audio(folder.Child("a.wav").getFullPathName().toStdString());
        ASSERT_TRUE(audio.IsMade());
        MultiSample reopened(undo);
        // The result is left unchecked: what matters is that the load returns, keeps the zone and
        // gives it no audio.
        Load(reopened, path);
        // Stop() returning true would mean that a reader had been held on the FIFO.
        EXPECT_FALSE(audio.Stop()) << "the audio's reader waited on the FIFO";
        ASSERT_EQ(reopened.GetNumKeyZones(), 1);
        EXPECT_EQ(reopened.GetKeyZone(0)->GetSample().GetAudioData(), nullptr);
    }
    Corvane::Testing::FifoInPlace document(path.getFullPathName().toStdString());
    ASSERT_TRUE(document.IsMade());
    MultiSample reopened(undo);
    EXPECT_FALSE(Load(reopened, path));
    EXPECT_FALSE(document.Stop()) << "the document's reader waited on the FIFO";
    EXPECT_TRUE(context.dialogs->warnings.empty());
}

TEST_F(DocumentTest, FailedSaveReportsAndKeepsTheOldDocument)
{
    MultiSample model(undo);
    const juce::File path = folder.Child("doc.tavumultisample");
    ASSERT_TRUE(model.SaveToFile(context, path));
    juce::MemoryBlock before;
    ASSERT_TRUE(path.loadFileAsData(before));

    // A document that no longer fits under the file size limit: the write fails.
    model.userNotes = juce::String::repeatedString("n", 100000);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write return an error instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = model.SaveToFile(context, path);
    // Limit and signal handler are restored before anything is checked, as a failed assertion
    // would leave the test and keep them in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    ASSERT_EQ(context.dialogs->warnings.size(), 1u);
    EXPECT_EQ(context.dialogs->warnings[0].title, "File Error");
    EXPECT_EQ(context.dialogs->warnings[0].message, "Failed to create file at\n'" + path.getFullPathName() + "'");
    juce::MemoryBlock after;
    ASSERT_TRUE(path.loadFileAsData(after));
    // The old document must be intact byte for byte, which rules out writing over it in place.
    EXPECT_EQ(after, before);
    EXPECT_EQ(folder.Get().getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
    // Hidden files are counted here too, so a temporary with a leading dot would be noticed.
    EXPECT_EQ(folder.Get().getNumberOfChildFiles(juce::File::findFiles, "*"), 1); // no temporary left

    // A folder in the way of the file.
    folder.Child("blocked.tavumultisample").createDirectory();
    // A folder cannot be replaced by a file, so this save fails as well and adds a second warning.
    EXPECT_FALSE(model.SaveToFile(context, folder.Child("blocked.tavumultisample")));
    EXPECT_EQ(context.dialogs->warnings.size(), 2u);
}

TEST_F(DocumentTest, LegalFileNamesAndSettings)
{
    EXPECT_EQ(MakeLegalFileName(folder.Get(), "My:Multi*sample?"), folder.Child("MyMultisample"));
    // When no character is left, the result is the folder itself, so a caller has to expect a path
    // that names no file.
    EXPECT_EQ(MakeLegalFileName(folder.Get(), "<>|?*\""), folder.Get());
    // A slash in a name is a character to remove, never a folder.
    EXPECT_EQ(MakeLegalFileName(folder.Get(), "Oak/Fern"), folder.Child("OakFern"));
    EXPECT_EQ(MakeLegalFileName(folder.Get(), "a\\b/c"), folder.Child("abc"));
    // A leading tilde is part of the name, not a home folder.
    EXPECT_EQ(MakeLegalFileName(folder.Get(), "~Pad").getParentDirectory(), folder.Get());
    EXPECT_EQ(MakeLegalFileName(folder.Get(), "~Pad").getFileName(), "~Pad");
    juce::PropertiesFile& settings = context.GetUserSettings();
    // Nothing has been stored yet, so this reads the default, which is on.
    EXPECT_TRUE(
        settings.getBoolValue(SettingKeys::kSaveMultiSampleAddsToBank, SettingKeys::kSaveMultiSampleAddsToBankDefault));
    // The settings file lies in the test's own folder, so the tests leave the user's real settings
    // alone.
    EXPECT_TRUE(settings.getFile().isAChildOf(folder.Get()));
    EXPECT_EQ(settings.getFile().getFileName(), "Tessary.preferences");
    EXPECT_EQ(context.GetProductName(), "Tessary");
    EXPECT_FALSE(context.IsDeviceBusy());
}
} // namespace Corvane::Common
