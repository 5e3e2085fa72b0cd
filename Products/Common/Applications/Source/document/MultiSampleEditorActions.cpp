/*
 * Turns audio files into key zones in two stages, a plan that leaves the document's zones alone
 * and a commit that runs as a single undoable action, and also remaps existing zones by original
 * key. An import goes from the file chooser through PlanNewZones, which loads files into detached
 * zones, and on to AddKeyZones if the total size allows. The plan lists the existing zones first,
 * in document order, and the commit matches entries to zones by that position, so the document's
 * zones must not change between the two.
 */
#include "MultiSampleEditorActions.h"

#include "ApplicationContext.h"
#include "AutoKeyMap.h"
#include "MultiSampleFile.h"

#include <juce_events/juce_events.h>

namespace Corvane::Common
{
namespace
{
// Upper bound for zones placed on free keys beside existing ones; splitting a zone or filling an
// empty document works out its own width.
constexpr int kDefaultZoneWidth = 12;
// Half the default width, so a zone of full width started this far below the drop key covers it:
// key 60 starts at 54 and reaches 65.
constexpr int kDropKeyLead = 6;

juce::String FileNameOf(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    return path.substring(juce::jmax(path.lastIndexOfChar('\\'), path.lastIndexOfChar('/')) + 1);
}

// Appends the planned zones and writes every zone's planned keys, as one action.
class AddKeyZonesAction : public juce::UndoableAction
{
public:
    AddKeyZonesAction(MultiSampleEditorActions& owner, const KeyZonePlan& plan) : editor(&owner), entries(plan.entries)
    {
    }

    bool perform() override
    {
        // The undo manager can keep this action after the editor is destroyed; the weak reference
        // then reads null and the action reports failure.
        if (editor == nullptr)
            return false;
        MultiSample& document = editor->GetDocument();
        // Taken before anything is added: it separates existing zones from new ones below, and
        // undo removes everything from this index up.
        firstNewIndex = document.GetNumKeyZones();
        document.SetAdjustNeighbours(false);
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const KeyZonePlan::Entry& entry = entries[i];
            if (entry.zoneIndex >= firstNewIndex && entry.newZone != nullptr)
            {
                entry.newZone->SetUndoManager(&editor->GetUndoManager());
                document.AddKeyZone(entry.newZone);
                // A redo adds the same zone objects again, so the files are read on the first run
                // alone. The false keeps settings made while planning from being replaced by the
                // file's.
                if (firstPerform)
                {
                    Sample& sample = entry.newZone->GetSample();
                    sample.LoadAudioFile(sample.GetFilePath(), false, true);
                }
            }
            if (KeyZone* zone = document.GetKeyZone(static_cast<int>(i)))
            {
                // Ranges are half-open while zones store an inclusive top key: [48, 60) is written
                // as 48 and 59.
                zone->bottomKey = entry.keyRange.getStart();
                zone->topKey = entry.keyRange.getEnd() - 1;
            }
        }
        document.SetAdjustNeighbours(true);
        firstPerform = false;
        editor->PostSelectZone(firstNewIndex);
        return true;
    }

    bool undo() override
    {
        if (editor == nullptr)
            return false;
        MultiSample& document = editor->GetDocument();
        for (int i = document.GetNumKeyZones() - 1; i >= firstNewIndex; --i)
            document.RemoveKeyZone(document.GetKeyZone(i));
        editor->PostSelectZone(firstNewIndex - 1);
        return true;
    }

    int getSizeInUnits() override { return 10; }

private:
    juce::WeakReference<MultiSampleEditorActions> editor;
    std::vector<KeyZonePlan::Entry> entries;
    int firstNewIndex = 0;
    bool firstPerform = true;
};
} // namespace

MultiSampleEditorActions::MultiSampleEditorActions(ApplicationContext& c, MultiSample& d, juce::UndoManager& u)
    : context(c), document(d), undoManager(u)
{
}

MultiSampleEditorActions::~MultiSampleEditorActions() = default;

void MultiSampleEditorActions::PostSelectZone(int index)
{
    if (!onSelectZone)
        return;
    // The callback runs later on the message thread, when the editor may be gone or its handler
    // cleared, so both are checked again there.
    juce::WeakReference<MultiSampleEditorActions> self(this);
    juce::MessageManager::callAsync([self, index] {
        if (self != nullptr && self->onSelectZone)
            self->onSelectZone(index);
    });
}

int MultiSampleEditorActions::AutoMapKeyZones()
{
    const int count = document.GetNumKeyZones();
    if (count == 0)
        return 0;
    undoManager.beginNewTransaction("Auto Map Key Zones");

    std::vector<KeyZone::Ptr> zones(document.GetKeyZones().begin(), document.GetKeyZones().end());
    std::vector<juce::Range<int>> saved;
    for (const KeyZone::Ptr& zone : zones)
    {
        const int bottom = zone->bottomKey.get();
        saved.emplace_back(bottom, juce::jmax(bottom, zone->topKey.get() + 1));
    }
    const std::vector<KeyZone::Ptr> sorted = SortZonesByOriginalKey(zones);

    document.SetAdjustNeighbours(false);
    // Keys may have been changed before the mapping gave up, so a failure writes every saved range
    // back.
    if (!MapZonesByOriginalKey(sorted))
    {
        for (size_t i = 0; i < zones.size(); ++i)
        {
            zones[i]->bottomKey = saved[i].getStart();
            zones[i]->topKey = saved[i].getEnd() - 1;
        }
        context.GetDialogs().ShowWarning("Auto Map Error", "Auto Map failed to complete");
    }
    document.SetAdjustNeighbours(true);
    // The count comes back after a failed mapping too; 0 means there were no zones, not that
    // mapping failed.
    return count;
}

void MultiSampleEditorActions::BrowseAndImportAudioFiles()
{
    const juce::File start(
        context.GetUserSettings().getValue(SettingKeys::kLastUsedWaveFileFolder, GetDocumentsFolder()));
    const juce::Array<juce::File> files =
        context.GetDialogs().ChooseFilesToOpen("Select Audio File(s) For Import", start, kAudioFilePatterns);
    if (!files.isEmpty())
        ImportAudioFiles(files);
}

void MultiSampleEditorActions::ImportAudioFiles(const juce::Array<juce::File>& files)
{
    juce::PropertiesFile& settings = context.GetUserSettings();
    if (!files.isEmpty())
        settings.setValue(SettingKeys::kLastUsedWaveFileFolder, files[0].getParentDirectory().getFullPathName());
    const bool useFileName = settings.getBoolValue(SettingKeys::kForceUseFileNameForKeyDetection,
                                                   SettingKeys::kForceUseFileNameForKeyDetectionDefault);
    KeyZonePlan plan;
    juce::StringArray invalid;
    // A non-empty list names the files that could not be loaded; any other planning failure is
    // reported as lack of room.
    if (PlanNewZones(plan, files, useFileName, invalid, -1))
    {
        if (plan.totalSampleBytes < kMaxTotalSampleBytes)
            AddKeyZones(plan);
        else
            context.GetDialogs().ShowWarning("Import Error",
                                             "Unable to complete. Total Multisample size would exceed 4GB.");
    }
    else
    {
        context.GetDialogs().ShowWarning("File Error", invalid.isEmpty()
                                                           ? juce::String("New zones will not fit")
                                                           : "Invalid audio files: " + invalid.joinIntoString(", "));
    }
}

bool MultiSampleEditorActions::PlanNewZones(KeyZonePlan& plan, const juce::Array<juce::File>& files, bool useFileName,
                                            juce::StringArray& invalidFiles, int key)
{
    plan.Clear();
    const int existing = document.GetNumKeyZones();
    // Files beyond the zone limit are left out of the plan and do not show up in invalidFiles.
    const int count = juce::jmax(0, juce::jmin(files.size(), MultiSample::kMaxKeyZones - existing));
    if (count == 0)
        return false;
    const int total = existing + count;

    juce::SparseSet<int> occupied;
    for (int j = 0; j < existing; ++j)
    {
        KeyZone& zone = *document.GetKeyZone(j);
        const int bottom = zone.bottomKey.get();
        const juce::Range<int> range(bottom, juce::jmax(bottom, zone.topKey.get() + 1));
        // Added in document order, so entries[j] describes zone j; the split below and the commit
        // both index entries that way.
        plan.Add({range, j, nullptr}, zone);
        if (!range.isEmpty())
            occupied.addRange(range);
    }

    int nextIndex = existing;
    int placed = 0;
    int startKey = 0;
    int width = kDefaultZoneWidth;

    if (existing == 0)
    {
        // Provisional equal shares, 42 keys each for three files. MapZonesByOriginalKey sets the
        // final ranges once the files' original keys are known.
        width = 128 / count;
    }
    else
    {
        if (key != -1)
        {
            startKey = juce::jlimit(0, 127, key - kDropKeyLead);
            for (int j = 0; j < existing; ++j)
            {
                KeyZonePlan::Entry& entry = plan.entries[static_cast<size_t>(j)];
                const int s = entry.keyRange.getStart();
                const int e = entry.keyRange.getEnd();
                if (!(s <= key && key < e))
                    continue;
                if (e - s > 1)
                {
                    // The zone under the key and the new zones share its keys evenly. With [48,
                    // 72) and two files w is 8: the old zone keeps 48-55 and the new ones get
                    // 56-63 and 64-71.
                    const int w = juce::jmax(1, (e - s) / (count + 1));
                    width = w;
                    const int split = s + w;
                    occupied.removeRange(juce::Range<int>(split, e));
                    entry.keyRange = juce::Range<int>(s, split);
                    int k = split;
                    while (placed < count && k < e)
                    {
                        // The last file takes the remainder of the division: [48, 61) with two
                        // files gives w = 4, then 52-55 and 56-60.
                        const int given = placed + 1 == count ? e - k : w;
                        PlanZoneForFile(plan, occupied, files[placed], nextIndex, k, given, useFileName, total,
                                        invalidFiles);
                        ++placed;
                        ++nextIndex;
                        k += given;
                    }
                    // A zone with too few keys leaves files over: [60, 62) with three files gives
                    // key 61 to the first, and the other two continue from 62.
                    startKey = k;
                }
                break;
            }
        }

        const int remaining = count - placed;
        if (remaining > 0)
        {
            // Looks for a start from which each remaining file can have at least one key. With
            // three files left and only 126 and 127 free, 2 / 3 is 0, so the start moves down
            // until a third free key is counted.
            for (;;)
            {
                int free = 0;
                for (int k = startKey; k <= 127; ++k)
                    if (!occupied.contains(k))
                        ++free;
                if (free / remaining >= 1)
                {
                    width = juce::jmin(kDefaultZoneWidth, free / remaining);
                    break;
                }
                if (--startKey < 0)
                    return false;
            }
        }
    }

    while (placed < count)
    {
        while (startKey <= 127 && occupied.contains(startKey))
            ++startKey;
        if (startKey > 127)
            break;
        PlanZoneForFile(plan, occupied, files[placed], nextIndex, startKey, width, useFileName, total, invalidFiles);
        ++placed;
        ++nextIndex;
        startKey += width;
    }

    if (!invalidFiles.isEmpty())
        return false;
    const bool anyPlanned = plan.entries.size() > static_cast<size_t>(existing);
    if (!anyPlanned)
        return false;
    if (existing == 0)
    {
        std::vector<KeyZone::Ptr> planned;
        for (const KeyZonePlan::Entry& entry : plan.entries)
            planned.push_back(entry.newZone);
        if (!MapZonesByOriginalKey(SortZonesByOriginalKey(planned)))
            return false;
        // The mapping wrote its result to the zones, but the commit takes ranges from the entries,
        // so they are copied back with the inclusive top made exclusive.
        for (KeyZonePlan::Entry& entry : plan.entries)
            entry.keyRange = juce::Range<int>(entry.newZone->bottomKey.get(), entry.newZone->topKey.get() + 1);
    }
    return true;
}

void MultiSampleEditorActions::PlanZoneForFile(KeyZonePlan& plan, juce::SparseSet<int>& occupied,
                                               const juce::File& file, int index, int bottom, int width,
                                               bool useFileName, int total, juce::StringArray& invalidFiles)
{
    // Keys are MIDI notes: a zone never reaches past 127, nor into occupied keys.
    int top = juce::jmin(127, bottom + width - 1);
    while (top >= bottom && occupied.contains(top))
        --top;
    const juce::Range<int> range(bottom, juce::jmax(bottom, top + 1));

    KeyZone::Ptr zone = document.CreateKeyZone();
    // A planned zone is not part of the document yet: its writes are no undo steps.
    zone->SetUndoManager(nullptr);
    zone->bottomKey = bottom;
    zone->topKey = top;
    if (!zone->LoadSampleFile(file, useFileName))
    {
        invalidFiles.add(FileNameOf(file));
        return;
    }
    // Without a detected key, the only zone of a document gets middle C and others get the middle
    // of their range: [48, 60) gives 54.
    if (!zone->originalKeyDetected)
        zone->originalKey = total == 1 ? 60 : bottom + (range.getEnd() - bottom) / 2;
    zone->SetPaletteColour(index % KeyZone::kPaletteSize);
    plan.Add({range, index, zone}, *zone);
    if (!range.isEmpty())
        occupied.addRange(range);
}

void MultiSampleEditorActions::AddKeyZones(const KeyZonePlan& plan)
{
    if (document.GetNumKeyZones() >= MultiSample::kMaxKeyZones)
        return;
    undoManager.beginNewTransaction("Add Key Zone");
    undoManager.perform(new AddKeyZonesAction(*this, plan));
    undoManager.setCurrentTransactionName("Add Key Zone");
}
} // namespace Corvane::Common
