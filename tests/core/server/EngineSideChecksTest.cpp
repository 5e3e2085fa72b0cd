#include <thread>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "OfflineBlockStepper.h"
#include "TestEngine.h"

namespace Corvane {
namespace {

// The side checks are compiled into the debug and the sanitized builds only; where they are,
// a method of one side called on the other ends the program naming its caller.
class EngineSideChecksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TESSARY_CHECKS_SIDES)
            GTEST_SKIP() << "this build compiles no side checks";
        // The child of a death test starts the program again, so no thread of this one's
        // engine is left half way in it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

void RenderingBlocks(void (*check)(EngineContext&))
{
    Testing::TestEngine engine;
    Testing::OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    stepper.Render(1);
    check(engine.GetContext());
    stepper.StopDriver();
}

TEST_F(EngineSideChecksTest, AnEngineSideMethodCalledOffTheEngineEndsTheProgram)
{
    EXPECT_DEATH(
        RenderingBlocks([](EngineContext& context) { std::thread([&] { AssertEngineSide(&context); }).join(); }),
        "runs on the engine side only");
}

TEST_F(EngineSideChecksTest, AnEditSideMethodCalledOnTheAudioOwnerThreadEndsTheProgram)
{
    EXPECT_DEATH(RenderingBlocks([](EngineContext& context) { AssertEditSide(&context); }),
                 "runs on the edit side only");
}

TEST_F(EngineSideChecksTest, EachSideMayCallItsOwnMethods)
{
    RenderingBlocks([](EngineContext& context) {
        AssertEngineSide(&context);
        std::thread([&] { AssertEditSide(&context); }).join();
    });
}

} // namespace
} // namespace Corvane
