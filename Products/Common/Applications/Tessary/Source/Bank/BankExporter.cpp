/*
 * Packs the files of a compiled bank, with its name, author and notes, into a single export file.
 * The constructor sorts the files by kind and adds up their sizes; Export then checks the counts
 * and has the container written to a temporary path. The container holds a header, one
 * length-prefixed block for each file and a closing info message. The job receives progress and
 * alerts and is asked for a cancel between blocks and within them.
 */
#include "BankExporter.h"

#include "BinaryFileRead.h"
#include "CodedStreamOutput.h"
#include "FileSystem.h"
#include "ObjectFileHeader.h"
#include "Storage/ObjectInfo.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>

namespace Corvane::Common
{
BankExporter::BankExporter(TransferJob& jobToReport, const std::vector<TransferFile>& files) : job(jobToReport)
{
    for (const TransferFile& file : files)
    {
        // Counts file contents only, matching what CopyFileIntoContainer reports as progress; the
        // header, length prefixes and info message are left out.
        totalBytes += GetLocalFileSize(file.path);
        if (file.kind == TransferFile::kMetadata)
            metadata.push_back(file.path);
        else if (file.kind == TransferFile::kPrecache)
            precache.push_back(file.path);
        else
            pcm.push_back(file.path);
    }
}

// An empty result means the count is accepted. Zero files are refused just as too many are.
juce::String BankExporter::DescribePcmCountProblem(int numPcmFiles)
{
    if (numPcmFiles >= 1 && numPcmFiles <= kMaxExportedPcmFiles)
        return {};
    return "A compiled bank file holds one or two PCM files of sample data; this bank needs "
           + juce::String(numPcmFiles) + ".";
}

bool BankExporter::Export(const juce::File& exportFile, const BankTexts& texts)
{
    const juce::String failure = "Failed to create bank file:\n'" + exportFile.getFullPathName() + "'";
    const juce::String countProblem = DescribePcmCountProblem(static_cast<int>(pcm.size()));
    // Passing this check is also what makes the front() calls in WriteContainer valid.
    if (metadata.size() != 1 || precache.size() != 1 || countProblem.isNotEmpty())
    {
        job.Alert("Export Error", failure + (countProblem.isNotEmpty() ? "\n" + countProblem : juce::String()));
        return false;
    }

    job.SetProgressMessage("Saving bank");
    job.StartPhase(totalBytes);
    const bool replaced =
        ReplaceFileContent(exportFile.getFullPathName().toStdString(), [&](const std::string& temporary) {
            // The second test catches a cancel that arrives after WriteContainer last looked for
            // one.
            return WriteContainer(temporary, texts) && !job.IsCancelRequested();
        });
    if (replaced)
        return true;
    // A cancelled export is no error.
    if (!job.IsCancelRequested())
        job.Alert("Export Error", failure);
    return false;
}

bool BankExporter::WriteContainer(const std::string& path, const BankTexts& texts)
{
    CodedStreamOutput output;
    if (!output.OpenFile(path, 0, true, false))
        return false;
    ObjectFileHeader header;
    // The payloads are declared in the order in which they are written below, and the PCM count
    // must equal the number of PCM blocks.
    header.AddPayload("Metadata", 0, 1);
    header.AddPayload("Precache", 0, 1);
    header.AddPayload("PCM", 0, static_cast<int>(pcm.size()));
    header.AddPayload("ObjectInfo", 0, 1);
    header.Write(output);
    if (output.HadError())
        return false;

    std::vector<juce::File> blocks{metadata.front(), precache.front()};
    blocks.insert(blocks.end(), pcm.begin(), pcm.end());
    for (const juce::File& file : blocks)
    {
        if (job.IsCancelRequested())
            return false;
        if (!CopyFileIntoContainer(output, file))
            return false;
    }
    // A cancelled copy ends early but still returns true, so a cancel during the last block has to
    // be caught here, before the info message follows an incomplete block.
    if (job.IsCancelRequested())
        return false;

    TavuProtocolMessage::ObjectInfo info;
    info.set_name(texts.name.toStdString());
    info.set_author(texts.author.toStdString());
    info.set_note(texts.notes.toStdString());
    output.WriteMessage(info);
    return output.Finish();
}

bool BankExporter::CopyFileIntoContainer(CodedStreamOutput& output, const juce::File& file)
{
    BinaryFileRead input;
    if (!input.Open(file.getFullPathName().toStdString()))
        return false;
    // A negative size is treated as zero and gives a block that is only its length prefix.
    const auto size = static_cast<uint64_t>(std::max<int64_t>(0, input.GetSize()));
    // Block sizes are 32-bit; a PCM file stays below 4 GiB by the limit of its data region.
    if (size > 0xffffffffull)
        return false;
    // The length goes first, as four bytes with the lowest first: 258 is written as 02 01 00 00.
    output.GetCodedStream()->WriteLittleEndian32(static_cast<uint32_t>(size));

    std::vector<char> buffer(kCopyBufferBytes);
    for (uint64_t remaining = size; remaining > 0 && !job.IsCancelRequested();)
    {
        // The last piece may be shorter: a file of two and a half buffers is copied as two full
        // pieces and a half one.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(remaining, kCopyBufferBytes));
        if (!input.Read(buffer.data(), piece))
            return false;
        output.GetCodedStream()->WriteRaw(buffer.data(), static_cast<int>(piece));
        if (output.HadError())
            return false;
        remaining -= piece;
        job.AddProgress(piece);
    }
    return true;
}
} // namespace Corvane::Common
