#pragma once

#include "PcmSampleLegacyServer.h"
#include "SparseSet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{
class EngineContext;
class ObjectId;
class PerformanceSelect;
class SampleBankOstvari;
class SoundLibrary;

// One upload session at a time and the bank it builds, which outlives the session: a
// client confirms the protocol version, selects a bank, allocates its sections, sends PCM
// pieces and records, saves and quits. Every command is one line per receive, answered by
// one numeric reply line; after a refusal the session ends.
class PcmSampleLegacyServer::SessionState
{
public:
    // The byte stream of one connection.
    class Channel
    {
    public:
        static constexpr int kTimedOut = -1;

        virtual ~Channel() = default;
        virtual void SetTimeouts(int /*milliseconds*/) {}
        // Up to size bytes: their count, 0 once the peer closed, kTimedOut when nothing
        // arrived in time. Other failures throw.
        virtual int Receive(void* buffer, int size) = 0;
        // How many bytes went out, possibly fewer than size; failures throw.
        virtual int Send(const void* bytes, int size) = 0;
        // Called from another thread: a blocked Receive returns at once.
        virtual void Interrupt() {}
    };

    static constexpr int kProtocolVersion = 102;
    static constexpr int kCommandBufferSize = 512;
    static constexpr int kDefaultTimeoutMs = 10000;
    // Largest counts an allocation may ask for: sample and key-zone indices are 16-bit.
    static constexpr int kMaxSamples = 65536;
    static constexpr int kMaxKeyZones = 65536;
    static constexpr int kMaxMultiSamples = 65536;
    static constexpr int kMaxPcmFiles = 256;
    // PCM data is received and written in pieces of at most this many bytes.
    static constexpr int kPcmPieceBytes = 65536;

    SessionState(EngineContext* context, PerformanceSelect* selector);
    // Deletes the collection data of an image that was allocated and never saved, unless
    // Shutdown did so already.
    ~SessionState();
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Runs one whole session; a second connection waits here until the first one ends.
    void HandleConnection(Channel& channel);
    // Parses and runs one command line; false ends the session.
    bool ProcessCommand(const std::string& line);

    // Makes a running session end, and waits for it.
    void EndRunningSession();
    // Ends the running session, refuses every later one and lets go of the unsaved image.
    void Shutdown();

    void SetTimeoutMs(int milliseconds) { timeoutMs = milliseconds; }

    // State for inspection (tests, fuzzing).
    bool IsVersionConfirmed() const { return versionConfirmed; }
    bool IsBankSelected() const { return bankSelected; }
    bool IsImageAllocated() const { return imageAllocated; }
    bool IsSaved() const { return saved; }
    int32_t GetBankNumber() const { return bankNumber; }
    const std::string& GetBankName() const { return bankName; }
    int32_t GetDrumCount() const { return drumCount; }
    // The legacy bank while the sample bank manager holds it, else null; call it under
    // the context's write lock.
    SampleBankOstvari* GetRegisteredBank() const;

private:
    struct Arguments;

    bool Dispatch(const std::string& word, const Arguments& arguments);
    bool Refuse(const char* reply);
    void SendReply(const std::string& text);
    bool ReceiveExactly(int size);
    void ReleaseBank(int32_t number, bool deleteCollection);
    ObjectId BankId(int32_t number) const;
    std::string BankFolder() const;
    SoundLibrary* Library() const;
    void DeleteUnsavedImage();

    bool ConfirmVersion(int32_t version);
    bool SelectBank(int32_t number, int32_t type);
    bool SetBankName(const std::string& name);
    bool AllocateImage(const int32_t sizes[5]);
    bool WritePcmImage(int32_t size, int32_t offset, int32_t fileIndex, int32_t dataTypeSize, int32_t totalSize);
    bool WriteRecordImage(const std::string& word, int32_t size, int32_t offset);
    bool SelectMultiSample(int32_t index);
    bool SaveImages();
    bool QuitBank();
    bool EndSession();

    bool ApplyRecord(char section, int element, const uint8_t* bytes);
    int64_t StoreMultiSampleRow(const ObjectId& id, const std::string& name);
    void DeleteMultiSampleRows(int first, int end);

    EngineContext* context;
    PerformanceSelect* selector;
    std::atomic<int> timeoutMs{kDefaultTimeoutMs};

    std::vector<uint8_t> receiveBuffer;
    std::mutex sessionMutex; // held for a whole session
    std::atomic<bool> running{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> refusing{false}; // while a stop ends the running session
    std::mutex channelMutex;           // guards channel against Interrupt
    Channel* channel = nullptr;

    bool versionConfirmed = false;
    bool bankSelected = false;
    bool imageAllocated = false;
    std::string bankName;
    int32_t bankNumber = 0;
    bool sessionOk = false;
    bool saved = false;
    bool samplesChanged = false;
    std::mutex editMutex;              // serialises allocation and bank release
    SampleBankOstvari* bank = nullptr; // owned by the sample bank manager once registered
    int32_t drumCount = 0;
    // Rows of the current database step.
    RowIdSet inserted;
    RowIdSet changed;
    RowIdSet deleted;
};
} // namespace Corvane
