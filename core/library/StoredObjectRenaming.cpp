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

namespace stored_object_renaming {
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
} // namespace stored_object_renaming

void RenameStoredObject(int32_t dataType, const std::string& path, const std::string& newName)
{
    switch (dataType) {
    case 3:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::MultiSampleSet>(path, newName, 1);
        break;
    case 4:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::Program>(path, newName, 2);
        break;
    case 5:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::Performance>(path, newName, 2);
        break;
    case 8:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::Scale>(path, newName, 0);
        break;
    case 9:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::WaveSequencer>(path, newName, 0);
        break;
    case 10:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::StepSequencer>(path, newName, 1);
        break;
    case 11:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::ClassicVectorEG>(path, newName, 0);
        break;
    case 12:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::Effect>(path, newName, 0);
        break;
    case 13:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::RhythmicStepGeneratorMasterControl>(
            path, newName, 0);
        break;
    case 14:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::TimingLane>(path, newName, 0);
        break;
    case 15:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::RhythmicStepGeneratorLane>(path, newName, 0);
        break;
    case 16:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::SoundList>(path, newName, 0);
        break;
    case 17:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::MultiLaneStepSequencer>(path, newName, 0);
        break;
    case 18:
        stored_object_renaming::SetStoredObjectName<TavuProtocolMessage::TumbraPhysics>(path, newName, 0);
        break;
    default:
        break;
    }
}

} // namespace Corvane
