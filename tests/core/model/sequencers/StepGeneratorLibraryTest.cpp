// The step sequencer and the classic vector envelope as sounds of the library: written to
// the sound database (a record of their data type and their object file) and copied back
// into a fresh object, which then holds what was written.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ClassicVectorEG.h"
#include "ContextWriteLock.h"
#include "SoundLibrary.h"
#include "StepSeqLane.h"
#include "StepSequencer.h"
#include "TestEngine.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace {

// Gives the objects under test a parent whose GetContext answers with the test engine's context.
// It keeps only the pointer, so the context must outlive it.
class GeneratorLibraryRoot : public ServerObject
{
public:
    explicit GeneratorLibraryRoot(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// The message without the copied-from UUID, which a copy sets to the row it came from.
template <typename Message, typename Object>
std::string WrittenWithoutOrigin(const Object& object)
{
    Message message;
    object.WriteToMessage(message);
    message.clear_copied_from_uuid();
    return message.SerializeAsString();
}

class StepGeneratorLibrary : public ::testing::Test
{
protected:
    // Runs one kind of object through the database: fill the first, write it, look at the record,
    // copy the row into a second fresh object and compare both messages. fill must set the name to
    // "Stored", since the record is checked for it.
    template <typename Message, typename Object>
    void ExpectDatabaseRoundTrip(const char* label, int dataType, const std::function<void(Object&)>& fill)
    {
        Object written(nullptr, 1, true);
        Object copy(nullptr, 1, true);
        root.AddChild(&written);
        root.AddChild(&copy);
        {
            // The lock covers filling, writing and copying; the closing brace lets go of it before
            // the children are detached.
            ContextWriteLock lock(&engine.GetContext());
            fill(written);
            const int64_t row = written.WriteToDatabase(0, nullptr);
            ASSERT_GT(row, 0) << label;
            SoundLibrary::Record record;
            ASSERT_TRUE(SoundLibrary::GetInstance()->SelectRecordById(row, record)) << label;
            EXPECT_EQ(record.data_type(), dataType) << label;
            EXPECT_EQ(record.info().name(), "Stored") << label << ": the record takes \"Name\"";
            EXPECT_TRUE(copy.CopyFromDatabase(row, kChangeModeDirect)) << label;
            EXPECT_EQ((WrittenWithoutOrigin<Message>(copy)), (WrittenWithoutOrigin<Message>(written))) << label;
            // Both are copies of the record now.
            EXPECT_FALSE(copy.GetCopiedFromUuid().isNull()) << label;
            // WriteToDatabase also marks the object it writes as a copy of the new row, so source
            // and copy name the same UUID.
            EXPECT_EQ(copy.GetCopiedFromUuid(), written.GetCopiedFromUuid()) << label;
            EXPECT_EQ(copy.GetCopiedFromRowId(), row) << label;
        }
        // Both objects are locals of this function, so the root has to let go of them before they
        // are destroyed on return.
        root.DetachChildren(0, root.GetNumChildren(), false);
    }

    // The engine is declared first because root takes its context: members are built in this order
    // and destroyed in reverse, so the context exists as long as root does.
    Testing::TestEngine engine;
    GeneratorLibraryRoot root{&engine.GetContext()};
};

TEST_F(StepGeneratorLibrary, BothKindsComeBackFromTheSoundDatabase)
{
    ExpectDatabaseRoundTrip<TavuProtocolMessage::StepSequencer, StepSequencer>(
        "step sequencer", TavuProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER, [](StepSequencer& sequencer) {
            sequencer.GetNameParameter().SetValue(TextValue("Stored"), kChangeModeDirect);
            auto* lane = dynamic_cast<StepSeqLane*>(sequencer.FindLaneByType(kLaneTypeStepSequencer));
            ASSERT_NE(lane, nullptr);
            ASSERT_EQ(lane->GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
            lane->GetSteps().GetTypedStep(2)->GetStepValue().SetValue(IntValue(-70), kChangeModeDirect);
            sequencer.AddValueLane(kLaneTypeShape);
        });
    ExpectDatabaseRoundTrip<TavuProtocolMessage::ClassicVectorEG, ClassicVectorEG>(
        "vector envelope", TavuProtocolMessage::SoundDatabase::DATA_TYPE_CLASSIC_VECTOR_EG,
        [](ClassicVectorEG& envelope) {
            envelope.GetNameParameter().SetValue(TextValue("Stored"), kChangeModeDirect);
            envelope.GetLoopTypeParameter().SetValue(IntValue(4), kChangeModeDirect);
            envelope.GetVolumeMode().SetValue(IntValue(1), kChangeModeDirect);
            // No step is created here: a new envelope must already have at least four timing steps
            // for index 3 to exist. 900 is in quanta of 1/750 s, so 1.2 s.
            envelope.GetTimingLane().GetSteps().GetTimingStep(3)->GetDurationTimeParameter().SetValue(
                IntValue(900), kChangeModeDirect);
        });
}

} // namespace
} // namespace Corvane
