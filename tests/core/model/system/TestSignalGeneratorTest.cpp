// The test tone: the samples the formula gives, block after block, for levels, channels
// and frequencies; the order in which a settings record is applied; and the tone on the
// engine's main output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "MixerDsp.h"
#include "OfflineBlockStepper.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "TestSignalGenerator.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;
using Block = std::array<float, 128>;

// The tone as the formula gives it: phase steps of trunc(f x 2^32 / 48000) with 32-bit
// wrap, s = sin(phase x 2 pi / 2^32) x 10^(level / 200).
struct ToneModel
{
    uint32_t phase = 0;

    Block Next(int32_t hz, int32_t tenthsDb, int32_t channel)
    {
        const uint32_t step = uint32_t(int64_t(float(hz) * 89478.484f));
        const float gain = tenthsDb > -850 ? std::exp(float(tenthsDb) * 0.011512927f) : 0.0f;
        Block block{};
        for (int i = 0; i < 64; ++i) {
            phase += step;
            const float s = std::sin(float(int32_t(phase)) * 1.4629181e-9f) * gain;
            block[size_t(2 * i)] = channel == 2 ? 0.0f : s;
            block[size_t(2 * i + 1)] = channel == 1 ? 0.0f : s;
        }
        return block;
    }
};

void Configure(TestSignalGenerator& generator, int32_t hz, int32_t tenthsDb, int32_t channel)
{
    generator.GetFrequencyParameter().SetValue(IntValue(hz), kChangeModeDirect);
    generator.GetLevel().SetValue(IntValue(tenthsDb), kChangeModeDirect);
    generator.GetChannelSelect().SetValue(IntValue(channel), kChangeModeDirect);
    generator.GetEnable().SetValue(IntValue(1), kChangeModeDirect);
}

TEST(TestSignalTone, BlocksFollowTheFormulaForEachSetting)
{
    struct Case
    {
        int32_t hz;
        int32_t tenthsDb;
        int32_t channel;
    };
    const Case cases[] = {{1000, 0, 0}, {440, -60, 1}, {12000, -200, 2}, {24000, -849, 0}, {10, -850, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz " << c.tenthsDb << " channel " << c.channel);
        TestSignalGenerator generator;
        Configure(generator, c.hz, c.tenthsDb, c.channel);
        ToneModel model;
        for (int b = 0; b < 40; ++b) {
            Block block;
            block.fill(0.5f); // overwritten, not mixed
            generator.Process(block.data());
            const Block expected = model.Next(c.hz, c.tenthsDb, c.channel);
            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_FLOAT_EQ(block[i], expected[i]) << "block " << b << " sample " << i;
        }
        EXPECT_EQ(uint32_t(generator.GetPhase()), model.phase);
    }
}

TEST(TestSignalTone, LevelsAndFrequencyMeetTheirMarks)
{
    EXPECT_EQ(TestSignalGenerator::PhaseIncrementOf(12000.0f), 1073741824) << "a quarter cycle per sample";
    TestSignalGenerator generator;
    Configure(generator, 12000, -849, 0);
    Block block{};
    generator.Process(block.data());
    // A quarter cycle per sample: the first sample sits at the peak.
    EXPECT_NEAR(block[0], 5.69e-5f, 1e-7f);
    generator.GetLevel().SetValue(IntValue(-850), kChangeModeDirect);
    generator.Process(block.data());
    for (float sample : block)
        EXPECT_EQ(sample, 0.0f);
    EXPECT_EQ(generator.GetLevel().GetValueText(false), "-Inf");
}

TEST(TestSignalTone, DisabledLeavesTheBlockAndAnUnfilledBlockIsZeroedFirst)
{
    TestSignalGenerator generator;
    Block block;
    block.fill(0.25f);
    generator.Process(block.data());
    EXPECT_EQ(block[7], 0.25f);

    Configure(generator, 1000, 0, 1);
    uint8_t filled = 0;
    generator.Process(block.data(), &filled);
    EXPECT_EQ(filled, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[size_t(2 * i + 1)], 0.0f) << "channel 1 leaves the right side silent";
}

TEST(TestSignalTone, RenderToneAdvancesThePhaseAndAnswersTheLastSample)
{
    TestSignalGenerator generator;
    ToneModel model;
    Block block{};
    const float last = generator.RenderTone(block.data(), 3000.0f, 0.5f, 3);
    // Channel 3 writes both sides.
    const Block expected = [&] {
        Block b{};
        for (int i = 0; i < 64; ++i) {
            model.phase += uint32_t(int64_t(3000.0f * 89478.484f));
            const float s = std::sin(float(int32_t(model.phase)) * 1.4629181e-9f) * 0.5f;
            b[size_t(2 * i)] = s;
            b[size_t(2 * i + 1)] = s;
        }
        return b;
    }();
    EXPECT_EQ(block, expected);
    EXPECT_EQ(last, expected[127]);
    EXPECT_EQ(uint32_t(generator.GetPhase()), model.phase);
}

// Records the order of "Enable" changes against the other three.
class ChangeOrder : public Object::Listener
{
public:
    explicit ChangeOrder(TestSignalGenerator& tone) : generator(tone) {}
    void ObjectValueChanged(Object* object, int) override
    {
        order.push_back(object == &generator.GetEnable() ? (IntOfValue(object->GetValue()) != 0 ? 'E' : 'e') : 'x');
    }
    std::string order;

private:
    TestSignalGenerator& generator;
};

TEST(TestSignalSettings, EnableGoesOffFirstAndComesLast)
{
    TestSignalGenerator generator;
    generator.GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    ChangeOrder order(generator);
    for (ServerObject* child :
         {static_cast<ServerObject*>(&generator.GetEnable()),
          static_cast<ServerObject*>(&generator.GetFrequencyParameter()),
          static_cast<ServerObject*>(&generator.GetLevel()), static_cast<ServerObject*>(&generator.GetChannelSelect())})
        child->AddListener(&order);
    TestSignalGenerator::Settings settings;
    settings.enabled = true;
    settings.frequency = 440.4f;
    settings.level = -12.34f;
    settings.channelSelect = 2;
    generator.SetSettings(settings);
    EXPECT_EQ(order.order, "exxxE");
    const TestSignalGenerator::Settings read = generator.GetSettings();
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.frequency, 440.0f);
    EXPECT_FLOAT_EQ(read.level, -12.3f);
    EXPECT_EQ(read.channelSelect, 2);
    generator.SetLevelDb(-3.06f);
    EXPECT_EQ(generator.GetLevel().GetStoredValue(), -31);
    generator.SetFrequency(99999.0f);
    EXPECT_EQ(generator.GetFrequency(), 24000.0f) << "clipped to the range";
    for (ServerObject* child :
         {static_cast<ServerObject*>(&generator.GetEnable()),
          static_cast<ServerObject*>(&generator.GetFrequencyParameter()),
          static_cast<ServerObject*>(&generator.GetLevel()), static_cast<ServerObject*>(&generator.GetChannelSelect())})
        child->RemoveListener(&order);
}

TEST(TestSignalOnTheEngine, TheMixerPhaseWritesTheToneOverTheMainOutput)
{
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        TestEngine engine(TestEngine::Options{2000.0, 2, threaded});
        TestSignalGenerator& generator = engine->GetSystemPreferences()->GetDebugSettings().GetTestSignalGenerator();
        OfflineBlockStepper stepper(engine.GetContext());
        stepper.Start();
        std::vector<OfflineBlockStepper::Block> silent = stepper.Render(3);
        for (const auto& block : silent)
            for (float sample : block)
                ASSERT_EQ(sample, 0.0f);
        // Nothing sounds, so nothing filled the main output.
        const uint8_t& filled = engine->GetMixerDsp()->GetOutputBufferWritten(0);
        EXPECT_EQ(filled, 0);
        Configure(generator, 750, -30, 0);
        ToneModel model;
        for (int b = 0; b < 20; ++b) {
            OfflineBlockStepper::Block block{};
            stepper.RenderBlock(block.data());
            const Block expected = model.Next(750, -30, 0);
            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_FLOAT_EQ(block[i], expected[i]) << "block " << b << " sample " << i;
            ASSERT_EQ(filled, 1) << "the tone fills the main output, block " << b;
        }
        stepper.StopDriver();
    }
}

} // namespace
} // namespace Corvane
