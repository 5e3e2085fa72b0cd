// The rpc layer dispatches a call by the method's index in its service, and a server finds
// the method by name in the same descriptor: both the order and the names are protocol.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Compares a hand-written table of services with the descriptors that protobuf registers for the
// linked schemas. A Service entry names a service and its schema file, and its Method rows give
// the expected methods, with a row's position standing for the method index. googletest turns each
// entry into a test of its own, which looks the service up by name, checks the file it came from,
// and then walks schema and table side by side. The method counts must agree before that walk,
// because one index reads both sides.
struct Method
{
    // Compared by text with the method name in the descriptor. It need not match the message
    // names: GetChildObject takes GetChildRequest, so the three strings of a row are checked one
    // by one rather than derived from each other.
    const char* name;
    // Short message name, without the package, since the test compares it with the descriptor's
    // name() and not its full_name(). A name can be declared once per package, which is why
    // GetDigest of ParameterDescriptorService has GetParameterDescriptorDigestRequest while
    // ObjectService has GetDigestRequest.
    const char* request;
    // Short name as well. Two methods may share it, as GetExternalRootPath and GetRootPath do with
    // GetRootPathResponse.
    const char* response;
};

// One entry of the table and the parameter of one test. The strings are plain pointers, so they
// have to outlive the tests; the literals used below do.
struct Service
{
    // Package and service name joined by dots, the form FindServiceByName expects. The package may
    // have several parts, as in TavuProtocolMessage.CommonProduct.ProductService. A short name
    // alone would not be found.
    const char* fullName;
    // Path under which the schema was registered, compared as exact text. Moving a .proto file or
    // generating it from another import root changes this string even when its content stays the
    // same.
    const char* schemaFile;
    // The row at position n describes method n, counted from 0. In UndoService, Undo is 3 and Redo
    // is 4; a row put in front of them would shift both.
    std::vector<Method> methods;
};

// Expected state, written out by hand so that a change in a schema does not change the expectation
// with it. Keep the rows in protocol order and do not sort or group them. A method appended to a
// schema needs a row at the end here, and a new service needs its own entry, since nothing in the
// test searches the pool for services that the table lacks.
const Service kServices[] = {
    {"TavuProtocolMessage.ObjectService",
     "API/Message/ObjectMessages.proto",
     {
         {"GetID", "GetIDRequest", "GetIDResponse"},
         {"GetName", "GetNameRequest", "GetNameResponse"},
         {"IsEnabled", "IsEnabledRequest", "IsEnabledResponse"},
         {"GetFullPath", "GetFullPathRequest", "GetFullPathResponse"},
         {"GetDigest", "GetDigestRequest", "GetDigestResponse"},
         {"GetMultipleDigests", "GetMultipleDigestsRequest", "GetMultipleDigestsResponse"},
         {"GetDeepDigest", "GetDeepDigestRequest", "GetDeepDigestResponse"},
         {"GetNumChildren", "GetNumChildrenRequest", "GetNumChildrenResponse"},
         {"GetChildObject", "GetChildRequest", "GetChildResponse"},
         {"HasDynamicChildren", "HasDynamicChildrenRequest", "HasDynamicChildrenResponse"},
         {"DeleteChildObject", "DeleteChildRequest", "DeleteChildResponse"},
         {"RearrangeChildObject", "RearrangeChildRequest", "RearrangeChildResponse"},
         {"CreateChildObject", "CreateChildRequest", "CreateChildResponse"},
         {"CanCreateChildObject", "CanCreateChildRequest", "CanCreateChildResponse"},
         {"CanCreateType", "CanCreateTypeRequest", "CanCreateTypeResponse"},
         {"HasValue", "HasValueRequest", "HasValueResponse"},
         {"GetParameterDescriptor", "GetParameterDescriptorRequest", "GetParameterDescriptorResponse"},
         {"GetValue", "GetValueRequest", "GetValueResponse"},
         {"SetValue", "SetValueRequest", "SetValueResponse"},
         {"SetValueByRelativeSteps", "SetValueByRelativeStepsRequest", "SetValueByRelativeStepsResponse"},
         {"SuggestValue", "SuggestValueRequest", "SuggestValueResponse"},
         {"SetObjectInfo", "SetObjectInfoRequest", "SetObjectInfoResponse"},
         {"WriteToFile", "WriteToFileRequest", "WriteToFileResponse"},
         {"ReadFromFile", "ReadFromFileRequest", "ReadFromFileResponse"},
         {"WriteToBuffer", "WriteToBufferRequest", "WriteToBufferResponse"},
         {"ReadFromBuffer", "ReadFromBufferRequest", "ReadFromBufferResponse"},
         {"WriteToDatabase", "WriteToDatabaseRequest", "WriteToDatabaseResponse"},
         {"CopyFromDatabase", "CopyFromDatabaseRequest", "CopyFromDatabaseResponse"},
         {"HasDefaultSettings", "HasDefaultSettingsRequest", "HasDefaultSettingsResponse"},
         {"WriteAsDefaults", "WriteAsDefaultsRequest", "WriteAsDefaultsResponse"},
         {"RecallDefaultSettings", "RecallDefaultSettingsRequest", "RecallDefaultSettingsResponse"},
         {"GetProgramFromPool", "GetProgramFromPoolRequest", "GetProgramFromPoolResponse"},
         {"GetPerformanceFromPool", "GetPerformanceFromPoolRequest", "GetPerformanceFromPoolResponse"},
         {"DebugString", "DebugStringRequest", "DebugStringResponse"},
         {"CollectModulationTargets", "CollectModulationTargetsRequest", "CollectModulationTargetsResponse"},
         {"GetModulatedValuesAndSources", "GetModulatedValuesAndSourcesRequest",
          "GetModulatedValuesAndSourcesResponse"},
     }},
    {"TavuProtocolMessage.UndoService",
     "API/Message/UndoMessages.proto",
     {
         {"ClearUndoHistory", "ClearUndoHistoryRequest", "ClearUndoHistoryResponse"},
         {"GetStatus", "GetStatusRequest", "GetStatusResponse"},
         {"BeginNewTransaction", "BeginNewTransactionRequest", "BeginNewTransactionResponse"},
         {"Undo", "UndoRequest", "UndoResponse"},
         {"Redo", "RedoRequest", "RedoResponse"},
         {"ClearFutureTransactions", "ClearFutureTransactionsRequest", "ClearFutureTransactionsResponse"},
         {"SetDirty", "SetDirtyRequest", "SetDirtyResponse"},
     }},
    {"TavuProtocolMessage.EventService",
     "API/Message/EventMessages.proto",
     {
         {"NoteOn", "NoteOnRequest", "NoteOnResponse"},
         {"NoteOff", "NoteOffRequest", "NoteOffResponse"},
         {"RawMidiMessage", "RawMidiMessageRequest", "RawMidiMessageResponse"},
     }},
    {"TavuProtocolMessage.ClientService",
     "API/Message/ClientMessages.proto",
     {
         {"IdentifyServer", "ClientIdentifyServerRequest", "ClientIdentifyServerResponse"},
         {"Add", "ClientAddRequest", "ClientAddResponse"},
         {"Remove", "ClientRemoveRequest", "ClientRemoveResponse"},
         {"SetDateTime", "SetDateTimeRequest", "SetDateTimeResponse"},
         {"Quit", "ServerQuitRequest", "ServerQuitResponse"},
         {"Checkpoint", "CheckpointRequest", "CheckpointResponse"},
     }},
    {"TavuProtocolMessage.FileSystemService",
     "API/Message/FileSystemMessages.proto",
     {
         {"GetExternalRootPath", "GetRootPathRequest", "GetRootPathResponse"},
         {"GetRootPath", "GetRootPathRequest", "GetRootPathResponse"},
         {"GetFileList", "GetFileListRequest", "GetFileListResponse"},
         {"Synchronize", "SynchronizeRequest", "SynchronizeResponse"},
         {"WriteGlobalSettings", "WriteGlobalSettingsRequest", "WriteGlobalSettingsResponse"},
         {"WriteFile", "WriteFileRequest", "WriteFileResponse"},
         {"ReadFile", "ReadFileRequest", "ReadFileResponse"},
         {"DeleteFile", "DeleteFileRequest", "DeleteFileResponse"},
         {"StartSystemUpdate", "StartSystemUpdateRequest", "StartSystemUpdateResponse"},
         {"GetCalibrationData", "GetCalibrationDataRequest", "GetCalibrationDataResponse"},
         {"SetCalibrationData", "SetCalibrationDataRequest", "SetCalibrationDataResponse"},
         {"GetAvailableUserStorageSpace", "GetAvailableUserStorageSpaceRequest",
          "GetAvailableUserStorageSpaceResponse"},
         {"GetFolderSize", "GetFolderSizeRequest", "GetFolderSizeResponse"},
         {"GetFileSize", "GetFileSizeRequest", "GetFileSizeResponse"},
     }},
    {"TavuProtocolMessage.ParameterDescriptorService",
     "API/Message/ParameterDescriptorMessages.proto",
     {
         {"GetDigest", "GetParameterDescriptorDigestRequest", "GetParameterDescriptorDigestResponse"},
         {"GetMultipleDigests", "GetParameterDescriptorMultipleDigestsRequest",
          "GetParameterDescriptorMultipleDigestsResponse"},
         {"IsValidValue", "IsValidValueRequest", "IsValidValueResponse"},
         {"GetValidValues", "GetValidValuesRequest", "GetValidValuesResponse"},
         {"ClipValue", "ClipValueRequest", "ClipValueResponse"},
         {"ConvertValueToText", "ConvertValueToTextRequest", "ConvertValueToTextResponse"},
         {"ConvertTextToValue", "ConvertTextToValueRequest", "ConvertTextToValueResponse"},
         {"IsAssociatedLeafObject", "IsAssociatedLeafObjectRequest", "IsAssociatedLeafObjectResponse"},
         {"GetModulationSourceObject", "GetModulationSourceObjectRequest", "GetModulationSourceObjectResponse"},
         {"GetValueGroup", "GetValueGroupRequest", "GetValueGroupResponse"},
         {"ConvertValueToStorage", "ConvertValueToStorageRequest", "ConvertValueToStorageResponse"},
         {"ConvertValueFromStorage", "ConvertValueFromStorageRequest", "ConvertValueFromStorageResponse"},
     }},
    {"TavuProtocolMessage.SoundLibraryService",
     "API/Message/SoundLibraryMessages.proto",
     {
         {"CreateView", "CreateViewRequest", "CreateViewResponse"},
         {"DeleteView", "DeleteViewRequest", "DeleteViewResponse"},
         {"SetReadColumns", "SetReadColumnsRequest", "SetReadColumnsResponse"},
         {"SetSortCondition", "SetSortConditionRequest", "SetSortConditionResponse"},
         {"SetSearchCondition", "SetSearchConditionRequest", "SetSearchConditionResponse"},
         {"CountResults", "CountResultsRequest", "CountResultsResponse"},
         {"ReadRecords", "ReadRecordsRequest", "ReadRecordsResponse"},
         {"GetIndexOfRowID", "GetIndexOfRowIDRequest", "GetIndexOfRowIDResponse"},
         {"GetRowIDOfIndex", "GetRowIDOfIndexRequest", "GetRowIDOfIndexResponse"},
         {"GetRowIDVectorOfIndex", "GetRowIDVectorOfIndexRequest", "GetRowIDVectorOfIndexResponse"},
         {"GetCollectionMultiSampleList", "GetCollectionMultiSampleListRequest",
          "GetCollectionMultiSampleListResponse"},
         {"GetRowIdsForUuids", "GetRowIdsForUuidsRequest", "GetRowIdsForUuidsResponse"},
         {"GetStorageSize", "GetStorageSizeRequest", "GetStorageSizeResponse"},
         {"GetMultiSampleRemapTable", "GetMultiSampleRemapTableRequest", "GetMultiSampleRemapTableResponse"},
         {"RemapMultiSampleReferences", "RemapMultiSampleReferencesRequest", "RemapMultiSampleReferencesResponse"},
         {"ImportFile", "ImportFileRequest", "ImportFileResponse"},
         {"ImportFolder", "ImportFolderRequest", "ImportFolderResponse"},
         {"ImportFromBuffer", "ImportFromBufferRequest", "ImportFromBufferResponse"},
         {"UpdateObjectInfo", "UpdateObjectInfoRequest", "UpdateObjectInfoResponse"},
         {"ExportAll", "ExportAllRequest", "ExportAllResponse"},
         {"ExportLibrary", "ExportLibraryRequest", "ExportLibraryResponse"},
         {"ExportSoundList", "ExportSoundListRequest", "ExportSoundListResponse"},
         {"ExportSoundListBundle", "ExportSoundListBundleRequest", "ExportSoundListBundleResponse"},
         {"ExportToBuffer", "ExportToBufferRequest", "ExportToBufferResponse"},
         {"RebuildDatabase", "RebuildDatabaseRequest", "RebuildDatabaseResponse"},
         {"ReadRecord", "ReadRecordRequest", "ReadRecordResponse"},
         {"ReadMultipleRecords", "ReadMultipleRecordsRequest", "ReadMultipleRecordsResponse"},
         {"GetExampleRecord", "GetExampleRecordRequest", "GetExampleRecordResponse"},
         {"UpdateMetadata", "UpdateMetadataRequest", "UpdateMetadataResponse"},
         {"AddTag", "AddTagRequest", "AddTagResponse"},
         {"RemoveTag", "RemoveTagRequest", "RemoveTagResponse"},
         {"DeleteSound", "DeleteSoundRequest", "DeleteSoundResponse"},
         {"DeleteAllSoundsForType", "DeleteAllSoundsForTypeRequest", "DeleteAllSoundsForTypeResponse"},
         {"DuplicateSound", "DuplicateSoundRequest", "DuplicateSoundResponse"},
         {"GetUniqueStringValues", "GetUniqueStringValuesRequest", "GetUniqueStringValuesResponse"},
         {"GetIdsMatchingDataTypes", "GetIdsMatchingDataTypesRequest", "GetIdsMatchingDataTypesResponse"},
         {"GetSampleCollectionUuid", "GetSampleCollectionUuidRequest", "GetSampleCollectionUuidResponse"},
         {"GetCollectionNames", "GetCollectionNamesRequest", "GetCollectionNamesResponse"},
         {"GetAllSampleCollectionInfo", "GetAllSampleCollectionInfoRequest", "GetAllSampleCollectionInfoResponse"},
         {"GetInstruments", "GetInstrumentsRequest", "GetInstrumentsResponse"},
         {"GetTotalFlorrentDataSize", "GetTotalFlorrentDataSizeRequest", "GetTotalFlorrentDataSizeResponse"},
         {"SetSampleCollectionPreload", "SetSampleCollectionPreloadRequest", "SetSampleCollectionPreloadResponse"},
         {"UpdateProgramInPerformance", "UpdateProgramInPerformanceRequest", "UpdateProgramInPerformanceResponse"},
         {"PerformSoundConversionTasks", "PerformSoundConversionTasksRequest", "PerformSoundConversionTasksResponse"},
         {"GenerateReport", "GenerateReportRequest", "GenerateReportResponse"},
     }},
    {"TavuProtocolMessage.CommonProduct.ProductService",
     "Products/Common/MainLib/CommonProductMessages.proto",
     {
         {"ShowPopupMessage", "ShowPopupMessageRequest", "ShowPopupMessageResponse"},
         {"PreventActivity", "PreventActivityRequest", "PreventActivityResponse"},
         {"Reboot", "RebootRequest", "RebootResponse"},
         {"GetMasterEQCoeffs", "GetMasterEQCoeffsRequest", "GetMasterEQCoeffsResponse"},
         {"GetUserSampleBankMemory", "GetUserSampleBankMemoryRequest", "GetUserSampleBankMemoryResponse"},
         {"GetPatchSequencerLaneStatus", "GetPatchSequencerLaneStatusRequest", "GetPatchSequencerLaneStatusResponse"},
         {"GetTumbraPhysicsPosition", "GetTumbraPhysicsPositionRequest", "GetTumbraPhysicsPositionResponse"},
         {"SetTumbraPhysicsPosition", "SetTumbraPhysicsPositionRequest", "SetTumbraPhysicsPositionResponse"},
         {"SelectLayer", "SelectLayerRequest", "SelectLayerResponse"},
         {"GetSelectedLayer", "GetSelectedLayerRequest", "GetSelectedLayerResponse"},
         {"GetAnimationValues", "GetAnimationValuesRequest", "GetAnimationValuesResponse"},
         {"Randomize", "RandomizeRequest", "RandomizeResponse"},
     }},
    {"TavuProtocolMessage.ContentInstallationService",
     "API/Message/ContentInstallationMessages.proto",
     {
         {"InstallFeature", "InstallFeatureRequest", "InstallFeatureResponse"},
         {"UninstallFeature", "UninstallFeatureRequest", "UninstallFeatureResponse"},
     }},
};

// Empty fixture: its base class supplies GetParam(), and no state is shared between services. The
// class name ties the test body to the instantiation at the end of the file, so all three places
// have to use the same one.
class ServiceMethodOrder : public ::testing::TestWithParam<Service>
{
};

// Runs once per table entry. ASSERT is used where later lines depend on the result and ends the
// test for this service only; EXPECT is used elsewhere, so one run can report several differences.
TEST_P(ServiceMethodOrder, MatchesTheProtocolTable)
{
    // A reference is enough, as googletest keeps the parameter alive while the test runs; a copy
    // would duplicate the whole method vector.
    const Service& expected = GetParam();
    // The generated pool knows the schemas whose generated code is linked into this binary. No
    // generated header is included here, so the lookup depends on the build linking that code in.
    // A misspelt name and a schema that was not linked both give a null pointer.
    const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(expected.fullName);
    // Every later line dereferences the service, so a failed lookup has to stop here. The name is
    // streamed because a null pointer alone would not tell which service was missing.
    ASSERT_NE(service, nullptr) << expected.fullName;

    // The stubs look the schema up by this path and take its first service.
    EXPECT_EQ(service->file()->name(), expected.schemaFile);
    // Exactly one service per file. This also guards the next line, because service(0) is valid
    // only when the file has at least one. A second service fails the test even if it is declared
    // after the expected one.
    ASSERT_EQ(service->file()->service_count(), 1);
    // Comparing addresses is sufficient: a pool holds a single descriptor for each definition, so
    // the same service reached by name and through its file is the same object.
    EXPECT_EQ(service->file()->service(0), service);

    // Has to stop on a mismatch, since the loop below runs to the schema's count and indexes the
    // table with it. With 8 methods in the schema and 7 rows, the last pass would read methods[7],
    // past the end. The cast makes both sides int, as method_count() is signed and size() is not.
    ASSERT_EQ(service->method_count(), static_cast<int>(expected.methods.size()));
    for (int index = 0; index < service->method_count(); ++index)
    {
        // Descriptors number methods in the order the .proto file declares them, so this index is
        // the declaration position.
        const auto* method = service->method(index);
        const Method& row = expected.methods[static_cast<size_t>(index)];
        // Adds the index to any failure reported in this pass and is dropped when the pass ends.
        // If Undo and Redo were swapped in the schema, the count would still match and the
        // failures would be marked with index 3 and index 4.
        SCOPED_TRACE("method index " + std::to_string(index));
        // The name has to be checked apart from the types. In FileSystemService, methods 0 and 1
        // have the same request and response, so swapping GetExternalRootPath and GetRootPath
        // would show up only here.
        EXPECT_EQ(method->name(), row.name);
        EXPECT_EQ(method->input_type()->name(), row.request);
        EXPECT_EQ(method->output_type()->name(), row.response);
        // name() leaves out the package and the file, so a message with the same short name
        // imported from another schema would pass the checks above. Requiring the service's own
        // file rules that out, and it means that a request type shared through an import fails.
        EXPECT_EQ(method->input_type()->file(), service->file());
        // Checked separately, because a method can take a message of its own file and still return
        // an imported one.
        EXPECT_EQ(method->output_type()->file(), service->file());
    }
}

// ValuesIn makes one parameter from each array element, so a new table entry is tested without
// further registration. The lambda supplies the last part of the test name, as in
// Services/ServiceMethodOrder.MatchesTheProtocolTable/UndoService.
INSTANTIATE_TEST_SUITE_P(Services, ServiceMethodOrder, ::testing::ValuesIn(kServices), [](const auto& info) {
    const std::string fullName = info.param.fullName;
    // googletest accepts only letters, digits and underscores in these names, so the dotted
    // package has to go. In TavuProtocolMessage.UndoService the last dot is at 19 and the text
    // from 20 on is kept. Without a dot, rfind gives npos, adding 1 wraps to 0, and the whole name
    // is used. The results must be unique, so two services with the same short name in different
    // packages would clash.
    return fullName.substr(fullName.rfind('.') + 1);
});

} // namespace
