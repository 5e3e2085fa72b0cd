/*
 * Answers requests that remap multisample references, update programs in performances, run sound
 * conversions and generate reports. Each handler gives AnswerLater a piece of work that unpacks
 * the request, calls the sound library and copies what came back into the response. The work holds
 * the request by reference, so the message has to outlive it. Locking differs: the performance
 * update takes the context's write lock here, while the other handlers take no lock of their own.
 */
#include "SoundLibraryServiceImpl.h"

#include <set>
#include <string>

#include "ContextWriteLock.h"
#include "Server.h"
#include "ServiceAnswer.h"
#include "SoundLibraryServiceFrame.h"

namespace Corvane {

using namespace TavuProtocolMessage;
using namespace SoundLibraryRequests;

// ---- remapping ----

void SoundLibraryServiceImpl::GetMultiSampleRemapTable(const GetMultiSampleRemapTableRequest& request,
                                                       ::rpcz::reply_handle<GetMultiSampleRemapTableResponse> reply)
{
    // Works from the names alone: no context is handed to the library, and the work captures
    // nothing but the request. The log is sent even when the table comes back empty.
    AnswerLater(reply, [&request](GetMultiSampleRemapTableResponse& response) {
        SoundLibrary::MultiSampleNames sources;
        std::set<std::string> targets;
        ReadRemapInputs(request, sources, targets);
        SoundLibrary::RemapTable table;
        std::string log;
        Library().GetMultiSampleRemapTable(sources, targets, table, log);
        for (const auto& [from, to] : table) {
            RemapUuid& entry = *response.add_remap_uuid();
            entry.set_from_uuid(BytesOfUuid(from));
            entry.set_to_uuid(BytesOfUuid(to));
        }
        response.set_result_log(log);
    });
}

// Reads its inputs through the same ReadRemapInputs as the table request, so both understand
// sources and targets alike. This one also passes the context on and reports how many references
// changed.
void SoundLibraryServiceImpl::RemapMultiSampleReferences(const RemapMultiSampleReferencesRequest& request,
                                                         ::rpcz::reply_handle<RemapMultiSampleReferencesResponse> reply)
{
    AnswerLater(reply, [this, &request](RemapMultiSampleReferencesResponse& response) {
        SoundLibrary::MultiSampleNames sources;
        std::set<std::string> targets;
        ReadRemapInputs(request, sources, targets);
        std::string log;
        // The library takes the context's lock batch by batch.
        const int32_t changed = Library().RemapMultiSampleReferences(server->GetContext(), sources, targets, log);
        response.set_num_multi_sample_references_changed(changed);
        response.set_result_log(log);
    });
}
// ---- performance update, conversions and reports ----

void SoundLibraryServiceImpl::UpdateProgramInPerformance(const UpdateProgramInPerformanceRequest& request,
                                                         ::rpcz::reply_handle<UpdateProgramInPerformanceResponse> reply)
{
    // The ids are read before the lock is taken, so a refused range returns without holding up the
    // context.
    AnswerLater(reply, [this, &request](UpdateProgramInPerformanceResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response))
            return;
        SoundLibrary& library = Library();
        SoundLibrary::UpdateProgramInPerformanceResult result;
        {
            // One write lock spans the whole update, unlike the batchwise locking of the remap. It
            // ends before the response is filled, which needs only the local result.
            ContextWriteLock lock(server->GetContext());
            library.UpdateProgramInPerformance(server->GetContext(), ids, request.make_backup(), result);
        }
        for (const auto& entry : result) {
            auto& record = *response.add_record();
            record.set_performance_row_id(entry.performance_row_id);
            record.set_backup_row_id(entry.backup_row_id);
            // Old and new names go into separate lists of the same record; nothing here pairs them
            // up or requires equal lengths.
            for (const std::string& name : entry.old_program_names)
                record.add_old_program_name(name);
            for (const std::string& name : entry.new_program_names)
                record.add_new_program_name(name);
        }
    });
}

void SoundLibraryServiceImpl::PerformSoundConversionTasks(
    const PerformSoundConversionTasksRequest& request, ::rpcz::reply_handle<PerformSoundConversionTasksResponse> reply)
{
    AnswerLater(reply, [this, &request](PerformSoundConversionTasksResponse& response) {
        // Starts empty and is filled by the library: the request names a type of task, not sounds,
        // so ids travel only outward.
        RowIdSet ids;
        Library().PerformSoundConversionTasks(server->GetContext(), ids, request.type());
        ids.WriteRanges(*response.mutable_id_range());
    });
}

void SoundLibraryServiceImpl::GenerateReport(const GenerateReportRequest& request,
                                             ::rpcz::reply_handle<GenerateReportResponse> reply)
{
    // The report is gathered whole in a local string and then copied into the response, so a large
    // one is briefly held twice.
    AnswerLater(reply, [this, &request](GenerateReportResponse& response) {
        std::string text;
        Library().GenerateReport(server->GetContext(), text, request.report_type());
        response.set_generated_report(text);
    });
}

} // namespace Corvane
