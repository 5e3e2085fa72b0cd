// The compiled-bank export: one container with its four payload kinds in order, read back
// by the instrument's reader; a failed or cancelled export leaves the user's file alone.
#include "BankCompiler.h"
#include "BankExporter.h"
#include "BankTestSupport.h"
#include "CodedStreamInput.h"
#include "EngineContext.h"
#include "ObjectFileHeader.h"
#include "SampleBankManager.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using BankTest::ReadBytes;
using BankTest::ReadLittleEndian32;
using BankTest::ZoneShape;

struct ExporterFixture : ::testing::Test
{
    ExporterFixture()
    {
        compiled.createDirectory();
        job.pausesEnabled = false;
        job.onAlert = [this](const juce::String& title, const juce::String& text) { alerts.push_back({title, text}); };
        documents.push_back(maker.Make("Keys", {ZoneShape{2, 30000}, ZoneShape{1, 2000}}));
        documents.push_back(maker.Make("Pad", {ZoneShape{1, 9000, 100, 8999}}));
        BankCompiler compiler(job, compiled);
        EXPECT_TRUE(compiler.Compile({documents[0].get(), documents[1].get()}, "My Bank"));
        files = compiler.GetFiles();
    }

    bool Export(const juce::File& target)
    {
        BankExporter exporter(job, files);
        return exporter.Export(target, texts);
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    BankTest::MultiSampleMaker maker{folder.Get(), undo};
    std::vector<std::unique_ptr<MultiSample>> documents;
    juce::File compiled = folder.Child("compiled");
    std::vector<TransferFile> files;
    TransferJob job;
    BankTexts texts{"My Bank", "Ann", "Some notes"};
    std::vector<TestDialogs::Shown> alerts;
};
} // namespace

TEST_F(ExporterFixture, TheContainerHoldsItsFourPayloadKindsInOrder)
{
    const juce::File target = folder.Child("out/My Bank.tavucompiledbank");
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE(Export(target));
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(juce::File(target.getFullPathName() + ".tmp").exists());

    CodedStreamInput input;
    ASSERT_TRUE(input.OpenFile(target.getFullPathName().toStdString()));
    ObjectFileHeader header;
    ASSERT_TRUE(header.Read(input));
    ASSERT_EQ(header.payload_info_size(), 4);
    EXPECT_TRUE(header.CheckPayload(0, "Metadata", 0, 0, 1, 1));
    EXPECT_TRUE(header.CheckPayload(1, "Precache", 0, 0, 1, 1));
    EXPECT_TRUE(header.CheckPayload(2, "PCM", 0, 0, 1, 1));
    EXPECT_TRUE(header.CheckPayload(3, "ObjectInfo", 0, 0, 1, 1));

    // Then the files byte for byte, each after its size: metadata, precache, PCM 0.
    const std::vector<uint8_t> bytes = ReadBytes(target);
    size_t offset = static_cast<size_t>(header.GetWrittenSize());
    ASSERT_EQ(files.size(), 3u);
    for (const int kind : {TransferFile::kMetadata, TransferFile::kPrecache, TransferFile::kPcm})
    {
        const auto file =
            std::find_if(files.begin(), files.end(), [kind](const TransferFile& f) { return f.kind == kind; });
        const std::vector<uint8_t> content = ReadBytes(file->path);
        ASSERT_EQ(ReadLittleEndian32(bytes, offset), content.size());
        EXPECT_TRUE(
            std::equal(content.begin(), content.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4)));
        offset += 4 + content.size();
    }
    // Last the bank's texts, and nothing after them.
    TavuProtocolMessage::ObjectInfo info;
    ASSERT_TRUE(info.ParseFromArray(bytes.data() + offset + 4, static_cast<int>(ReadLittleEndian32(bytes, offset))));
    EXPECT_EQ(info.name(), "My Bank");
    EXPECT_EQ(info.author(), "Ann");
    EXPECT_EQ(info.note(), "Some notes");
    EXPECT_EQ(offset + 4 + ReadLittleEndian32(bytes, offset), bytes.size());
    EXPECT_EQ(job.GetDone(), job.GetTotal());

    // The instrument's reader opens it as a bank.
    EngineContext context(16);
    SampleBankFlat* bank =
        context.GetSampleBankManager()->OpenCompiledBankFile(target.getFullPathName().toStdString(), 0, kVendorUser);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "My Bank");
    EXPECT_EQ(bank->GetNumMultiSamples(), 2);
    EXPECT_EQ(bank->GetNumSamples(), 3);
}

TEST_F(ExporterFixture, AFailedOrCancelledExportLeavesTheUsersFileAsItWas)
{
    const juce::File target = folder.Child("Existing.tavucompiledbank");
    ASSERT_TRUE(target.replaceWithText("the user's earlier export"));

    // A full disk under the container being written: the alert, and the old file intact.
    const juce::File temporary(target.getFullPathName() + ".tmp");
    ASSERT_TRUE(juce::File("/dev/full").createSymbolicLink(temporary, true));
    EXPECT_FALSE(Export(target));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Export Error");
    EXPECT_EQ(alerts[0].message, "Failed to create bank file:\n'" + target.getFullPathName() + "'");
    EXPECT_EQ(target.loadFileAsString(), "the user's earlier export");
    temporary.deleteFile();

    // Cancelled in the middle of the PCM block: no alert, nothing left behind.
    alerts.clear();
    int pieces = 0;
    job.onProgress = [&](double) {
        if (++pieces == 3)
            job.RequestCancel();
    };
    EXPECT_FALSE(Export(target));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(target.loadFileAsString(), "the user's earlier export");
    EXPECT_FALSE(temporary.exists());

    // A later export replaces the whole file.
    job.ClearCancel();
    job.onProgress = nullptr;
    ASSERT_TRUE(Export(target));
    EXPECT_TRUE(SampleBankManager::CheckBankFile(target.getFullPathName().toStdString()));
}

TEST_F(ExporterFixture, BanksOfThreePcmFilesAreRefused)
{
    // The reader takes one or two PCM items, so three are refused before any byte is written.
    std::vector<TransferFile> three = files;
    for (int i = 1; i <= 2; ++i)
        three.push_back({TransferFile::kPcm, files[1].path});
    const juce::File target = folder.Child("Three.tavucompiledbank");
    BankExporter exporter(job, three);
    EXPECT_FALSE(exporter.Export(target, texts));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Export Error");
    EXPECT_TRUE(alerts[0].message.startsWith("Failed to create bank file:\n'" + target.getFullPathName() + "'"));
    EXPECT_FALSE(target.exists());
}
} // namespace Corvane::Common
