#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "DatabaseObject.h"
#include "ModulatorWithTriggerBase.h"
#include "Parameter.h"
#include "SubratePauser.h"

#include "SubRate/Components/Modulator/TumbraPhysics/TumbraPhysics.pb.h"

namespace Corvane {

class MidiMessage;

// The ball of the XY physics: one state for the whole block, not per lane. Positions are
// pad units 0 to 100, velocities pad units per frame.
class TumbraPhysicsSubRateParams : public ModulatorWithTriggerBaseSubRateParams
{
public:
    static constexpr int32_t kMidiStateSize = 9;
    // Bytes of the MIDI receive state: touch, then low and high 7 bits of X, Y, velocity X
    // and velocity Y.
    enum MidiStateByte
    {
        kMidiTouch = 0,
        kMidiXLow = 1,
        kMidiXHigh = 2,
        kMidiYLow = 3,
        kMidiYHigh = 4,
        kMidiVelocityXLow = 5,
        kMidiVelocityXHigh = 6,
        kMidiVelocityYLow = 7,
        kMidiVelocityYHigh = 8,
    };

    TumbraPhysicsSubRateParams() noexcept;

    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;
    // Back to the centre at rest, uncaptured.
    void Centre() noexcept;

    float previousX = 50.0f;
    float previousY = 50.0f;
    float previousGravityX = 50.0f;
    float previousGravityY = 50.0f;
    float previousVelocityX = 0.0f;
    float previousVelocityY = 0.0f;
    float x = 50.0f;
    float y = 50.0f;
    float gravityX = 50.0f;
    float gravityY = 50.0f;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    uint8_t physicsOn = 0;
    uint8_t holdOn = 0;
    float strength = 0.0f;
    uint8_t padPressed = 0;
    uint8_t wasPressed = 0;
    int32_t captureCount = 0;
    int32_t frameCount = 0;
    int32_t nextFrame = 0;
    float time = 0.0f;
    float outputX = 50.0f;
    float outputY = 50.0f;
    float outputGravityX = 50.0f;
    float outputGravityY = 50.0f;
    uint8_t wallFlag = 0;
    std::array<uint8_t, kMidiStateSize> midiState{};
    std::array<double, 4> lag{};
};

// The XY physics modulator that every performance owns once: a ball on a square pad,
// pulled by a tilt, attracted or repelled by a movable gravity point, slowed by friction,
// reflected or wrapped at the edges, launched by its trigger, and held or thrown by hand.
// Its outputs are the ball's X and Y (-1 to 1), its distance R from the centre and its
// angle Theta, smoothed by a lag. A sound of its own kind (".tumbraphysics").
class TumbraPhysics
    : public StorableServerObject<TavuProtocolMessage::TumbraPhysics,
                                  DatabaseObject<ModulatorWithTriggerBase<TumbraPhysicsSubRateParams>>, 0>
{
public:
    static constexpr int32_t kNumOutputs = 4;
    static constexpr int32_t kSourceCategory = 2;
    static constexpr int32_t kFixedCost = 1300;
    static constexpr int32_t kNumContours = 4;
    static constexpr int32_t kGravityTableSize = 128;
    static constexpr int32_t kMaxCaptureCount = 15000;
    static constexpr float kMaxVelocity = 16.0f / 3.0f;

    enum Contour
    {
        kGravity = 0,
        kLinear = 1,
        kShallow = 2,
        kSteep = 3,
    };

    // A contour's pull by distance, and how a ball near the point is held.
    struct ContourRecord
    {
        std::array<float, kGravityTableSize> table;
        int32_t captureRadiusIndex;
        float captureDamping;
        float approachDamping;
    };

    // The trigger is the first child, as the modulator kinds with a trigger have it.
    TumbraPhysics(ModulationContext* context, int32_t subRateMultiple, bool physicsByDefault);
    ~TumbraPhysics() override;

    const int* GetDatabaseDataType() const override;
    const char* GetModulatorTypeName() const override { return "Tumbra Physics"; }
    int GetSourceCategory() const override { return kSourceCategory; }
    int32_t GetFixedCost() const override { return kFixedCost; }
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < kNumOutputs; }
    std::string GetOutputName(int outputIndex) const override { return OutputName(outputIndex); }
    // " X", " Y", " R", " Theta".
    static const char* OutputName(int32_t output) noexcept;

    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                     int32_t lane) noexcept override;
    void OnChildValueChanged(Object* child, int changeMode) override;
    // Edits leave the tick alone while they run.
    void ExecuteEdit(const std::function<void()>& edit) override;

    // Every channel message of the performance; only control changes of the pad protocol
    // that the system preferences choose move the ball.
    void HandleControlChange(TumbraPhysicsSubRateParams& block, const MidiMessage& message) const noexcept;
    // The same with the protocol given (the system preference's stored protocol number).
    static void HandleControlChange(TumbraPhysicsSubRateParams& block, const MidiMessage& message,
                                    int32_t protocol) noexcept;
    // The hand on the pad: positions 0 to 1, velocities in pad units per 7.5 frames.
    static void SetPadPosition(TumbraPhysicsSubRateParams& block, bool pressed, float x, float y, float velocityX,
                               float velocityY) noexcept;
    // A new start of the frame clock from the launch point.
    void Launch(TumbraPhysicsSubRateParams& block) const noexcept;
    // One frame of motion.
    void ComputeFrame(const ModulationSourceData& vector, TumbraPhysicsSubRateParams& block) const noexcept;

    void WriteToMessage(TavuProtocolMessage::TumbraPhysics& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::TumbraPhysics& message) override;

    static const ContourRecord& GetContour(int32_t contour) noexcept;
    // The system preference's protocol number for the value of its parameter.
    static int32_t ProtocolOfPreference(int32_t preferenceValue) noexcept;

    SubratePauser<TumbraPhysics>& GetPauser() { return pauser; }
    StringParameter& GetNameParameter() { return name; }
    IntParameter& GetTiltX() { return tiltX; }
    IntParameter& GetTiltY() { return tiltY; }
    IntParameter& GetGravityPointX() { return gravityPointX; }
    IntParameter& GetGravityPointY() { return gravityPointY; }
    IntParameter& GetInverseGravityPointStrength() { return strength; }
    IntParameter& GetGravityContour() { return contour; }
    IntParameter& GetFriction() { return friction; }
    IntParameter& GetEdgeReflectionTop() { return edgeTop; }
    IntParameter& GetEdgeReflectionBottom() { return edgeBottom; }
    IntParameter& GetEdgeReflectionLeft() { return edgeLeft; }
    IntParameter& GetEdgeReflectionRight() { return edgeRight; }
    BoolParameter& GetRemoveWalls() { return removeWalls; }
    IntParameter& GetTime() { return time; }
    IntParameter& GetLaunchPointX() { return launchX; }
    IntParameter& GetLaunchPointY() { return launchY; }
    IntParameter& GetLaunchDirection() { return launchDirection; }
    IntParameter& GetLaunchForce() { return launchForce; }
    BoolParameter& GetEnablePhysics() { return enablePhysics; }
    BoolParameter& GetHoldPosition() { return holdPosition; }
    IntParameter& GetLagTime() { return lagTime; }

private:
    // The performance's block when the performance sounds, else null.
    TumbraPhysicsSubRateParams* FindPerformanceBlock() const;

    SubratePauser<TumbraPhysics> pauser;
    StringParameter name;
    IntParameter tiltX;
    IntParameter tiltY;
    IntParameter gravityPointX;
    IntParameter gravityPointY;
    IntParameter strength;
    IntParameter contour;
    IntParameter friction;
    IntParameter edgeTop;
    IntParameter edgeBottom;
    IntParameter edgeLeft;
    IntParameter edgeRight;
    BoolParameter removeWalls;
    IntParameter time;
    IntParameter launchX;
    IntParameter launchY;
    IntParameter launchDirection;
    IntParameter launchForce;
    BoolParameter enablePhysics;
    BoolParameter holdPosition;
    IntParameter lagTime;
};

} // namespace Corvane
