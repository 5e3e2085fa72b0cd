#pragma once

#include "ObjectId.h"
#include "SampleFramesLoader.h"
#include "TransferJob.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace flatbuffers
{
class FlatBufferBuilder;
}

namespace Corvane
{
class MonolithicPcmFile;
}

namespace Corvane::Common
{
class MultiSample;

// The id of the user bank, and of its metadata file: vendor "User", bank 0.
ObjectId MakeUserBankId();

// What compiling a bank will take, worked out from its documents before any file is written.
struct BankPlan
{
    int numMultiSamples = 0;
    int numKeyZones = 0;
    // The PCM files the sample data fills, each below the size limit of its data region.
    int numPcmFiles = 0;
    // The estimate that the free-space check compares with: frames, start caches and the
    // per-zone and per-multisample overhead.
    uint64_t neededBytes = 0;
    // The 16-bit frames of the audio files that the compile loads (those not in memory):
    // most of its time, so its progress counts them besides what it writes.
    uint64_t loadBytes = 0;
};

BankPlan PlanBank(const std::vector<MultiSample*>& multiSamples);
// Why a bank of this plan cannot be compiled (too many zones or PCM files for the
// compiled form to address); empty when it can.
juce::String DescribeBankLimitProblem(const BankPlan& plan);

// Writes a bank's multisamples as a compiled bank into a folder: the precache file, as
// many PCM files as the frames need, then the metadata file. Runs on the transfer thread,
// reports every piece written to the job, stops at its cancel request and alerts the user
// about every write that fails (a full disk included). The zones' frames are loaded ahead
// of the writing on a few threads that end with the compile (SampleFramesLoader); the
// progress counts the frames loaded as well as every piece written.
class BankCompiler
{
public:
    // Progress counted for the tables of each multisample and each key zone.
    static constexpr uint64_t kTableProgressBytes = 128;
    static constexpr int kPauseAfterMultiSampleMs = 50;

    // loadThreads: the most threads the zones' frames load on (SampleFramesLoader counts
    // them); 0: every zone's frames are loaded on the compile's own thread.
    BankCompiler(TransferJob& job, const juce::File& folder, int loadThreads = SampleFramesLoader::kMaxThreads);
    ~BankCompiler();

    // True when every file was written in full; the files made so far stay in the folder
    // either way.
    bool Compile(const std::vector<MultiSample*>& multiSamples, const juce::String& bankName);

    // In creation order: precache, PCM 0, 1, ..., metadata.
    const std::vector<TransferFile>& GetFiles() const { return files; }

private:
    std::unique_ptr<MonolithicPcmFile> CreatePcmFile(int index);
    // Appends the file's ObjectInfo and closes it; false (with the alert) when any write
    // to it failed.
    bool FinishPcmFile(MonolithicPcmFile& file);
    bool WriteMetadata(const flatbuffers::FlatBufferBuilder& builder);
    void ReportWriteError(const juce::String& path) const;

    TransferJob& job;
    const juce::File folder;
    const int loadThreads;
    juce::String bankName;
    std::vector<TransferFile> files;
};
} // namespace Corvane::Common
