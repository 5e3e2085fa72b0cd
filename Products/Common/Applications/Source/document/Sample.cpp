/*
 * Keeps a sample's editable settings in a value tree and its audio in a shared record that is
 * swapped as a whole. Loading, reloading and freeing run under audioLock, build a separate record
 * and publish it; GetSharedAudioData takes just the short pointer lock, so a reader keeps its
 * record alive while another replaces it. Where both locks are taken, audioLock comes first.
 * LoadAudioFile and ReloadAudioFile end in ClampOffsets when they succeed, which fits the offsets
 * to the audio.
 */
#include "Sample.h"

#include "ModelConversion.h"
#include "ModelIdentifiers.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Corvane::Common
{
namespace
{
// Metadata numbers are read the way atoi reads them: leading digits, else 0.
int ReadMetadataInt(const juce::StringPairArray& metadata, const juce::String& key, const juce::String& fallback)
{
    const juce::String text = metadata.getValue(key, fallback);
    return static_cast<int>(std::strtol(text.toRawUTF8(), nullptr, 10));
}

bool HasKey(const juce::StringPairArray& metadata, const char* key)
{
    return metadata.getAllKeys().contains(key, true);
}
} // namespace

Sample::Sample(juce::ValueTree sampleTree, juce::UndoManager* um) : state(sampleTree), undoManager(um)
{
    // Defaults overwrite whatever the tree held, and the null manager keeps them out of the undo
    // history.
    state.setProperty(ModelIds::WaveFilePath, juce::String(), nullptr);
    state.setProperty(ModelIds::LoopTuneTenthsOfCents, 0, nullptr);
    state.setProperty(ModelIds::OneShotId, true, nullptr);
    state.setProperty(ModelIds::Boost12dB, false, nullptr);
    state.setProperty(ModelIds::NormalStartOffsetSampleFrames, 0, nullptr);
    state.setProperty(ModelIds::EndOffsetSampleFrames, 0, nullptr);
    state.setProperty(ModelIds::LoopStartOffsetSampleFrames, 0, nullptr);

    SetUndoManager(undoManager);
}

void Sample::SetUndoManager(juce::UndoManager* newUndoManager)
{
    undoManager = newUndoManager;
    // Each cached value holds the manager it was bound with, so a change of manager binds all six
    // again. The values themselves live in the tree and are kept.
    loopTuneTenthsOfCents.referTo(state, ModelIds::LoopTuneTenthsOfCents, undoManager);
    oneShot.referTo(state, ModelIds::OneShotId, undoManager);
    boost12dB.referTo(state, ModelIds::Boost12dB, undoManager);
    normalStartOffset.referTo(state, ModelIds::NormalStartOffsetSampleFrames, undoManager);
    endOffset.referTo(state, ModelIds::EndOffsetSampleFrames, undoManager);
    loopStartOffset.referTo(state, ModelIds::LoopStartOffsetSampleFrames, undoManager);
}

Sample::~Sample()
{
    const juce::ScopedLock lock(audioLock);
    PublishAudioData(nullptr);
}

std::shared_ptr<const SampleAudioData> Sample::GetSharedAudioData() const
{
    const juce::SpinLock::ScopedLockType pointerLock(audioPointerLock);
    return audioData;
}

void Sample::PublishAudioData(std::shared_ptr<const SampleAudioData> data)
{
    {
        const juce::SpinLock::ScopedLockType pointerLock(audioPointerLock);
        audioData.swap(data);
    }
    // The old record goes here, outside the swap, unless a voice still plays it.
}

bool Sample::ReplaceAudioData(const juce::File& path, bool readFrames)
{
    auto loaded = std::make_shared<SampleAudioData>();
    const bool read = loaded->ReadAudioFile(path, readFrames);
    // A failed read publishes null, so the previous audio is dropped as well.
    PublishAudioData(read ? std::move(loaded) : nullptr);
    return read;
}

bool Sample::LoadAudioFile(const juce::File& path, bool takeSettingsFromFile, bool readFrames)
{
    const juce::ScopedLock lock(audioLock);
    if (!ReplaceAudioData(path, readFrames))
        return false;
    filePath = path;

    if (takeSettingsFromFile)
    {
        // Refers into the current record, so nothing may be published while it is in use;
        // audioLock keeps other threads from doing so.
        const juce::StringPairArray& metadata = audioData->metadata;
        // The end offset is inclusive: 44100 frames give 44099.
        endOffset = audioData->numFrames - 1;
        oneShot = true;
        if (HasKey(metadata, "NumSampleLoops") && ReadMetadataInt(metadata, "NumSampleLoops", "0") != 0)
        {
            if (HasKey(metadata, "Loop0Start") && HasKey(metadata, "Loop0End"))
            {
                oneShot = false;
                loopStartOffset = ReadMetadataInt(metadata, "Loop0Start", "0");
                endOffset = ReadMetadataInt(metadata, "Loop0End", juce::String(endOffset.get()));
            }
            else if (HasKey(metadata, "Loop0StartIdentifier") && HasKey(metadata, "Loop0EndIdentifier"))
            {
                // The identifiers count from 1 and the cue keys from 0: identifiers 1 and 2 lead
                // to "Cue0Offset" and "Cue1Offset".
                const int first = ReadMetadataInt(metadata, "Loop0StartIdentifier", "0") - 1;
                const int last = ReadMetadataInt(metadata, "Loop0EndIdentifier", "0") - 1;
                const juce::String firstKey = "Cue" + juce::String(first) + "Offset";
                const juce::String lastKey = "Cue" + juce::String(last) + "Offset";
                if (HasKey(metadata, firstKey.toRawUTF8()) && HasKey(metadata, lastKey.toRawUTF8()))
                {
                    oneShot = false;
                    loopStartOffset = ReadMetadataInt(metadata, firstKey, "0");
                    endOffset = ReadMetadataInt(metadata, lastKey, juce::String(endOffset.get()));
                }
            }
        }
    }
    ClampOffsets();
    return true;
}

bool Sample::ReloadAudioFile()
{
    const juce::ScopedLock lock(audioLock);
    if (!ReplaceAudioData(filePath, true))
        return false;
    const juce::StringPairArray& metadata = audioData->metadata;
    // Unlike a load that takes settings from the file, this leaves oneShot alone, and without loop
    // points the present offsets are kept and only clamped.
    if (HasKey(metadata, "Loop0Start"))
    {
        loopStartOffset = ReadMetadataInt(metadata, "Loop0Start", "0");
        endOffset = ReadMetadataInt(metadata, "Loop0End", juce::String(endOffset.get()));
    }
    ClampOffsets();
    return true;
}

bool Sample::LoadFramesForCompile(const CompileProgress& onFramesRead)
{
    const juce::ScopedLock lock(audioLock);
    if (audioData == nullptr)
        return false;
    if (audioData->HasFrames())
        return true;
    // Read into a separate record, so a failure leaves the present description in place, unlike
    // ReplaceAudioData.
    auto loaded = std::make_unique<SampleAudioData>();
    // The file must still be the one whose description the offsets were clamped against.
    if (!loaded->ReadAudioFile(filePath, true, onFramesRead) || loaded->numFrames != audioData->numFrames
        || loaded->numChannels != audioData->numChannels)
        return false;
    PublishAudioData(std::move(loaded));
    return true;
}

void Sample::FreeFrames()
{
    const juce::ScopedLock lock(audioLock);
    if (audioData == nullptr || !audioData->HasFrames())
        return;
    // A voice may still be playing these frames: publish a description-only record instead
    // of emptying the shared one.
    auto described = std::make_shared<SampleAudioData>();
    // Copied field by field without the frames; a field added to SampleAudioData has to be added
    // here or it is lost on freeing.
    described->numChannels = audioData->numChannels;
    described->bytesPerSample = audioData->bytesPerSample;
    described->sampleRate = audioData->sampleRate;
    described->pitchOffset = audioData->pitchOffset;
    described->numFrames = audioData->numFrames;
    described->metadata = audioData->metadata;
    PublishAudioData(std::move(described));
}

void Sample::ClampOffsets()
{
    // The end is settled first, then the start, then the loop start, as each bounds the next. With
    // 1000 frames an end of 5000 becomes 999. The result is 0 <= start <= loop start <= end -
    // kMinFramesBeforeEnd, except that audio too short for that gap puts both starts at 0.
    int end = juce::jmax(endOffset.get(), kMinFramesBeforeEnd);
    if (audioData != nullptr)
        end = juce::jmin(end, audioData->numFrames - 1);
    endOffset = end;

    const int latest = juce::jmax(0, end - kMinFramesBeforeEnd);
    const int start = juce::jlimit(0, latest, normalStartOffset.get());
    normalStartOffset = start;
    loopStartOffset = juce::jlimit(start, latest, loopStartOffset.get());
}

juce::SparseSet<int> Sample::GetPrecacheRanges() const
{
    juce::SparseSet<int> ranges;
    const int start = normalStartOffset.get();
    // One past the inclusive end, or the precache limit if that is nearer. The sums are 64-bit
    // because adding to an offset near the int maximum would overflow.
    const int64_t end =
        std::min<int64_t>(static_cast<int64_t>(endOffset.get()) + 1, static_cast<int64_t>(start) + kMaxPrecacheFrames);
    if (end > start)
        ranges.addRange(juce::Range<int>(start, static_cast<int>(end)));
    return ranges;
}
} // namespace Corvane::Common

namespace Corvane::Common
{
namespace
{
int StoredOffset(uint32_t value)
{
    // The file stores unsigned offsets; anything above 2147483647 is capped there, as a plain cast
    // could turn negative.
    return static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(std::numeric_limits<int>::max())));
}
} // namespace

void Sample::ToMessage(TavuTessary::Sample& message, const juce::File& documentFolder) const
{
    message.set_wave_file_path(MakeStoredPath(filePath, documentFolder));
    // Held in tenths, stored in cents: 125 becomes 12.5, and FromMessage multiplies it back.
    message.set_loop_tune_cents(static_cast<float>(loopTuneTenthsOfCents.get()) / 10.0f);
    message.set_one_shot(oneShot.get());
    message.set_boost_12db(boost12dB.get());
    // A negative offset is stored as 0; cast directly, -1 would become 4294967295.
    message.set_normal_start_offset_sample_frames(static_cast<uint32_t>(juce::jmax(0, normalStartOffset.get())));
    message.set_end_offset_sample_frames(static_cast<uint32_t>(juce::jmax(0, endOffset.get())));
    message.set_loop_start_offset_sample_frames(static_cast<uint32_t>(juce::jmax(0, loopStartOffset.get())));
}

void Sample::FromMessage(const TavuTessary::Sample& message, const juce::File& documentFolder, bool readFrames)
{
    const juce::File path = ResolveStoredPath(message.wave_file_path(), documentFolder);
    // Set even if the file turns out to be missing, so the reference survives a later save.
    filePath = path;
    loopTuneTenthsOfCents = TruncateToInt(static_cast<double>(message.loop_tune_cents() * 10.0f));
    oneShot = message.one_shot();
    boost12dB = message.boost_12db();
    // The offsets go in before the audio loads, because LoadAudioFile ends by clamping them to the
    // file's length.
    normalStartOffset = StoredOffset(message.normal_start_offset_sample_frames());
    endOffset = StoredOffset(message.end_offset_sample_frames());
    loopStartOffset = StoredOffset(message.loop_start_offset_sample_frames());
    // A file that cannot be read leaves the sample without audio and the offsets as stored.
    if (path.getFullPathName().isNotEmpty())
        LoadAudioFile(path, false, readFrames);
}
} // namespace Corvane::Common
