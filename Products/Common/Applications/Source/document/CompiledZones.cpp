/*
 * Turns multisamples, key zones and samples into FlatBuffers tables and copies the audio into a
 * PCM file and a precache file. Zones refer to samples only by index, taken from a counter that
 * runs on across multisamples. Writing a sample loads its frames if needed, appends the used part
 * to the PCM file, then appends a block for each precache range, and at last builds the table that
 * points to both. Whatever cannot be compiled ends in a CompileError with a text for the user.
 */
#include "CompiledZones.h"

#include "CompiledBankFormat.h"
#include "MonolithicPcmFile.h"
#include "MultiSample.h"
#include "ScopeGuard.h"

#include <algorithm>
#include <cstring>
#include <vector>

static_assert(JUCE_LITTLE_ENDIAN, "PCM files hold little-endian frames, copied straight from memory");

namespace Corvane::Common
{
namespace
{
juce::String DescribeZone(const MultiSample& multiSample, int index)
{
    const juce::String name = multiSample.name.get().isNotEmpty() ? multiSample.name.get() : juce::String("(unnamed)");
    return "key zone " + juce::String(index + 1) + " of multisample '" + name + "'";
}

// Must run before the bytes are appended. The sum is made in 64 bits because the 32-bit data
// length could wrap around and pass the check.
void CheckRoom(const MonolithicPcmFile& file, int64_t bytes, const char* what)
{
    if (static_cast<int64_t>(file.GetDataLength()) + bytes > static_cast<int64_t>(kMaxPcmFileDataBytes))
        throw CompileError(std::string("The ") + what + " file would pass its size limit of 2147483647 bytes");
}
// A full disk shows at once, not after the rest of the bank was read and dithered for
// nothing.
void StopOnWriteError(const MonolithicPcmFile& file)
{
    if (file.HadError())
        throw CompileError(DescribeBankFileWriteError(file.GetPath()));
}
} // namespace

std::string DescribeBankFileWriteError(const std::string& path)
{
    return "Error writing bank file:\n'" + path + "'";
}

// Gives the zones consecutive sample indices from sampleCounter on and leaves it at the next free
// one: from 10, three zones get 10, 11 and 12, and the counter ends at 13. Both checks come before
// the first zone is built, so a multisample they refuse leaves the counter as it was.
flatbuffers::Offset<Corvane::MultiSample> MultiSample::BuildCompiledZones(flatbuffers::FlatBufferBuilder& builder,
                                                                          int& sampleCounter) const
{
    const int count = keyZones.size();
    if (sampleCounter < 0 || sampleCounter + count > kMaxBankSamples)
        throw CompileError("The bank holds more key zones than the " + std::to_string(kMaxBankSamples)
                           + " samples a compiled bank can address");
    for (int i = 0; i < count; ++i)
    {
        const Sample& sample = keyZones[i]->GetSample();
        // The published record, without the audio lock: the compile's loads hold that lock
        // while they read the frames, and a load that fails keeps the description.
        if (sample.GetSharedAudioData() == nullptr)
            throw CompileError(("Cannot compile " + DescribeZone(*this, i) + ": its audio file could not be read ('"
                                + sample.GetFilePath().getFullPathName() + "')")
                                   .toStdString());
    }

    std::vector<flatbuffers::Offset<Corvane::KeyZone>> zones;
    zones.reserve(static_cast<size_t>(count));
    for (auto* zone : keyZones)
        zones.push_back(zone->BuildCompiledKeyZone(builder, static_cast<uint16_t>(sampleCounter++)));

    // FlatBuffers allows no string or vector to be created while a table is being built, so all
    // parts are finished first and only their offsets go into the table. "User" is always the
    // first category, and the multisample's own follows if it has one.
    std::vector<flatbuffers::Offset<flatbuffers::String>> categoryNames{builder.CreateString("User")};
    if (category.get().isNotEmpty())
        categoryNames.push_back(builder.CreateString(category.get().toStdString()));
    const auto categories = builder.CreateVector(categoryNames);
    const auto uuidBytes = builder.CreateVector(uuid.data(), uuid.size());
    const auto authorText = builder.CreateString(author.get().toStdString());
    const auto zoneTables = builder.CreateVector(zones);
    const auto nameText = builder.CreateString(name.get().toStdString());
    return Corvane::CreateMultiSample(builder, nameText, zoneTables, 0, authorText, uuidBytes, categories);
}

flatbuffers::Offset<Corvane::KeyZone> KeyZone::BuildCompiledKeyZone(flatbuffers::FlatBufferBuilder& builder,
                                                                    uint16_t sampleIndex) const
{
    // The vector's length depends on which levels are set. With both at 0 the offset stays null
    // and the field is left out; left 500 and right 0 give {50.0}; left 0 and right 250 give {0.0,
    // 25.0}, as the right level needs the left one before it.
    flatbuffers::Offset<flatbuffers::Vector<float>> levels;
    const int left = leftLevelTenthsOfPercent.get();
    const int right = rightLevelTenthsOfPercent.get();
    if (right != 0)
        levels = builder.CreateVector(
            std::vector<float>{static_cast<float>(left) / 10.0f, static_cast<float>(right) / 10.0f});
    else if (left != 0)
        levels = builder.CreateVector(std::vector<float>{static_cast<float>(left) / 10.0f});

    const auto sampleRef =
        Corvane::CreateSampleRef(builder, sampleIndex, static_cast<uint8_t>(juce::jlimit(0, 2, channelSelect.get())));
    // Limited before the cast, since a negative or large key would otherwise wrap into a wrong
    // uint8_t value.
    const auto key = [](int k) { return static_cast<uint8_t>(juce::jlimit(0, 127, k)); };
    return Corvane::CreateKeyZone(builder, sampleRef, key(bottomKey.get()), key(topKey.get()), key(originalKey.get()),
                                  fixedPitch.get(), static_cast<float>(tuneTenthsOfCents.get()) / 10.0f, levels);
}

// Appends the sample's audio to both files and returns its table. A cancel throws nothing: copying
// stops at the next check and a table still comes back, so a caller must look at the flag itself
// to know that the data may be incomplete.
flatbuffers::Offset<Corvane::Sample> Sample::WriteCompiledSample(flatbuffers::FlatBufferBuilder& builder,
                                                                 MonolithicPcmFile& pcmFile,
                                                                 MonolithicPcmFile& precacheFile, int pcmFileIndex,
                                                                 const std::atomic<bool>* cancel,
                                                                 const CompileProgress& progress)
{
    const juce::SparseSet<int> ranges = GetPrecacheRanges();
    // Must be asked before the load, after which frames are there in either case. The lock is
    // released again when the lambda returns, so it is not held here across the load.
    const bool framesWereLoaded = [this] {
        const juce::ScopedLock lock(audioLock);
        return audioData != nullptr && audioData->HasFrames();
    }();
    if (!LoadFramesForCompile())
        throw CompileError(("Cannot compile the audio file '" + filePath.getFullPathName()
                            + "': it cannot be read, or it changed since it was loaded")
                               .toStdString());

    // Declared before the guard below and so released after it: the frames are freed while the
    // lock is still held, also when an exception leaves the method.
    const juce::ScopedLock lock(audioLock);
    // Frames loaded only for the compile are freed as soon as the sample is written.
    const Corvane::ScopeGuard freeLoadedFrames([this, keep = framesWereLoaded] {
        if (!keep)
            FreeFrames();
    });
    // Held for the whole write: a voice or a reload may publish other data meanwhile.
    const std::shared_ptr<const SampleAudioData> held = audioData;
    const SampleAudioData& audio = *held;
    // Both offsets count frames, and end is the last frame used, not the one after it. Hence end
    // must be below the frame count, and start equal to end is a valid sample of one frame.
    const int start = normalStartOffset.get();
    const int end = endOffset.get();
    if (start < 0 || end < start || end >= audio.numFrames)
        throw CompileError(("The offsets of '" + filePath.getFullPathName() + "' lie outside its audio").toStdString());
    if (pcmFileIndex < 0 || pcmFileIndex >= kMaxPcmFiles)
        throw CompileError("A compiled bank holds at most 256 PCM files");

    const int64_t bytesPerFrame = static_cast<int64_t>(audio.numChannels) * audio.bytesPerSample;
    const auto* bytes = reinterpret_cast<const uint8_t*>(audio.frames.data());
    const int64_t totalBytes = static_cast<int64_t>(audio.frames.size()) * 2;
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };

    // The + 1 counts the end frame: 100 to 299 in 16-bit stereo is 200 frames of 4 bytes, or 800
    // bytes.
    const int64_t pcmBytes = (static_cast<int64_t>(end) - start + 1) * bytesPerFrame;
    CheckRoom(pcmFile, pcmBytes, "PCM");
    // Taken before anything is appended, because the data length grows with each piece. The start
    // ranges and the sample data below both build on it.
    const uint32_t pcmOffset = pcmFile.GetDataLength();
    for (int64_t done = 0; done < pcmBytes;)
    {
        if (cancelled())
            break;
        // The last piece is whatever remains: 80000 bytes go out as 32768, 32768 and 14464.
        const int64_t piece = std::min<int64_t>(kCompileCopyPieceBytes, pcmBytes - done);
        pcmFile.AppendData(bytes + start * bytesPerFrame + done, static_cast<size_t>(piece));
        StopOnWriteError(pcmFile);
        done += piece;
        if (progress)
            progress(piece);
    }

    std::vector<flatbuffers::Offset<Corvane::StartRange>> startRanges;
    std::vector<uint8_t> block;
    for (int i = 0; i < ranges.getNumRanges() && !cancelled(); ++i)
    {
        // Counted in frames of the whole audio, with an exclusive end. Start is subtracted to get
        // positions in the PCM file: with pcmOffset 1000, start 100 and 4 bytes per frame, the
        // range 100 to 356 becomes bytes 1000 to 2024. The audio copied below is read at the
        // unshifted position.
        const juce::Range<int> range = ranges.getRange(i);
        const int64_t rangeBytes = static_cast<int64_t>(range.getLength()) * bytesPerFrame;
        const int64_t blockBytes = rangeBytes + kStartRangeTailBytes;
        CheckRoom(precacheFile, blockBytes, "precache");
        startRanges.push_back(
            Corvane::CreateStartRange(builder, precacheFile.GetDataLength(),
                                      static_cast<uint32_t>(pcmOffset + (range.getStart() - start) * bytesPerFrame),
                                      static_cast<uint32_t>(pcmOffset + (range.getEnd() - start) * bytesPerFrame)));

        // The range and the 32 bytes after it: audio as far as the file has any, then zeros.
        const int64_t first = range.getStart() * bytesPerFrame;
        // Bounded by the end of the loaded audio, not by the end offset, so the tail may hold
        // frames after the used part. With 1000 bytes in total, a block of 160 from byte 900 gets
        // 100 bytes of audio and 60 zeros.
        const int64_t available = std::clamp<int64_t>(totalBytes - first, 0, blockBytes);
        // The buffer is reused, so it is zeroed in full each time; otherwise a short copy would
        // leave bytes of the previous block in the tail.
        block.assign(static_cast<size_t>(blockBytes), 0);
        std::memcpy(block.data(), bytes + first, static_cast<size_t>(available));
        precacheFile.AppendData(block.data(), block.size());
        StopOnWriteError(precacheFile);
        if (progress)
            progress(blockBytes);
    }

    const auto channelParams = builder.CreateVector(std::vector<flatbuffers::Offset<Corvane::ChannelParams>>());
    const auto rangeTables = builder.CreateVector(startRanges);
    const auto spareRanges = builder.CreateVector(std::vector<flatbuffers::Offset<Corvane::StartRange>>());
    const auto sampleData = Corvane::CreateSampleData(
        builder, static_cast<uint8_t>(pcmFileIndex), pcmOffset, static_cast<uint32_t>(audio.numFrames),
        static_cast<uint32_t>(audio.sampleRate), static_cast<uint8_t>(audio.bytesPerSample),
        static_cast<uint8_t>(audio.numChannels), 0, channelParams, 0, audio.pitchOffset, rangeTables, spareRanges);

    // The loop start is made relative to the first written frame and kept inside the sample, here
    // at the upper end and by the max below at 0. With start 100 and end 299, a loop start of 150
    // gives 50, 500 gives 199 and 40 gives 0.
    const int loop = std::min(loopStartOffset.get() - start, end - start);
    const auto table = Corvane::CreateSample(
        builder, Corvane::SampleSource_SampleData, sampleData.Union(), 0, static_cast<uint32_t>(std::max(0, loop)),
        static_cast<uint32_t>(end - start + 1), 0, 0, 0, 0, 0, static_cast<float>(loopTuneTenthsOfCents.get()) / 10.0f,
        false, oneShot.get(), boost12dB.get());
    return table;
}
} // namespace Corvane::Common
