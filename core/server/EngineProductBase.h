#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MidiMessage.h"
#include "ProductAudioExtension.h"
#include "ProductBase.h"
#include "ProductMidiDevice.h"
#include "ProductMidiHandler.h"

namespace Corvane
{
// The product base together with the base answers that reach the engine context's
// managers (sample banks, progress), which the foundation library cannot see. A product
// that runs the engine derives from this class.
class EngineProductBase : public ProductBase
{
public:
    // Progress weight of opening one PCM file.
    static constexpr int32_t kPcmFilePreloadBytes = 5 * (1 << 20);
    // The progress item of every loading of sound data.
    static constexpr const char* kLoadingSoundDataText = "Loading Sound Data";

    int64_t GetSampleDataPreloadAmount(EngineContext* context) override;
    void PreloadSampleBanks(EngineContext* context, ProgressItem* item, const std::atomic<bool>& cancel) override;

    // Loads the product's sound data behind a "Loading Sound Data" progress item; the
    // banks are preloaded once per run of the engine. The caller may set cancel from
    // another thread to stop at the next step.
    void PreloadSoundData(EngineContext* context, const std::atomic<bool>& cancel);
    // Progress counts in 32 bits; a larger byte count only coarsens the percentage.
    static int32_t ToProgressTotal(int64_t bytes);

    // Hands the old performance's damper to the new one, so a held damper stays held.
    void OnPerformanceChanged(Performance* oldPerformance, Performance* newPerformance) override;

    // Controller 64 with the damper state on the global MIDI channel (a negative channel
    // gives 0, one above 15 gives 15).
    static MidiMessage BuildDamperHandOver(int globalChannel, uint8_t damperState);

    // The product's share of the engine's MIDI input; none in the base.
    virtual std::unique_ptr<ProductMidiHandler> CreateMidiHandler(EngineContext*) { return nullptr; }
    // The product's own audio processing beside the engine's, asked for once when the
    // engine starts; none in the base.
    virtual std::unique_ptr<ProductAudioExtension> CreateAudioExtension(EngineContext*) { return nullptr; }
    // The product's own MIDI device, asked for once when the engine starts, with the
    // argument that the engine context was given for the product; none in the base.
    virtual std::unique_ptr<ProductMidiDevice> CreateMidiDevice(EngineContext*, int /*argument*/) { return nullptr; }
};
} // namespace Corvane
