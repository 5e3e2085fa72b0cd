#include <string>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include "ClientPath.h"
#include "Engine.h"
#include "ObjectServiceFrame.h"
#include "ObjectServiceImpl.h"
#include "Performance.h"
#include "PerformancePool.h"
#include "PoolObject.h"
#include "Server.h"
#include "SoundLibrary.h"
#include "UuidConversions.h"

#include "Storage/ObjectInfo.pb.h"

namespace Corvane {

using namespace TavuProtocolMessage;

// Object file paths from clients are confined as the file-system service confines its
// own: below the file-system root once "..", ".", links and backslashes are resolved, and
// the file is read or written through the folder that the resolution holds open.
//
// Stored state is read while the engine is kept out: WaitUntilEmpty runs the step once the
// engine side has drained its calls, holding the call mutex so that none starts meanwhile.
// Replacements that are not undoable run inside ExecuteEdit, which hands them to the
// object that controls edits of its subtree.

void ObjectServiceImpl::WriteToFile(const WriteToFileRequest& request, rpcz::reply_handle<WriteToFileResponse> reply)
{
    Serve(Lock::kShared, request, reply, [&](ServerObject& object, WriteToFileResponse& response) {
        ClientPath file;
        bool written = false;
        if (file.Open(request.file_path(), ClientPathAccess::Write))
            context->GetEngineCallQueue().WaitUntilEmpty([&] {
                written =
                    file.WriteWith([&](const std::string& path) { return object.WriteObjectToFile(path, nullptr); });
            });
        if (!written)
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void ObjectServiceImpl::ReadFromFile(const ReadFromFileRequest& request, rpcz::reply_handle<ReadFromFileResponse> reply)
{
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, ReadFromFileResponse& response) {
        ClientPath file;
        OwnedDescriptor opened;
        bool read = false;
        if (file.Open(request.file_path(), ClientPathAccess::Read) && (opened = file.OpenFile()).IsOpen())
            object.ExecuteEdit([&] { read = object.ReadObjectFromFile(DescriptorPath(opened.Get()), nullptr); });
        if (!read)
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void ObjectServiceImpl::WriteToBuffer(const WriteToBufferRequest& request,
                                      rpcz::reply_handle<WriteToBufferResponse> reply)
{
    Serve(Lock::kShared, request, reply, [&](ServerObject& object, WriteToBufferResponse& response) {
        bool written = false;
        context->GetEngineCallQueue().WaitUntilEmpty(
            [&] { written = object.WriteToBuffer(*response.mutable_buffer()); });
        if (!written) {
            response.clear_buffer();
            response.set_result(RESULT_MEMORY_ERROR);
        }
    });
}

void ObjectServiceImpl::ReadFromBuffer(const ReadFromBufferRequest& request,
                                       rpcz::reply_handle<ReadFromBufferResponse> reply)
{
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, ReadFromBufferResponse& response) {
        bool read = false;
        if (request.should_be_undoable())
            read = object.ReadFromBufferUndoable(request.buffer());
        else
            object.ExecuteEdit([&] { read = object.ReadFromBuffer(request.buffer()); });
        if (!read)
            response.set_result(RESULT_MEMORY_ERROR);
    });
}

void ObjectServiceImpl::WriteToDatabase(const WriteToDatabaseRequest& request,
                                        rpcz::reply_handle<WriteToDatabaseResponse> reply)
{
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, WriteToDatabaseResponse& response) {
        const int* types = object.GetDatabaseDataType();
        if (types == nullptr || types[0] == 0) {
            response.set_result(RESULT_NO_OBJECT);
            return;
        }
        // Anything but 16 bytes, or 16 zero bytes, passes no UUID: the object keeps its own.
        Poco::UUID uuid;
        const bool hasUuid = UuidFromBytes(request.new_uuid(), uuid) && !uuid.isNull();
        int64_t row = 0;
        context->GetEngineCallQueue().WaitUntilEmpty(
            [&] { row = object.WriteToDatabase(request.database_row_id(), hasUuid ? &uuid : nullptr); });
        if (row != 0)
            response.set_database_row_id(row);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void ObjectServiceImpl::CopyFromDatabase(const CopyFromDatabaseRequest& request,
                                         rpcz::reply_handle<CopyFromDatabaseResponse> reply)
{
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, CopyFromDatabaseResponse& response) {
        if (!object.CopyFromDatabase(request.database_row_id(), kChangeModeUndoable)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        if (const ObjectInfo* info = object.GetObjectInfo())
            response.mutable_object_info()->CopyFrom(*info);
    });
}

void ObjectServiceImpl::HasDefaultSettings(const HasDefaultSettingsRequest& request,
                                           rpcz::reply_handle<HasDefaultSettingsResponse> reply)
{
    Serve(Lock::kShared, request, reply, [](ServerObject& object, HasDefaultSettingsResponse& response) {
        response.set_has_default_settings(object.HasDefaultSettings());
    });
}

void ObjectServiceImpl::WriteAsDefaults(const WriteAsDefaultsRequest& request,
                                        rpcz::reply_handle<WriteAsDefaultsResponse> reply)
{
    Serve(Lock::kShared, request, reply, [&](ServerObject& object, WriteAsDefaultsResponse& response) {
        bool written = false;
        context->GetEngineCallQueue().WaitUntilEmpty([&] { written = object.WriteAsDefaults(); });
        if (!written)
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void ObjectServiceImpl::RecallDefaultSettings(const RecallDefaultSettingsRequest& request,
                                              rpcz::reply_handle<RecallDefaultSettingsResponse> reply)
{
    // Whether defaults existed and were read; there is no failure result.
    Serve(Lock::kWrite, request, reply, [&](ServerObject& object, RecallDefaultSettingsResponse& response) {
        bool recalled = false;
        if (request.should_be_undoable())
            recalled = object.RecallDefaultSettingsUndoable();
        else
            object.ExecuteEdit([&] { recalled = object.RecallDefaultSettings(); });
        response.set_had_default_settings(recalled);
    });
}

void ObjectServiceImpl::GetProgramFromPool(const GetProgramFromPoolRequest&,
                                           rpcz::reply_handle<GetProgramFromPoolResponse> reply)
{
    // Programs are not handed out through this call.
    GetProgramFromPoolResponse response;
    response.set_result(RESULT_NO_OBJECT);
    reply.send(response);
}

namespace {

// Pool id 0 is the built-in performance; any other names a stored performance. A client
// asks for ids at will, and each would make a performance of its own: where the protocol
// hands out a performance for any pool id, only stored ones are handed out here, and any
// other id answers RESULT_NO_OBJECT.
bool IsPerformanceInLibrary(int64_t poolId)
{
    if (poolId == 0)
        return true;
    SoundLibrary* library = SoundLibrary::GetExisting();
    if (poolId < 0 || library == nullptr || !library->IsDatabaseOpen())
        return false;
    SoundLibrary::Record record;
    return library->SelectRecordById(poolId, record)
           && record.data_type() == TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE;
}

} // namespace

void ObjectServiceImpl::GetPerformanceFromPool(const GetPerformanceFromPoolRequest& request,
                                               rpcz::reply_handle<GetPerformanceFromPoolResponse> reply)
{
    GetPerformanceFromPoolResponse response;
    Answer(Lock::kWrite, response, reply, [&] {
        PerformancePool* pool = context->GetPerformancePool();
        PoolObject* pooled = pool != nullptr && IsPerformanceInLibrary(request.pool_id())
                                 ? pool->Acquire(request.pool_id(), kLoadModeNow, nullptr)
                                 : nullptr;
        auto* performance = dynamic_cast<Performance*>(pooled);
        if (performance != nullptr) {
            performance->SetRowId(request.pool_id());
            response.set_object_id(performance->GetID());
            // The client edits it by id from now on: a full pool must not purge it.
            server->KeepForClient(Server::ConnectionOf(reply), pooled);
        } else {
            response.set_result(RESULT_NO_OBJECT);
        }
        if (pooled != nullptr)
            pooled->Release(false);
    });
}

void ObjectServiceImpl::GetModulatedValuesAndSources(const GetModulatedValuesAndSourcesRequest& request,
                                                     rpcz::reply_handle<GetModulatedValuesAndSourcesResponse> reply)
{
    GetModulatedValuesAndSourcesResponse response;
    Answer(Lock::kNone, response, reply, [&] {
        // Before its first block and while it stops the engine runs no calls.
        const Engine* engine = context->GetEngine();
        if (engine == nullptr || !engine->IsRunning()) {
            response.set_result(RESULT_NO_OBJECT);
            return;
        }
        ContextReadLock lock(context);
        context->GetEngineCallQueue().CallAndWait([&] { server->GetModulatedValuesAndSources(request, response); });
    });
}

} // namespace Corvane
