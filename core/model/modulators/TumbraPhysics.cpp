/*
 * Moves a ball over a square of 100 by 100 units and turns its place into four modulation outputs:
 * X, Y, radius and angle. ProcessSubRate() runs once per tick and lets one of several sources set
 * the position: a hand on the pad, the release of that hand, the resting state with physics off,
 * or the simulation. The simulation advances in frames through ComputeFrame(), and the tick
 * interpolates between the last two. MIDI controllers, SetPadPosition() and Launch() write into
 * the same parameter block, which carries position, velocity, frame clock and lag from tick to
 * tick. Edits pause the tick while they run.
 */
#include "TumbraPhysics.h"

#include <algorithm>
#include <cmath>

#include "ChannelValues.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "ModulationDescriptors.h"
#include "Performance.h"
#include "SharedDescriptors.h"
#include "SystemDescriptors.h"
#include "SystemPreferences.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

namespace {

// Velocities are in position units per frame, so a full tilt of 100 adds 0.00055 to the velocity
// in each frame.
constexpr float kPhysicsTiltScale = 5.5e-6f;
constexpr float kPhysicsGravityScale = 6.4e-5f;
// Turns a distance into a table index. A distance of 2 gives 1.8 and so index 1; the full diagonal
// of 141.4 gives 128, which is why ComputeFrame() limits the index.
constexpr float kPhysicsDistanceToIndex = 0.9078014f;
constexpr float kPhysicsCaptureDecay = 6.6666666e-6f;
// A launch force of 100 gives a speed of 0.4 units per frame.
constexpr float kPhysicsLaunchForceScale = 0.004f;
constexpr float kPhysicsPadVelocityScale = 0.13333334f;
// ln 100 x (64 / 48000): a lag of L seconds covers 99 % of a jump in L seconds.
constexpr double kPhysicsLagRate = 0.00015350568;
constexpr float kPhysicsPi = 3.14159265358979f;

float PhysicsClamp100(float v)
{
    return std::min(std::max(v, 0.0f), 100.0f);
}

float PhysicsClampVelocity(float v)
{
    return std::min(std::max(v, -TumbraPhysics::kMaxVelocity), TumbraPhysics::kMaxVelocity);
}

// Only lane 0 of the modulated value is read: the ball is shared by the voices, so there is one
// value for the whole block.
float PhysicsModulated(const ModulatableIntParameterBase& parameter, const ModulationSourceData& vector)
{
    return float(parameter.GetModulatedValue(&vector)[0]);
}

bool PhysicsModulatedOn(const ModulatableIntParameterBase& parameter, const ModulationSourceData& vector)
{
    return parameter.GetModulatedValue(&vector)[0] != 0;
}

struct PhysicsContourTables
{
    // Entry i holds the pull for index i, computed with n = i + 1 so that index 0 does not divide
    // by zero. For i = 1 the first three curves give 0.25, 0.05 and about 0.0027.
    PhysicsContourTables()
    {
        for (int32_t i = 0; i < TumbraPhysics::kGravityTableSize; ++i) {
            const double n = double(i + 1);
            records[0].table[size_t(i)] = float(1.0 / (n * n));
            records[1].table[size_t(i)] = float(0.1 / n);
            records[2].table[size_t(i)] = float(1.0 / (300.0 + 100.0 * std::log(n)));
            records[3].table[size_t(i)] = float(10.0 / (n * n * n));
        }
        // The steep curves are overridden near the centre, where the formulas would give 1 for the
        // first curve and 10 and 1.25 for the last. The zero at the last curve's centre leads to a
        // branch of its own in ComputeFrame().
        records[0].table[0] = 0.5f;
        records[3].table[0] = 0.0f;
        records[3].table[1] = 0.95f;
        const float damping[TumbraPhysics::kNumContours] = {0.0008f, 0.0008f, 0.0008f, 0.0016f};
        const float approach[TumbraPhysics::kNumContours] = {0.9975f, 0.999f, 0.9995f, 0.991f};
        for (int32_t c = 0; c < TumbraPhysics::kNumContours; ++c) {
            // The capture zone covers the indexes below this, 0 to 3, or distances up to about 4.4
            // units.
            records[c].captureRadiusIndex = 4;
            records[c].captureDamping = damping[c];
            records[c].approachDamping = approach[c];
        }
    }
    TumbraPhysics::ContourRecord records[TumbraPhysics::kNumContours];
};

// Built at start-up, so the tick never meets a first-use guard.
const PhysicsContourTables physicsContourTables;

// Controller numbers of one pad protocol; -1 where the protocol has none.
struct PhysicsControllers
{
    int xHigh, yHigh, touch, xLow, yLow, velocityXHigh, velocityXLow, velocityYHigh, velocityYLow;
};

// By the stored protocol number: none, 1, 2A, 2B, 2C; 2D is the 7-bit protocol.
constexpr PhysicsControllers kPhysicsProtocols[5] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1},          {18, 19, 20, 105, 106, 107, 108, 109, 110},
    {18, 19, 20, 114, 115, 116, 117, 118, 119},    {102, 103, 104, 105, 106, 107, 108, 109, 110},
    {111, 112, 113, 114, 115, 116, 117, 118, 119},
};
// One past the last row of kPhysicsProtocols, so this protocol has to be handled before the table
// is indexed.
constexpr int32_t kPhysicsSevenBitProtocol = 5;

// Two slopes make both the middle and the end exact: 8192 gives 50 and 16383 gives 100. A single
// division by 16384 would never reach 100.
float PhysicsPadFrom14Bit(int32_t v)
{
    return v <= 8192 ? float(v) * (100.0f / 16384.0f) : float(v - 16383) * 0.0061042607f + 100.0f;
}

// The same split for 7 bits: 64 gives 50, 65 gives about 50.79 and 127 gives 100.
float PhysicsPadFrom7Bit(int32_t b)
{
    return b <= 64 ? float(b) * 0.78125f : float(b - 127) * 0.79365087f + 100.0f;
}

// Joins two 7-bit halves into a two's complement number from -8192 to 8191. High 127 with low 127
// is code 16383 and gives -1; high 64 with low 0 gives -8192.
int32_t PhysicsSigned14Bit(uint8_t high, uint8_t low)
{
    const int32_t code = (int32_t(high & 0x7F) << 7) | int32_t(low & 0x7F);
    return code >= 8192 ? code - 16384 : code;
}

// Previous, current and output position are set alike, so interpolating after the hand lets go
// starts without a jump.
void PhysicsSetHandPosition(TumbraPhysicsSubRateParams& b, float x, float y)
{
    b.previousX = b.x = b.outputX = x;
    b.previousY = b.y = b.outputY = y;
}

} // namespace

// The block.

TumbraPhysicsSubRateParams::TumbraPhysicsSubRateParams() noexcept
{
    EncodeMidiControlValues(midiState.data());
}

// The fields of this class are not split by lane, so copying one lane carries the whole ball state
// over. The source must be a block of this same type, as the cast is unchecked. A field added to
// the block has to be added here too, or the copy keeps its old value.
void TumbraPhysicsSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                          const VoiceLaneObject& source) noexcept
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    const auto& from = static_cast<const TumbraPhysicsSubRateParams&>(source);
    previousX = from.previousX;
    previousY = from.previousY;
    previousGravityX = from.previousGravityX;
    previousGravityY = from.previousGravityY;
    previousVelocityX = from.previousVelocityX;
    previousVelocityY = from.previousVelocityY;
    x = from.x;
    y = from.y;
    gravityX = from.gravityX;
    gravityY = from.gravityY;
    velocityX = from.velocityX;
    velocityY = from.velocityY;
    physicsOn = from.physicsOn;
    holdOn = from.holdOn;
    strength = from.strength;
    padPressed = from.padPressed;
    wasPressed = from.wasPressed;
    captureCount = from.captureCount;
    frameCount = from.frameCount;
    nextFrame = from.nextFrame;
    time = from.time;
    outputX = from.outputX;
    outputY = from.outputY;
    outputGravityX = from.outputGravityX;
    outputGravityY = from.outputGravityY;
    wallFlag = from.wallFlag;
    midiState = from.midiState;
    lag = from.lag;
}

// Puts the ball at rest in the middle, which the outputs show as X = 0 and Y = 0. The lag state is
// left alone, so with a lag time set the outputs glide to the centre instead of jumping.
void TumbraPhysicsSubRateParams::Centre() noexcept
{
    previousX = x = 50.0f;
    previousY = y = 50.0f;
    previousVelocityX = velocityX = 0.0f;
    previousVelocityY = velocityY = 0.0f;
    outputX = outputY = 50.0f;
    captureCount = 0;
}

// The modulator.

TumbraPhysics::TumbraPhysics(ModulationContext* context, int32_t multiple, bool physicsByDefault)
    : StorableServerObject("Tumbra Physics", context, multiple, false), pauser(this)
{
    AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&tiltX, "X Tilt", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&tiltY, "Y Tilt", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&gravityPointX, "Gravity Point X", &PhysicsPositionDescriptor, IntValue(50), 1);
    AddParameter(&gravityPointY, "Gravity Point Y", &PhysicsPositionDescriptor, IntValue(50), 1);
    AddParameter(&strength, "Inverse Gravity Point Strength", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&contour, "Gravity Contour", &GravityContourDescriptor, IntValue(kGravity), 1);
    AddParameter(&friction, "Friction", &PercentUnsignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&edgeTop, "Edge Reflection Top", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&edgeBottom, "Edge Reflection Bottom", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&edgeLeft, "Edge Reflection Left", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&edgeRight, "Edge Reflection Right", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&removeWalls, "Remove Walls", &BoolModulatableDescriptor, IntValue(0), 1);
    // At 100 the frame clock advances by one frame per tick.
    AddParameter(&time, "Time", &PhysicsTimeDescriptor, IntValue(100), 1);
    AddParameter(&launchX, "Launch Point X", &PhysicsNonModPositionDescriptor, IntValue(50), 1);
    AddParameter(&launchY, "Launch Point Y", &PhysicsNonModPositionDescriptor, IntValue(50), 1);
    AddParameter(&launchDirection, "Launch Direction", &PhysicsDegreesDescriptor, IntValue(0), 1);
    AddParameter(&launchForce, "Launch Force", &PercentUnsignedDescriptor, IntValue(0), 1);
    // The creator decides whether a new modulator starts with its physics running.
    AddParameter(&enablePhysics, "Enable Physics", &BoolModulatableDescriptor, IntValue(physicsByDefault ? 1 : 0), 1);
    AddParameter(&holdPosition, "Hold Position", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&lagTime, "Lag Time", &TumbraPhysicsLagTimeDescriptor, IntValue(0), 1);
}

TumbraPhysics::~TumbraPhysics()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// The array is static because the caller receives a pointer into it.
const int* TumbraPhysics::GetDatabaseDataType() const
{
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_TUMBRA_PHYSICS, 0};
    return types;
}

// The order of the names must match the targets in ProcessSubRate() and the lag entries in
// Launch(). An index out of range gives an empty string.
const char* TumbraPhysics::OutputName(int32_t output) noexcept
{
    static const char* const names[kNumOutputs] = {" X", " Y", " R", " Theta"};
    return output >= 0 && output < kNumOutputs ? names[output] : "";
}

// Out-of-range numbers are pulled to the nearest contour, so the reference returned always points
// into the table.
const TumbraPhysics::ContourRecord& TumbraPhysics::GetContour(int32_t c) noexcept
{
    return physicsContourTables.records[std::min(std::max(c, 0), kNumContours - 1)];
}

// Maps the stored preference to the row numbers of kPhysicsProtocols, plus 5 for the 7-bit
// protocol. Any other value becomes 0, which HandleControlChange() ignores.
int32_t TumbraPhysics::ProtocolOfPreference(int32_t value) noexcept
{
    using namespace TumbraPhysicsCommunication;
    switch (value) {
    case kProtocol1:
        return 1;
    case kProtocol2A:
        return 2;
    case kProtocol2B:
        return 3;
    case kProtocol2C:
        return 4;
    case kProtocol2D:
        return kPhysicsSevenBitProtocol;
    default:
        return 0;
    }
}

void TumbraPhysics::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& params,
                                   const FourInts&) noexcept
{
    // While an edit holds the pauser the block is not touched, so the outputs keep their last
    // values.
    if (pauser.IsPaused())
        return;
    TumbraPhysicsSubRateParams& b = Of(params);
    // The trigger comes before the position is worked out, so a launch takes effect in the same
    // tick.
    if (trigger.LaneZeroTriggered(&vector, b.trigger))
        Launch(b);
    b.physicsOn = PhysicsModulatedOn(enablePhysics, vector) ? 1 : 0;
    b.holdOn = PhysicsModulatedOn(holdPosition, vector) ? 1 : 0;
    const float pointX = PhysicsModulated(gravityPointX, vector);
    const float pointY = PhysicsModulated(gravityPointY, vector);

    // While the pad is pressed the handlers of the pad set the position directly. The tick only
    // clamps it and remembers the press, so that the release can be noticed later.
    if (b.padPressed != 0) {
        b.wasPressed = 1;
        b.outputX = PhysicsClamp100(b.outputX);
        b.outputY = PhysicsClamp100(b.outputY);
        b.outputGravityX = pointX;
        b.outputGravityY = pointY;
        b.gravityX = b.previousGravityX = pointX;
    } else if (b.wasPressed != 0) {
        // Released: the frame clock starts again and the ball keeps the hand's velocity.
        b.previousX = b.x;
        b.previousY = b.y;
        b.previousGravityX = b.gravityX;
        b.previousGravityY = b.gravityY;
        b.previousVelocityX = b.velocityX;
        b.previousVelocityY = b.velocityY;
        b.wasPressed = 0;
        b.previousGravityX = pointX;
        b.previousGravityY = pointY;
        // Frame count 0 with next frame 1 and time 0 is the start state of the clock, the same one
        // Launch() sets. Without this reset, time gathered before the press would count towards
        // the next frame.
        b.frameCount = 0;
        b.nextFrame = 1;
        b.time = 0.0f;
        // With physics or hold on, the ball stays where the hand left it; otherwise it returns to
        // the middle.
        if (b.physicsOn == 0 && b.holdOn == 0)
            b.Centre();
    } else if (b.physicsOn == 0) {
        // With hold on nothing is written to the position, so the outputs stay at the last place.
        if (b.holdOn == 0)
            b.Centre();
        b.outputGravityX = pointX;
        b.outputGravityY = pointY;
        b.gravityX = pointX;
    } else {
        // Time counts in frames. A setting of 25 adds 0.25 per tick, so a new frame is computed on
        // every fourth tick.
        b.time += PhysicsModulated(time, vector) * 0.01f;
        // The margin of 0.001 absorbs rounding in the float sum, which might otherwise reach a
        // frame one tick late. At most one frame is computed per tick.
        if (float(b.nextFrame) <= b.time + 0.001f)
            ComputeFrame(vector, b);
        // The share of the way from the previous frame to the current one. With 25 per tick it
        // runs 0.25, 0.5, 0.75; then a new frame makes the old target the starting point and f is
        // 0 again, so the path is continuous. It is held at 1 if time runs ahead of the frames.
        const float f = std::min(std::max(b.time - float(b.frameCount), 0.0f), 1.0f);
        b.outputX = PhysicsClamp100(b.previousX + (b.x - b.previousX) * f);
        b.outputY = PhysicsClamp100(b.previousY + (b.y - b.previousY) * f);
        b.outputGravityX = b.previousGravityX + (b.gravityX - b.previousGravityX) * f;
        b.outputGravityY = b.previousGravityY + (b.gravityY - b.previousGravityY) * f;
    }

    // Maps 0 to 100 onto -1 to 1, so 75 becomes 0.5.
    const float x = b.outputX * 0.01f * 2.0f - 1.0f;
    const float y = b.outputY * 0.01f * 2.0f - 1.0f;
    // The radius reaches about 1.41 in the corners. The angle is given without its sign as a share
    // of half a turn, so straight up and straight down both give 0.5.
    const float targets[kNumOutputs] = {x, y, std::sqrt(x * x + y * y),
                                        x == 0.0f && y == 0.0f ? 0.0f : std::fabs(std::atan2(y, x)) / kPhysicsPi};
    // A lag of 0 s (or below) follows at once.
    const double lagSeconds = double(PhysicsModulated(lagTime, vector)) * 0.001;
    // The factor 40 belongs with kPhysicsLagRate: their product, 0.00614, is ln 100 x (64 /
    // 48000). A lag of 1 s gives k of about 0.0061 per tick, and 750 such ticks leave 1 % of the
    // jump.
    const double k = lagSeconds > 0.0 ? -std::expm1((40.0 / lagSeconds) * -kPhysicsLagRate) : 1.0;
    // Each output is smoothed against its own target, so during a glide the radius need not match
    // the smoothed X and Y. The result is the same for all lanes, and the steps are 0 because the
    // value does not ramp within the tick.
    for (int32_t i = 0; i < kNumOutputs; ++i) {
        b.lag[size_t(i)] = ChannelValues::SmoothStep(b.lag[size_t(i)], double(targets[i]), k);
        b.outputs[size_t(i)].values.fill(float(b.lag[size_t(i)]));
        b.outputs[size_t(i)].steps.fill(0.0f);
    }
}

// Computes one frame. The step is taken with the velocity left by the previous frame; friction,
// tilt and gravity then change the velocity for the next one. Only a bounce uses the new velocity
// at once. The old state has to be saved before the changes, as ProcessSubRate() interpolates from
// it.
void TumbraPhysics::ComputeFrame(const ModulationSourceData& vector, TumbraPhysicsSubRateParams& b) const noexcept
{
    b.frameCount += 1;
    b.nextFrame += 1;
    float px = b.x + b.velocityX;
    float py = b.y + b.velocityY;
    b.previousX = b.x;
    b.previousY = b.y;
    b.previousGravityX = b.gravityX;
    b.previousGravityY = b.gravityY;
    b.previousVelocityX = b.velocityX;
    b.previousVelocityY = b.velocityY;

    // Friction acts by its square, which gives fine control at low settings: 50 keeps 0.9975 of
    // the speed per frame and 100 keeps 0.99.
    const float f = PhysicsModulated(friction, vector);
    const float squared = f * f * 0.0001f;
    const float keep = 1.0f - squared * 0.01f;
    b.velocityX *= keep;
    b.velocityY *= keep;

    b.velocityX += PhysicsModulated(tiltX, vector) * kPhysicsTiltScale;
    b.velocityY += PhysicsModulated(tiltY, vector) * kPhysicsTiltScale;

    const float s = PhysicsModulated(strength, vector);
    b.gravityX = PhysicsModulated(gravityPointX, vector);
    b.gravityY = PhysicsModulated(gravityPointY, vector);
    b.strength = s;
    // The strength is inverted: negative values attract and positive ones repel. Zero skips
    // gravity altogether.
    if (s != 0.0f) {
        const float dx = b.gravityX - b.x;
        const float dy = b.gravityY - b.y;
        const int32_t i =
            std::min(int32_t(std::sqrt(dx * dx + dy * dy) * kPhysicsDistanceToIndex), kGravityTableSize - 1);
        const ContourRecord& record =
            GetContour(std::min(int32_t(PhysicsModulated(contour, vector)), kNumContours - 1));
        // With strength -100 and a table entry of 0.25, a is 0.0016, so a ball 1 unit away gains
        // 0.0016 towards the point. The force also grows with dx and dy, so the pull is the table
        // entry times the distance.
        const float a = -s * record.table[size_t(i)] * kPhysicsGravityScale;
        if (s < 0.0f || a < 0.0f) {
            b.velocityX += a * dx;
            b.velocityY += a * dy;
            if (s < 0.0f && i < record.captureRadiusIndex) {
                // Inside the capture zone the ball is slowed so that it settles instead of
                // orbiting. With a damping of 0.0008 the factor h is 0.9992 at the centre and
                // 0.99968 at index 3. It shrinks further with each frame spent inside, by 0.00067
                // after 100 frames, until the count reaches its limit.
                const float w = record.captureDamping;
                const float h = (w / float(record.captureRadiusIndex + 1)) * float(i) + (1.0f - w)
                                - float(b.captureCount) * kPhysicsCaptureDecay;
                if (b.captureCount < kMaxCaptureCount)
                    b.captureCount += 1;
                b.velocityX *= h;
                b.velocityY *= h;
                const float c = record.approachDamping;
                if (b.velocityX * dx > 0.0f)
                    b.velocityX *= c;
                if (b.velocityY * dy > 0.0f) {
                    b.velocityX *= c;
                    b.velocityY *= c;
                }
            } else {
                // Leaving the zone, or being repelled, starts the capture count afresh.
                b.captureCount = 0;
            }
        } else {
            // Repelled from the centre of a table whose centre entry is 0.
            b.velocityX += -kPhysicsTiltScale * dx;
            b.velocityY += -kPhysicsTiltScale * dy;
            b.captureCount = 0;
        }
    }

    const bool wrap = PhysicsModulatedOn(removeWalls, vector);
    // A wall turns the ball back along the axis it hit, its speed scaled by the wall's edge
    // setting, and the step is taken again from where the ball was.
    const auto bounce = [&](float& along, const ModulatableIntParameterBase& edge) {
        // An edge setting of 0 keeps the speed, -100 stops the ball and 100 doubles its speed.
        // With -50, a velocity of (-0.4, 0.2) at the left wall becomes (0.2, 0.1).
        const float scale = 1.0f + 0.01f * PhysicsModulated(edge, vector);
        along = -along;
        b.velocityX *= scale;
        b.velocityY *= scale;
        px = b.x + b.velocityX;
        py = b.y + b.velocityY;
    };
    // A wall counts only while the ball moves towards it, so a ball already on its way back is not
    // turned again. The flag skips the side walls in the frame after a hit there. Top and bottom
    // are tested only if no side wall was hit, so a corner is dealt with over two frames.
    if (b.wallFlag == 0 && ((px < 0.0f && b.velocityX < 0.0f) || (px > 100.0f && b.velocityX > 0.0f))) {
        if (!wrap) {
            bounce(b.velocityX, px < 0.0f ? edgeLeft : edgeRight);
        } else {
            // Without walls the ball enters again at the opposite side, with its velocity
            // unchanged.
            px = px > 100.0f ? 0.0f : 100.0f;
        }
        b.wallFlag = 1;
    } else if ((py < 0.0f && b.velocityY < 0.0f) || (py > 100.0f && b.velocityY > 0.0f)) {
        if (!wrap) {
            bounce(b.velocityY, py < 0.0f ? edgeBottom : edgeTop);
            b.wallFlag = 0;
        } else {
            py = py > 100.0f ? 0.0f : 100.0f;
        }
    } else {
        b.wallFlag = 0;
    }
    // The position is clamped last, because a step may still end outside after a bounce or while
    // the flag skips the side walls.
    b.x = PhysicsClamp100(px);
    b.y = PhysicsClamp100(py);
    b.velocityX = PhysicsClampVelocity(b.velocityX);
    b.velocityY = PhysicsClampVelocity(b.velocityY);
}

// Starts the ball from the launch point and restarts the frame clock. It reads stored values, not
// modulated ones. Direction 0 points to the right and 90 towards larger Y.
void TumbraPhysics::Launch(TumbraPhysicsSubRateParams& b) const noexcept
{
    b.frameCount = 0;
    b.nextFrame = 1;
    b.time = 0.0f;
    const float radians = float(launchDirection.GetStoredValue()) * kPhysicsPi / 180.0f;
    const float force = float(launchForce.GetStoredValue());
    b.velocityX = PhysicsClampVelocity(std::cos(radians) * force * kPhysicsLaunchForceScale);
    b.velocityY = PhysicsClampVelocity(std::sin(radians) * force * kPhysicsLaunchForceScale);
    b.previousX = PhysicsClamp100(float(launchX.GetStoredValue()));
    b.previousY = PhysicsClamp100(float(launchY.GetStoredValue()));
    // The first frame's target is worked out here, so interpolation has two points from the first
    // tick on, before ComputeFrame() has run.
    b.x = PhysicsClamp100(b.previousX + b.velocityX);
    b.y = PhysicsClamp100(b.previousY + b.velocityY);
    // X and Y of the lag jump to the launch point, so the outputs do not glide there from the old
    // place. Radius and angle start again from 0.
    b.lag[0] = double(b.previousX * 0.01f * 2.0f - 1.0f);
    b.lag[1] = double(b.previousY * 0.01f * 2.0f - 1.0f);
    b.lag[2] = 0.0;
    b.lag[3] = 0.0;
}

// The block holds a single ball, so restarting any lane launches it for all of them.
void TumbraPhysics::RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                int32_t lane) noexcept
{
    ModulatorWithTriggerBase::RestartLane(vector, block, lane);
    Launch(Of(block));
}

// Looks up the pad protocol in the system preferences. Without a context, preferences or the
// protocol parameter, the message is dropped.
void TumbraPhysics::HandleControlChange(TumbraPhysicsSubRateParams& block, const MidiMessage& message) const noexcept
{
    EngineContext* context = GetContext();
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    IntParameter* protocol = preferences != nullptr ? preferences->GetPhysicsProtocol() : nullptr;
    if (protocol != nullptr)
        HandleControlChange(block, message, ProtocolOfPreference(protocol->GetStoredValue()));
}

void TumbraPhysics::HandleControlChange(TumbraPhysicsSubRateParams& b, const MidiMessage& message,
                                        int32_t protocol) noexcept
{
    // Protocol 0 means none. After this check the number is 1 to 5, which the table lookup below
    // depends on.
    if (MidiStatus::KindOf(message.GetStatus()) != MidiStatus::kControlChange || protocol <= 0
        || protocol > kPhysicsSevenBitProtocol)
        return;
    const int controller = message.GetData1();
    const uint8_t value = uint8_t(message.GetData2() & 0x7F);
    if (protocol == kPhysicsSevenBitProtocol) {
        if (controller != 18 && controller != 19)
            return;
        const float position = PhysicsPadFrom7Bit(value);
        if (controller == 18)
            b.previousX = b.x = b.outputX = position;
        else
            b.previousY = b.y = b.outputY = position;
        // This protocol sends no velocity, so a ball let go later starts at rest.
        b.previousVelocityX = b.velocityX = 0.0f;
        b.previousVelocityY = b.velocityY = 0.0f;
        // There is no touch controller here either, so a position message itself counts as a
        // press.
        b.padPressed = 1;
        return;
    }

    using S = TumbraPhysicsSubRateParams;
    auto& state = b.midiState;
    auto resetVelocities = [&] {
        state[S::kMidiVelocityXLow] = state[S::kMidiVelocityXHigh] = 0;
        state[S::kMidiVelocityYLow] = state[S::kMidiVelocityYHigh] = 0;
    };
    const PhysicsControllers& cc = kPhysicsProtocols[protocol];
    bool changed = false;
    // A value above 63 means touched. The release is passed on as well, since padPressed has to
    // fall to 0, but a repeated release changes nothing. A new touch clears the velocity bytes, so
    // the ball does not inherit the speed of an earlier gesture.
    if (controller == cc.touch) {
        const bool wasOn = state[S::kMidiTouch] != 0;
        const bool on = value > 63;
        changed = on || wasOn;
        if (on && !wasOn)
            resetVelocities();
        state[S::kMidiTouch] = on ? 1 : 0;
    } else {
        // A high byte clears its low byte, so the two never mix values of different positions.
        // Senders therefore have to send high before low, and velocities after the position,
        // because a new high position byte clears those too.
        if (controller == cc.xHigh) {
            state[S::kMidiXHigh] = value;
            state[S::kMidiXLow] = 0;
            resetVelocities();
        } else if (controller == cc.xLow) {
            state[S::kMidiXLow] = value;
        } else if (controller == cc.yHigh) {
            state[S::kMidiYHigh] = value;
            state[S::kMidiYLow] = 0;
            resetVelocities();
        } else if (controller == cc.yLow) {
            state[S::kMidiYLow] = value;
        } else if (controller == cc.velocityXHigh) {
            state[S::kMidiVelocityXHigh] = value;
            state[S::kMidiVelocityXLow] = 0;
        } else if (controller == cc.velocityXLow) {
            state[S::kMidiVelocityXLow] = value;
        } else if (controller == cc.velocityYHigh) {
            state[S::kMidiVelocityYHigh] = value;
            state[S::kMidiVelocityYLow] = 0;
        } else if (controller == cc.velocityYLow) {
            state[S::kMidiVelocityYLow] = value;
        } else {
            return;
        }
        // Bytes arriving without a touch are stored but do not move the ball; the next touch picks
        // them up.
        changed = state[S::kMidiTouch] != 0;
    }
    if (!changed)
        return;
    // High 64 with low 0 makes 8192 and so position 50.
    const float x = PhysicsPadFrom14Bit(int32_t(state[S::kMidiXHigh]) * 128 + int32_t(state[S::kMidiXLow]));
    const float y = PhysicsPadFrom14Bit(int32_t(state[S::kMidiYHigh]) * 128 + int32_t(state[S::kMidiYLow]));
    PhysicsSetHandPosition(b, x, y);
    b.previousVelocityX = b.velocityX =
        float(PhysicsSigned14Bit(state[S::kMidiVelocityXHigh], state[S::kMidiVelocityXLow])) * 0.0008138518f;
    b.previousVelocityY = b.velocityY =
        float(PhysicsSigned14Bit(state[S::kMidiVelocityYHigh], state[S::kMidiVelocityYLow])) * 0.0008138518f;
    // Once this falls to 0, the next tick takes the release branch and the ball flies on with the
    // velocity set above.
    b.padPressed = state[S::kMidiTouch];
}

// The direct way in, beside MIDI. Positions arrive as 0 to 1 and are scaled to 0 to 100; they are
// not clamped here, but ProcessSubRate() clamps the output while the pad is pressed.
void TumbraPhysics::SetPadPosition(TumbraPhysicsSubRateParams& b, bool pressed, float x, float y, float velocityX,
                                   float velocityY) noexcept
{
    b.padPressed = pressed ? 1 : 0;
    PhysicsSetHandPosition(b, x * 100.0f, y * 100.0f);
    b.previousVelocityX = b.velocityX = velocityX * kPhysicsPadVelocityScale;
    b.previousVelocityY = b.velocityY = velocityY * kPhysicsPadVelocityScale;
}

// Null if the modulator has no Performance above it, so callers have to check.
TumbraPhysicsSubRateParams* TumbraPhysics::FindPerformanceBlock() const
{
    Performance* performance = Performance::FindParentPerformance(this);
    return performance != nullptr ? performance->GetPhysicsBlock() : nullptr;
}

// The scope object pauses the tick for the length of the edit and lifts the pause when it is
// destroyed, even if the edit throws.
void TumbraPhysics::ExecuteEdit(const std::function<void()>& edit)
{
    SubratePauser<TumbraPhysics>::Scope paused(pauser);
    StorableServerObject::ExecuteEdit(edit);
}

void TumbraPhysics::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    // Only switching the physics off needs more work; other changes end here.
    if (child != &enablePhysics || enablePhysics.GetStoredValue() != 0)
        return;
    EngineContext* context = GetContext();
    if (context == nullptr)
        return;
    // The block belongs to the running engine, so centring goes through the engine's call queue.
    // Waiting for it keeps the captured pointer valid. This also centres the ball when hold is on,
    // where ProcessSubRate() alone would leave it in place.
    context->GetEngineCallQueue().CallAndWait([this] {
        if (TumbraPhysicsSubRateParams* block = FindPerformanceBlock())
            block->Centre();
    });
}

void TumbraPhysics::WriteToMessage(TavuProtocolMessage::TumbraPhysics& message) const
{
    message.set_name(TextOfValue(name.GetValue()));
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    // An empty identifier is not written, so the field stays absent from the message.
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
    trigger.WriteToMessage(*message.mutable_trigger());
    FloatParameter::WriteToMessage(tiltX, *message.mutable_tilt_x_percent());
    FloatParameter::WriteToMessage(tiltY, *message.mutable_tilt_y_percent());
    FloatParameter::WriteToMessage(gravityPointX, *message.mutable_gravity_point_x());
    FloatParameter::WriteToMessage(gravityPointY, *message.mutable_gravity_point_y());
    FloatParameter::WriteToMessage(strength, *message.mutable_inverse_gravity_point_strength_percent());
    IntParameter::WriteToMessage(contour, *message.mutable_gravity_point_contour_table());
    FloatParameter::WriteToMessage(friction, *message.mutable_friction_percent());
    FloatParameter::WriteToMessage(edgeTop, *message.mutable_edge_reflection_top_percent());
    FloatParameter::WriteToMessage(edgeBottom, *message.mutable_edge_reflection_bottom_percent());
    FloatParameter::WriteToMessage(edgeLeft, *message.mutable_edge_reflection_left_percent());
    FloatParameter::WriteToMessage(edgeRight, *message.mutable_edge_reflection_right_percent());
    BoolParameter::WriteToMessage(removeWalls, *message.mutable_remove_walls());
    // Some message fields are named differently from the parameters, such as frame_rate for the
    // time and gunpowder for the launch force. ReadFromMessage() has to use the same pairs.
    FloatParameter::WriteToMessage(time, *message.mutable_frame_rate());
    FloatParameter::WriteToMessage(launchX, *message.mutable_launch_cannon_point_x());
    FloatParameter::WriteToMessage(launchY, *message.mutable_launch_cannon_point_y());
    FloatParameter::WriteToMessage(launchDirection, *message.mutable_launch_cannon_direction_degrees());
    FloatParameter::WriteToMessage(launchForce, *message.mutable_launch_cannon_gunpowder_percent());
    BoolParameter::WriteToMessage(enablePhysics, *message.mutable_enable_physics());
    BoolParameter::WriteToMessage(holdPosition, *message.mutable_hold_position());
    FloatParameter::WriteToMessage(lagTime, *message.mutable_lag_time_seconds());
}

void TumbraPhysics::ReadFromMessage(const TavuProtocolMessage::TumbraPhysics& message)
{
    name.SetValue(TextValue(message.name()), kChangeModeDirect);
    FloatParameter::ReadFromMessage(tiltX, message.tilt_x_percent());
    FloatParameter::ReadFromMessage(tiltY, message.tilt_y_percent());
    FloatParameter::ReadFromMessage(gravityPointX, message.gravity_point_x());
    FloatParameter::ReadFromMessage(gravityPointY, message.gravity_point_y());
    FloatParameter::ReadFromMessage(strength, message.inverse_gravity_point_strength_percent());
    IntParameter::ReadFromMessage(contour, message.gravity_point_contour_table());
    FloatParameter::ReadFromMessage(friction, message.friction_percent());
    FloatParameter::ReadFromMessage(edgeTop, message.edge_reflection_top_percent());
    FloatParameter::ReadFromMessage(edgeBottom, message.edge_reflection_bottom_percent());
    FloatParameter::ReadFromMessage(edgeLeft, message.edge_reflection_left_percent());
    FloatParameter::ReadFromMessage(edgeRight, message.edge_reflection_right_percent());
    BoolParameter::ReadFromMessage(removeWalls, message.remove_walls());
    FloatParameter::ReadFromMessage(time, message.frame_rate());
    FloatParameter::ReadFromMessage(launchX, message.launch_cannon_point_x());
    FloatParameter::ReadFromMessage(launchY, message.launch_cannon_point_y());
    FloatParameter::ReadFromMessage(launchDirection, message.launch_cannon_direction_degrees());
    FloatParameter::ReadFromMessage(launchForce, message.launch_cannon_gunpowder_percent());
    BoolParameter::ReadFromMessage(enablePhysics, message.enable_physics());
    BoolParameter::ReadFromMessage(holdPosition, message.hold_position());
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    // The trigger is read only from a real message that contains one; otherwise it keeps its
    // settings. The parameters above are read in either case.
    if (&message != &TavuProtocolMessage::TumbraPhysics::default_instance() && message.has_trigger())
        trigger.ReadFromMessage(message.trigger());
    FloatParameter::ReadFromMessage(lagTime, message.lag_time_seconds());
}

} // namespace Corvane
