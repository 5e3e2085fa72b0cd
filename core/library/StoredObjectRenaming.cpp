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

// Runs visit(message, version) with an empty message of the data type's renamer; false for
// a data type without one.
template <typename Visit>
bool WithRenamer(int32_t dataType, Visit&& visit)
{
    switch (dataType) {
    case 3: {
        TavuProtocolMessage::MultiSampleSet message;
        return visit(message, 1);
    }
    case 4: {
        TavuProtocolMessage::Program message;
        return visit(message, 2);
    }
    case 5: {
        TavuProtocolMessage::Performance message;
        return visit(message, 2);
    }
    case 8: {
        TavuProtocolMessage::Scale message;
        return visit(message, 0);
    }
    case 9: {
        TavuProtocolMessage::WaveSequencer message;
        return visit(message, 0);
    }
    case 10: {
        TavuProtocolMessage::StepSequencer message;
        return visit(message, 1);
    }
    case 11: {
        TavuProtocolMessage::ClassicVectorEG message;
        return visit(message, 0);
    }
    case 12: {
        TavuProtocolMessage::Effect message;
        return visit(message, 0);
    }
    case 13: {
        TavuProtocolMessage::RhythmicStepGeneratorMasterControl message;
        return visit(message, 0);
    }
    case 14: {
        TavuProtocolMessage::TimingLane message;
        return visit(message, 0);
    }
    case 15: {
        TavuProtocolMessage::RhythmicStepGeneratorLane message;
        return visit(message, 0);
    }
    case 16: {
        TavuProtocolMessage::SoundList message;
        return visit(message, 0);
    }
    case 17: {
        TavuProtocolMessage::MultiLaneStepSequencer message;
        return visit(message, 0);
    }
    case 18: {
        TavuProtocolMessage::TumbraPhysics message;
        return visit(message, 0);
    }
    default:
        return false;
    }
}

} // namespace
} // namespace stored_object_renaming

bool ReadStoredObjectName(int32_t dataType, const std::string& path, std::string& name)
{
    return stored_object_renaming::WithRenamer(dataType, [&](auto& message, int version) {
        TavuProtocolMessage::ObjectInfo info;
        if (!ReadMessageFile(path, message, message.GetDescriptor()->name(), version, &info))
            return false;
        name = message.name();
        return true;
    });
}

bool WriteStoredObjectName(int32_t dataType, const std::string& path, const std::string& name,
                           const TavuProtocolMessage::ObjectInfo* header)
{
    return stored_object_renaming::WithRenamer(dataType, [&](auto& message, int version) {
        TavuProtocolMessage::ObjectInfo info;
        const std::string& typeName = message.GetDescriptor()->name();
        if (!ReadMessageFile(path, message, typeName, version, &info))
            return false;
        message.set_name(name);
        return ReplaceFileContent(path, [&](const std::string& temporary) {
            return WriteMessageFile(temporary, message, typeName, version, header != nullptr ? header : &info, true);
        });
    });
}

} // namespace Corvane
