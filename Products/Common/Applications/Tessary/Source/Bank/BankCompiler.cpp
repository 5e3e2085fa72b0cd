/*
 * Turns the key zones of a list of multisamples into the files of one compiled bank. PlanBank
 * first walks the zones without writing, to foresee the number of PCM files and the space, and
 * DescribeBankLimitProblem judges that plan. Compile then walks the zones in the same order, while
 * a loader brings their frames into memory ahead of it. Each zone's frames go to the current PCM
 * file and its start to the shared precache file, while its table goes into one FlatBuffers
 * builder. The metadata is written from that builder last, once the sample files have been closed
 * without an error.
 */
#include "BankCompiler.h"

#include "CodedStreamOutput.h"
#include "CompiledBankFormat.h"
#include "CompiledZones.h"
#include "MonolithicPcmFile.h"
#include "MultiSample.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>

namespace Corvane::Common
{
namespace
{
constexpr const char* kVendorName = "User";
constexpr uint16_t kUserBankNumber = 0;
constexpr int kBytesPerSampleValue = 2;
constexpr size_t kInitialBuilderBytes = 1024;

int GetChannels(const Sample& sample)
{
    // The lock spans both the null test and the read, so code that takes the same lock cannot swap
    // the audio data in between.
    const juce::ScopedLock lock(sample.GetAudioLock());
    const SampleAudioData* audio = sample.GetAudioData();
    return audio != nullptr ? audio->numChannels : 0;
}

// The bytes of frames a zone adds to its PCM file.
uint64_t GetFrameBytes(const Sample& sample)
{
    // The end offset is inclusive, hence the + 1: offsets 0 to 99 are 100 frames, in stereo 100 *
    // 2 * 2 = 400 bytes. The count is signed until it has been held at zero, since an end well
    // before the start would otherwise become a huge unsigned number.
    const int64_t frames = static_cast<int64_t>(sample.endOffset.get()) - sample.normalStartOffset.get() + 1;
    return static_cast<uint64_t>(std::max<int64_t>(0, frames)) * static_cast<uint64_t>(GetChannels(sample))
           * kBytesPerSampleValue;
}
} // namespace

ObjectId MakeUserBankId()
{
    return ObjectId(kVendorUser, kDataTypeSample, kUserBankNumber, kBankIndex);
}

BankPlan PlanBank(const std::vector<MultiSample*>& multiSamples)
{
    BankPlan plan;
    plan.numMultiSamples = static_cast<int>(multiSamples.size());
    uint64_t needed = 0;
    uint64_t currentPcmBytes = 0;
    for (const MultiSample* multiSample : multiSamples)
    {
        for (const KeyZone* zone : multiSample->GetKeyZones())
        {
            const Sample& sample = zone->GetSample();
            const uint64_t frameBytes = GetFrameBytes(sample);
            const uint64_t bytesPerFrame = static_cast<uint64_t>(GetChannels(sample)) * kBytesPerSampleValue;
            // The same rule as the compiler: a zone that would take the file past its
            // limit starts the next one.
            if (plan.numPcmFiles == 0 || currentPcmBytes + frameBytes > kMaxPcmFileDataBytes)
            {
                // The first zone opens a file whatever its size, so a bank with even one empty
                // zone plans one PCM file. Zones are never split: one larger than the limit gets a
                // file that it starts itself.
                ++plan.numPcmFiles;
                currentPcmBytes = 0;
            }
            currentPcmBytes += frameBytes;

            // The start cache counted up to the end frame (one frame short of what a zone
            // of at most 8192 frames writes); nothing for an empty range.
            const int64_t start = sample.normalStartOffset.get();
            const int64_t high = std::min<int64_t>(sample.endOffset.get(), start + Sample::kMaxPrecacheFrames);
            plan.loadBytes += SampleFramesLoader::GetBytesToLoad(sample);
            // For example, a stereo zone from 0 to 99 adds 400 + 1 bytes here, then 99 * 4 = 396
            // and the tail for its start cache.
            needed += frameBytes + 1;
            if (high > start)
                needed += static_cast<uint64_t>(high - start) * bytesPerFrame + kStartRangeTailBytes;
            ++plan.numKeyZones;
        }
        needed += BankCompiler::kTableProgressBytes;
    }
    // One more table is counted for the bank itself, so a plan without multisamples still needs
    // 128 bytes.
    plan.neededBytes = needed + BankCompiler::kTableProgressBytes;
    return plan;
}

juce::String DescribeBankLimitProblem(const BankPlan& plan)
{
    // A count equal to its limit passes. When both limits are exceeded, the zones are the one
    // reported.
    if (plan.numKeyZones > kMaxBankSamples)
        return "The bank holds " + juce::String(plan.numKeyZones) + " key zones, but a compiled bank can hold at most "
               + juce::String(kMaxBankSamples) + ".";
    if (plan.numPcmFiles > kMaxPcmFiles)
        return "The bank's sample data needs " + juce::String(plan.numPcmFiles)
               + " PCM files, but a compiled bank can hold at most " + juce::String(kMaxPcmFiles) + ".";
    return {};
}

BankCompiler::BankCompiler(TransferJob& jobToReport, const juce::File& targetFolder, int threadsToLoadOn)
    : job(jobToReport), folder(targetFolder), loadThreads(threadsToLoadOn)
{
}

BankCompiler::~BankCompiler() = default;

void BankCompiler::ReportWriteError(const juce::String& path) const
{
    job.Alert("File Error", juce::String::fromUTF8(DescribeBankFileWriteError(path.toStdString()).c_str()));
}

std::unique_ptr<MonolithicPcmFile> BankCompiler::CreatePcmFile(int index)
{
    auto file = std::make_unique<MonolithicPcmFile>(folder.getFullPathName().toStdString(), bankName.toStdString(),
                                                    kVendorUser, kUserBankNumber, index, 0);
    if (!file->WriteHeader(true))
    {
        ReportWriteError(juce::String::fromUTF8(file->GetPath().c_str()));
        return nullptr;
    }
    // Listed as soon as the header is written, before any frames, so a compile that fails later
    // still names this file in GetFiles. A file whose header failed is not listed.
    files.push_back({index == kPrecacheIndex ? TransferFile::kPrecache : TransferFile::kPcm,
                     juce::File(juce::String::fromUTF8(file->GetPath().c_str()))});
    return file;
}

bool BankCompiler::FinishPcmFile(MonolithicPcmFile& file)
{
    file.WriteObjectInfo();
    // Finish answers for the earlier writes too, so this one result decides whether the file is
    // whole.
    if (file.Finish())
        return true;
    ReportWriteError(juce::String::fromUTF8(file.GetPath().c_str()));
    return false;
}

bool BankCompiler::Compile(const std::vector<MultiSample*>& multiSamples, const juce::String& name)
{
    bankName = name;
    // Cleared so that a second Compile does not list the files of the first.
    files.clear();
    // The precache file comes before the zones because each zone writes to it as well as to its
    // PCM file.
    std::unique_ptr<MonolithicPcmFile> precache = CreatePcmFile(kPrecacheIndex);
    if (precache == nullptr || job.IsCancelRequested())
        return false;

    flatbuffers::FlatBufferBuilder builder(kInitialBuilderBytes);
    // FlatBuffers needs child tables built before their parent, so their offsets are gathered here
    // and joined by the root at the end.
    std::vector<flatbuffers::Offset<Corvane::MultiSample>> multiSampleTables;
    std::vector<flatbuffers::Offset<Corvane::Sample>> sampleTables;
    int zoneCounter = 0;
    int pcmIndex = 0;
    std::unique_ptr<MonolithicPcmFile> pcm;
    const CompileProgress progress = [this](int64_t bytes) { job.AddProgress(static_cast<uint64_t>(bytes)); };

    std::vector<Sample*> samples;
    // This order must match the writing loop below: the loader knows a zone by its place in this
    // list, and sampleIndex counts along with that loop.
    for (MultiSample* multiSample : multiSamples)
        for (KeyZone* zone : multiSample->GetKeyZones())
            samples.push_back(&zone->GetSample());
    SampleFramesLoader loader(samples, loadThreads, SampleFramesLoader::kDefaultBudgetBytes,
                              [this](uint64_t bytes) { job.AddProgress(bytes); });
    size_t sampleIndex = 0;

    try
    {
        for (MultiSample* multiSample : multiSamples)
        {
            multiSampleTables.push_back(multiSample->BuildCompiledZones(builder, zoneCounter));
            job.AddProgress(kTableProgressBytes);
            for (KeyZone* zone : multiSample->GetKeyZones())
            {
                Sample& sample = zone->GetSample();
                // The wait comes first because both the size below and the write read the sample's
                // audio data.
                loader.WaitUntilLoaded(sampleIndex);
                const uint64_t bytes = GetFrameBytes(sample);
                // The size is tested before the zone is written, so its frames stay together in
                // one file. PlanBank applies the same test, and the two must change together or
                // the plan's file count will be wrong.
                if (pcm == nullptr || pcm->GetDataLength() + bytes > kMaxPcmFileDataBytes)
                {
                    if (pcm != nullptr)
                    {
                        // The index moves on only when a file came before, so the first file is
                        // PCM 0 and pcmIndex, which is passed on with each sample, names the file
                        // that pcm points to.
                        pcm->WriteObjectInfo();
                        ++pcmIndex;
                    }
                    std::unique_ptr<MonolithicPcmFile> next = CreatePcmFile(pcmIndex);
                    if (next == nullptr)
                        return false;
                    // From here pcm is the new file, and the old one, its ObjectInfo already
                    // appended, is closed and checked now rather than at the end.
                    std::unique_ptr<MonolithicPcmFile> previous = std::exchange(pcm, std::move(next));
                    if (previous != nullptr && !previous->Finish())
                    {
                        ReportWriteError(juce::String::fromUTF8(previous->GetPath().c_str()));
                        return false;
                    }
                }
                sampleTables.push_back(
                    sample.WriteCompiledSample(builder, *pcm, *precache, pcmIndex, &job.GetCancelFlag(), progress));
                // The zone is written, so its frames can go. The index grows once per zone, also
                // across multisamples.
                loader.Release(sampleIndex++);
                job.AddProgress(kTableProgressBytes);
                loader.ReportLoaded();
                // The write is given the cancel flag too, so it is tested again here before the
                // next zone. A cancelled compile returns false without an alert.
                if (job.IsCancelRequested())
                    return false;
            }
            job.Pause(kPauseAfterMultiSampleMs);
        }
    }
    catch (const CompileError& error)
    {
        job.Alert("File Error", juce::String::fromUTF8(error.what()));
        return false;
    }

    // A bank whose multisamples hold no zone has no PCM file.
    if (pcm != nullptr && !FinishPcmFile(*pcm))
        return false;
    // The precache file is closed after the last zone, as any zone may still have added to it.
    if (!FinishPcmFile(*precache))
        return false;

    const auto root = Corvane::CreateBankDirect(builder, 0, 0, kVendorName, bankName.toRawUTF8(), &multiSampleTables,
                                                &sampleTables, nullptr);
    // The builder's buffer may be read only once it is finished, and WriteMetadata relies on that.
    builder.Finish(root, Corvane::BankIdentifier());
    return WriteMetadata(builder);
}

bool BankCompiler::WriteMetadata(const flatbuffers::FlatBufferBuilder& builder)
{
    const juce::File path = folder.getChildFile(juce::String(MakeUserBankId().ToText()));
    CodedStreamOutput output;
    bool ok = output.OpenFile(path.getFullPathName().toStdString(), 0, true, false);
    if (ok)
    {
        // WriteRaw adds no length prefix, so the FlatBuffers bytes are passed to the stream just
        // as they were built.
        output.GetCodedStream()->WriteRaw(builder.GetBufferPointer(), static_cast<int>(builder.GetSize()));
        ok = output.Finish();
    }
    if (!ok)
    {
        ReportWriteError(path.getFullPathName());
        return false;
    }
    // Unlike the PCM files, the metadata file is listed only after it has been written in full.
    files.push_back({TransferFile::kMetadata, path});
    return true;
}
} // namespace Corvane::Common
