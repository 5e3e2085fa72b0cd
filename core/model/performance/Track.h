#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "ChannelValues.h"
#include "DiscreteRange.h"
#include "MixerSignalSelector.h"
#include "Parameter.h"
#include "SoundingTrackData.h"
#include "StorableServerObject.h"

#include "Bank/TrackCommon.pb.h"

namespace Corvane {

class DynamicTrack;
class MidiMessage;
class Performance;
struct MixerSignalEntry;

// The four coefficients of a stereo pan and gain: left to left, left to right, right to
// left, right to right. Right of centre the left channel moves over with constant power
// and the right stays; left of centre the reverse.
std::array<float, 4> PanGainMatrix(float pan, float gain);
// A send's matrix after the track's output matrix: the send follows the track's fader.
std::array<float, 4> CombineSendMatrix(const std::array<float, 4>& output, const std::array<float, 4>& send);

// What every kind of track shares: output path and sends, enable, mute and solo, the MIDI
// controller switches, key and velocity zones and the MIDI channel, the stored TrackCommon,
// and the sounding data it holds while it sounds: one current, and released ones that
// fade out next to it.
class Track : public ServerObject
{
public:
    // The track's "Output" and each send: a target, a volume and a pan.
    class OutputPath : public TypedStorableObjectBase<TavuProtocolMessage::TrackCommon_OutputPath, ServerObject>
    {
    public:
        OutputPath(const char* name, Track& track);
        ~OutputPath() override;

        std::string GetTypeName() const override { return "OutputPath"; }
        EngineContext* GetContext() const override;

        OutputBusSelector& GetSelector() { return selector; }
        const OutputBusSelector& GetSelector() const { return selector; }
        IntParameter& GetVolume() { return volume; }
        IntParameter& GetPan() { return pan; }
        float GetLastOutputGain() const { return lastOutputGain; }

        void WriteToMessage(TavuProtocolMessage::TrackCommon_OutputPath& message) const override;
        void ReadFromMessage(const TavuProtocolMessage::TrackCommon_OutputPath& message) override;
        // As ReadFromMessage; with the flag, a path stored without a target goes to the first output.
        void ReadMainOutputFromMessage(const TavuProtocolMessage::TrackCommon_OutputPath& message,
                                       bool defaultBusWhenMissing);
        // Direct, and without the volume's modulations.
        void SetVolume(int32_t value);
        void ResetAsMainOutput();
        void ResetAsSend();
        void ResetMainOutputDefaults();
        void ResetSendDefaults();
        void AttachToPerformance();

        // Per block, on the engine: the entry's target and matrix.
        void ComputeOutput(const ModulationSourceData* sourceData, MixerSignalEntry& out, const SoundingTrackData& data,
                           bool muted);
        void ComputeSendOutput(const ModulationSourceData* sourceData, const std::array<float, 4>& outputMatrix,
                               MixerSignalEntry& out) const;

    protected:
        bool ReadFromBuffer(const std::string& bytes) override;
        bool ReadFromStream(CodedStreamInput& stream) override;

    private:
        void ResetDefaults(int32_t volumeValue);

        Track& track;
        OutputBusSelector selector;
        IntParameter volume;
        IntParameter pan;
        float lastOutputGain = 0.0f;
    };

    // "Sends": up to four output paths named by position.
    class SendList : public DynamicSizeObjectGroupBase
    {
    public:
        static constexpr int kMaxSends = 4;

        SendList(const char* name, Track& track) : DynamicSizeObjectGroupBase(name), track(track) {}
        ~SendList() override;

        int GetMaxNumChildren() const override { return kMaxSends; }
        std::string GetChildTypeName() const override { return "Send"; }
        ServerObject* CreateChild(int index) override;
        OutputPath* GetSend(int index) const { return dynamic_cast<OutputPath*>(GetServerChild(index)); }

    private:
        Track& track;
    };

    class TrackChannelValues : public ChannelValues
    {
    public:
        TrackChannelValues(EngineContext* context, Track& track) : ChannelValues(context, 0, false), track(track) {}
        Performance* GetPerformance() const override;

    private:
        Track& track;
    };

    static constexpr int32_t kFixedMixerCost = 4000;

    explicit Track(DynamicTrack& owner);
    ~Track() override;

    std::string GetTypeName() const override { return "Track"; }
    EngineContext* GetContext() const override;
    Performance* GetPerformance() const;
    DynamicTrack& GetOwner() const { return owner; }

    // The kind's own hooks.
    virtual int32_t GetTransposeSemitones() const { return 0; }
    virtual float GetTuneOffset() const { return 0.0f; }
    virtual bool CanSound() const { return true; }
    virtual void OnTickPerBlock() {}
    virtual int32_t GetNumInsertEffects() const { return 0; }
    virtual int32_t GetNumPatches() const { return 0; }
    virtual SoundingTrackData* CreateSoundingData(int32_t mode) = 0;
    virtual void NotifyHeldNotes(bool /*held*/) {}
    virtual bool FinishBlockUpdate() { return false; }
    virtual bool ComputeMixerOutputs() { return false; }
    virtual void OnMidiEvent(uint64_t /*source*/, const MidiMessage& /*message*/) {}
    virtual void OnSoundingDataAttached() {}
    virtual void OnSoundingDataDetached(SoundingTrackDataList& /*list*/) {}
    virtual void OnTick() {}
    virtual void OnBlockUpdate() {}
    virtual void OnMixerProcess() {}
    virtual void DispatchMidiEvent(uint64_t source, const MidiMessage& message);
    virtual void OnChannelValuesRefreshed(int32_t /*state*/) {}
    virtual bool IsQuietForTransition() const { return AllSoundingDataIdle(); }
    virtual void OnControllerSwitchChanged(ServerObject* /*parameter*/) {}
    virtual void OnControllersReset() {}

    void OnChildValueChanged(Object* child, int changeMode) override;

    // Stored form of the shared children, inside every kind's message.
    void WriteCommonToMessage(TavuProtocolMessage::TrackCommon& message) const;
    void ReadCommonFromMessage(const TavuProtocolMessage::TrackCommon& message);

    bool IsActive() const;
    int32_t GetEffectiveMidiChannel() const;
    bool IsOnGlobalMidiChannel() const;
    int32_t GetFixedMixerCost() const { return kFixedMixerCost; }
    bool AllSoundingDataIdle() const;

    // Sounding data. The list changes run on the engine.
    void AttachSoundingData(SoundingTrackData*& incoming, bool mode);
    // The current data joins the released ones in the node the caller made for it off
    // the engine (one entry), so that the engine side allocates nothing; without one a node
    // is made here.
    void ReleaseCurrentSoundingData(std::list<std::unique_ptr<SoundingTrackData>>* node = nullptr);
    void DetachAllSoundingData(SoundingTrackDataList& out);
    void DisposeFinishedSoundingData();
    void ForceTransitions();
    void TickSoundingData();
    bool UpdateSoundingData();
    bool ProcessSoundingDataMixer();
    void RefreshChannelValues();
    void ResetControllers();
    void ComputeOutputs(const ModulationSourceData* sourceData);
    void ComputeSoundingDataOutputs(const ModulationSourceData* sourceData, SoundingTrackData& data, bool muted);
    SoundingTrackData* GetCurrentSoundingData() const { return current.get(); }
    // The current data and the released ones.
    size_t CountSoundingData() const { return (current != nullptr ? 1 : 0) + released.size(); }
    const std::list<std::unique_ptr<SoundingTrackData>>& GetReleasedSoundingData() const { return released; }

    // MIDI routed to the track by its performance.
    void HandleChannelMessage(uint64_t source, const MidiMessage& message);

    // "Enable" off, directly; from an audio thread through the audio-thread edit path.
    void DisableTrack(const char* reason);
    // Why the track was last switched off for lack of resources; shown nowhere.
    const char* GetDisableReason() const { return disableReason.load(std::memory_order_acquire); }

    OutputPath& GetOutput() { return output; }
    SendList& GetSends() { return sends; }
    BoolParameter& GetEnable() { return enable; }
    BoolParameter& GetMute() { return mute; }
    BoolParameter& GetSolo() { return solo; }
    bool HasSolo() const { return IndexOfChild(&solo) >= 0; }
    BoolParameter& GetEnableDamper() { return enableDamper; }
    BoolParameter& GetEnableOtherControllers() { return enableOtherControllers; }
    SlopedDiscreteRange& GetKeyZone() { return keyZone; }
    SlopedDiscreteRange& GetVelocityZone() { return velocityZone; }
    BoolParameter& GetUseGlobalMidiChannel() { return useGlobalMidiChannel; }
    IntParameter& GetMidiInputChannel() { return midiInputChannel; }
    TrackChannelValues& GetChannelValues() { return channelValues; }

protected:
    // The kind's constructor attaches its own children, then these.
    void InitCommonChildren(bool withSolo);

private:
    bool IsOnAudioThread() const;

    DynamicTrack& owner;
    // Kept from the start: the track's own destruction notices run when its holder is
    // already partly gone.
    EngineContext* const context;
    BoolParameter mute;
    BoolParameter solo;
    BoolParameter enable;
    BoolParameter enableDamper;
    BoolParameter enableOtherControllers;
    SlopedDiscreteRange keyZone;
    SlopedDiscreteRange velocityZone;
    BoolParameter useGlobalMidiChannel;
    IntParameter midiInputChannel;
    OutputPath output;
    SendList sends;
    std::unique_ptr<SoundingTrackData> current;
    std::list<std::unique_ptr<SoundingTrackData>> released;
    TrackChannelValues channelValues;
    std::atomic<const char*> disableReason{nullptr};
};

// The kind "Off": it never sounds.
class OffTrack : public Track
{
public:
    explicit OffTrack(DynamicTrack& owner);
    ~OffTrack() override;

    bool CanSound() const override { return false; }
    SoundingTrackData* CreateSoundingData(int32_t) override { return nullptr; }
    bool IsQuietForTransition() const override { return true; }
};

// Tracks with one sounding data at a time (audio and aux): the mixer step evaluates the
// output against the current data's common channel values.
class SingleSoundingTrack : public Track
{
public:
    using Track::Track;

    bool ComputeMixerOutputs() override;
};

} // namespace Corvane
