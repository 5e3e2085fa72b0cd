/*
 * Moves sounds between the library and files, folders or message buffers, and rebuilds the
 * database. Each handler gives AnswerLater work that turns the request into import or export
 * options carrying the server's context, calls the library and copies the counts and records into
 * the response. Where the library reports failure, the answer is RESULT_FILE_IO_ERROR. Counts are
 * filled in only after success, so on failure they keep their defaults.
 */
#include "SoundLibraryServiceImpl.h"

#include <string>
#include <vector>

#include "Server.h"
#include "ServiceAnswer.h"
#include "SoundLibraryServiceFrame.h"

namespace Corvane {

using namespace TavuProtocolMessage;
using namespace SoundLibraryRequests;

// ---- import and export ----

void SoundLibraryServiceImpl::ImportFile(const ImportFileRequest& request,
                                         ::rpcz::reply_handle<ImportFileResponse> reply)
{
    AnswerLater(reply, [this, &request](ImportFileResponse& response) {
        // ImportOptionsOf fills in what the three import requests share. The path and the sound
        // list name are added here because a buffer import has neither.
        SoundLibrary::ImportOptions options = ImportOptionsOf(request, server->GetContext());
        options.path = UnixPath(request.path());
        options.sound_list_name_to_create = request.sound_list_name_to_create();
        SoundLibrary::ImportResult result;
        // On failure the work returns before copying any count, even though the result object may
        // already hold some.
        if (!Library().ImportFile(options, result)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        response.set_num_records_imported(result.num_records_imported);
        response.set_num_records_updated(result.num_records_updated);
        response.set_num_object_infos_updated(result.num_object_infos_updated);
        response.set_num_pcm_bank_files_imported(result.num_pcm_bank_files_imported);
        CopyImportedRecords(result, *response.mutable_imported_record());
    });
}

void SoundLibraryServiceImpl::ImportFolder(const ImportFolderRequest& request,
                                           ::rpcz::reply_handle<ImportFolderResponse> reply)
{
    // Same course as ImportFile, with two additions that only a folder needs: the number of files
    // imported and the names of those skipped.
    AnswerLater(reply, [this, &request](ImportFolderResponse& response) {
        SoundLibrary::ImportOptions options = ImportOptionsOf(request, server->GetContext());
        options.path = UnixPath(request.path());
        options.sound_list_name_to_create = request.sound_list_name_to_create();
        SoundLibrary::ImportResult result;
        if (!Library().ImportFolder(options, result)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        response.set_num_files_imported(result.num_files_imported);
        response.set_num_records_imported(result.num_records_imported);
        response.set_num_records_updated(result.num_records_updated);
        response.set_num_object_infos_updated(result.num_object_infos_updated);
        response.set_num_pcm_bank_files_imported(result.num_pcm_bank_files_imported);
        // Skipped files do not make the import fail. They are listed in an answer that otherwise
        // counts as a success, so a client has to read the list to learn of them.
        for (const std::string& skipped : result.skipped_files)
            response.add_skipped_file(skipped);
        CopyImportedRecords(result, *response.mutable_imported_record());
    });
}

void SoundLibraryServiceImpl::ImportFromBuffer(const ImportFromBufferRequest& request,
                                               ::rpcz::reply_handle<ImportFromBufferResponse> reply)
{
    AnswerLater(reply, [this, &request](ImportFromBufferResponse& response) {
        // Const, as there is no path or list name to add. The buffers are copied out of the
        // request into a vector, so their bytes are in memory twice while the import runs.
        const SoundLibrary::ImportOptions options = ImportOptionsOf(request, server->GetContext());
        const std::vector<std::string> buffers(request.buffer().begin(), request.buffer().end());
        SoundLibrary::ImportResult result;
        if (!Library().ImportFromBuffer(buffers, options, result, kWholeList)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        // Only the record counts are sent here; the counts of object infos and PCM bank files
        // belong to the file and folder answers.
        response.set_num_records_imported(result.num_records_imported);
        response.set_num_records_updated(result.num_records_updated);
        CopyImportedRecords(result, *response.mutable_imported_record());
    });
}

void SoundLibraryServiceImpl::UpdateObjectInfo(const UpdateObjectInfoRequest& request,
                                               ::rpcz::reply_handle<UpdateObjectInfoResponse> reply)
{
    // Copies the infos into a vector and lets the library collect the row ids it updated.
    AnswerLater(reply, [this, &request](UpdateObjectInfoResponse& response) {
        const std::vector<ObjectInfo> infos(request.object_info().begin(), request.object_info().end());
        RowIdSet updated;
        // The library takes the context's locks batch by batch.
        const bool applied = Library().UpdateObjectInfo(server->GetContext(), infos, updated);
        // The updated ids are sent only if the library reports success. After a failure the client
        // gets no ids, even if some had been collected by then.
        if (applied)
            WriteClippedRanges(updated, *response.mutable_updated_row_id_sparse_set());
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ExportAll(const ExportAllRequest& request, ::rpcz::reply_handle<ExportAllResponse> reply)
{
    AnswerLater(reply, [this, &request](ExportAllResponse& response) {
        SoundLibrary::ExportOptions options;
        options.context = server->GetContext();
        // Trailing white space is cut off before the path is converted, so a folder sent as
        // "Exports " is taken as "Exports". The import paths above are converted without this
        // trimming.
        options.folder = UnixPath(WithoutTrailingWhiteSpace(request.folder_path()));
        int32_t count = 0;
        if (Library().ExportAll(options, count))
            response.set_num_files_exported(count);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ExportLibrary(const ExportLibraryRequest& request,
                                            ::rpcz::reply_handle<ExportLibraryResponse> reply)
{
    // Exports the sounds named by the request's id set, where ExportAll takes no ids. The options
    // are prepared first, but nothing is exported until the ids have been accepted.
    AnswerLater(reply, [this, &request](ExportLibraryResponse& response) {
        SoundLibrary::ExportOptions options;
        options.context = server->GetContext();
        options.folder = UnixPath(WithoutTrailingWhiteSpace(request.folder_path()));
        options.write_object_info_only = request.write_object_info_only();
        int32_t count = 0;
        RowIdSet ids;
        // A refused id set ends the work here, with no call to the library and no count in the
        // response.
        if (!ReadRowIds(request.row_id_sparse_set(), ids, response))
            return;
        if (Library().ExportLibrary(ids, options, count, true))
            response.set_num_files_exported(count);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ExportToBuffer(const ExportToBufferRequest& request,
                                             ::rpcz::reply_handle<ExportToBufferResponse> reply)
{
    // Exports row by row. Library() needs no service object, so the work captures only the
    // request.
    AnswerLater(reply, [&request](ExportToBufferResponse& response) {
        SoundLibrary& library = Library();
        for (const int64_t rowId : request.row_id()) {
            // The buffer is added before the export fills it, so buffer n belongs to row id n of
            // the request. With ids 10, 20 and 30 and a failure at 20, the response holds two
            // buffers, the second being whatever the failed export left, and 30 is not tried.
            std::string* buffer = response.add_buffer();
            if (!library.ExportToBuffer(rowId, *buffer, request.exclude_rating())) {
                response.set_result(RESULT_FILE_IO_ERROR);
                return;
            }
        }
    });
}

void SoundLibraryServiceImpl::RebuildDatabase(const RebuildDatabaseRequest&,
                                              ::rpcz::reply_handle<RebuildDatabaseResponse> reply)
{
    // Reuses the import types: the options carry nothing but the context, and two counts of the
    // import result are sent back. No failure is reported from here.
    AnswerLater(reply, [this](RebuildDatabaseResponse& response) {
        SoundLibrary::ImportOptions options;
        options.context = server->GetContext();
        SoundLibrary::ImportResult result;
        Library().RebuildDatabase(options, result);
        response.set_num_files_imported(result.num_files_imported);
        response.set_num_records_imported(result.num_records_imported);
    });
}

} // namespace Corvane
