#pragma once

#include <cstdint>

namespace Corvane {

class SoundingVoiceVector;

// An object that keeps per-lane state inside a sounding voice vector: the vector copies
// lanes between vectors through it when voices move.
class VoiceLaneObject
{
public:
    virtual ~VoiceLaneObject() = default;
    virtual void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) = 0;
};

// A voice model's processor of one sounding voice vector, built in the vector's block C
// when the first lane of the vector starts. It starts and ends the lanes' output and
// renders the four lanes of the vector on a synthesis thread; it never allocates.
class VoiceVectorProcessor : public VoiceLaneObject
{
public:
    virtual void StartLane(SoundingVoiceVector& vector, int32_t lane) = 0;
    virtual void RetriggerLane(SoundingVoiceVector& /*vector*/, int32_t /*lane*/, bool /*legato*/) {}
    virtual void ReleaseLane(SoundingVoiceVector& /*vector*/, int32_t /*lane*/) {}
    virtual void CutLane(SoundingVoiceVector& /*vector*/, int32_t /*lane*/) {}
    virtual void StealLane(SoundingVoiceVector& /*vector*/, int32_t /*lane*/) {}
    virtual void EndLane(SoundingVoiceVector& /*vector*/, int32_t /*lane*/) {}
    virtual int32_t RestrikeLane(SoundingVoiceVector& /*vector*/, int32_t /*lane*/, int32_t /*velocity*/) { return 0; }
    // One block of the vector's lanes added into an interleaved stereo block of 64 frames.
    virtual void Render(SoundingVoiceVector& vector, float* output) = 0;
    void CopyLane(int32_t, int32_t, const VoiceLaneObject&) override {}
};

} // namespace Corvane
