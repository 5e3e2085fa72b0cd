/*
 * Builds banks in memory with a FlatBuffers builder and checks which byte buffers the bank
 * verifier accepts. SmallBank gives a complete bank whose second sample refers to a chosen index,
 * and BankOfEmptySamples gives a bank with a chosen number of tables. Both return a plain byte
 * vector that goes through Verify, and GetBank reads fields only from buffers that have passed it.
 * The damage test starts from the same sound buffer and changes or shortens a copy for each case.
 */
#include "CompiledBankFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Corvane
{
namespace
{
// A small bank: one multisample with one zone, one sample with its own data and one
// that refers to another sample.
std::vector<uint8_t> SmallBank(uint16_t refIndex, bool sizePrefixed = false)
{
    // FlatBuffers cannot nest unfinished tables, so children come first: zone, multisample and
    // samples are complete before the bank takes their offsets.
    flatbuffers::FlatBufferBuilder builder;
    const auto zone = CreateKeyZone(builder, CreateSampleRef(builder, 0, 2), 0, 127, 60);
    std::vector<flatbuffers::Offset<KeyZone>> zones{zone};
    const auto multi = CreateMultiSampleDirect(builder, "Piano", &zones, 0, "Ann");
    std::vector<flatbuffers::Offset<StartRange>> ranges{CreateStartRange(builder, 0, 0, 100)};
    const auto data = CreateSampleDataDirect(builder, 0, 0, 1000, 48000, 2, 1, 0, nullptr, 0, 0.0f, &ranges);
    std::vector<flatbuffers::Offset<Sample>> samples{
        CreateSample(builder, SampleSource_SampleData, data.Union(), 0, 0, 1000),
        CreateSample(builder, SampleSource_SampleRef, CreateSampleRef(builder, refIndex).Union())};
    std::vector<flatbuffers::Offset<MultiSample>> multis{multi};
    const auto bank = CreateBankDirect(builder, 0, 0, "User", "Bank", &multis, &samples);
    // The size prefix puts four bytes before the root offset, which moves the identifier from byte
    // 4 to byte 8.
    if (sizePrefixed)
        builder.FinishSizePrefixed(bank, BankIdentifier());
    else
        builder.Finish(bank, BankIdentifier());
    // The bytes are copied out because the builder frees its buffer on return.
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

std::vector<uint8_t> BankOfEmptySamples(int count)
{
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<Sample>> samples;
    samples.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples.push_back(SampleBuilder(builder).Finish());
    builder.Finish(CreateBankDirect(builder, 0, 0, nullptr, nullptr, nullptr, &samples), BankIdentifier());
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

bool Verify(const std::vector<uint8_t>& bytes)
{
    return VerifyBankBuffer(bytes.data(), bytes.size());
}
} // namespace

TEST(CompiledBankFormat, SoundBufferVerifiesAndReadsBack)
{
    const std::vector<uint8_t> bytes = SmallBank(0);
    ASSERT_TRUE(Verify(bytes));
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "TBnk", 4), 0);
    const Bank* bank = GetBank(bytes.data());
    EXPECT_EQ(bank->vendorName()->str(), "User");
    EXPECT_EQ(bank->multiSamples()->Get(0)->keyZones()->Get(0)->sample()->channel(), 2);
    const SampleData* data = bank->samples()->Get(0)->data_as_SampleData();
    // The union accessor returns null for any other source type, so the test must stop here before
    // the pointer is read.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytesPerSample(), 2);
    EXPECT_EQ(data->channels(), 1);
    EXPECT_EQ(data->channelParams(), nullptr);
}

TEST(CompiledBankFormat, ReferenceToAMissingSampleStillVerifies)
{
    // The bank has two samples, so index 7 points nowhere. A reference is a plain number to the
    // verifier, and readers must check its range themselves.
    EXPECT_TRUE(Verify(SmallBank(7)));
}

// The verifier checks shapes, not presence: a multisample without a name is read as unnamed.
TEST(CompiledBankFormat, MultiSampleWithoutANameVerifies)
{
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<MultiSample>> multis{MultiSampleBuilder(builder).Finish()};
    builder.Finish(CreateBankDirect(builder, 0, 0, nullptr, nullptr, &multis), BankIdentifier());
    const std::vector<uint8_t> bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    ASSERT_TRUE(Verify(bytes));
    EXPECT_EQ(GetBank(bytes.data())->multiSamples()->Get(0)->name(), nullptr);
}

TEST(CompiledBankFormat, DamagedBuffersAreRejected)
{
    const std::vector<uint8_t> sound = SmallBank(0);
    EXPECT_FALSE(Verify(SmallBank(0, true)));
    // Seven bytes cannot hold the four-byte root offset and the four-byte identifier.
    EXPECT_FALSE(VerifyBankBuffer(sound.data(), 7));
    EXPECT_FALSE(VerifyBankBuffer(nullptr, 0));

    struct Damage
    {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // The root offset is little-endian, so 0x7F in byte 3 makes it at least 0x7F000000. Adding 1
    // to byte 0 breaks the four-byte alignment.
    const Damage damages[] = {
        {"identifier", 4, 'X'},
        {"root offset zero", 0, 0},
        {"root offset past the end", 3, 0x7F},
        {"unaligned root", 0, static_cast<uint8_t>(sound[0] + 1)},
    };
    for (const Damage& d : damages)
    {
        std::vector<uint8_t> bytes = sound;
        // Zeroing needs all four offset bytes, while the other cases change a single one.
        if (std::strcmp(d.what, "root offset zero") == 0)
            std::memset(bytes.data(), 0, 4);
        else
            bytes[d.offset] = d.value;
        EXPECT_FALSE(Verify(bytes)) << d.what;
    }
    // The shortest cut keeps the offset and identifier, so rejection has to come from the missing
    // tables.
    for (size_t size = 8; size < sound.size(); size += 4)
    {
        std::vector<uint8_t> truncated(sound.begin(), sound.begin() + static_cast<long>(size));
        EXPECT_FALSE(Verify(truncated)) << size;
    }
}

TEST(CompiledBankFormat, TableLimitCountsEveryTable)
{
    // The root and its samples: 1000000 tables pass, one more fails.
    EXPECT_TRUE(Verify(BankOfEmptySamples(999999)));
    EXPECT_FALSE(Verify(BankOfEmptySamples(1000000)));
}
} // namespace Corvane
