// The .tavubank document: its layout, a save that reopens equal, and what reading refuses.
#include "BankDocument.h"
#include "BankTestSupport.h"
#include "ObjectFileHeader.h"
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "FifoInPlace.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "Storage/ExtendedFileInfo.pb.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Corvane::Common
{
namespace
{
struct DocumentFixture : ::testing::Test
{
    TavuTessary::MultiSampleBank MakeBank() const
    {
        TavuTessary::MultiSampleBank bank;
        bank.set_name("My Bank");
        bank.set_author("Ann");
        bank.set_user_notes("Two lines\nof notes");
        bank.add_multisample_file_path("Multisamples/x.tavumultisample");
        bank.add_multisample_file_path("../Elsewhere/y.tavumultisample");
        return bank;
    }

    TestAudio::TempFolder folder;
    TestContext context{folder.Get()};
};
} // namespace

TEST_F(DocumentFixture, ASavedBankReopensEqualWithTheDocumentLayout)
{
    const juce::File file = folder.Child("Banks/A.tavubank");
    const TavuTessary::MultiSampleBank bank = MakeBank();
    ASSERT_TRUE(WriteBankDocument(context, file, bank));

    // Magic, a FileInfo of ("ExtendedFileInfo", 0, 0) and ("MultiSampleBank", 0, 1), the
    // document header, the bank block.
    CodedStreamInput input;
    ASSERT_TRUE(input.OpenFile(file.getFullPathName().toStdString()));
    ObjectFileHeader header;
    ASSERT_TRUE(header.Read(input));
    EXPECT_EQ(header.tavu_file_version(), 1);
    ASSERT_EQ(header.payload_info_size(), 2);
    EXPECT_TRUE(header.CheckPayload(0, "ExtendedFileInfo", 0, 0, 0, 0));
    EXPECT_TRUE(header.CheckPayload(1, "MultiSampleBank", 0, 0, 1, 1));
    TavuProtocolMessage::ExtendedFileInfo info;
    ASSERT_TRUE(input.ReadMessage(info));
    EXPECT_EQ(info.file_type(), "SingleItem");
    EXPECT_EQ(info.product_name(), "Tessary");
    EXPECT_EQ(info.product_version(), "");
    EXPECT_EQ(info.user_notes(), "");

    TavuTessary::MultiSampleBank read;
    ASSERT_EQ(ReadBankDocument(context, file, read), BankReadResult::kRead);
    EXPECT_EQ(read.SerializeAsString(), bank.SerializeAsString());
}

TEST_F(DocumentFixture, ForeignAndDamagedFilesAreTold)
{
    const juce::File file = folder.Child("B.tavubank");
    TavuTessary::MultiSampleBank bank;

    // Not a document of this program at all.
    ASSERT_TRUE(file.replaceWithText("not a bank"));
    EXPECT_EQ(ReadBankDocument(context, file, bank), BankReadResult::kNotABank);
    EXPECT_EQ(ReadBankDocument(context, folder.Child("missing.tavubank"), bank), BankReadResult::kNotABank);

    // A multisample document has the same header but no bank after it.
    juce::UndoManager undo;
    BankTest::MultiSampleMaker maker(folder.Get(), undo);
    const juce::File multiSample = maker.Write(context, "Keys", {BankTest::ZoneShape{}});
    EXPECT_EQ(ReadBankDocument(context, multiSample, bank), BankReadResult::kDamaged);

    // A FIFO is no bank, and its reader does not wait for a writer.
    const juce::File piped = folder.Child("Piped.tavubank");
    Corvane::Testing::FifoInPlace fifo(piped.getFullPathName().toStdString());
    ASSERT_TRUE(fifo.IsMade());
    EXPECT_EQ(ReadBankDocument(context, piped, bank), BankReadResult::kNotABank);
    EXPECT_FALSE(fifo.Stop()) << "the reader waited on the FIFO";
}

TEST_F(DocumentFixture, AFailedWriteKeepsTheOldDocument)
{
    const juce::File file = folder.Child("C.tavubank");
    ASSERT_TRUE(WriteBankDocument(context, file, MakeBank()));
    const juce::String before = file.loadFileAsString();

    // The new content goes to a temporary file first; here it meets a full disk.
    ASSERT_TRUE(juce::File("/dev/full").createSymbolicLink(folder.Child("C.tavubank.tmp"), true));
    TavuTessary::MultiSampleBank changed = MakeBank();
    changed.set_name("Changed");
    EXPECT_FALSE(WriteBankDocument(context, file, changed));
    EXPECT_EQ(file.loadFileAsString(), before);
}
} // namespace Corvane::Common

namespace Corvane::Common
{
TEST_F(DocumentFixture, TextsThatAreNoUtf8AreDropped)
{
    TavuTessary::MultiSampleBank bank = MakeBank();
    bank.add_multisample_file_path("missi\xebng/b.tavumultisample");
    // Written as raw bytes: the message's own writer would refuse the texts.
    std::string block;
    bank.SerializePartialToString(&block);
    const juce::File file = folder.Child("D.tavubank");
    {
        std::ostringstream bytes;
        CodedStreamOutput output;
        output.OpenStdStream(bytes);
        ASSERT_TRUE(context.WriteDocumentHeader(output, "SingleItem", "MultiSampleBank", {}));
        output.WriteBytes(block);
        ASSERT_TRUE(output.Finish());
        ASSERT_TRUE(file.replaceWithData(bytes.str().data(), bytes.str().size()));
    }
    TavuTessary::MultiSampleBank read;
    ASSERT_EQ(ReadBankDocument(context, file, read), BankReadResult::kRead);
    EXPECT_EQ(read.name(), "My Bank");
    ASSERT_EQ(read.multisample_file_path_size(), 2);
    EXPECT_EQ(read.multisample_file_path(1), "../Elsewhere/y.tavumultisample");
}
} // namespace Corvane::Common
