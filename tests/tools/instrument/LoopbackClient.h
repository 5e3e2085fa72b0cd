#pragma once

// A client of a loopback instrument in this process, over inproc, with the services the
// tests call and the application's bank transfer: the bank's files written in chunks into
// the user bank's collection folder, then installed.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "LoopbackInstrument.h"
#include "ObjectId.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "TestBanks.h"
#include "ZmqContext.h"
#include "rpcz/application.h"

namespace Tessary::Instrument::Testing {

class LoopbackClient
{
public:
    static constexpr int kDeadlineMs = 5000;
    // A bank install verifies, reads and caches the whole bank.
    static constexpr int kInstallDeadlineMs = 60000;
    static constexpr size_t kChunkSize = 131072;

    // The client must go before the instrument, whose last context takes the ZeroMQ
    // context along.
    explicit LoopbackClient(LoopbackInstrument& target)
        : instrument(target),
          application(InprocOptions()),
          channel(application.create_rpc_channel("inproc://" + std::to_string(instrument.GetPort()))),
          client(channel.get()),
          product(channel.get()),
          files(channel.get()),
          installer(channel.get())
    {
    }

    // The user bank's collection folder, where a client sends the bank's files.
    std::string RemoteBankFolder() const
    {
        return Corvane::MakeObjectIdFolder(instrument.GetRoot() + "/Internal/Collections", kUserBank);
    }

    void Send(const std::string& localPath, const std::string& remotePath)
    {
        const std::vector<uint8_t> bytes = TestBanks::ReadFile(localPath);
        size_t offset = 0;
        do {
            const size_t count = std::min(kChunkSize, bytes.size() - offset);
            TavuProtocolMessage::WriteFileRequest request;
            request.set_file_path(remotePath);
            request.set_file_offset_bytes(offset);
            request.set_buffer(bytes.data() + offset, count);
            TavuProtocolMessage::WriteFileResponse response;
            files.WriteFile(request, &response, kDeadlineMs);
            ASSERT_EQ(response.result(), TavuProtocolMessage::RESULT_OK) << remotePath << " at " << offset;
            offset += count;
        } while (offset < bytes.size());
    }

    // Writes the bank into localFolder, then sends each of its files as the bank transfer does.
    void SendBank(const std::string& localFolder, const TestBanks::BankShape& shape, bool corruptMetadata = false)
    {
        const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(localFolder, shape);
        if (corruptMetadata) {
            std::vector<uint8_t> metadata = TestBanks::ReadFile(built.metadataFile);
            metadata[0] = 0xF0;
            TestBanks::WriteFile(built.metadataFile, metadata);
        }
        std::vector<std::string> paths = built.pcmFiles;
        paths.push_back(built.metadataFile);
        if (!built.precacheFile.empty())
            paths.push_back(built.precacheFile);
        for (const std::string& path : paths)
            Send(path, RemoteBankFolder() + "/" + Poco::Path(path).getFileName());
    }

    TavuProtocolMessage::QueryResult Install(const std::string& id)
    {
        TavuProtocolMessage::InstallFeatureRequest request;
        request.set_feature_uuid(id);
        TavuProtocolMessage::InstallFeatureResponse response;
        installer.InstallFeature(request, &response, kInstallDeadlineMs);
        return response.result();
    }

    TavuProtocolMessage::QueryResult Uninstall(const std::string& id)
    {
        TavuProtocolMessage::UninstallFeatureRequest request;
        request.set_feature_uuid(id);
        TavuProtocolMessage::UninstallFeatureResponse response;
        installer.UninstallFeature(request, &response, kDeadlineMs);
        return response.result();
    }

    // For the stubs of other services.
    rpcz::rpc_channel* GetChannel() const { return channel.get(); }

    inline static const Corvane::ObjectId kUserBank{Corvane::kVendorUser, Corvane::kDataTypeSample, 0,
                                                    Corvane::kBankIndex};

private:
    // inproc endpoints exist only within one ZeroMQ context: the client shares the server's.
    static rpcz::application::options InprocOptions()
    {
        rpcz::application::options options;
        options.zeromq_context = &Corvane::API::ZmqContext::GetInstance();
        return options;
    }

    LoopbackInstrument& instrument;
    rpcz::application application;
    std::unique_ptr<rpcz::rpc_channel> channel;

public:
    TavuProtocolMessage::ClientService_Stub client;
    TavuProtocolMessage::CommonProduct::ProductService_Stub product;
    TavuProtocolMessage::FileSystemService_Stub files;
    TavuProtocolMessage::ContentInstallationService_Stub installer;
};

} // namespace Tessary::Instrument::Testing
