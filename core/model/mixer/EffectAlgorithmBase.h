#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "ObjectId.h"

namespace Corvane {

class EffectBase;
class EffectSlotConfiguration;
struct EffectSlotProcessor;
class EngineContext;
class DynamicInsertEffect;

// The audio-rate processor of an effect, built in the storage of the slot that runs it.
class EffectDspBase
{
public:
    virtual ~EffectDspBase() = default;
    // One block of 64 interleaved stereo frames.
    virtual void Process(EngineContext* context, EffectSlotProcessor& slot, const float* input, float* output) = 0;
    virtual void ProcessBlock(EffectSlotProcessor& slot, const float* input, float* output) = 0;
    // Once, when the slot starts the algorithm.
    virtual void Reset(EffectSlotProcessor& slot, const float* input, float* output) = 0;

    // The wet and dry levels, loaded by the slot when it starts the processor.
    double wet = 1.0;
    double dry = 0.0;
};

// The audio-rate parameters of an effect: written at sub-rate, read at audio rate. Wet and
// dry gains are Q31 (0x7FFFFFFF = 1.0).
class EffectBaseAudioRateParams
{
public:
    static constexpr int32_t kUnityQ31 = 0x7FFFFFFF;

    virtual ~EffectBaseAudioRateParams() = default;
    // Copy-constructs the object into other storage.
    virtual EffectBaseAudioRateParams* CopyTo(void* storage) const = 0;

    int32_t wetGain = kUnityQ31;
    int32_t dryGain = 0;
    float wetGainFloat = 1.0f;
    float dryGainFloat = 0.0f;
};

// One kind of effect: it knows how to build the effect's sub-rate object, its audio-rate
// processor and its parameters, and what it costs. The registry (EffectAlgorithmManager)
// gives each its index.
class EffectAlgorithmBase
{
public:
    // A slot keeps this much storage for the parameter object of its algorithm.
    static constexpr std::size_t kMaxAudioRateParamsSize = 544;

    explicit EffectAlgorithmBase(const ObjectId& id) : uuid(id) {}
    virtual ~EffectAlgorithmBase() = default;
    EffectAlgorithmBase(const EffectAlgorithmBase&) = delete;
    EffectAlgorithmBase& operator=(const EffectAlgorithmBase&) = delete;

    // The sub-rate effect object of the algorithm for an insert effect; effect is none when
    // the effect's owner reports refusals itself.
    virtual EffectBase* CreateEffectObject(EffectSlotConfiguration* configuration, DynamicInsertEffect* effect) = 0;
    virtual EffectDspBase* ConstructDsp(void* storage) const = 0;
    virtual EffectBaseAudioRateParams* ConstructAudioRateParams(void* storage) const = 0;
    virtual int32_t GetTypeId() const = 0;
    // What an effect's description lists before the algorithm's name; none by default.
    virtual const char* GetGroupText() const { return nullptr; }
    virtual const char* GetName() const = 0;
    virtual const ObjectId& GetUuid() const { return uuid; }
    virtual std::size_t GetAudioRateParamsSize() const = 0;
    virtual int32_t GetFixedMixerCost() const = 0;
    virtual bool ClearDspStorageFirst() const { return true; }
    virtual bool UsesDelayMemory() const { return true; }
    // Floats of delay memory.
    virtual std::size_t GetDelayMemorySize() const = 0;

    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t algorithmIndex) { index = algorithmIndex; }

private:
    ObjectId uuid;
    int32_t index = 0;
};

// The bypass processor: the output is the input.
class BypassEffectDsp : public EffectDspBase
{
public:
    void Process(EngineContext* context, EffectSlotProcessor& slot, const float* input, float* output) override;
    void ProcessBlock(EffectSlotProcessor& slot, const float* input, float* output) override;
    void Reset(EffectSlotProcessor& slot, const float* input, float* output) override;
};

class BypassEffectAudioRateParams : public EffectBaseAudioRateParams
{
public:
    EffectBaseAudioRateParams* CopyTo(void* storage) const override
    {
        return new (storage) BypassEffectAudioRateParams(*this);
    }

    uint8_t reserved[8] = {};
};

// "Off": bypass, the one algorithm the system registers; index 0, type 0, no cost.
class EffectAlgorithmBypass : public EffectAlgorithmBase
{
public:
    static constexpr std::size_t kParamsSize = 48;

    EffectAlgorithmBypass() : EffectAlgorithmBase(MakeEffectId(0)) {}

    EffectBase* CreateEffectObject(EffectSlotConfiguration* configuration, DynamicInsertEffect* effect) override;
    EffectDspBase* ConstructDsp(void* storage) const override { return new (storage) BypassEffectDsp(); }
    EffectBaseAudioRateParams* ConstructAudioRateParams(void* storage) const override
    {
        return new (storage) BypassEffectAudioRateParams();
    }
    int32_t GetTypeId() const override { return 0; }
    const char* GetName() const override { return "Off"; }
    std::size_t GetAudioRateParamsSize() const override { return kParamsSize; }
    int32_t GetFixedMixerCost() const override { return 0; }
    std::size_t GetDelayMemorySize() const override { return 0; }
};

} // namespace Corvane
