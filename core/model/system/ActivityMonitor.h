#pragma once

#include <cstdint>

#include "ObjectGroups.h"
#include "Parameter.h"
#include "SharedThreadTimer.h"
#include "StorableServerObject.h"

#include "Parameter/ParameterValue.pb.h"

namespace Corvane {

class EngineContext;

// Shows on which synthesis thread each patch slot and voice vector is processed: per
// thread the number of slots before and after the voices and of voice vectors, and per
// slot or vector the thread plus one while in use, minus that while idle with a thread,
// and 0 without one. While "Enable" is on it refreshes every "Update Interval" ms.
class ActivityMonitor : public ServerObject, public SharedThreadTimer
{
public:
    static constexpr int kNumThreads = 3;

    // Storable so that stored trees keep their shape, but it stores and reads no value.
    class CpuAssignmentParameter
        : public StorableServerObject<TavuProtocolMessage::IntParameter, ReadOnlyIntParameter, 0>
    {
    public:
        void WriteToMessage(TavuProtocolMessage::IntParameter&) const override {}
        void ReadFromMessage(const TavuProtocolMessage::IntParameter&) override {}
    };
    using ThreadCounts = FixedSizeObjectGroup<ReadOnlyIntParameter, kNumThreads>;
    using Assignments = DynamicSizeObjectGroup<CpuAssignmentParameter, 0>;

    explicit ActivityMonitor(EngineContext* engineContext);
    ~ActivityMonitor() override;

    EngineContext* GetContext() const override { return context; }
    void OnChildValueChanged(Object* child, int changeMode) override;
    void timerCallback() override;

    BoolParameter& GetEnable() { return enable; }
    IntParameter& GetUpdateInterval() { return updateInterval; }
    ThreadCounts& GetPatchesBeforeVoices() { return patchesBeforeVoices; }
    ThreadCounts& GetPatchesAfterVoices() { return patchesAfterVoices; }
    ThreadCounts& GetVoiceVectors() { return voiceVectors; }
    Assignments& GetPatchBeforeVoicesCpu() { return patchBeforeVoicesCpu; }
    Assignments& GetPatchAfterVoicesCpu() { return patchAfterVoicesCpu; }
    Assignments& GetVoiceVectorCpu() { return voiceVectorCpu; }

private:
    static void CreateAssignments(Assignments& group, int count);
    static void SetDirect(ServerObject* parameter, int32_t value);

    EngineContext* context;
    BoolParameter enable;
    IntParameter updateInterval;
    ThreadCounts patchesBeforeVoices{"# Patches Before Voices"};
    ThreadCounts patchesAfterVoices{"# Patches After Voices"};
    ThreadCounts voiceVectors{"# Voice Vectors"};
    Assignments patchBeforeVoicesCpu{"Patch Before Voices CPU #"};
    Assignments patchAfterVoicesCpu{"Patch After Voices CPU #"};
    Assignments voiceVectorCpu{"Voice Vector CPU #"};
};

} // namespace Corvane
