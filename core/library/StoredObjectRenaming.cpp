#include "StoredObjectRenaming.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Scale.pb.h"
#include "Database/SoundList.pb.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "Storage/ObjectInfo.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/TumbraPhysics/TumbraPhysics.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

namespace Corvane {

namespace {

template <typename Message>
void SetStoredObjectName(const std::string& path, const std::string& newName, int version)
{
    Message message;
    TavuProtocolMessage::ObjectInfo info;
    const std::string& typeName = Message::descriptor()->name();
    if (!ReadMessageFile(path, message, typeName, version, &info))
        return;
    message.set_name(newName);
    ReplaceFileContent(path, [&](const std::string& temporary) {
        return WriteMessageFile(temporary, message, typeName, version, &info, true);
    });
}

} // namespace

void RenameStoredObject(int32_t dataType, const std::string& path, const std::string& newName)
{
    using namespace TavuProtocolMessage;
    switch (dataType) {
    case 3: SetStoredObjectName<MultiSampleSet>(path, newName, 1); break;
    case 4: SetStoredObjectName<Program>(path, newName, 2); break;
    case 5: SetStoredObjectName<Performance>(path, newName, 2); break;
    case 8: SetStoredObjectName<Scale>(path, newName, 0); break;
    case 9: SetStoredObjectName<WaveSequencer>(path, newName, 0); break;
    case 10: SetStoredObjectName<StepSequencer>(path, newName, 1); break;
    case 11: SetStoredObjectName<ClassicVectorEG>(path, newName, 0); break;
    case 12: SetStoredObjectName<Effect>(path, newName, 0); break;
    case 13: SetStoredObjectName<RhythmicStepGeneratorMasterControl>(path, newName, 0); break;
    case 14: SetStoredObjectName<TimingLane>(path, newName, 0); break;
    case 15: SetStoredObjectName<RhythmicStepGeneratorLane>(path, newName, 0); break;
    case 16: SetStoredObjectName<SoundList>(path, newName, 0); break;
    case 17: SetStoredObjectName<MultiLaneStepSequencer>(path, newName, 0); break;
    case 18: SetStoredObjectName<TumbraPhysics>(path, newName, 0); break;
    default: break;
    }
}

} // namespace Corvane
