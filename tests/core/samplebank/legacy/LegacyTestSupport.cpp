/*
 * Builds the input the legacy bank tests feed to the code under test: upload records as raw bytes,
 * PCM files on disk and a temporary file-system root to hold them. The record shapes start from
 * usable defaults, so a test sets only the fields it is about and calls Bytes to get the packed
 * record. Numbers in the records are stored high byte first, and bytes without a field stay zero.
 * A TempRoot has to exist before anything touches a bank's folder, because the root it sets is
 * shared by the whole process.
 */
#include "LegacyTestSupport.h"

#include "FileSystem.h"
#include "MonolithicPcmFile.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Corvane::LegacyTesting
{
namespace
{
// The caller has to size the buffer first, as the writes are not range-checked.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Fills exactly 24 bytes: shorter names are padded and longer ones cut, so the bytes behind the
// field are never touched.
void PutName(std::vector<uint8_t>& bytes, size_t at, const std::string& name)
{
    for (size_t i = 0; i < 24; ++i)
        bytes[at + i] = static_cast<uint8_t>(i < name.size() ? name[i] : ' ');
}
} // namespace

TempRoot::TempRoot()
{
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter does so for
    // several roots within one program. A folder left by an earlier process with the same id is
    // emptied below.
    path = (std::filesystem::temp_directory_path()
            / ("tessary-legacy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
               .string();
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    // Throws because ASSERT cannot be used in a constructor.
    if (!FileSystem::GetInstance()->CreateRootFolders(path, true))
        throw std::runtime_error("cannot make the file-system root " + path);
}

TempRoot::~TempRoot()
{
    std::error_code ignored;
    // The error_code form reports failures without throwing, which matters in a destructor.
    std::filesystem::remove_all(path, ignored);
}

std::vector<uint8_t> SampleRecordShape::Bytes() const
{
    std::vector<uint8_t> bytes(86, 0);
    Put32(bytes, 0, rate);
    bytes[4] = static_cast<uint8_t>(loopTuneCents);
    bytes[5] = flags;
    bytes[6] = channels;
    bytes[7] = bytesPerSample;
    Put32(bytes, 8, start[0]);
    Put32(bytes, 12, start[1]);
    Put32(bytes, 16, loopStart);
    Put32(bytes, 20, end);
    Put32(bytes, 24, reverseStart);
    Put32(bytes, 28, reverseEnd);
    // The start offsets are not contiguous: 0 and 1 sit at bytes 8 and 12, while 2 to 8 fill bytes
    // 32 to 59, right up to the PCM offset at 60.
    for (int n = 2; n < 9; ++n)
        Put32(bytes, 32 + 4 * size_t(n - 2), start[n]);
    Put32(bytes, 60, pcmOffset);
    Put16(bytes, 64, pcmFile);
    bytes[66] = static_cast<uint8_t>(loopTuneTenths);
    // Each channel takes 8 bytes, two predictor words and a gain, so the second block starts at 76
    // and ends just before the linked index at 84.
    for (size_t c = 0; c < 2; ++c)
    {
        Put16(bytes, 68 + 8 * c, predictor[c][0]);
        Put16(bytes, 70 + 8 * c, predictor[c][1]);
        Put32(bytes, 72 + 8 * c, gain[c]);
    }
    Put16(bytes, 84, linked);
    return bytes;
}

std::vector<uint8_t> KeyZoneRecordShape::Bytes() const
{
    std::vector<uint8_t> bytes(22, 0);
    Put16(bytes, 0, sample);
    bytes[2] = channel;
    bytes[3] = topKey;
    bytes[4] = originalKey;
    bytes[5] = flags;
    Put16(bytes, 6, static_cast<uint16_t>(tuneCents));
    bytes[8] = static_cast<uint8_t>(levelA);
    bytes[9] = parameter0;
    // The six signed parameters take bytes 11 to 16. parameter0 stands apart at byte 9, and byte
    // 10 stays zero.
    for (size_t n = 0; n < 6; ++n)
        bytes[11 + n] = static_cast<uint8_t>(parameters[n]);
    bytes[20] = static_cast<uint8_t>(tuneTenths);
    bytes[21] = static_cast<uint8_t>(levelB);
    return bytes;
}

std::vector<uint8_t> MultiSampleRecord(uint16_t firstZone, uint8_t zones, uint8_t kind, const std::string& name)
{
    std::vector<uint8_t> bytes(28, 0);
    Put16(bytes, 0, firstZone);
    bytes[2] = zones;
    bytes[3] = kind;
    PutName(bytes, 4, name);
    return bytes;
}

// Has the same 28-byte layout as a multisample record, but the first word is a sample index and
// byte 2, the zone count there, stays zero.
std::vector<uint8_t> DrumRecord(uint16_t sample, uint8_t kind, const std::string& name)
{
    std::vector<uint8_t> bytes(28, 0);
    Put16(bytes, 0, sample);
    bytes[3] = kind;
    PutName(bytes, 4, name);
    return bytes;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> joined;
    for (const auto& record : records)
        joined.insert(joined.end(), record.begin(), record.end());
    return joined;
}

void WritePcmFile(const std::string& folder, uint16_t bankNumber, int index, const std::vector<uint8_t>& data)
{
    // The index has to match the pcmFile of the sample records that read from this file.
    MonolithicPcmFile file(folder, "Test", 0, bankNumber, index, 0);
    if (!file.WriteHeader(true))
        throw std::runtime_error("cannot write a PCM file into " + folder);
    file.AppendData(data.data(), data.size());
    file.WriteObjectInfo();
    if (!file.Finish())
        throw std::runtime_error("cannot finish a PCM file in " + folder);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, so callers should check the size before
    // using offsets.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace Corvane::LegacyTesting
