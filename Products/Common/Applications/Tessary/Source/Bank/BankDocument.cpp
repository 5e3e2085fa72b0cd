/*
 * Stores a bank as a document header followed by one protobuf message, and reads it back. Writing
 * builds the whole document in memory before the target file is touched. Reading tells a file
 * whose header does not fit from one that fails further in, and cleans the texts of a bank before
 * handing it over.
 */
#include "BankDocument.h"

#include "ApplicationContext.h"
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "ObjectFileHeader.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "SafeFileSave.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace Corvane::Common
{
namespace
{
constexpr const char* kFileType = "SingleItem";
constexpr const char* kPayloadType = "MultiSampleBank";
constexpr int kHeaderEntries = 2;

bool IsValidUtf8(const std::string& text)
{
    return juce::CharPointer_UTF8::isValidString(text.data(), static_cast<int>(text.size()));
}

// A damaged block may hold texts that are no UTF-8 at all; such texts name no file of
// this program and confuse every text operation, so they go.
void DropInvalidTexts(TavuTessary::MultiSampleBank& bank)
{
    for (std::string* text : {bank.mutable_name(), bank.mutable_author(), bank.mutable_user_notes()})
        if (!IsValidUtf8(*text))
            text->clear();
    auto* paths = bank.mutable_multisample_file_path();
    // An invalid path loses its whole entry, so later paths move up, while the texts above are
    // only emptied.
    paths->erase(
        std::remove_if(paths->begin(), paths->end(), [](const std::string& path) { return !IsValidUtf8(path); }),
        paths->end());
}
} // namespace

bool WriteBankDocument(const ApplicationContext& context, const juce::File& file,
                       const TavuTessary::MultiSampleBank& bank)
{
    try
    {
        std::ostringstream bytes;
        CodedStreamOutput output;
        output.OpenStdStream(bytes);
        if (!context.WriteDocumentHeader(output, kFileType, kPayloadType, {}))
            return false;
        output.WriteMessage(bank);
        // The bytes are taken from the stream only after Finish has succeeded, so a failed write
        // never replaces the file.
        return output.Finish() && SaveFileSafely(file, bytes.str());
    }
    catch (const std::exception&)
    {
        return false;
    }
}

BankReadResult ReadBankDocument(const ApplicationContext& context, const juce::File& file,
                                TavuTessary::MultiSampleBank& bank)
{
    juce::String version, created, notes;
    // A failure here means another kind of file; from here on, failures count as damage.
    if (!context.ReadDocumentHeader(file, {kFileType, kPayloadType}, version, created, notes))
        return BankReadResult::kNotABank;
    try
    {
        CodedStreamInput input;
        // The header is read again because this stream has to move past it to reach the bank. The
        // entry count is tested before entry 1, the second, is looked at, and one block is skipped
        // before the message.
        ObjectFileHeader header;
        constexpr int anyCount = std::numeric_limits<int>::max();
        // A multisample document passes the header check too ("SingleItem"); its payload
        // is not a bank.
        if (!input.OpenFile(file.getFullPathName().toStdString()) || !header.Read(input)
            || header.payload_info_size() != kHeaderEntries
            || !header.CheckPayload(1, kPayloadType, TavuTessary::MultiSampleBank::CURRENT_VERSION,
                                    TavuTessary::MultiSampleBank::CURRENT_VERSION, -anyCount, anyCount)
            || !input.SkipBlock())
            return BankReadResult::kDamaged;
        // The bank is filled in place, so its contents are to be used only when the result is
        // kRead.
        input.ReadMessage(bank);
        DropInvalidTexts(bank);
        return BankReadResult::kRead;
    }
    catch (const std::exception&)
    {
        return BankReadResult::kDamaged;
    }
}
} // namespace Corvane::Common
