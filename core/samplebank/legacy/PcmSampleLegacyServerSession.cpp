/*
 * Carries out the legacy upload protocol for one client at a time and builds the bank it
 * describes. HandleConnection receives a command, ProcessCommand splits it, and Dispatch calls the
 * method for its word, which answers through SendReply or Refuse. The expected order is VERS,
 * BANK, ALOC, then the PCM and record writes, and SAVE; flags such as bankSelected, imageAllocated
 * and saved enforce it and outlast a connection. The bank belongs to the SampleBankManager and is
 * looked up again under the context's write lock before use. Stopping works from another thread
 * through the refusing and closed flags and the channel's Interrupt.
 */
#include "PcmSampleLegacyServerSession.h"

#include "BinaryFileWrite.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "LegacyImageSave.h"
#include "LegacyMetadataImport.h"
#include "MonolithicPcmFile.h"
#include "ObjectId.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "SampleBankManager.h"
#include "SampleBankOstvari.h"
#include "SampleScrambleWord.h"
#include "SoundLibrary.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/NumberParser.h>
#include <google/protobuf/stubs/common.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Corvane
{
namespace
{
constexpr const char* kReplyOk = "200 OK";
constexpr const char* kReplyPcmWritten = "201 PCM image update complete";
constexpr const char* kReplySamplesWritten = "202 CSample image update complete";
constexpr const char* kReplyKeyZonesWritten = "203 CSample keyZone image update complete";
constexpr const char* kReplyMultiSamplesWritten = "204 CMultisample image update complete";
constexpr const char* kReplyDrumsWritten = "205 CDrum sample image update complete";
constexpr const char* kReplySessionComplete = "220 Session complete";
constexpr const char* kReplySaved = "221 All images saved";
constexpr const char* kReplyQuit = "225 Quit complete";
constexpr const char* kReplyError = "500 Error";
constexpr const char* kReplyTooLarge = "501 Image too large";
constexpr const char* kReplyOffsetTooLarge = "502 Offset into section too large";
constexpr const char* kReplySizeNotMultiple = "503 Size not integral multiple of data type";
constexpr const char* kReplyOffsetNotMultiple = "504 Offset not integral multiple of data type";
constexpr const char* kReplyUnknownCommand = "506 Unknown command";
constexpr const char* kReplyWrongVersion = "508 Incorrect protocol version";
constexpr const char* kReplyNeedVersion = "509 Need version confirmation";
constexpr const char* kReplyOutOfOrder = "510 Commands Out Of Order";
constexpr const char* kReplyRamBank = "511 RAM Bank not supported";
constexpr const char* kReplyFileWriteError = "512 File Write Error";
constexpr const char* kReplyDataTooLarge = "513 Data Size Too Large";
constexpr const char* kReplySaveError = "521 Error in image save";
constexpr const char* kReplyTimeout = "540 Timeout - expected input not received - closing";

constexpr uint32_t kMaxImageBytes = 0x7FFFFFFF;
constexpr int32_t kRamBankType = 0;
// Data of this type size is unscrambled on arrival; other sizes are stored as received.
constexpr int32_t kScrambledDataTypeSize = 2;

using Column = TavuProtocolMessage::SoundDatabase::Column;

// A run of separators counts as one, so tokens are never empty and a blank line gives no tokens at
// all.
std::vector<std::string> SplitTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t position = 0;
    while (position < line.size())
    {
        const size_t start = line.find_first_not_of(" \r\n\t", position);
        if (start == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \r\n\t", start);
        tokens.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        position = end == std::string::npos ? line.size() : end;
    }
    return tokens;
}

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text of nothing but white space becomes empty; white space between words stays.
std::string TrimAscii(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsAsciiSpace(text[first]))
        ++first;
    while (last > first && IsAsciiSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

int RecordLength(char section)
{
    switch (section)
    {
    case 'S':
        return kLegacySampleRecordSize;
    case 'R':
        return kLegacyKeyZoneRecordSize;
    case 'M':
        return kLegacyMultiSampleRecordSize;
    default:
        return kLegacyDrumRecordSize;
    }
}

const char* RecordReply(char section)
{
    switch (section)
    {
    case 'S':
        return kReplySamplesWritten;
    case 'R':
        return kReplyKeyZonesWritten;
    case 'M':
        return kReplyMultiSamplesWritten;
    default:
        return kReplyDrumsWritten;
    }
}

// The client scrambles 16-bit sample words with the same word; little-endian words.
void Scramble(uint8_t* bytes, size_t count)
{
    // XOR undoes itself, so the same call scrambles and unscrambles. An odd last byte is left
    // alone, which means a buffer must begin on a word boundary and should hold whole words.
    for (size_t i = 0; i + 1 < count; i += 2)
    {
        bytes[i] ^= static_cast<uint8_t>(kSampleScrambleWord & 0xFF);
        bytes[i + 1] ^= static_cast<uint8_t>(kSampleScrambleWord >> 8);
    }
}

// The bank name and the multisample names end in string fields of object infos and
// database rows, which protobuf reads back only when they are UTF-8: its own check decides.
bool IsUtf8(const std::string& text)
{
    return google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size()));
}

// A transaction of the sound database when it is open.
std::unique_ptr<SQLiteDatabase::ScopedTransaction> BeginTransaction(SoundLibrary* library)
{
    // Null without a library or an open database, so callers must test the result before they use
    // it.
    SoundDatabase* table = library != nullptr && library->IsDatabaseOpen() ? library->GetDatabase() : nullptr;
    return table != nullptr ? std::make_unique<SQLiteDatabase::ScopedTransaction>(*table) : nullptr;
}
} // namespace

// The arguments of one command in two forms: split for the numeric commands, and unsplit for NAME,
// whose text may contain spaces.
struct PcmSampleLegacyServer::SessionState::Arguments
{
    std::vector<std::string> tokens; // after the command word
    std::string rest;                // the rest of the line, trimmed

    // Decimal, ',' allowed as a thousands separator; a malformed number throws.
    int32_t Number(size_t index) const { return Poco::NumberParser::parse(tokens.at(index), ','); }
};

PcmSampleLegacyServer::SessionState::SessionState(EngineContext* engineContext, PerformanceSelect* performanceSelector)
    : context(engineContext), selector(performanceSelector)
{
}

// Cleans up only when Shutdown has not run; after Shutdown the image has been dealt with and the
// context is gone.
PcmSampleLegacyServer::SessionState::~SessionState()
{
    if (!closed.load())
        DeleteUnsavedImage();
}

// Acts only on an image that was allocated and not saved, so a bank without ALOC or one already on
// disk is left as it is.
void PcmSampleLegacyServer::SessionState::DeleteUnsavedImage()
{
    if (!imageAllocated || saved || context == nullptr)
        return;
    try
    {
        Library()->DeleteSampleCollectionData(context, BankId(bankNumber).ToUuid());
    }
    catch (const std::exception&)
    {
        // Nothing may leave a destructor; the folder stays for the next BANK of the number.
    }
}

void PcmSampleLegacyServer::SessionState::EndRunningSession()
{
    // Set before the interrupt, so that a connection waiting for sessionMutex turns back once it
    // gets it. A session that publishes its channel just after the look below still sees the flag
    // in its command loop.
    refusing.store(true);
    {
        // Held while interrupting because the channel lives on the connection's stack;
        // HandleConnection needs this mutex to clear the pointer before it returns.
        std::lock_guard<std::mutex> lock(channelMutex);
        if (channel != nullptr)
            channel->Interrupt();
    }
    {
        // Taken just to wait: the running session holds this mutex until it has finished. Calling
        // this from the session's own thread would therefore deadlock.
        std::lock_guard<std::mutex> wait(sessionMutex);
    }
    // Cleared again so that the same state can serve a listener started later; Shutdown uses
    // closed for a refusal that lasts.
    refusing.store(false);
}

void PcmSampleLegacyServer::SessionState::Shutdown()
{
    // The exchange lets one caller through; later calls return at once.
    if (closed.exchange(true))
        return;
    EndRunningSession();
    std::lock_guard<std::mutex> session(sessionMutex);
    DeleteUnsavedImage();
    // Comes after the deletion, which still needs the context. A connection arriving later finds
    // it null and returns.
    context = nullptr;
}

void PcmSampleLegacyServer::SessionState::HandleConnection(Channel& connection)
{
    // Held for the whole connection, so a second client is not refused but waits until the first
    // is done.
    std::lock_guard<std::mutex> session(sessionMutex);
    // Tested after the mutex is taken, since a stop or shutdown may have happened during the wait.
    if (closed.load() || refusing.load() || context == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        channel = &connection;
    }
    // Only the state of the connection starts afresh. The selected bank, its allocation and its
    // saved flag stay, so a client that reconnects can go on with the bank after sending VERS
    // again.
    running = true;
    sessionOk = true;
    versionConfirmed = false;
    samplesChanged = false;
    try
    {
        connection.SetTimeouts(timeoutMs.load());
        char buffer[kCommandBufferSize];
        while (running && sessionOk && !refusing.load())
        {
            // What one Receive returns is taken as one whole command; there is no joining or
            // splitting at line ends, so a client must wait for the reply before it sends the next
            // command.
            const int received = connection.Receive(buffer, kCommandBufferSize);
            // A closed peer or a time-out ends the session without a reply.
            if (received <= 0)
                break;
            // A full buffer may hold a command that was cut short, so it is not run.
            if (received >= kCommandBufferSize)
            {
                SendReply(kReplyError);
                break;
            }
            // Text after an embedded NUL is not part of the command.
            const std::string line(buffer, ::strnlen(buffer, static_cast<size_t>(received)));
            if (!ProcessCommand(line))
                break;
        }
    }
    catch (...)
    {
        SendReply(kReplyError);
    }
    running = false;
    // The channel is about to be destroyed by its owner; clearing the pointer under the mutex
    // keeps EndRunningSession from interrupting it afterwards.
    std::lock_guard<std::mutex> lock(channelMutex);
    channel = nullptr;
}

// Returns whether the session goes on. Exceptions thrown by a command, such as those of a
// malformed number, end here in a 500 reply and close the session.
bool PcmSampleLegacyServer::SessionState::ProcessCommand(const std::string& line)
{
    const std::vector<std::string> tokens = SplitTokens(line);
    if (tokens.empty())
    {
        running = false;
        sessionOk = false;
        SendReply(kReplyUnknownCommand);
        return false;
    }
    const std::string& word = tokens.front();
    if (word != "VERS" && !versionConfirmed)
        return Refuse(kReplyNeedVersion);
    try
    {
        // The rest of the line counts from the start of the line, leading white space included.
        Arguments arguments;
        // Skips the word and one separator: "NAME Grand Piano" followed by a line end gives "Grand
        // Piano". A word with nothing after it, not even a line end, makes substr throw and is
        // answered with 500.
        arguments.rest = TrimAscii(line.substr(word.size() + 1));
        arguments.tokens.assign(tokens.begin() + 1, tokens.end());
        return Dispatch(word, arguments);
    }
    catch (...)
    {
        SendReply(kReplyError);
        running = false;
        return false;
    }
}

// The number of arguments is part of the match, so a known word with too many or too few falls
// through to the unknown-command reply. NAME takes the rest of the line as it is and has no such
// count.
bool PcmSampleLegacyServer::SessionState::Dispatch(const std::string& word, const Arguments& arguments)
{
    const size_t count = arguments.tokens.size();
    if (word == "VERS" && count == 1)
        return ConfirmVersion(arguments.Number(0));
    if (word == "BANK" && count == 2)
        return SelectBank(arguments.Number(0), arguments.Number(1));
    if (word == "NAME")
        return SetBankName(arguments.rest);
    if (word == "ALOC" && count == 5)
    {
        int32_t sizes[5];
        for (size_t i = 0; i < 5; ++i)
            sizes[i] = arguments.Number(i);
        return AllocateImage(sizes);
    }
    if (word == "WPCM" && count == 5)
        return WritePcmImage(arguments.Number(0), arguments.Number(1), arguments.Number(2), arguments.Number(3),
                             arguments.Number(4));
    if ((word == "WSMP" || word == "WREL" || word == "WMLT" || word == "WDRM") && count == 2)
        return WriteRecordImage(word, arguments.Number(0), arguments.Number(1));
    if (word == "SLMS" && count == 1)
        return SelectMultiSample(arguments.Number(0));
    if (word == "SAVE" && count == 0)
        return SaveImages();
    if (word == "QUIT" && count == 0)
        return QuitBank();
    if (word == "DONE" && count == 0)
        return EndSession();
    running = false;
    sessionOk = false;
    SendReply(kReplyUnknownCommand);
    return false;
}

// Replies and ends the session; it returns false so that a command can write "return Refuse(...)".
// The bank and its state stay as they were.
bool PcmSampleLegacyServer::SessionState::Refuse(const char* reply)
{
    SendReply(reply);
    sessionOk = false;
    return false;
}

// Does not throw, so catch blocks may call it. A short or failed send is recorded in sessionOk,
// which ends the command loop.
void PcmSampleLegacyServer::SessionState::SendReply(const std::string& text)
{
    const std::string bytes = text + "\r\n";
    try
    {
        if (channel == nullptr || channel->Send(bytes.data(), static_cast<int>(bytes.size())) < int(bytes.size()))
            sessionOk = false;
    }
    catch (...)
    {
        sessionOk = false;
    }
}

// Gathers exactly size bytes at the start of receiveBuffer, where they stay until the next call. A
// closed peer, a time-out or an exception gives false, whatever had arrived by then.
bool PcmSampleLegacyServer::SessionState::ReceiveExactly(int size)
{
    if (size < 0 || channel == nullptr)
        return false;
    if (receiveBuffer.size() < static_cast<size_t>(size))
    {
        // Emptied first so that growing does not copy the old bytes; the buffer never shrinks.
        receiveBuffer.clear();
        receiveBuffer.resize(static_cast<size_t>(size));
    }
    try
    {
        // One Receive may deliver less than was asked for, so the loop asks for the rest: of 1000
        // bytes with 600 received, the next call asks for 400.
        for (int received = 0; received < size;)
        {
            const int count = channel->Receive(receiveBuffer.data() + received, size - received);
            if (count <= 0)
                return false;
            received += count;
        }
    }
    catch (...)
    {
        return false;
    }
    return true;
}

ObjectId PcmSampleLegacyServer::SessionState::BankId(int32_t number) const
{
    // The bank number is cut to 16 bits here, and the ids, folders and manager keys made from it
    // follow the cut value.
    return ObjectId(kVendorTavu, kDataTypeSample, static_cast<uint16_t>(number), kBankIndex);
}

// Empty when there is no collections path; WPCM and SAVE then answer with their write errors.
std::string PcmSampleLegacyServer::SessionState::BankFolder() const
{
    const std::string collections = FileSystem::GetInstance()->GetCollectionsPath().toString();
    return collections.empty() ? std::string() : MakeObjectIdFolder(collections, BankId(bankNumber));
}

SoundLibrary* PcmSampleLegacyServer::SessionState::Library() const
{
    return SoundLibrary::GetInstance();
}

// The stored pointer does not own the bank and may dangle. It is compared with what the manager
// holds now and handed out only when they agree, so callers should use the result and not the
// member, and keep the context locked while they do.
SampleBankOstvari* PcmSampleLegacyServer::SessionState::GetRegisteredBank() const
{
    SampleBankManager* manager = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (bank == nullptr || manager == nullptr)
        return nullptr;
    // Someone else may have removed the bank (a collection deleted over the protocol).
    SampleBankBase* registered = manager->GetBank(SampleBankManager::MakeBankKey(BankId(bankNumber)));
    return registered == bank && dynamic_cast<SampleBankOstvari*>(registered) != nullptr ? bank : nullptr;
}

void PcmSampleLegacyServer::SessionState::ReleaseBank(int32_t number, bool deleteCollection)
{
    // The context is locked before editMutex here and in AllocateImage; taking them in the
    // opposite order elsewhere could deadlock.
    ContextWriteLock lock(context);
    std::lock_guard<std::mutex> edit(editMutex);
    if (deleteCollection)
        Library()->RemoveSampleCollection(context, BankId(number).ToUuid());
    else if (SampleBankManager* manager = context->GetSampleBankManager())
        manager->RemoveBank(SampleBankManager::MakeBankKey(BankId(number)));
    // Compared against bankNumber, so releasing a different number leaves the pointer to the
    // current bank in place.
    if (GetRegisteredBank() == nullptr)
        bank = nullptr;
}

// ---- commands ----

bool PcmSampleLegacyServer::SessionState::ConfirmVersion(int32_t version)
{
    if (version != kProtocolVersion)
        return Refuse(kReplyWrongVersion);
    versionConfirmed = true;
    SendReply(kReplyOk);
    return true;
}

bool PcmSampleLegacyServer::SessionState::SelectBank(int32_t number, int32_t type)
{
    if (type == kRamBankType)
        return Refuse(kReplyRamBank);
    bool released = false;
    // An allocated image that was never saved goes when another BANK arrives, whichever number
    // that names; a saved one stays unless the new number is its own.
    if (imageAllocated && !saved)
    {
        ReleaseBank(bankNumber, true);
        released = true;
    }
    // Any earlier bank of the number goes, files and rows.
    if (!(released && number == bankNumber))
        ReleaseBank(number, true);
    // Changed only after the releases above, which still look up the current bank under the old
    // number.
    bankNumber = number;
    saved = false;
    bankSelected = true;
    imageAllocated = false;

    auto created = std::make_unique<SampleBankOstvari>(context, static_cast<uint16_t>(number));
    // A name given for an earlier bank carries over until the next NAME.
    created->SetName(bankName);
    {
        ContextWriteLock lock(context);
        // Taken before the move below, which hands ownership to the manager and leaves created
        // null.
        bank = created.get();
        context->GetSampleBankManager()->RegisterBank(SampleBankManager::MakeBankKey(BankId(number)),
                                                      std::move(created));
    }
    SendReply(kReplyOk);
    return true;
}

bool PcmSampleLegacyServer::SessionState::SetBankName(const std::string& name)
{
    if (!bankSelected)
        return Refuse(kReplyOutOfOrder);
    // Every file and row of the bank carries its name.
    if (!IsUtf8(name))
        return Refuse(kReplyError);
    // Kept even if the bank has been removed meanwhile. Later PCM writes, rows and SAVE take the
    // name from here, so NAME should come before them.
    bankName = name;
    {
        ContextWriteLock lock(context);
        if (SampleBankOstvari* current = GetRegisteredBank())
            current->SetName(name);
    }
    SendReply(kReplyOk);
    return true;
}

// Checks the announced section sizes and resizes the bank to match. sizes[0] takes no part in it.
// The command may be repeated, with larger or smaller sections.
bool PcmSampleLegacyServer::SessionState::AllocateImage(const int32_t sizes[5])
{
    if (!bankSelected)
        return Refuse(kReplyOutOfOrder);
    const int32_t sampleBytes = sizes[1];
    const int32_t zoneBytes = sizes[2];
    const int32_t multiSampleBytes = sizes[3];
    const int32_t drumBytes = sizes[4];
    // The multiples are tested before the signs, so a negative size that is no multiple gets 503
    // and one that is gets 500.
    if (sampleBytes % kLegacySampleRecordSize != 0 || zoneBytes % kLegacyKeyZoneRecordSize != 0
        || multiSampleBytes % kLegacyMultiSampleRecordSize != 0 || drumBytes % kLegacyDrumRecordSize != 0)
        return Refuse(kReplySizeNotMultiple);
    if (sampleBytes < 0 || zoneBytes < 0 || multiSampleBytes < 0 || drumBytes < 0)
        return Refuse(kReplyError);
    // A drum takes one multisample and one key zone besides those announced: 10 multisamples, 40
    // zones and 3 drums give 13 multisamples and 43 zones, with the drums at multisamples 10 to
    // 12.
    const int multiSamples = multiSampleBytes / kLegacyMultiSampleRecordSize;
    const int drums = drumBytes / kLegacyDrumRecordSize;
    const int samples = sampleBytes / kLegacySampleRecordSize;
    const int zones = zoneBytes / kLegacyKeyZoneRecordSize + drums;
    // Records index samples and zones with 16 bits; more could never be addressed.
    if (samples > kMaxSamples || zones > kMaxKeyZones || multiSamples + drums > kMaxMultiSamples)
        return Refuse(kReplyTooLarge);

    {
        ContextWriteLock lock(context);
        std::lock_guard<std::mutex> edit(editMutex);
        SampleBankOstvari* current = GetRegisteredBank();
        if (current == nullptr)
            return Refuse(kReplyOutOfOrder);
        deleted.Clear();
        // Needs the old count, so it runs before Resize. The new count leaves out the drums: with
        // 13 before and 10 plus 3 drums now, rows 10 to 12 go too and return when their drum
        // records arrive.
        if (multiSamples < current->GetNumMultiSamples())
            DeleteMultiSampleRows(multiSamples, current->GetNumMultiSamples());
        drumCount = drums;
        current->Resize(multiSamples + drums, zones, samples);
        imageAllocated = true;
    }
    // Sent after both locks are released, so that listeners do not run under them.
    if (!deleted.IsEmpty())
        Library()->NotifySoundsRemoved(deleted);
    SendReply(kReplyOk);
    return true;
}

// Removes the rows of multisamples first to end - 1 and collects their ids in deleted for the
// caller to announce. Without an open database it does nothing.
void PcmSampleLegacyServer::SessionState::DeleteMultiSampleRows(int first, int end)
{
    SoundLibrary* library = Library();
    auto transaction = BeginTransaction(library);
    if (!transaction)
        return;
    for (int i = first; i < end; ++i)
    {
        const ObjectId id(kVendorTavu, kDataTypeMultiSample, static_cast<uint16_t>(bankNumber), i);
        int64_t rowId = 0;
        library->SelectColumnWhere(Column::COLUMN_UUID, SoundLibrary::UuidToDatabaseText(id.ToUuid()),
                                   Column::COLUMN_ID, rowId);
        // Zero means that the multisample has no row, as when its record was never sent.
        if (rowId == 0)
            continue;
        library->GetDatabase()->DeleteRow(rowId);
        deleted.Insert(rowId);
    }
    // Requested after the last row, so an exception on the way leaves the transaction without a
    // commit.
    transaction->SetCommit(true);
}

bool PcmSampleLegacyServer::SessionState::WritePcmImage(int32_t size, int32_t offset, int32_t fileIndex,
                                                        int32_t dataTypeSize, int32_t totalSize)
{
    if (!bankSelected || !imageAllocated)
        return Refuse(kReplyOutOfOrder);
    if (size == 0)
        return Refuse(kReplyError);
    if (dataTypeSize <= 0 || size % dataTypeSize != 0)
        return Refuse(kReplySizeNotMultiple);
    // Going through 32 unsigned bits turns a negative value into a large one: -4 becomes
    // 4294967292 and fails the limit. The sum is formed in 64 bits and cannot wrap.
    const uint64_t pieceBytes = static_cast<uint32_t>(size);
    const uint64_t pieceOffset = static_cast<uint32_t>(offset);
    if (pieceBytes > kMaxImageBytes || pieceBytes + pieceOffset > kMaxImageBytes)
        return Refuse(kReplyTooLarge);
    // A negative index would name the precache file, a huge one grow the bank's tables.
    if (fileIndex < 0 || fileIndex >= kMaxPcmFiles)
        return Refuse(kReplyError);
    // The header states the total: a piece past it would lie outside the file's data.
    if (totalSize < 0 || pieceOffset + pieceBytes > uint64_t(totalSize))
        return Refuse(kReplyTooLarge);
    // Tells the client to send the data, so the command has a second reply, either 201 or an
    // error, once the bytes have been taken.
    SendReply(kReplyOk);

    const std::string folder = BankFolder();
    if (folder.empty())
        return Refuse(kReplyFileWriteError);
    // The writer adds what is appended to the size it is given; the header must state the
    // announced total whatever arrives.
    MonolithicPcmFile file(folder, bankName, kVendorTavu, static_cast<uint16_t>(bankNumber), fileIndex,
                           totalSize - size);
    bool opened = false;
    // A piece at offset 0 starts the file with a new header; other pieces are written behind the
    // header at their own offset.
    if (offset == 0)
        opened = file.WriteHeader(false);
    else
        // A continuation needs the file its first piece began.
        opened = Poco::File(file.GetPath()).exists() && file.ReopenAtOffset(MonolithicPcmFile::kDataOffset + offset);
    if (!opened)
        return Refuse(kReplyFileWriteError);

    for (int32_t remaining = size; remaining > 0;)
    {
        // Received and written in limited pieces, so memory use does not follow the announced
        // size. kPcmPieceBytes must be even, or a 16-bit word split between two pieces would not
        // be unscrambled.
        const int32_t piece = std::min(remaining, kPcmPieceBytes);
        if (!ReceiveExactly(piece))
            return Refuse(kReplyTimeout);
        if (dataTypeSize == kScrambledDataTypeSize)
            Scramble(receiveBuffer.data(), static_cast<size_t>(piece));
        file.AppendData(receiveBuffer.data(), static_cast<size_t>(piece));
        remaining -= piece;
    }
    // True for the piece that reaches the total: with a total of 1000, 400 bytes at 600 finish the
    // file and 400 at 0 do not. No record is kept of the pieces in between, so the client must
    // send the final one last.
    const bool last = int64_t(offset) + size == totalSize;
    // Written before Finish, because it belongs to the same file.
    if (last)
        file.WriteObjectInfo();
    if (!file.Finish())
        return Refuse(kReplyFileWriteError);
    if (last)
    {
        // Playback sees the new data from here on.
        ContextWriteLock lock(context);
        if (SampleBankOstvari* current = GetRegisteredBank())
        {
            // The order matters: the bank lets go of its old view, the written data is
            // synchronized, and only then is the file opened again.
            current->ClosePcmFile(fileIndex);
            FileSystem::GetInstance()->Synchronize();
            current->OpenPcmFile(fileIndex);
        }
    }
    SendReply(kReplyPcmWritten);
    return true;
}

bool PcmSampleLegacyServer::SessionState::WriteRecordImage(const std::string& word, int32_t size, int32_t offset)
{
    // The second letter tells the commands apart: WSMP, WREL and WMLT give S, R and M, and WDRM
    // gives D.
    const char section = word[1] == 'S' ? 'S' : word[1] == 'R' ? 'R' : word[1] == 'M' ? 'M' : 'D';
    if (!bankSelected || !imageAllocated)
        return Refuse(kReplyOutOfOrder);
    const int length = RecordLength(section);
    int count = 0;
    {
        // This lock covers the look at the bank and the cache reset but not the wait for data
        // below, so the count is only as good as the bank staying allocated.
        ContextWriteLock lock(context);
        SampleBankOstvari* current = GetRegisteredBank();
        if (current == nullptr)
            return Refuse(kReplyOutOfOrder);
        // The sample records of a phase from the start plan the start caches anew.
        if (section == 'S' && offset == 0)
            for (int i = 0; i < current->GetNumSamples(); ++i)
                if (SampleOstvari* sample = current->GetSampleOstvari(i); sample->GetLinkedSample() == nullptr)
                    sample->GetOwnSource().DropStartCaches();
        count = section == 'S'   ? current->GetNumSamples()
                : section == 'R' ? current->GetNumKeyZones()
                : section == 'M' ? current->GetNumMultiSamples()
                                 : drumCount;
    }
    if (size == 0)
        return Refuse(kReplyError);
    if (size % length != 0)
        return Refuse(kReplySizeNotMultiple);
    if (offset % length != 0)
        return Refuse(kReplyOffsetNotMultiple);
    if (size < 0 || offset < 0)
        return Refuse(kReplyError);
    // Whole records from here on: records is how many arrive, first where they go. With a count of
    // 10, 3 records from 8 would end at 11 and are refused, while 2 fit. The earlier tests bound
    // both values by count, so their sum cannot overflow.
    const int records = size / length;
    const int first = offset / length;
    if (records > count)
        return Refuse(kReplyDataTooLarge);
    if (first >= count)
        return Refuse(kReplyOffsetTooLarge);
    // Every record must land inside the section.
    if (first + records > count)
        return Refuse(kReplyDataTooLarge);

    SendReply(kReplyOk);
    inserted.Clear();
    changed.Clear();
    // The whole block is received before the context is locked, so a slow client does not hold up
    // the engine.
    if (!ReceiveExactly(size))
        return Refuse(kReplyTimeout);

    bool applied = true;
    {
        ContextWriteLock lock(context);
        // Looked up again, since the bank may have been removed while the data was arriving; then
        // no record is applied.
        SampleBankOstvari* current = GetRegisteredBank();
        auto transaction = BeginTransaction(Library());
        // Stops at the first record that fails. Records already applied remain in the bank in
        // memory, but the commit for the database rows is requested only when all of them
        // succeeded.
        for (int k = 0; k < records && applied; ++k)
            applied = current != nullptr && ApplyRecord(section, first + k, receiveBuffer.data() + size_t(k) * length);
        if (transaction)
            transaction->SetCommit(applied);
    }
    SendReply(applied ? RecordReply(section) : kReplyError);
    if (!inserted.IsEmpty())
        Library()->NotifySoundsAdded(inserted);
    if (!changed.IsEmpty())
        Library()->NotifySoundsChanged(changed);
    if (!applied)
        sessionOk = false;
    return applied;
}

// Applies one record; the caller holds the context's write lock and has made sure that a bank is
// registered and the element is in range.
bool PcmSampleLegacyServer::SessionState::ApplyRecord(char section, int element, const uint8_t* bytes)
{
    SampleBankOstvari* current = GetRegisteredBank();
    try
    {
        switch (section)
        {
        case 'S':
            current->ApplySampleRecord(element, bytes);
            samplesChanged = true;
            return true;
        case 'R':
            return current->ApplyKeyZoneRecord(element, bytes);
        case 'M':
            // The name is checked before the bank is touched, and the row is stored after the
            // record because it takes the name the multisample then has. A row id of 0 counts as
            // failure.
            return IsUtf8(LegacyRecordName(bytes)) && current->ApplyMultiSampleRecord(element, bytes)
                   && StoreMultiSampleRow(current->GetMultiSampleId(element),
                                          current->GetMultiSampleOstvari(element)->GetName())
                          != 0;
        default:
        {
            if (!IsUtf8(LegacyRecordName(bytes)) || !current->ApplyDrumSampleRecord(element, drumCount, bytes))
                return false;
            // Drums lie at the end of the multisamples: with 13 in all and 3 drums, drum 1 is
            // multisample 11.
            const int index = current->GetNumMultiSamples() - drumCount + element;
            return StoreMultiSampleRow(current->GetMultiSampleId(index),
                                       current->GetMultiSampleOstvari(index)->GetName())
                   != 0;
        }
        }
    }
    catch (const std::exception&)
    {
        // A database that cannot take the row: the record counts as not applied.
        return false;
    }
}

// Adds the multisample's row or replaces the one with the same UUID, and returns its row id. The
// id goes into changed or inserted, which WriteRecordImage announces once its lock is gone.
int64_t PcmSampleLegacyServer::SessionState::StoreMultiSampleRow(const ObjectId& id, const std::string& name)
{
    SoundLibrary* library = Library();
    SoundLibrary::Record record;
    record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
    TavuProtocolMessage::ObjectInfo* info = record.mutable_info();
    info->set_uuid(id.ToBytes());
    info->set_name(name);
    info->set_author(GetVendorName(kVendorTavu));
    info->set_collection_name(bankName);
    info->set_index_in_collection(static_cast<uint32_t>(id.GetIndex()));

    int64_t existing = 0;
    library->SelectColumnWhere(Column::COLUMN_UUID, SoundLibrary::UuidToDatabaseText(id.ToUuid()), Column::COLUMN_ID,
                               existing);
    // Carrying the existing id over makes the write replace that row and not add a second one.
    if (existing != 0)
        record.set_id(existing);
    library->InsertOrReplaceRecord(record);
    if (existing != 0)
    {
        changed.Insert(existing);
        return existing;
    }
    // Must follow the insert directly, because another insert would change the answer.
    const int64_t added = library->LastInsertRowId();
    if (added != 0)
        inserted.Insert(added);
    return added;
}

bool PcmSampleLegacyServer::SessionState::SelectMultiSample(int32_t index)
{
    if (!bankSelected || !imageAllocated)
        return Refuse(kReplyOutOfOrder);
    ContextWriteLock lock(context);
    SampleBankOstvari* current = GetRegisteredBank();
    // The range includes the drums, which are multisamples at the end of the bank.
    if (current == nullptr || index < 0 || index >= current->GetNumMultiSamples())
        return Refuse(kReplyError);
    // The whole selected performance plays the uploaded multisample, on both channels.
    if (Performance* performance = selector != nullptr ? selector->GetPerformance() : nullptr)
        SetAllMultiSampleSelectors(performance, current->GetMultiSampleId(index).ToUuid());
    // Also the answer when no performance is selected; there is then nothing to switch.
    SendReply(kReplyOk);
    return true;
}

// Turns the image in memory into the files of a compiled bank and registers it as a collection. It
// may be repeated after further writes; a failed attempt leaves the saved flag as it was.
bool PcmSampleLegacyServer::SessionState::SaveImages()
{
    if (!bankSelected || !imageAllocated)
        return Refuse(kReplyOutOfOrder);
    const std::string folder = BankFolder();
    if (folder.empty())
        return Refuse(kReplySaveError);
    const ObjectId bankId = BankId(bankNumber);
    const std::string metadataPath =
        MakeObjectIdFilePath(FileSystem::GetInstance()->GetCollectionsPath().toString(), bankId);
    {
        // The engine may play the bank meanwhile, and nobody may remove it under us.
        ContextWriteLock lock(context);
        SampleBankOstvari* current = GetRegisteredBank();
        // The precache goes first: it gives each start range the offset the metadata records.
        if (current == nullptr || !WriteLegacyPrecacheFile(*current, bankName))
            return Refuse(kReplySaveError);
        const std::vector<uint8_t> metadata = BuildLegacyBankMetadata(*current, bankNumber);
        BinaryFileWrite file;
        if (!file.Open(metadataPath, true) || !file.Write(metadata.data(), metadata.size()))
            return Refuse(kReplySaveError);
        // Closed before the steps below, so the metadata is complete on disk by the time the
        // collection is registered.
        file.Close();
        // The result is left unused: a bank without an old metadata file is saved all the same,
        // just without a remap table.
        ImportLegacyMetadata(*current, drumCount, bankNumber, metadataPath);
        Library()->AddSampleCollection(bankId.ToUuid(), true);
    }
    // From here on QUIT, the next BANK of another number and Shutdown keep the files.
    saved = true;
    SendReply(kReplySaved);
    return true;
}

bool PcmSampleLegacyServer::SessionState::QuitBank()
{
    if (bankSelected && imageAllocated)
    {
        // An unsaved upload is deleted; a saved one comes back as the compiled bank it now is.
        ReleaseBank(bankNumber, !saved);
        if (saved)
        {
            ContextWriteLock lock(context);
            // The uploaded bank was removed from the manager just above, so the same number can be
            // loaded from its files.
            if (context->GetSampleBankManager()->LoadBank(static_cast<uint16_t>(bankNumber), kVendorTavu))
                Library()->AddSampleCollection(BankId(bankNumber).ToUuid(), true);
        }
    }
    // Back to the state before BANK. The version stays confirmed and the session goes on, so the
    // client can select another bank at once.
    bankSelected = false;
    imageAllocated = false;
    saved = false;
    bank = nullptr;
    SendReply(kReplyQuit);
    return true;
}

// Ends the connection but not the upload: the bank stays selected and allocated, and an unsaved
// image waits for a later connection or is deleted at Shutdown.
bool PcmSampleLegacyServer::SessionState::EndSession()
{
    running = false;
    SendReply(kReplySessionComplete);
    // Voices pick up new sample data once the engine's performances request it again; the
    // performances that would do so come with the performance model.
    return false;
}
} // namespace Corvane
