#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ModulationSource.h"
#include "ServerObject.h"
#include "StorableServerObject.h"
#include "VoiceVectorProcessor.h"

namespace google::protobuf {
class Message;
}

namespace Corvane {

class Voice;

// One output of a modulator: its value per lane, and the size of a jump it made in this
// tick (waveforms with edges), 0 otherwise.
struct ModulatorOutput
{
    FourFloats values{};
    FourFloats steps{};
};

// The per-voice state of a modulator, four lanes, built by the kind in memory its owner
// provides (the common slot's own storage or the voice's storage) and rebuilt only when
// the kind changes.
class ModulatorBaseSubRateParams : public VoiceLaneObject
{
public:
    static constexpr int32_t kNumOutputs = 4;
    static constexpr int32_t kAllOnes = -1;

    // Random states seeded from the cycle counter and the states' own addresses.
    ModulatorBaseSubRateParams() noexcept;

    // The lane's active flag, outputs and lane random state from another block.
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;

    void ClearOutputs() noexcept;
    // The lane of all four outputs.
    void ClearLaneOutputs(int32_t lane) noexcept;
    // The lane of output 0 only.
    void ClearLaneOfFirstOutput(int32_t lane) noexcept;
    // Lane 0 of every value and step vector into the other three lanes.
    void SpreadLaneZero() noexcept;
    // Lane 0's state is laneSeed, each following lane's ~(5 x the one before).
    void SeedRandom(uint32_t laneSeed, uint32_t blockSeed) noexcept;

    // 1: lanes start without asking the trigger (shared blocks).
    int32_t startFlag = 0;
    FourInts laneActive{};
    std::array<ModulatorOutput, kNumOutputs> outputs{};
    std::array<uint32_t, 4> laneRandom{};
    uint32_t blockRandom = 0;
};

// The abstract base of every modulator kind: a sub-rate signal generator whose outputs
// the modulator slot offers as modulation sources. Every operation that takes a block
// runs on the engine side and allocates nothing.
class ModulatorBase : public ServerObject
{
public:
    // The memory that owners provide for one block: every kind's block fits it.
    static constexpr size_t kSubRateParamsCapacity = 4096;
    static constexpr size_t kSubRateParamsAlignment = 64;
    // The room of one block of the kinds that keep one block per voice (four to a slot).
    static constexpr size_t kLaneBlockCapacity = 960;
    // Sub-rate ticks per second at a multiple of 1.
    static constexpr float kTicksPerSecond = 750.0f;

    ModulatorBase(const char* name, int32_t subRateMultiple);
    ~ModulatorBase() override;

    // Builds the kind's block in memory of kSubRateParamsCapacity bytes.
    virtual ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept = 0;
    virtual const char* GetModulatorTypeName() const = 0;
    virtual const char* GetShortTypeName() const { return GetModulatorTypeName(); }
    virtual int GetSourceCategory() const { return ModulationSource::kCategoryOther; }
    virtual bool CanRunShared() const noexcept { return false; }
    virtual bool IsRunningShared() const noexcept { return false; }
    // Whether a block serves one voice only, its state below the four-lane arrays being
    // scalar: a voice slot then keeps one block per lane of the vector.
    virtual bool UsesOneBlockPerVoice() const noexcept { return false; }
    // One tick for the lanes whose mask is all ones.
    virtual void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                const FourInts& laneMask) noexcept = 0;
    virtual bool ContinuesFromOtherVoice(const Voice&) const noexcept { return false; }
    virtual void StartVoiceFrom(Voice& voice, ModulatorBaseSubRateParams& block,
                                const ModulatorBaseSubRateParams& other, int32_t otherLane, int32_t slotIndex) noexcept;
    virtual void ReleaseVoice(Voice&, ModulatorBaseSubRateParams&) noexcept {}
    virtual void OnNoteOn(Voice&, ModulatorBaseSubRateParams&, bool /*flag*/) noexcept {}
    virtual void OnNoteOnFrom(Voice&, ModulatorBaseSubRateParams&, const ModulatorBaseSubRateParams&,
                              int32_t /*otherLane*/, bool /*flag*/) noexcept
    {
    }
    virtual void UpdateShared(const ModulationSourceData&, ModulatorBaseSubRateParams&) noexcept {}
    virtual bool IsSourceActive(const ModulationSourceData*) const noexcept { return true; }
    virtual bool HasOutput(int outputIndex) const { return outputIndex == 0; }
    virtual std::string GetOutputName(int /*outputIndex*/) const { return std::string(); }
    virtual int32_t GetFixedCost() const = 0;
    // Built-in macro-controlled modulations starting and stopping to use an output.
    virtual void AddMacroUser() {}
    virtual void RemoveMacroUser() {}
    virtual void InitVoice(Voice&, ModulatorBaseSubRateParams&, int32_t /*slotIndex*/) noexcept {}
    // Marks the lane active; whether the lane started.
    virtual bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                int32_t lane) noexcept;

    // The kind's own message, the alternative of the slot's message; a null message
    // reads the kind's defaults.
    virtual void WriteToKindMessage(google::protobuf::Message&) const {}
    virtual void ReadFromKindMessage(const google::protobuf::Message*) {}

    int32_t GetSubRateMultiple() const noexcept { return subRateMultiple; }
    float GetTicksPerSecond() const noexcept { return kTicksPerSecond / float(subRateMultiple); }

private:
    int32_t subRateMultiple;
};

// The storage of a kind on its own message, as the slot's alternative of that message.
template <typename Message, typename Base>
class StorableModulator : public StorableServerObject<Message, Base, 0>
{
public:
    using StorableServerObject<Message, Base, 0>::StorableServerObject;

    void WriteToKindMessage(google::protobuf::Message& message) const override
    {
        if (auto* typed = dynamic_cast<Message*>(&message))
            this->WriteToMessage(*typed);
    }
    void ReadFromKindMessage(const google::protobuf::Message* message) override
    {
        auto* typed = message != nullptr ? dynamic_cast<const Message*>(message) : nullptr;
        this->ReadFromMessage(typed != nullptr ? *typed : Message::default_instance());
    }
};

} // namespace Corvane
