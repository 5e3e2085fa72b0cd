#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/Event.h>

#include "ChannelValues.h"
#include "DatabaseObject.h"
#include "DynamicArpeggiator.h"
#include "Parameter.h"
#include "PoolObject.h"
#include "Program.h"
#include "ProgressItem.h"
#include "StorableServerObject.h"
#include "Track.h"

#include "Bank/InstrumentTrack.pb.h"

namespace Corvane {

class InstrumentTrack;
class SoundingTrackData;

// The instrument track's arpeggiator: its notes go to the track's own dispatch, and it
// follows the track's channel state under the track's damper and controller switches.
class InstrumentTrackDynamicArpeggiator : public DynamicArpeggiator
{
public:
    InstrumentTrackDynamicArpeggiator(const char* name, InstrumentTrack& track);

    void HandleArpeggiatorMessage(const MidiMessage& message) override;
    ChannelValuesBase::ReceiveFlags GetChannelFlags() const override;
    const ChannelValues* GetSourceChannelValues() const override;

private:
    InstrumentTrack& track;
};

// Tracks that may sound with several sounding data at once: two channel-value sets that
// the mixer step and the sounding data read besides the track's own.
class MultiSoundingTrack : public Track
{
public:
    class MixerParameterChannelValues : public ChannelValues
    {
    public:
        MixerParameterChannelValues(EngineContext* context, Track& track, bool common);
        Performance* GetPerformance() const override;

    private:
        Track& track;
    };

    explicit MultiSoundingTrack(DynamicTrack& owner);
    ~MultiSoundingTrack() override;

    bool FinishBlockUpdate() override;
    bool ComputeMixerOutputs() override;
    void OnMidiEvent(uint64_t source, const MidiMessage& message) override;
    void OnTick() override;

    MixerParameterChannelValues& GetFirstChannelValues() { return first; }
    MixerParameterChannelValues& GetSecondChannelValues() { return second; }

private:
    MixerParameterChannelValues first;
    MixerParameterChannelValues second;
};

// "Program" of an instrument track: holds the track's current program. Writing a stored
// program, a database row or the defaults to it changes the program in the background; its
// database identity is the held program's.
class ProgramContainer : public DatabaseObject<ServerObject>
{
public:
    explicit ProgramContainer(InstrumentTrack& track);
    ~ProgramContainer() override;

    std::string GetTypeName() const override { return "Program"; }
    // Stored as the held program's message, so that undoable reads and pastes reach it.
    bool IsStorable() const override { return true; }
    // A client sees the held program's children here.
    int GetNumChildren() const override;
    Object* GetChild(int index) const override;
    const std::shared_ptr<Program>& GetProgram() const { return program; }
    // Puts the program in place of the held one, which is handed back.
    std::shared_ptr<Program> Swap(std::shared_ptr<Program> incoming);

    TavuProtocolMessage::ObjectInfo* GetObjectInfo() override;
    void SetObjectInfo(const TavuProtocolMessage::ObjectInfo& info) override;
    const int* GetDatabaseDataType() const override;
    Poco::UUID GetUuid() const override;
    int64_t GetRowId() const override;
    Poco::UUID GetCopiedFromUuid() const override;
    int64_t GetCopiedFromRowId() const override;
    void SetCopiedFromUuid(const Poco::UUID& uuid) override;
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;
    // Mode 0 is undoable; any other mode changes the program in the background.
    bool CopyFromDatabase(int64_t rowId, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::Program& message) const;
    void ReadFromMessage(const TavuProtocolMessage::Program& message);
    bool ReadFromBuffer(const std::string& bytes) override;
    bool WriteToBuffer(std::string& bytes) const override;
    bool RecallDefaultSettings() override;
    void ExecuteEdit(const std::function<void()>& edit) override;

private:
    InstrumentTrack& track;
    std::shared_ptr<Program> program;
};

using InstrumentTrackBase = StorableServerObject<TavuProtocolMessage::InstrumentTrack, MultiSoundingTrack, 0>;

// The kind of track that plays a program. A change of program loads in the background
// ("Engine BG Task") while the old program plays on; the new program is installed with
// its own sounding data, and the old sound is handed over or ended first.
class InstrumentTrack : public InstrumentTrackBase, public PoolObject::LoadStatusListener
{
public:
    static constexpr int32_t kProgressTotal = 100;
    static constexpr const char* kPcmMemoryReason = "Insufficient PCM Memory";

    enum VectorEGVolumeControlSelect
    {
        kXPlus = 0,
        kXMinus = 1,
        kYPlus = 2,
        kYMinus = 3,
        kOff = 4,
    };

    // Shared by the track and the background task of one change.
    struct ProgramChangeContext
    {
        EngineContext* context = nullptr;
        InstrumentTrack* track = nullptr;
        int32_t fromDatabase = 0;
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
    };
    using Task = std::function<void()>;
    struct ProgramChangeRequest
    {
        std::shared_ptr<ProgramChangeContext> context;
        Task task;
    };

    explicit InstrumentTrack(DynamicTrack& owner);
    ~InstrumentTrack() override;

    EngineContext* GetContext() const override { return context; }

    void WriteToMessage(TavuProtocolMessage::InstrumentTrack& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::InstrumentTrack& message) override;

    // Return at once; the change completes in the background.
    void ChangeProgramFromDatabase(int64_t rowId);
    void ChangeProgramFromBuffer(const std::string& bytes);
    void ChangeProgramToDefault();

    int32_t GetTransposeSemitones() const override { return octaveShift.GetStoredValue() * 12; }
    float GetTuneOffset() const override { return float(tune.GetStoredValue()) * 0.01f; }
    int32_t GetNumInsertEffects() const override;
    int32_t GetNumPatches() const override;
    SoundingTrackData* CreateSoundingData(int32_t mode) override;
    void NotifyHeldNotes(bool held) override;
    // Both channel-value sets take the track's controller state under the damper and
    // controller switches.
    void OnSoundingDataAttached() override;
    void OnSoundingDataDetached(SoundingTrackDataList& list) override;
    void OnBlockUpdate() override;
    void OnChannelValuesRefreshed(int32_t state) override;
    void OnControllerSwitchChanged(ServerObject* parameter) override;
    void OnControllersReset() override;
    // The arpeggiator sees every event first; the track plays only what it lets through.
    void DispatchMidiEvent(uint64_t source, const MidiMessage& message) override;
    void OnTickPerBlock() override;
    bool IsQuietForTransition() const override;
    bool IsOwnerActive() const { return ownerActive; }
    void OnChildValueChanged(Object* child, int changeMode) override;

    // Load-status listener: a sample set that does not fit into PCM memory disables the track.
    void LoadFailed(PoolObject* object, int32_t state) override;
    void AllLoaded() override;

    ProgramContainer& GetProgramContainer() { return container; }
    const std::shared_ptr<Program>& GetProgram() const { return container.GetProgram(); }
    ProgressItem& GetLoadingProgress() { return progress; }
    ObjectIdParameter& GetProgressEntry() { return progressEntry; }
    InstrumentTrackDynamicArpeggiator& GetArpeggiator() { return arpeggiator; }
    IntParameter& GetOctaveShift() { return octaveShift; }
    IntParameter& GetTune() { return tune; }
    IntParameter& GetVectorEGVolumeControlOutput() { return vectorEGOutput; }
    ReadOnlyBoolParameter& GetGateLed() { return gateLed; }
    bool HasPendingChange() const { return pendingChange != nullptr; }
    bool HasRunningChange() const { return runningChange != nullptr; }

private:
    void SubmitProgramChange(std::shared_ptr<ProgramChangeContext> change, Task task);
    void TryStartPendingProgramChange(bool active);
    bool MayStart(bool active) const;
    void RunStartStep();
    static void LoadProgramFromDatabase(const std::shared_ptr<ProgramChangeContext>& change, int64_t rowId);
    static void LoadProgramFromBuffer(const std::shared_ptr<ProgramChangeContext>& change,
                                      const std::shared_ptr<const std::string>& bytes);
    static void LoadDefaultProgram(const std::shared_ptr<ProgramChangeContext>& change);
    static void ApplyProgram(const std::shared_ptr<ProgramChangeContext>& change,
                             const TavuProtocolMessage::Program& message);
    static void FinishProgramChange(const std::shared_ptr<ProgramChangeContext>& change,
                                    std::shared_ptr<Program> program);
    void InstallProgram(ProgramChangeContext& change, std::shared_ptr<Program> program);
    void SwapInSoundingData(SoundingTrackData*& incoming);
    void CancelProgramChanges();
    void RunOnEngine(const std::function<void()>& closure);
    void TakeTrackControllerState();

    EngineContext* context;
    bool ownerActive = false;
    // What "Gate Led" was last told, on the engine side.
    bool gateReported = false;
    InstrumentTrackDynamicArpeggiator arpeggiator;
    ProgramContainer container;
    std::unique_ptr<ProgramChangeRequest> pendingChange;
    std::shared_ptr<ProgramChangeContext> runningChange;
    Poco::Event loadEvent{Poco::Event::EVENT_AUTORESET};
    ProgressItem progress;
    ObjectIdParameter progressEntry;
    IntParameter octaveShift;
    IntParameter tune;
    IntParameter vectorEGOutput;
    ReadOnlyBoolParameter gateLed;
};

} // namespace Corvane
