/*
 * Keeps a multisample as a value tree together with a list of zone objects that work on its child
 * trees. Zones are added to and removed from both, so the tree serves undo and comparison while
 * the list serves lookups. Edits to a zone or its sample come back through the tree listener,
 * which trims overlapped neighbours and corrects loop starts. Loading switches these corrections
 * off while it fills the zones, and then takes the result as the saved state that later content is
 * compared with.
 */
#include "MultiSample.h"

#include "ModelConversion.h"
#include "ModelIdentifiers.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"

#include <cstring>

namespace Corvane::Common
{
std::array<uint8_t, 16> MultiSample::MakeRandomUuid()
{
    // juce::Uuid gives version 4 with the variant bits 10.
    const juce::Uuid random;
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), random.getRawData(), bytes.size());
    return bytes;
}

MultiSample::MultiSample(juce::UndoManager& um) : undoManager(um), state(ModelIds::MultiSample)
{
    // Defaults go in without the undo manager and before the listener is added, so they leave
    // nothing to undo and trigger no corrections.
    state.setProperty(ModelIds::Name, juce::String(), nullptr);
    state.setProperty(ModelIds::Author, juce::String(), nullptr);
    state.setProperty(ModelIds::Category, "None", nullptr);
    state.setProperty(ModelIds::UserNotes, juce::String(), nullptr);
    state.setProperty(ModelIds::NumStartOffsetsToEnable, 0, nullptr);
    // GetKeyZonesTree takes child 0, so this must stay the root's first child.
    state.addChild(juce::ValueTree(ModelIds::KeyZones), 0, nullptr);

    name.referTo(state, ModelIds::Name, &undoManager);
    author.referTo(state, ModelIds::Author, &undoManager);
    category.referTo(state, ModelIds::Category, &undoManager);
    userNotes.referTo(state, ModelIds::UserNotes, &undoManager);
    numStartOffsetsToEnable.referTo(state, ModelIds::NumStartOffsetsToEnable, &undoManager);

    uuid = MakeRandomUuid();
    // A listener on the root also hears property changes in its descendants, so this one
    // registration covers the zones and their samples.
    state.addListener(this);
    MarkSaved();
}

void MultiSample::MarkSaved()
{
    // A ValueTree is a handle to shared data. Plain assignment would follow later edits and the
    // document would never look modified, hence the deep copy.
    savedState = state.createCopy();
    savedFilePaths.clear();
    for (const KeyZone* zone : keyZones)
        savedFilePaths.push_back(zone->GetSample().GetFilePath());
}

// The sizes are compared before the paths, so the index into savedFilePaths below stays in range.
bool MultiSample::IsModified() const
{
    if (!state.isEquivalentTo(savedState) || savedFilePaths.size() != static_cast<size_t>(keyZones.size()))
        return true;
    for (int i = 0; i < keyZones.size(); ++i)
        if (keyZones[i]->GetSample().GetFilePath() != savedFilePaths[static_cast<size_t>(i)])
            return true;
    return false;
}

MultiSample::~MultiSample()
{
    state.removeListener(this);
}

int MultiSample::GetNumKeyZones() const
{
    const juce::ValueTree zones = GetKeyZonesTree();
    return zones.isValid() ? zones.getNumChildren() : 0;
}

// The new zone is not part of the document until AddKeyZone puts it in the tree and the list.
KeyZone::Ptr MultiSample::CreateKeyZone()
{
    return new KeyZone(juce::ValueTree(ModelIds::KeyZone), &undoManager);
}

void MultiSample::AddKeyZone(KeyZone::Ptr zone)
{
    GetKeyZonesTree().appendChild(zone->GetState(), nullptr);
    keyZones.add(zone);
}

KeyZone::Ptr MultiSample::CreateAndAddKeyZone()
{
    KeyZone::Ptr zone = CreateKeyZone();
    AddKeyZone(zone);
    return zone;
}

// The parameter holds its own reference, so the zone outlives its removal from the list until this
// returns.
void MultiSample::RemoveKeyZone(KeyZone::Ptr zone)
{
    GetKeyZonesTree().removeChild(zone->GetState(), nullptr);
    keyZones.removeObject(zone.get());
}

int MultiSample::IndexOfKeyZone(const KeyZone* zone) const
{
    return keyZones.indexOf(zone);
}

// Both ends of a range count as inside. If ranges overlap, the zone that comes first in the list
// wins.
KeyZone::Ptr MultiSample::FindKeyZoneForKey(int key) const
{
    for (auto* zone : keyZones)
        if (zone->bottomKey.get() <= key && key <= zone->topKey.get())
            return zone;
    return nullptr;
}

// Comparing trees with == asks whether they are the same tree, not whether their contents match,
// so two zones with equal settings are still told apart.
KeyZone::Ptr MultiSample::FindKeyZoneForTree(const juce::ValueTree& tree) const
{
    for (auto* zone : keyZones)
        if (zone->GetState() == tree)
            return zone;
    return nullptr;
}

Sample* MultiSample::FindSampleForTree(const juce::ValueTree& tree) const
{
    for (auto* zone : keyZones)
        if (zone->GetSample().GetState() == tree)
            return &zone->GetSample();
    return nullptr;
}

// Goes by top keys, whatever the order of the list: with tops 40, 60 and 80, the zone below the
// one at 80 is the one at 60. Null means there is none.
KeyZone::Ptr MultiSample::GetKeyZoneBelow(const KeyZone* zone) const
{
    KeyZone* best = nullptr;
    for (auto* other : keyZones)
        if (other != zone && other->topKey.get() < zone->topKey.get()
            && (best == nullptr || other->topKey.get() > best->topKey.get()))
            best = other;
    return best;
}

// The mirror case goes by bottom keys and picks the lowest one above the zone's own.
KeyZone::Ptr MultiSample::GetKeyZoneAbove(const KeyZone* zone) const
{
    KeyZone* best = nullptr;
    for (auto* other : keyZones)
        if (other != zone && other->bottomKey.get() > zone->bottomKey.get()
            && (best == nullptr || other->bottomKey.get() < best->bottomKey.get()))
            best = other;
    return best;
}

// The limit leaves the lower neighbour at least one key: if it spans 36 to 47, a request for 30
// gives 37. A request above the zone's own top gives that top.
int MultiSample::ClampBottomKey(const KeyZone* zone, int key) const
{
    const KeyZone::Ptr below = GetKeyZoneBelow(zone);
    const int low = below != nullptr ? below->bottomKey.get() + 1 : 0;
    return key < low ? low : juce::jmin(key, zone->topKey.get());
}

// Likewise for the upper neighbour: if it spans 60 to 71, the top key can go no higher than 70.
int MultiSample::ClampTopKey(const KeyZone* zone, int key) const
{
    const KeyZone::Ptr above = GetKeyZoneAbove(zone);
    const int high = above != nullptr ? above->topKey.get() - 1 : 127;
    return key < zone->bottomKey.get() ? zone->bottomKey.get() : juce::jmin(key, high);
}

// Tests only whether a zone's ends fall inside another zone. Each pair is tested both ways, so a
// zone of 0 to 127 around one of 60 to 64 is found when the inner one has its turn. A list without
// zones is valid.
bool MultiSample::AreKeyZonesValid() const
{
    for (auto* zone : keyZones)
    {
        const int bottom = zone->bottomKey.get();
        const int top = zone->topKey.get();
        if (top < bottom)
            return false;
        for (auto* other : keyZones)
        {
            if (other == zone)
                continue;
            const int otherBottom = other->bottomKey.get();
            const int otherTop = other->topKey.get();
            if ((otherBottom <= bottom && bottom <= otherTop) || (otherBottom <= top && top <= otherTop))
                return false;
        }
    }
    return true;
}

void MultiSample::Clear(const juce::String& newAuthor)
{
    name = juce::String();
    author = newAuthor;
    category = juce::String();
    userNotes = juce::String();
    numStartOffsetsToEnable = 0;
    documentPath = juce::File();
    keyZones.clear();
    GetKeyZonesTree().removeAllChildren(&undoManager);
    uuid = MakeRandomUuid();
    ramSize = 0;
    storageSize = 0;
    // Taken last, so that the emptied document counts as unmodified.
    MarkSaved();
}

// The sizes are only as fresh as the last call. For 1000 frames of 2 channels at 2 bytes, with two
// precache ranges of 100 frames, RAM is 2 * (32 + 400) = 864 bytes. Storage is 4000 + 128 + 864,
// plus 128 for the multisample, which makes 5120.
void MultiSample::UpdateMemoryUsage()
{
    int64_t ram = 0;
    int64_t storage = 0;
    for (auto* zone : keyZones)
    {
        const Sample& sample = zone->GetSample();
        // The lock is held while the audio data is in use, as the pointer is read under it.
        const juce::ScopedLock lock(sample.GetAudioLock());
        const SampleAudioData* audio = sample.GetAudioData();
        // A zone whose file could not be read holds no audio, and so no memory.
        if (audio == nullptr)
            continue;
        const int64_t frameBytes = static_cast<int64_t>(audio->numChannels) * audio->bytesPerSample;
        int64_t precache = 0;
        const juce::SparseSet<int> ranges = sample.GetPrecacheRanges();
        for (int i = 0; i < ranges.getNumRanges(); ++i)
            precache += kPrecacheRangeOverheadBytes + static_cast<int64_t>(ranges.getRange(i).getLength()) * frameBytes;
        const int64_t frames = static_cast<int64_t>(sample.endOffset.get()) - sample.normalStartOffset.get() + 1;
        const int64_t pcm = juce::jmax<int64_t>(0, frames) * frameBytes;
        ram += precache;
        storage += pcm + kStorageBytesPerZone + precache;
    }
    ramSize = ram;
    storageSize = storage + kStorageBytesPerMultiSample;
}

void MultiSample::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Undo and redo replay the recorded corrections themselves. Correcting again here would change
    // values that are just being restored.
    if (undoManager.isPerformingUndoRedo())
        return;

    if (adjustNeighbours && (property == ModelIds::TopKey || property == ModelIds::BottomKey))
    {
        if (const KeyZone::Ptr zone = FindKeyZoneForTree(tree))
        {
            if (property == ModelIds::TopKey)
            {
                // If the top key moves to 64 and the zone above spans 60 to 71, that zone's bottom
                // becomes 65. A neighbour of a single key is left alone. The assignment calls this
                // method again for the neighbour, which finds no overlap any more and stops.
                const KeyZone::Ptr above = GetKeyZoneAbove(zone.get());
                if (above != nullptr && zone->topKey.get() >= above->bottomKey.get()
                    && above->topKey.get() - above->bottomKey.get() + 1 > 1)
                    above->bottomKey = zone->topKey.get() + 1;
            }
            else
            {
                // The same downwards: a new bottom key of 50 over a zone of 36 to 59 sets that
                // zone's top to 49.
                const KeyZone::Ptr below = GetKeyZoneBelow(zone.get());
                if (below != nullptr && below->topKey.get() >= zone->bottomKey.get()
                    && below->topKey.get() - below->bottomKey.get() + 1 > 1)
                    below->topKey = zone->bottomKey.get() - 1;
            }
        }
    }

    if (clampLoopOnOneShotChange && property == ModelIds::OneShotId)
    {
        // Acts only when one-shot has been turned off, since that is when the loop start matters
        // again.
        if (Sample* sample = FindSampleForTree(tree); sample != nullptr && !sample->oneShot.get())
        {
            const int start = sample->normalStartOffset.get();
            const int latest = sample->endOffset.get() - Sample::kMinFramesBeforeEnd;
            int loop = sample->loopStartOffset.get();
            if (loop < start)
                loop = start;
            else if (loop > latest)
                loop = juce::jmax(0, latest);
            sample->loopStartOffset = loop;
        }
    }
}

void MultiSample::ToMessage(TavuTessary::MultiSample& message, const juce::File& documentFolder) const
{
    message.set_name(name.get().toStdString());
    message.set_author(author.get().toStdString());
    message.set_category(category.get().toStdString());
    message.set_user_notes(userNotes.get().toStdString());
    // The size is passed explicitly because the id is raw bytes, and a zero byte among them must
    // not end the string.
    message.set_uuid(std::string(reinterpret_cast<const char*>(uuid.data()), uuid.size()));
    message.set_num_additional_start_offset_to_enable(numStartOffsetsToEnable.get());
    for (auto* zone : keyZones)
        zone->ToMessage(*message.add_key_zone(), documentFolder);
}

void MultiSample::FromMessage(const TavuTessary::MultiSample& message, const juce::File& path, bool readFrames)
{
    documentPath = path;
    // Sample paths in the message are relative to the folder that holds the document.
    const juce::File folder = path.getParentDirectory();

    name = FromUtf8(message.name());
    author = FromUtf8(message.author());
    category = FromUtf8(message.category());
    userNotes = FromUtf8(message.user_notes());
    numStartOffsetsToEnable = message.num_additional_start_offset_to_enable();

    // Zones past the limit of 128 are dropped.
    const int count = juce::jmin(message.key_zone_size(), kMaxKeyZones);
    keyZones.clear();
    GetKeyZonesTree().removeAllChildren(&undoManager);

    const std::string& stored = message.uuid();
    std::array<uint8_t, 16> bytes{};
    bool allZero = true;
    if (stored.size() == bytes.size())
    {
        std::memcpy(bytes.data(), stored.data(), bytes.size());
        for (uint8_t b : bytes)
            allZero = allZero && b == 0;
    }
    // A stored id of another length, or one of zeros only, is replaced by a new random one.
    uuid = (stored.size() == bytes.size() && !allZero) ? bytes : MakeRandomUuid();

    // Stored key ranges and loops are taken as they are.
    adjustNeighbours = false;
    clampLoopOnOneShotChange = false;
    // Each zone joins the tree with the range 0 to 127 before its own keys are read, so with the
    // corrections on, these passing states could trim zones already loaded.
    for (int i = 0; i < count; ++i)
        CreateAndAddKeyZone()->FromMessage(message.key_zone(i), folder, readFrames);
    // Both switches end up on, whatever they were before the load.
    adjustNeighbours = true;
    clampLoopOnOneShotChange = true;
    MarkSaved();
}
} // namespace Corvane::Common
