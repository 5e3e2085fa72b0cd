// The XY physics: the ball's motion for fixed settings (checked against the motion rules
// worked out here), the hand on the pad and the pad controllers, the outputs and their lag,
// the gravity tables, the stored form and the library file, and the centring on the
// engine when the physics is switched off.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PlayingPerformanceFixture.h"
#include "QmtManager.h"
#include "SharedThreadTimer.h"
#include "TestEngine.h"
#include "TumbraPhysics.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace TumbraPhysicsTests {
namespace {

// An int of -1 has all its bits set, so as a lane mask it takes in each of the four lanes.
constexpr FourInts kAllLanes{-1, -1, -1, -1};
// About 5.3333 pad units per frame. The tests apply it to each velocity component on its own and
// with both signs, not to the length of the velocity.
constexpr float kLimit = 16.0f / 3.0f;
constexpr double kPi = 3.14159265358979323846;

// Settings live in the performance's physics object, while the ball's whole state lives in a block
// owned by the fixture. A test can therefore put the ball back to its starting state by replacing
// the block, without losing its settings.
class Physics : public ::testing::Test
{
protected:
    Physics()
    {
        // With the physics off, a tick puts the ball back at 50, 50 unless Hold Position is set,
        // so the motion tests need it on first. This performance has no slot and hence no engine
        // block that the change could reach.
        Set(physics.GetEnablePhysics(), 1);
        // The block runs in this test, not on the engine.
        block = std::make_unique<TumbraPhysicsSubRateParams>();
    }

    void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
    // One tick is one sub-rate block of 64 samples, 1/750 s at 48 kHz. At the default Time a tick
    // computes one frame, at Time 50 it takes two ticks, and at Time 0 or while the pad is held
    // there are none.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            physics.ProcessSubRate(Data(), *block, kAllLanes);
    }
    const ModulationSourceData& Data() { return performance.GetChannelValueSet(false); }
    // Thrown by hand from (x, y) in pad units with a velocity in pad units per frame:
    // held for a tick, then let go for one tick, which restarts the frame clock.
    void Throw(float x, float y, float velocityX, float velocityY)
    {
        // SetPadPosition takes positions from 0 to 1 and velocities per second. At 750 frames per
        // second, one pad unit per frame is 0.01 x 750 = 7.5, which the physics scales back by
        // 0.1333.
        TumbraPhysics::SetPadPosition(*block, true, x * 0.01f, y * 0.01f, velocityX * 7.5f, velocityY * 7.5f);
        Tick();
        // Letting go repeats the held position and velocity, so the release itself neither shifts
        // nor slows the ball.
        TumbraPhysics::SetPadPosition(*block, false, x * 0.01f, y * 0.01f, velocityX * 7.5f, velocityY * 7.5f);
        // This tick computes no frame: the ball is still at (x, y) afterwards with frameCount at
        // 0, and the next Tick in a test is the first one that moves it.
        Tick();
    }
    // Reads lane 0 of an output. Outputs 0 and 1 are X and Y scaled to -1..1, 2 is the distance
    // from the centre and 3 the angle.
    float Output(int k) const { return block->outputs[size_t(k)].values[0]; }

    // The order of these members matters: the performance is built on the engine's context, and
    // the reference below points into the performance. Destruction runs the other way round, so
    // the engine goes last.
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    TumbraPhysics& physics = performance.GetTumbraPhysics();
    std::unique_ptr<TumbraPhysicsSubRateParams> block;
};

TEST_F(Physics, AtItsDefaultsTheBallRestsInTheCentre)
{
    // At the default Time each tick is a frame, so the count below also shows that frames do run
    // while the ball stays put.
    Tick(100);
    EXPECT_EQ(block->x, 50.0f);
    EXPECT_EQ(block->y, 50.0f);
    EXPECT_EQ(block->frameCount, 100);
    for (int k = 0; k < TumbraPhysics::kNumOutputs; ++k) {
        EXPECT_EQ(Output(k), 0.0f) << k;
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(block->outputs[size_t(k)].steps[size_t(lane)], 0.0f);
    }
    EXPECT_EQ(physics.GetModulatorTypeName(), std::string("Tumbra Physics"));
    EXPECT_EQ(physics.GetSourceCategory(), 2);
    EXPECT_EQ(physics.GetFixedCost(), 1300);
    EXPECT_EQ(physics.GetOutputName(3), " Theta");
}

// Tilt alone: each frame the proposed position uses the last frame's velocity, then the
// velocity gains 100 x 5.5e-6; an X edge reverses it once, and the frame after an X edge
// does not look at X again.
TEST_F(Physics, TiltAcceleratesTheBallWhichBouncesOffTheRightEdge)
{
    // After n frames the ball is at 50 + 0.00055 x n(n - 1) / 2, which passes 100 at about frame
    // 427 with a velocity near 0.235. The remaining frames cover the way back to about 50 and the
    // start of the next run to the right.
    Set(physics.GetTiltX(), 100);
    float x = 50.0f;
    float v = 0.0f;
    bool wall = false;
    bool bounced = false;
    for (int frame = 1; frame <= 900; ++frame) {
        // The model repeats the float operations in the order of the rules, because the results
        // are compared for exact equality. Taking the velocity after its gain here would put the
        // ball one step ahead.
        float p = x + v;
        // Kept apart from v, which the bounce below reverses, so that the speed on both sides of
        // the bounce can be compared.
        const float before = v + 100.0f * 5.5e-6f;
        v = before;
        // Position alone is not enough: the velocity must also point outwards, or a ball already
        // on its way back in would be turned round again.
        if (!wall && ((p > 100.0f && v > 0.0f) || (p < 0.0f && v < 0.0f))) {
            v = -v;
            v *= 1.0f + 0.01f * 0.0f;
            // The step is taken again from the old position with the reversed velocity, not
            // mirrored at the edge. From 99.8 with a velocity of 0.235 the ball goes to about
            // 99.565 and never shows 100.
            p = x + v;
            wall = true;
        } else {
            // The flag lasts one frame. The frame after a bounce always comes through here, skips
            // the edge test and so makes the following frame look at the edge again.
            wall = false;
        }
        x = std::min(std::max(p, 0.0f), 100.0f);
        v = std::min(std::max(v, -kLimit), kLimit);
        Tick();
        // An ASSERT stops at the first frame that differs; later frames build on it and would all
        // fail as well.
        ASSERT_EQ(block->x, x) << "frame " << frame;
        ASSERT_EQ(block->velocityX, v) << "frame " << frame;
        ASSERT_EQ(block->y, 50.0f);
        // Only the first bounce is compared, while before still holds this frame's velocity ahead
        // of the reversal.
        if (block->wallFlag != 0 && !bounced) {
            bounced = true;
            EXPECT_EQ(block->velocityX, -before) << "reflection 0 % keeps the speed";
        }
    }
    EXPECT_TRUE(bounced) << "0.00055 per frame squared reaches the edge well within 900 frames";
}

TEST_F(Physics, VelocityIsLimitedToSixteenThirdsPerFrame)
{
    // Both components are over the limit, with opposite signs, so both ends of the clamp are used.
    // The throw itself keeps 9 and -7; the limit comes at the end of the first frame.
    Throw(20.0f, 50.0f, 9.0f, -7.0f);
    Tick();
    EXPECT_FLOAT_EQ(block->velocityX, kLimit);
    EXPECT_FLOAT_EQ(block->velocityY, -kLimit);
    EXPECT_FLOAT_EQ(block->x, 29.0f) << "the frame moved by the hand's velocity before the limit";
}

// The expected values describe the ball one frame after the throw. The Y velocity is listed
// because an X edge damps it too, though only X is reversed.
struct EdgeCase
{
    const char* name;
    int32_t reflection;
    bool removeWalls;
    float startX, velocityX, velocityY;
    float expectedX, expectedVelocityX, expectedVelocityY;
};

TEST_F(Physics, EdgesReflectDampOrWrap)
{
    // At -50 % the proposed 99.5 + 1 = 100.5 is past the edge, so the factor is 0.5: X velocity
    // becomes -0.5, the position 99.5 - 0.5 = 99.0, and Y velocity 0.25. A wrap puts the ball
    // exactly at 0, not at the overshoot of 0.5, and leaves both velocities alone. The wrap has to
    // stay the last case, since the check after the loop goes on from it.
    const EdgeCase cases[] = {
        // -v x (1 + 0.01 x e), then p = position + velocity.
        {"dead stop at -100 %", -100, false, 99.5f, 1.0f, 0.5f, 99.5f, 0.0f, 0.0f},
        {"half at -50 %", -50, false, 99.5f, 1.0f, 0.5f, 99.0f, -0.5f, 0.25f},
        {"wraps to 0", 0, true, 99.5f, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f},
    };
    for (const EdgeCase& c : cases) {
        // A new block keeps the wall flag, position and velocity of one case out of the next.
        block = std::make_unique<TumbraPhysicsSubRateParams>();
        Set(physics.GetEdgeReflectionRight(), c.reflection);
        Set(physics.GetRemoveWalls(), c.removeWalls ? 1 : 0);
        Throw(c.startX, 50.0f, c.velocityX, c.velocityY);
        Tick();
        EXPECT_FLOAT_EQ(block->x, c.expectedX) << c.name;
        EXPECT_FLOAT_EQ(block->velocityX, c.expectedVelocityX) << c.name;
        EXPECT_FLOAT_EQ(block->velocityY, c.expectedVelocityY) << c.name;
        // The flag is set for a wrap as well as for a reflection.
        EXPECT_EQ(block->wallFlag, 1) << c.name;
    }
    // A wrapped ball goes on from the left edge with its velocity.
    Tick();
    EXPECT_FLOAT_EQ(block->x, 1.0f);
    EXPECT_EQ(block->wallFlag, 0);
}

TEST_F(Physics, TimeSetsTheFrameRateAndTheOutputsInterpolate)
{
    // Each tick now advances the frame clock by 0.5, so a frame falls due on each second tick
    // after the release.
    Set(physics.GetTime(), 50);
    Throw(40.0f, 50.0f, 2.0f, 0.0f);
    // Tick 1: half way to the first frame; no frame yet, the output interpolates the
    // previous and current positions (both 40) by 0.5.
    Tick();
    EXPECT_EQ(block->frameCount, 0);
    EXPECT_FLOAT_EQ(block->outputX, 40.0f);
    // Tick 2: the frame moves the ball to 42 and the output starts from 40 again.
    Tick();
    EXPECT_EQ(block->frameCount, 1);
    EXPECT_FLOAT_EQ(block->x, 42.0f);
    EXPECT_FLOAT_EQ(block->outputX, 40.0f);
    // Tick 3: half way between 40 and 42.
    Tick();
    EXPECT_EQ(block->frameCount, 1);
    EXPECT_FLOAT_EQ(block->outputX, 41.0f);
    Tick();
    EXPECT_EQ(block->frameCount, 2);
    EXPECT_FLOAT_EQ(block->x, 44.0f);

    // Set after a tick that computed a frame, so both the position and the output are away from
    // the centre, and a ball that was centred instead of frozen would show.
    Set(physics.GetTime(), 0);
    const float x = block->x;
    const float output = Output(0);
    Tick(50);
    EXPECT_EQ(block->frameCount, 2) << "Time 0 computes no frames";
    EXPECT_EQ(block->x, x);
    EXPECT_EQ(Output(0), output);
}

TEST_F(Physics, LagTimeCoversNinetyNinePercentOfAJumpInItsTime)
{
    // Lag 0: the outputs follow at once.
    TumbraPhysics::SetPadPosition(*block, true, 1.0f, 0.5f, 0.0f, 0.0f);
    Tick();
    EXPECT_EQ(Output(0), 1.0f);

    // The old block's output already stands at 1 and would have no jump left to follow; a new one
    // starts from 0.
    block = std::make_unique<TumbraPhysicsSubRateParams>();
    Set(physics.GetLagTime(), 1000);
    TumbraPhysics::SetPadPosition(*block, true, 1.0f, 0.5f, 0.0f, 0.0f);
    // The share of the remaining distance covered per tick, for a lag of 1000 ms = 1 s. It comes
    // to about 0.00612; after 750 ticks exp(-ln 100) = 0.01 of the jump is left, hence 0.99.
    const double k = 1.0 - std::exp(-std::log(100.0) * (64.0 / 48000.0) / 1.0);
    double expected = 0.0;
    for (int tick = 0; tick < 750; ++tick) {
        Tick();
        expected += (1.0 - expected) * k;
    }
    EXPECT_NEAR(Output(0), expected, 1e-6);
    EXPECT_NEAR(Output(0), 0.99, 1e-3) << "one second at 750 ticks per second";
}

struct AngleCase
{
    float x, y;
    float theta;
};

TEST_F(Physics, ThetaIsTheAbsoluteAngleOverPi)
{
    // Straight up and straight down both give 0.5, since the sign of the angle is dropped. The
    // centre, which has no angle, gives 0. In the corner (1, 1) the distance output is about
    // 1.414, so it is not limited to 1.
    const AngleCase cases[] = {
        {1.0f, 0.5f, 0.0f}, {0.5f, 1.0f, 0.5f}, {0.5f, 0.0f, 0.5f},
        {0.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.0f}, {1.0f, 1.0f, 0.25f},
    };
    for (const AngleCase& c : cases) {
        TumbraPhysics::SetPadPosition(*block, true, c.x, c.y, 0.0f, 0.0f);
        Tick();
        const float x = c.x * 2.0f - 1.0f;
        const float y = c.y * 2.0f - 1.0f;
        EXPECT_FLOAT_EQ(Output(0), x);
        EXPECT_FLOAT_EQ(Output(1), y);
        EXPECT_FLOAT_EQ(Output(2), std::sqrt(x * x + y * y));
        EXPECT_FLOAT_EQ(Output(3), c.theta) << c.x << ", " << c.y;
    }
}

TEST_F(Physics, ALaunchStartsFromItsPointWithItsForce)
{
    Set(physics.GetLaunchPointX(), 30);
    Set(physics.GetLaunchPointY(), 20);
    Set(physics.GetLaunchDirection(), 90);
    Set(physics.GetLaunchForce(), 100);
    // Moves the frame count to 10 first, so that the 0 expected after the restart proves that the
    // launch cleared it.
    Tick(10);
    physics.RestartLane(Data(), *block, 0);
    // The cosine of 90 degrees is not exactly 0 in floating point, so this needs a tolerance.
    EXPECT_NEAR(block->velocityX, 0.0f, 1e-7);
    // Full force is 100 x 0.004 = 0.4 pad units per frame, and 90 degrees points along +Y.
    EXPECT_FLOAT_EQ(block->velocityY, 0.4f);
    EXPECT_EQ(block->previousX, 30.0f);
    EXPECT_EQ(block->previousY, 20.0f);
    EXPECT_NEAR(block->x, 30.0f, 1e-5);
    // The launch has already taken its first step, 20 + 0.4, while the previous position holds the
    // launch point. The outputs therefore interpolate away from the point itself.
    EXPECT_FLOAT_EQ(block->y, 20.4f);
    EXPECT_EQ(block->frameCount, 0);
    EXPECT_EQ(block->nextFrame, 1);
    // The lag starts at the launch point in output units, 30 / 50 - 1 = -0.4 and 20 / 50 - 1 =
    // -0.6, so X and Y jump there instead of gliding from where the ball was.
    EXPECT_FLOAT_EQ(float(block->lag[0]), -0.4f);
    EXPECT_FLOAT_EQ(float(block->lag[1]), -0.6f);
    EXPECT_EQ(block->lag[2], 0.0);
    // The first frame moves on by the launch velocity.
    Tick();
    EXPECT_FLOAT_EQ(block->y, 20.8f);

    // 225 degrees at 50 %: both components -cos(45) x 0.2.
    Set(physics.GetLaunchDirection(), 225);
    Set(physics.GetLaunchForce(), 50);
    physics.RestartLane(Data(), *block, 0);
    const float component = float(std::cos(225.0 * kPi / 180.0)) * 50.0f * 0.004f;
    EXPECT_NEAR(block->velocityX, component, 1e-6);
    EXPECT_NEAR(block->velocityY, component, 1e-6);
}

TEST_F(Physics, AttractionCapturesTheBallAndItsSpeedDecays)
{
    // A negative strength attracts and a positive one repels; in these tests only attraction
    // captures the ball.
    Set(physics.GetInverseGravityPointStrength(), -100);
    Throw(50.0f, 50.0f, 0.1f, 0.0f);
    // Frame 1: at the point, d = 0: no pull; captured (index 0) with h = 1 - 0.0008.
    Tick();
    // The frame moves the ball by the undamped 0.1 and only then scales the velocity, which is why
    // x is 50.1 although v is 0.09992.
    float v = 0.1f * 0.9992f;
    EXPECT_FLOAT_EQ(block->x, 50.1f);
    EXPECT_FLOAT_EQ(block->velocityX, v);
    EXPECT_EQ(block->captureCount, 1);
    // Frame 2: d = -0.1, index 0, a = 100 x 0.5 x 6.4e-5; h loses 1 x 6.67e-6; moving away
    // from the point, so no approach damping.
    Tick();
    // Left as a float subtraction so that it rounds as the ball's own position does.
    const float dx = 50.0f - 50.1f;
    v += 100.0f * 0.5f * 6.4e-5f * dx;
    // The factor uses the capture count from before this frame, 1 and not 2: 0.9992 - 0.0000067 =
    // 0.9991933. The first term is zero because the distance index is 0.
    v *= (0.0008f / 5.0f) * 0.0f + (1.0f - 0.0008f) - 1.0f * 6.6666666e-6f;
    EXPECT_FLOAT_EQ(block->velocityX, v);
    EXPECT_EQ(block->captureCount, 2);
    Tick(2000);
    EXPECT_EQ(block->captureCount, 2002) << "held near the point every frame";
    EXPECT_LT(std::fabs(block->velocityX), 1e-3f) << "from 0.1 per frame";
    EXPECT_NEAR(block->x, 50.0f, 0.05f);
}

// One captured frame near the point, by the rules: the pull a d, the capture factor h, then
// the approach damping C on X when X heads for the point, and on both when Y does.
TEST_F(Physics, ACapturedBallApproachingThePointIsDampedOnTheAxesItApproachesOn)
{
    struct Case
    {
        int32_t contour;
        float x, y, velocityX, velocityY;
    };
    // The direction is judged after the pull, so a Y velocity of 0 also counts as approaching. In
    // the first case d = (2, -1) gives index 2 and a = 100 x 1/9 x 6.4e-5 = 0.000711. Y becomes
    // -0.000711, towards the point, and X goes 0.3 to 0.301422, times h = 0.99952, then twice
    // times 0.9975, to about 0.29977.
    const Case cases[] = {
        {TumbraPhysics::kGravity, 48.0f, 51.0f, 0.3f, 0.0f},  // X towards the point
        {TumbraPhysics::kGravity, 51.0f, 48.0f, 0.3f, 0.4f},  // X away, Y towards
        {TumbraPhysics::kGravity, 47.5f, 52.0f, 0.2f, -0.5f}, // both towards
        {TumbraPhysics::kGravity, 52.0f, 53.0f, 0.1f, 0.2f},  // both away
        {TumbraPhysics::kSteep, 50.5f, 49.0f, -0.3f, 0.25f},  // steep: both towards
        {TumbraPhysics::kSteep, 49.0f, 50.8f, -0.2f, -0.3f},  // steep: X away, Y towards
    };
    struct Record
    {
        double (*entry)(int);
        float w, c;
    };
    // Index 0 does not follow the formula, which would give 1: Gravity has 0.5 there. Steep leaves
    // its formula at both 0 and 1.
    const auto gravity = [](int i) { return i == 0 ? 0.5 : 1.0 / ((i + 1.0) * (i + 1.0)); };
    const auto steep = [](int i) { return i == 0 ? 0.0 : (i == 1 ? 0.95 : 10.0 / std::pow(i + 1.0, 3.0)); };
    Set(physics.GetInverseGravityPointStrength(), -100);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "contour " << k.contour << " at " << k.x << ", " << k.y);
        // The unary plus turns a lambda without captures into a plain function pointer, the type
        // that Record stores.
        const Record record =
            k.contour == TumbraPhysics::kSteep ? Record{+steep, 0.0016f, 0.991f} : Record{+gravity, 0.0008f, 0.9975f};
        Set(physics.GetGravityContour(), k.contour);
        // A new block starts with a capture count of 0, so the loss per captured frame is zero
        // here and h below can leave it out.
        block = std::make_unique<TumbraPhysicsSubRateParams>();
        Throw(k.x, k.y, k.velocityX, k.velocityY);
        ASSERT_EQ(block->captureCount, 0);
        // Read back from the block rather than taken from the case, because the scaling by 7.5 and
        // back may round the velocity.
        const float vx0 = block->velocityX;
        const float vy0 = block->velocityY;
        Tick();

        const float dx = 50.0f - k.x;
        const float dy = 50.0f - k.y;
        // The cast cuts the fraction off: a distance of 3.606 x 0.9078 = 3.27 gives index 3, the
        // largest in these cases.
        const int i = int(std::sqrt(dx * dx + dy * dy) * 0.9078014f);
        ASSERT_LT(i, 4) << "inside the capture radius";
        const float a = 100.0f * float(record.entry(i)) * 6.4e-5f;
        float vx = vx0 + a * dx;
        float vy = vy0 + a * dy;
        const float h = (record.w / 5.0f) * float(i) + (1.0f - record.w);
        vx *= h;
        vy *= h;
        if (vx * dx > 0.0f)
            vx *= record.c;
        // The order and the asymmetry are part of the rule. A ball approaching on both axes has X
        // damped twice, by 0.9975 x 0.9975 = 0.995 for Gravity, while X heading for the point
        // never damps Y.
        if (vy * dy > 0.0f) {
            vx *= record.c;
            vy *= record.c;
        }
        // The stored tables are only held to one part in ten thousand of the formulas used here,
        // so exact equality would be too strict.
        EXPECT_NEAR(block->velocityX, vx, 2e-6f);
        EXPECT_NEAR(block->velocityY, vy, 2e-6f);
        EXPECT_EQ(block->captureCount, 1);
    }
}

// While the hand holds the ball the gravity point shown follows its modulated place; of
// the point the frames use, only X takes it.
TEST_F(Physics, APadPressMovesOnlyTheGravityPointXOfTheFrames)
{
    Set(physics.GetGravityPointX(), 70);
    Set(physics.GetGravityPointY(), 20);
    TumbraPhysics::SetPadPosition(*block, true, 0.3f, 0.6f, 0.0f, 0.0f);
    Tick();
    EXPECT_FLOAT_EQ(block->outputGravityX, 70.0f);
    EXPECT_FLOAT_EQ(block->outputGravityY, 20.0f);
    EXPECT_FLOAT_EQ(block->gravityX, 70.0f);
    EXPECT_FLOAT_EQ(block->previousGravityX, 70.0f);
    // 50 is the place the point has in a new block; the 20 has reached only the point shown.
    EXPECT_FLOAT_EQ(block->gravityY, 50.0f);
    EXPECT_FLOAT_EQ(block->previousGravityY, 50.0f);
}

TEST_F(Physics, RepulsionAwayFromTheCentreOfTheSteepTable)
{
    Set(physics.GetInverseGravityPointStrength(), 100);
    Set(physics.GetGravityContour(), TumbraPhysics::kSteep);
    Set(physics.GetGravityPointX(), 50);
    Throw(50.5f, 50.0f, 0.0f, 0.0f);
    // Taken before the tick, because the push is worked out from where the ball was, not from
    // where the frame leaves it.
    const float x = block->x;
    Tick();
    // |d| = 0.5 gives index 0, whose Steep entry is 0: the fixed push of 5.5e-6 x d.
    EXPECT_FLOAT_EQ(block->velocityX, -5.5e-6f * (50.0f - x));
    EXPECT_GT(block->velocityX, 0.0f) << "pushed away from the point";
    EXPECT_EQ(block->captureCount, 0);
}

TEST_F(Physics, GravityTablesFollowTheirContours)
{
    for (int i = 0; i < TumbraPhysics::kGravityTableSize; ++i) {
        const double n = i + 1;
        // At index 2, n is 3 and the four contours give 1/9, 0.0333, 1 / (300 + 109.9) = 0.00244
        // and 10/27 = 0.370.
        const double expected[4] = {i == 0 ? 0.5 : 1.0 / (n * n), 0.1 / n, 1.0 / (300.0 + 100.0 * std::log(n)),
                                    i == 0   ? 0.0
                                    : i == 1 ? 0.95
                                             : 10.0 / (n * n * n)};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(TumbraPhysics::GetContour(c).table[size_t(i)], expected[c], std::fabs(expected[c]) * 1e-4)
                << c << " " << i;
    }
    const float approach[4] = {0.9975f, 0.999f, 0.9995f, 0.991f};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(TumbraPhysics::GetContour(c).captureRadiusIndex, 4);
        EXPECT_EQ(TumbraPhysics::GetContour(c).captureDamping, c == 3 ? 0.0016f : 0.0008f);
        EXPECT_EQ(TumbraPhysics::GetContour(c).approachDamping, approach[c]);
    }
}

TEST_F(Physics, OffCentresTheBallUnlessHoldKeepsIt)
{
    Throw(20.0f, 70.0f, 1.0f, 0.0f);
    Tick(3);
    // Hold has to be set before the physics goes off; the other way round, a tick in between would
    // centre the ball. Clearing it later with the physics still off is enough for the next tick to
    // centre it.
    Set(physics.GetHoldPosition(), 1);
    Set(physics.GetEnablePhysics(), 0);
    const float x = block->x;
    Tick(3);
    EXPECT_EQ(block->x, x) << "held where it was";
    Set(physics.GetHoldPosition(), 0);
    Tick();
    EXPECT_EQ(block->x, 50.0f);
    EXPECT_EQ(block->outputY, 50.0f);
    EXPECT_EQ(Output(0), 0.0f);
}

TEST_F(Physics, APausedPhysicsDoesNotTick)
{
    Throw(20.0f, 50.0f, 1.0f, 0.0f);
    const int frames = block->frameCount;
    physics.GetPauser().Pause();
    Tick(5);
    EXPECT_EQ(block->frameCount, frames);
    physics.GetPauser().Resume();
    Tick();
    // The count goes up by one only: the five paused ticks are not made up for.
    EXPECT_EQ(block->frameCount, frames + 1);
}

// 0xB0 is the status byte of a control change on the first MIDI channel. Both data bytes must stay
// within 0 to 127.
MidiMessage ControlChange(int controller, int value)
{
    const uint8_t bytes[3] = {0xB0, uint8_t(controller), uint8_t(value)};
    return MidiMessage(bytes, 3);
}

TEST_F(Physics, SevenBitPadControllersPressTheBall)
{
    struct Case
    {
        int value;
        float position;
    };
    // The two halves have their own scales, which meet at 64 = 50. Below it a step is 100 / 128,
    // so 32 gives 25; above it a step is 0.79365, so 127 reaches 100 exactly and 96 gives about
    // 75.4.
    const Case cases[] = {{0, 0.0f}, {32, 25.0f}, {64, 50.0f}, {127, 100.0f}, {96, (96 - 127) * 0.79365087f + 100.0f}};
    for (const Case& c : cases) {
        // No tick follows: the message itself writes both the position and the output position.
        TumbraPhysics::HandleControlChange(*block, ControlChange(18, c.value), 5);
        EXPECT_FLOAT_EQ(block->x, c.position) << c.value;
        EXPECT_FLOAT_EQ(block->outputX, c.position) << c.value;
        EXPECT_EQ(block->padPressed, 1);
    }
    TumbraPhysics::HandleControlChange(*block, ControlChange(19, 64), 5);
    EXPECT_FLOAT_EQ(block->y, 50.0f);
    TumbraPhysics::HandleControlChange(*block, ControlChange(20, 0), 5);
    EXPECT_EQ(block->padPressed, 1) << "this protocol never lets go";
    TumbraPhysics::SetPadPosition(*block, false, 0.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(block->padPressed, 0);
}

TEST_F(Physics, FourteenBitPadControllersFollowTheTouch)
{
    // Protocol 2A: X 18/114, Y 19/115, touch 20, velocity X 116/117, velocity Y 118/119.
    const int32_t protocol = 2;
    // The value is kept although the ball does not move; the touch that follows applies it without
    // a new X message.
    TumbraPhysics::HandleControlChange(*block, ControlChange(18, 127), protocol);
    EXPECT_EQ(block->padPressed, 0) << "no touch, no change";
    EXPECT_EQ(block->x, 50.0f);
    TumbraPhysics::HandleControlChange(*block, ControlChange(20, 127), protocol);
    EXPECT_EQ(block->padPressed, 1);
    // X: 127 x 128 = 16256, above the centre.
    EXPECT_FLOAT_EQ(block->x, float(16256 - 16383) * 0.0061042607f + 100.0f);
    EXPECT_FLOAT_EQ(block->y, 50.0f);
    // The low seven bits complete the code: 16256 + 127 = 16383, the top of the range.
    TumbraPhysics::HandleControlChange(*block, ControlChange(114, 127), protocol);
    EXPECT_FLOAT_EQ(block->x, 100.0f);
    TumbraPhysics::HandleControlChange(*block, ControlChange(19, 16), protocol);
    // 16 x 128 = 2048 is below the centre, where the scale is 100 / 16384, so this is 12.5.
    EXPECT_FLOAT_EQ(block->y, float(16 * 128) * (100.0f / 16384.0f));
    // Velocity X: the signed 14-bit code 0x3FFF is -1; velocity Y: MSB 1 is +128.
    TumbraPhysics::HandleControlChange(*block, ControlChange(116, 127), protocol);
    TumbraPhysics::HandleControlChange(*block, ControlChange(117, 127), protocol);
    TumbraPhysics::HandleControlChange(*block, ControlChange(118, 1), protocol);
    EXPECT_FLOAT_EQ(block->velocityX, -1.0f * 0.0008138518f);
    EXPECT_FLOAT_EQ(block->velocityY, 128.0f * 0.0008138518f);
    EXPECT_FLOAT_EQ(block->previousVelocityY, block->velocityY);
    // A new X MSB clears the received velocities.
    TumbraPhysics::HandleControlChange(*block, ControlChange(18, 64), protocol);
    // 64 x 128 = 8192 is exactly the centre, which shows that the new high byte also dropped the
    // old low byte: with 127 still added, X would be about 50.78.
    EXPECT_FLOAT_EQ(block->x, 50.0f);
    EXPECT_EQ(block->velocityX, 0.0f);
    EXPECT_EQ(block->velocityY, 0.0f);
    TumbraPhysics::HandleControlChange(*block, ControlChange(7, 100), protocol);
    EXPECT_FLOAT_EQ(block->x, 50.0f) << "other controllers are ignored";
    TumbraPhysics::HandleControlChange(*block, ControlChange(20, 0), protocol);
    EXPECT_EQ(block->padPressed, 0) << "touch off releases the ball";
    // Another protocol's controllers do nothing here; none at all for protocol 0.
    TumbraPhysics::HandleControlChange(*block, ControlChange(104, 127), protocol);
    EXPECT_EQ(block->padPressed, 0);
    TumbraPhysics::HandleControlChange(*block, ControlChange(104, 127), 3);
    EXPECT_EQ(block->padPressed, 1) << "protocol 2B touches on 104";
    // Value 0 on 104 would be a touch off in protocol 2B, so the ball staying pressed shows that
    // protocol 0 ignores the message.
    TumbraPhysics::HandleControlChange(*block, ControlChange(104, 0), 0);
    EXPECT_EQ(block->padPressed, 1);
}

TEST_F(Physics, AThrownBallKeepsTheHandsVelocity)
{
    // The scale of 0.1333 turns these into 0.4 and -0.2 pad units per frame, so the first frame
    // after the release goes to 30.4, 59.8.
    TumbraPhysics::SetPadPosition(*block, true, 0.3f, 0.6f, 3.0f, -1.5f);
    Tick(4);
    EXPECT_EQ(block->frameCount, 0) << "no frames while held";
    EXPECT_FLOAT_EQ(block->velocityX, 3.0f * 0.13333334f);
    TumbraPhysics::SetPadPosition(*block, false, 0.3f, 0.6f, 3.0f, -1.5f);
    Tick();
    EXPECT_EQ(block->nextFrame, 1);
    Tick();
    EXPECT_FLOAT_EQ(block->x, 30.0f + 3.0f * 0.13333334f);
    EXPECT_FLOAT_EQ(block->y, 60.0f - 1.5f * 0.13333334f);
}

TEST_F(Physics, CopyingALaneCopiesTheBall)
{
    Throw(20.0f, 30.0f, 1.0f, 0.5f);
    // Moves the fields away from their starting values, so that a copy which did nothing could not
    // pass.
    Tick(7);
    TumbraPhysicsSubRateParams copy;
    copy.CopyLane(1, 0, *block);
    EXPECT_EQ(copy.x, block->x);
    EXPECT_EQ(copy.velocityY, block->velocityY);
    EXPECT_EQ(copy.frameCount, block->frameCount);
    EXPECT_EQ(copy.time, block->time);
    EXPECT_EQ(copy.lag, block->lag);
    EXPECT_EQ(copy.midiState, block->midiState);
}

// Stored form and library file.

std::string WrittenPhysics(const TumbraPhysics& physics)
{
    TavuProtocolMessage::TumbraPhysics message;
    physics.WriteToMessage(message);
    return message.SerializeAsString();
}

// The four edge reflections and the two coordinates of each point differ from one another, so
// fields swapped between writing and reading show up.
void FillPhysics(TumbraPhysics& physics)
{
    auto set = [](ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); };
    physics.GetNameParameter().SetValue(TextValue("Pinball"), kChangeModeDirect);
    set(physics.GetTiltX(), -35);
    set(physics.GetTiltY(), 12);
    set(physics.GetGravityPointX(), 25);
    set(physics.GetGravityPointY(), 80);
    set(physics.GetInverseGravityPointStrength(), -60);
    set(physics.GetGravityContour(), 3);
    set(physics.GetFriction(), 40);
    set(physics.GetEdgeReflectionTop(), -10);
    set(physics.GetEdgeReflectionBottom(), 20);
    set(physics.GetEdgeReflectionLeft(), -30);
    set(physics.GetEdgeReflectionRight(), 40);
    set(physics.GetRemoveWalls(), 1);
    set(physics.GetTime(), 75);
    set(physics.GetLaunchPointX(), 10);
    set(physics.GetLaunchPointY(), 90);
    set(physics.GetLaunchDirection(), 135);
    set(physics.GetLaunchForce(), 70);
    set(physics.GetEnablePhysics(), 1);
    set(physics.GetHoldPosition(), 1);
    set(physics.GetLagTime(), 2500);
    set(physics.GetTrigger().GetEnable(), 1);
}

class PhysicsStoredForm : public ::testing::Test
{
protected:
    std::unique_ptr<TumbraPhysics> Make() { return std::make_unique<TumbraPhysics>(&performance, 1, false); }

    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
};

TEST_F(PhysicsStoredForm, RoundTripsThroughItsMessageAndItsLibraryFile)
{
    // The filled pass proves that reading sets anything at all: a reader that did nothing would
    // still match in the default pass.
    for (bool filled : {false, true}) {
        std::unique_ptr<TumbraPhysics> written = Make();
        if (filled)
            FillPhysics(*written);
        TavuProtocolMessage::TumbraPhysics message;
        written->WriteToMessage(message);
        std::unique_ptr<TumbraPhysics> read = Make();
        read->ReadFromMessage(message);
        EXPECT_EQ(WrittenPhysics(*read), message.SerializeAsString()) << filled;

        const int* types = written->GetDatabaseDataType();
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types[0], 18);
        const std::string path =
            (engine.GetRoot() / (filled ? "filled.tumbraphysics" : "default.tumbraphysics")).string();
        TavuProtocolMessage::ObjectInfo info;
        info.set_name("physics");
        ASSERT_TRUE(written->WriteObjectToFile(path, &info));
        std::unique_ptr<TumbraPhysics> fromFile = Make();
        TavuProtocolMessage::ObjectInfo readInfo;
        ASSERT_TRUE(fromFile->ReadObjectFromFile(path, &readInfo));
        EXPECT_EQ(readInfo.name(), "physics");
        EXPECT_EQ(WrittenPhysics(*fromFile), message.SerializeAsString()) << filled << " from its file";
    }
}

TEST_F(PhysicsStoredForm, FieldsHoldTheirStoredUnits)
{
    std::unique_ptr<TumbraPhysics> physics = Make();
    FillPhysics(*physics);
    TavuProtocolMessage::TumbraPhysics message;
    physics->WriteToMessage(message);
    EXPECT_EQ(message.name(), "Pinball");
    // Percentages are stored as they are, while points and Time become fractions (25 to 0.25, 75
    // to 0.75) and the lag goes from milliseconds to seconds (2500 to 2.5).
    EXPECT_FLOAT_EQ(message.tilt_x_percent().value(), -35.0f);
    EXPECT_FLOAT_EQ(message.gravity_point_x().value(), 0.25f);
    EXPECT_FLOAT_EQ(message.launch_cannon_point_y().value(), 0.9f);
    EXPECT_FLOAT_EQ(message.frame_rate().value(), 0.75f);
    EXPECT_FLOAT_EQ(message.lag_time_seconds().value(), 2.5f);
    EXPECT_FLOAT_EQ(message.launch_cannon_direction_degrees().value(), 135.0f);
    EXPECT_EQ(message.gravity_point_contour_table().value(), int(TavuProtocolMessage::TumbraPhysics::DEEP));
    EXPECT_TRUE(message.remove_walls().value());
    EXPECT_TRUE(message.has_trigger());
    EXPECT_EQ(physics->GetChild(0), &physics->GetTrigger()) << "the trigger comes first";
    EXPECT_EQ(std::string(physics->GetChild(physics->GetNumChildren() - 1)->GetName()), "Lag Time");

    // Stored 0.333 reads as the nearest position; a stored contour outside the table as Gravity.
    message.mutable_gravity_point_y()->set_value(0.333f);
    message.mutable_gravity_point_contour_table()->set_value(17);
    std::unique_ptr<TumbraPhysics> read = Make();
    read->ReadFromMessage(message);
    EXPECT_EQ(read->GetGravityPointY().GetStoredValue(), 33);
    EXPECT_EQ(read->GetGravityContour().GetStoredValue(), 0);
    EXPECT_EQ(read->GetLagTime().GetStoredValue(), 2500);

    // Without a trigger field the trigger keeps its settings.
    message.clear_trigger();
    read->GetTrigger().GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    read->ReadFromMessage(message);
    EXPECT_EQ(read->GetTrigger().GetEnable().GetStoredValue(), 1);
}

// On the engine: the playing performance of a product with the physics runs it each
// sub-rate block, and turning the physics off centres the ball through the engine call queue.
Testing::TestEngine::Options WithPhysics()
{
    Testing::TestEngine::Options options;
    options.tumbraPhysics = true;
    return options;
}

class PhysicsOnTheEngine : public Testing::PlayingPerformanceFixture
{
protected:
    PhysicsOnTheEngine() : PlayingPerformanceFixture(WithPhysics()) {}
};

TEST_F(PhysicsOnTheEngine, TheBallMovesEachBlockAndIsCentredWhenSwitchedOff)
{
    Performance* performance = Play();
    ASSERT_NE(performance, nullptr);
    TumbraPhysicsSubRateParams* ball = nullptr;
    Between([&] {
        ball = performance->GetPhysicsBlock();
        performance->GetTumbraPhysics().GetEnablePhysics().SetValue(IntValue(1), kChangeModeDirect);
        // Not pressed, so the ball runs freely from x = 20; 7.5 is one pad unit per frame.
        TumbraPhysics::SetPadPosition(*ball, false, 0.2f, 0.5f, 7.5f, 0.0f);
    });
    ASSERT_NE(ball, nullptr);
    // The performance hands out the block of its own slot, not a copy, so the test watches the
    // same ball the engine moves.
    EXPECT_EQ(ball, &Qmt().GetPerformanceBlock(performance->GetSlotIndex()).physics);
    const float before = ball->x;
    Blocks(4);
    EXPECT_GT(ball->x, before) << "one pad unit per frame to the right";
    EXPECT_EQ(ball->physicsOn, 1);
    Between([&] {
        // Checked inside the same call, before another block runs, so the centring has to come
        // from the setting change itself and not from the next tick.
        performance->GetTumbraPhysics().GetEnablePhysics().SetValue(IntValue(0), kChangeModeDirect);
        EXPECT_EQ(ball->x, 50.0f) << "centred at once, on the engine side";
        EXPECT_EQ(ball->velocityX, 0.0f);
        EXPECT_EQ(ball->captureCount, 0);
    });
    Blocks(2);
    EXPECT_EQ(ball->x, 50.0f);
    EXPECT_EQ(ball->physicsOn, 0);
}

// Switching off is the change that centres the ball, so the physics goes on first to make the
// second call a real change. With no slot there is no ball to centre, and the test passes by
// getting through both calls.
TEST(PhysicsWithoutSlot, AnIdlePerformanceHasNoBall)
{
    Testing::TestEngine engine;
    Performance performance("", &engine.GetContext());
    EXPECT_EQ(performance.GetPhysicsBlock(), nullptr);
    performance.GetTumbraPhysics().GetEnablePhysics().SetValue(IntValue(1), kChangeModeDirect);
    performance.GetTumbraPhysics().GetEnablePhysics().SetValue(IntValue(0), kChangeModeDirect);
}

} // namespace
} // namespace TumbraPhysicsTests
} // namespace Corvane
