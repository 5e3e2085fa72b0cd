#include "SampleAudioData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace Corvane::Common
{
namespace
{
// The dither works with w = 32766, full scale kept just below 2^15 so that it cannot push
// a peak past the range, and with random steps of 1/32767:
//   t = x + 0.5 / w + (r1 - r2) / (w * 32767), the result w * t truncated toward zero,
//   minus one when t is negative.
constexpr double kDitherScale = 32766.0;
constexpr double kRandomStep = 1.0 / 32767.0;

// Exactly, in steps of 1/65534: w * t = (65534 * w * x + 32767 + 2 * (r1 - r2)) / 65534.
// The product of a float with 65534 * w (whose odd part has 29 bits) is exact in a
// double, and the rest is an integer.
constexpr double kScaledFullScale = 65534.0 * kDitherScale;
constexpr int64_t kStepsPerUnit = 65534;

int16_t DitherExactly(float value, int randomDifference)
{
    if (std::isnan(value))
        return 0;
    // Floating-point files may exceed full scale: saturate rather than wrap. Past ±2 every
    // dither gives the limit, and the sums below stay far from overflowing.
    if (value >= 2.0f)
        return 32767;
    if (value <= -2.0f)
        return -32768;

    const double scaled = static_cast<double>(value) * kScaledFullScale;
    int64_t whole = static_cast<int64_t>(scaled);
    if (static_cast<double>(whole) > scaled)
        --whole;
    const bool integral = static_cast<double>(whole) == scaled;
    // w * t = (steps + f) / 65534 with 0 <= f < 1, f = 0 only when the product was integral.
    const int64_t steps = whole + kStepsPerUnit / 2 + 2 * static_cast<int64_t>(randomDifference);
    const int64_t result = steps >= 0 ? steps / kStepsPerUnit : (integral ? steps : steps + 1) / kStepsPerUnit - 1;
    return static_cast<int16_t>(std::clamp<int64_t>(result, -32768, 32767));
}

// The same in fewer steps for the values of nearly every sample. In doubles, w * t plus an
// offset that keeps it positive is off by less than 2e-11 (the product w * x is exact; two
// sums round). Where no integer lies within kMargin of it, its integer part is the exact
// result (w * t is then no integer, so truncating and subtracting one below zero is the
// floor). Near an integer, and where the result saturates, the exact way decides.
inline int16_t Dither(float value, int randomDifference)
{
    constexpr double kOffset = 32769.0;
    constexpr double kMargin = 1e-9;
    // Within this bound the sum stays above -5, so the conversions below cannot overflow;
    // NaN fails it too.
    if (!(std::fabs(value) < 1.0002f))
        return DitherExactly(value, randomDifference);
    const double shifted = static_cast<double>(value) * kDitherScale
                           + (kOffset + 0.5 + static_cast<double>(randomDifference) * kRandomStep);
    const int low = static_cast<int>(shifted - kMargin);
    const int high = static_cast<int>(shifted + kMargin);
    // 1..65536 are the results -32768..32767.
    if (low != high || static_cast<unsigned>(low - 1) > 65535u)
        return DitherExactly(value, randomDifference);
    return static_cast<int16_t>(low - static_cast<int>(kOffset));
}

// The same for the value x = k / 32768 of a 16-bit sample, in integers and without a branch.
// In units of 1 / D with D = 32768 * 32767, w * t = 32766 * k / 32768 + 1/2 + d / 32767 is
// 32767 * u + 32768 * d with u = 32766 * k + 16384. Split u = 32768 * m + r (0 <= r < 32768);
// with s = 32767 * r + 32768 * d (-D <= s < 2D, within 32 bits) w * t = m + s / D, whose
// floor is m - 1, m or m + 1. Truncating toward zero and subtracting one below zero is that
// floor, except where w * t is a negative integer (s is -D, 0 or D): one less there.
inline int16_t DitherInteger(int k, int randomDifference)
{
    constexpr int kUnit = 32768 * 32767;
    // Written with powers of two, which vector code multiplies by shifting.
    const int u = 32768 * k - 2 * k + 16384;
    const int m = u >> 15; // arithmetic: the floor
    const int r = u & 32767;
    const int s = 32768 * (r + randomDifference) - r;
    const int floor = m + (s >= kUnit) - (s < 0);
    const bool integral = (s == -kUnit) | (s == 0) | (s == kUnit);
    return static_cast<int16_t>(floor - (integral & (floor < 0)));
}

// The readers give integer samples as 32-bit values, left-aligned (a 16-bit sample k as
// k * 65536, an 8-bit one as k * 2^24), and turn them into floats as value * 2^-31. Samples
// of 16 bits or fewer take the integer conversion; wider ones the float one, from the
// reader's float.
constexpr float kIntegerToFloat = 1.0f / static_cast<float>(0x7fffffff);

// Dithers a block of count frames into target, interleaved. Channel c's random numbers are
// randoms[c * count ...]; previous holds each channel's last number of the block before.
template <int Channels, typename Value, typename Convert>
void DitherFrames(const Value* const* channels, int count, const int* randoms, int* previous, int16_t* target,
                  Convert convert)
{
    for (int c = 0; c < Channels; ++c)
        target[c] = convert(channels[c][0], randoms[c * count] - previous[c]);
    for (int i = 1; i < count; ++i)
        for (int c = 0; c < Channels; ++c)
            target[i * Channels + c] = convert(channels[c][i], randoms[c * count + i] - randoms[c * count + i - 1]);
    for (int c = 0; c < Channels; ++c)
        previous[c] = randoms[c * count + count - 1];
}

template <typename Value, typename Convert>
void DitherFrames(int numChannels, const Value* const* channels, int count, const int* randoms, int* previous,
                  int16_t* target, Convert convert)
{
    if (numChannels == 1)
        DitherFrames<1>(channels, count, randoms, previous, target, convert);
    else
        DitherFrames<2>(channels, count, randoms, previous, target, convert);
}

struct LcgSteps
{
    uint32_t multiplier;
    uint32_t increment;
};

// n steps of state * multiplier + increment as one.
constexpr LcgSteps ComposeSteps(uint32_t multiplier, uint32_t increment, int n)
{
    LcgSteps steps{1, 0};
    for (int i = 0; i < n; ++i)
        steps = {steps.multiplier * multiplier, steps.increment * multiplier + increment};
    return steps;
}

// Devices and pipes are no audio files: a reader could wait on them, or read forever.
bool IsRegularFile(const juce::File& path)
{
    struct stat info
    {
    };
    return ::stat(path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

uint32_t ReadUInt32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt(p) : juce::ByteOrder::littleEndianInt(p);
}

// The chunks that the readers load: they allocate what the header claims (sampler, cue,
// broadcast and instrument chunks) or walk entries up to the claimed end (lists, markers,
// comments). Every other chunk they skip, or read no further than the file holds.
bool IsLoadedChunk(const uint8_t* type, bool aiff)
{
    static const char* const kWav[] = {"bext", "smpl", "inst", "INST", "cue ", "LIST"};
    static const char* const kAiff[] = {"MARK", "COMT", "INST"};
    const auto matches = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    return aiff ? std::any_of(std::begin(kAiff), std::end(kAiff), matches)
                : std::any_of(std::begin(kWav), std::end(kWav), matches);
}

bool IsChunk(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// The AIFF reader builds metadata values for every marker or comment a chunk counts, and
// reads on past the chunk for those it does not hold. Each takes at least 8 bytes: a
// marker its id, position and an empty name, a comment its time stamp, marker id and
// text length.
bool CountedEntriesFit(const uint8_t* chunkHeader, int64_t length)
{
    constexpr int64_t kMinEntryBytes = 8;
    const int count = (chunkHeader[8] << 8) | chunkHeader[9];
    return 2 + count * kMinEntryBytes <= length;
}

// The sub-chunks of a WAV cue-text list, walked as the reader walks them: labels and notes
// hold a 4-byte cue id before their text, regions 20 bytes of fields. The reader takes the
// length less those bytes as the text's, and a length short of them as "the rest of the
// file", once for every such sub-chunk.
bool CueTextsFit(juce::InputStream& in, int64_t start, int64_t end)
{
    constexpr uint32_t kMaxTextLength = 0x7FFFFFFF;
    for (int64_t position = start; position < end;)
    {
        uint8_t header[8];
        in.setPosition(position);
        if (in.read(header, 8) != 8)
            break;
        const uint32_t length = ReadUInt32(header + 4, false);
        const uint32_t fields = IsChunk(header, "labl") || IsChunk(header, "note") ? 4
                                : IsChunk(header, "ltxt")                          ? 20
                                                                                   : 0;
        if (fields != 0 && (length < fields || length > kMaxTextLength))
            return false;
        // The reader adds the padded length in 32 bits.
        position += 8 + static_cast<uint32_t>(length + (length & 1));
    }
    return true;
}

// Whether the reader takes the bytes at text for the start of a category tag: 1 when it
// does, 0 when not, -1 when it would look past the end of the data to decide.
int CategoryTagAt(const char* text, size_t left)
{
    using Characters = juce::CharacterFunctions;
    const auto upper = [](char c) {
        return Characters::isLetterOrDigit(c) && Characters::isUpperCase(juce::juce_wchar(c));
    };
    const auto lower = [](char c) {
        return Characters::isLetterOrDigit(c) && Characters::isLowerCase(juce::juce_wchar(c));
    };
    if (!upper(text[0]))
        return 0;
    if (left < 2)
        return -1;
    if (!lower(text[1]))
        return 0;
    if (left < 3)
        return -1;
    return lower(text[2]) ? 1 : 0;
}

// The AIFF reader copies every category tag it meets up to the next NUL and steps on by a
// field of 50 bytes or more: tags that do not end inside their field make a chunk of n
// bytes copy about n * n / 100. Wherever a tag could start it must end within 50 bytes,
// and none may start where the reader would look past the data to know it.
bool CategoryTagsEnd(juce::InputStream& in, int64_t start, int64_t count)
{
    constexpr int64_t kFieldBytes = 50;
    // Read in blocks, each with a field's bytes of the next one to see where its tags end.
    constexpr int64_t kBlockBytes = 65536;
    std::vector<char> block(static_cast<size_t>(kBlockBytes + kFieldBytes));
    for (int64_t first = 0; first < count; first += kBlockBytes)
    {
        const int64_t held = std::min(count - first, kBlockBytes + kFieldBytes);
        in.setPosition(start + first);
        if (in.read(block.data(), static_cast<int>(held)) != held)
            return false;
        for (int64_t at = 0; at < std::min(held, kBlockBytes); ++at)
        {
            const int tag = CategoryTagAt(block.data() + at, static_cast<size_t>(held - at));
            if (tag < 0)
                return false;
            // Fewer than a field's bytes left: the data end there, and so does the tag.
            if (tag > 0 && held - at >= kFieldBytes && std::memchr(block.data() + at, 0, kFieldBytes) == nullptr)
                return false;
        }
    }
    return true;
}

// The WAV reader hands the text of every iXML and axml chunk to the library's XML parser,
// which reads past the end of text that is not UTF-8 and never ends on some markup.
// Nothing here reads the values those chunks give, so the reader is shown them as filler
// chunks of the same length and skips them.
bool IsXmlMetadataChunk(const uint8_t* type)
{
    return IsChunk(type, "iXML") || IsChunk(type, "axml");
}

// What the reader sees of a file: the file with the types of the chunks at the given
// positions read as filler.
class XmlChunksHiddenStream : public juce::InputStream
{
public:
    XmlChunksHiddenStream(std::unique_ptr<juce::InputStream> file, std::vector<int64_t> typePositions)
        : source(std::move(file)), hidden(std::move(typePositions))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* destination, int bytes) override
    {
        static const char kFiller[4] = {'J', 'U', 'N', 'K'};
        const juce::int64 start = source->getPosition();
        const int got = source->read(destination, bytes);
        for (const int64_t type : hidden)
            for (int i = 0; i < 4; ++i)
            {
                const int64_t at = type + i - start;
                if (at >= 0 && at < got)
                    static_cast<char*>(destination)[at] = kFiller[i];
            }
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<int64_t> hidden;
};

// The readers trust the chunk headers of WAV and AIFF files: a loaded chunk that claims
// more bytes than the file holds makes them allocate that much or walk on past the end,
// a marker or comment chunk that counts more entries than it can hold makes them build
// tens of thousands of metadata values, cue texts and category tags that claim too little
// or never end make them copy the rest of the file again and again, and the WAV reader
// names the channels of an extensible format chunk by speaker positions, of which there
// are not hundreds. Such files are refused before a reader sees them (more than two
// channels are refused anyway). Chunks the readers skip may claim more (a cut file's
// trailing chunk does): the audio before them is intact. The sample data chunk may be cut
// short too (the readers limit the length to the file), and other formats pass unchecked.
// The walk is the WAV reader's own, so xmlChunks receives the position of every XML
// metadata chunk that the reader would parse.
bool ChunksFitTheFile(const juce::File& path, std::vector<int64_t>& xmlChunks)
{
    juce::FileInputStream file(path);
    if (!file.openedOk())
        return false;
    // The walks below read a few bytes at a time.
    juce::BufferedInputStream in(file, 65536);
    const int64_t fileSize = in.getTotalLength();
    uint8_t header[12];
    if (in.read(header, 12) != 12)
        return true;
    const bool rf64 = IsChunk(header, "RF64") && IsChunk(header + 8, "WAVE");
    const bool wav = rf64 || (IsChunk(header, "RIFF") && IsChunk(header + 8, "WAVE"));
    const bool aiff = IsChunk(header, "FORM") && (IsChunk(header + 8, "AIFF") || IsChunk(header + 8, "AIFC"));
    if (!wav && !aiff)
        return true;

    int64_t position = 12;
    // The 64-bit length of an RF64 file's sample data, which its data chunk leaves to the
    // ds64 chunk in front; without that chunk the reader walks no chunk at all.
    int64_t rf64DataLength = 0;
    if (rf64)
    {
        constexpr uint32_t kMinDs64Length = 28;
        uint8_t ds64[8 + kMinDs64Length];
        if (in.read(ds64, sizeof ds64) != static_cast<int>(sizeof ds64) || !IsChunk(ds64, "ds64"))
            return true;
        const uint32_t length = ReadUInt32(ds64 + 4, false);
        if (length < kMinDs64Length)
            return true;
        rf64DataLength = static_cast<int64_t>(juce::ByteOrder::littleEndianInt64(ds64 + 16));
        position += 8 + static_cast<int64_t>(length) + (length & 1);
    }

    // No audio file holds this many; a walk cut short could miss a chunk the reader meets.
    constexpr int kMaxChunks = 100000;
    for (int chunk = 0; position + 8 <= fileSize; ++chunk)
    {
        if (chunk == kMaxChunks)
            return false;
        uint8_t chunkHeader[12];
        in.setPosition(position);
        const int got = in.read(chunkHeader, 12);
        if (got < 8)
            break;
        // The format chunk: the format tag, then the channel count.
        if (wav && IsChunk(chunkHeader, "fmt ") && got == 12
            && juce::ByteOrder::littleEndianShort(chunkHeader + 10) > SampleAudioData::kMaxChannels)
            return false;
        const int64_t length = ReadUInt32(chunkHeader + 4, aiff);
        if (IsLoadedChunk(chunkHeader, aiff) && position + 8 + length > fileSize)
            return false;
        if (aiff && (IsChunk(chunkHeader, "MARK") || IsChunk(chunkHeader, "COMT")) && got >= 10
            && !CountedEntriesFit(chunkHeader, length))
            return false;
        if (wav && IsChunk(chunkHeader, "LIST") && got == 12 && IsChunk(chunkHeader + 8, "adtl")
            && !CueTextsFit(in, position + 12, position + 8 + length + (length & 1)))
            return false;
        // An empty one gives the parser no text; as filler it would end the reader's walk.
        if (wav && IsXmlMetadataChunk(chunkHeader) && length > 0)
            xmlChunks.push_back(position);
        if (aiff && IsChunk(chunkHeader, "cate"))
        {
            // The reader skips 4 bytes, then reads the length less 4, or all the rest when
            // the length is shorter.
            const int64_t start = position + 12;
            const int64_t rest = std::max<int64_t>(0, fileSize - start);
            if (!CategoryTagsEnd(in, start, length >= 4 ? std::min(length - 4, rest) : rest))
                return false;
        }
        const int64_t advance = rf64 && IsChunk(chunkHeader, "data") && rf64DataLength > 0 ? rf64DataLength : length;
        position += 8 + advance + (advance & 1);
    }
    return true;
}

constexpr int kFileReadBytes = 65536;

// A reader of the first format that takes the file by its extension, as the format
// manager chooses one, over the file as XmlChunksHiddenStream shows it.
std::unique_ptr<juce::AudioFormatReader> CreateReader(juce::AudioFormatManager& formats, const juce::File& path,
                                                      const std::vector<int64_t>& xmlChunks)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        juce::AudioFormat* format = formats.getKnownFormat(i);
        if (!format->canHandleFile(path))
            continue;
        auto opened = std::make_unique<juce::FileInputStream>(path);
        if (!opened->openedOk())
            return nullptr;
        // The readers ask for a few kilobytes at a time: in larger pieces the file costs far
        // fewer system calls.
        auto file = std::make_unique<juce::BufferedInputStream>(opened.release(), kFileReadBytes, true);
        // The reader owns the stream; a format that cannot read it deletes it.
        if (auto* reader = format->createReaderFor(new XmlChunksHiddenStream(std::move(file), xmlChunks), true))
            return std::unique_ptr<juce::AudioFormatReader>(reader);
    }
    return nullptr;
}
} // namespace

juce::AudioFormatManager& SampleAudioData::GetFormatManager()
{
    static juce::AudioFormatManager* manager = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}

int16_t DitherTo16Bit(float value, int newRandom, int previousRandom)
{
    return Dither(value, newRandom - previousRandom);
}

int16_t DitherSample16(int k, int newRandom, int previousRandom)
{
    return DitherInteger(k, newRandom - previousRandom);
}

void DitherRandom::Fill(int* numbers, int count)
{
    // Lanes a step apart, each advanced by kLanes steps at once: no step waits for the last.
    constexpr int kLanes = 8;
    constexpr LcgSteps kLaneSteps = ComposeSteps(kMultiplier, kIncrement, kLanes);
    int i = 0;
    if (count >= kLanes)
    {
        uint32_t lanes[kLanes];
        for (uint32_t& lane : lanes)
            lane = state = state * kMultiplier + kIncrement;
        for (;;)
        {
            for (int j = 0; j < kLanes; ++j)
                numbers[i + j] = static_cast<int>((lanes[j] >> 16) & 0x7fffu);
            i += kLanes;
            state = lanes[kLanes - 1];
            if (count - i < kLanes)
                break;
            for (uint32_t& lane : lanes)
                lane = lane * kLaneSteps.multiplier + kLaneSteps.increment;
        }
    }
    for (; i < count; ++i)
        numbers[i] = Next();
}

void SampleAudioData::FreeFrames()
{
    std::vector<int16_t>().swap(frames);
}

bool SampleAudioData::ReadAudioFile(const juce::File& path, bool readFrames,
                                    const std::function<void(int64_t bytes)>& onFramesRead)
{
    std::vector<int64_t> xmlChunks;
    if (!IsRegularFile(path) || !ChunksFitTheFile(path, xmlChunks))
        return false;
    const std::unique_ptr<juce::AudioFormatReader> reader = CreateReader(GetFormatManager(), path, xmlChunks);
    if (reader == nullptr)
        return false;

    const int64_t length = reader->lengthInSamples;
    const int64_t channels = static_cast<int64_t>(reader->numChannels);
    if (channels < 1 || channels > kMaxChannels || length < kMinFrames || channels * length * 2 > kMaxSampleBytes)
        return false;
    if (!(reader->sampleRate >= 1.0 && reader->sampleRate < 2147483648.0))
        return false;
    // Readers divide by the frame size and read whole bytes: a header claiming another
    // sample width would make them divide by zero or never advance.
    if (reader->bitsPerSample < 8 || reader->bitsPerSample > 64 || reader->bitsPerSample % 8 != 0)
        return false;

    metadata = reader->metadataValues;
    numChannels = static_cast<int>(channels);
    sampleRate = static_cast<int>(reader->sampleRate);
    bytesPerSample = 2;
    numFrames = static_cast<int>(length);
    pitchOffset = 12.0f * std::log2(static_cast<float>(sampleRate)) - 12.0f * std::log2(48000.0f);
    frames.clear();

    if (!readFrames)
        return true;

    frames.assign(static_cast<size_t>(channels * length), 0);
    // A block takes random numbers for the first channel's values, then for the second's.
    DitherRandom random;
    std::vector<int> randoms(static_cast<size_t>(numChannels) * kReadBlockFrames);
    int previousRandom[kMaxChannels] = {0, 0};
    // Floating-point files are read as floats, the others as the reader's integers.
    const bool floating = reader->usesFloatingPointData;
    const bool sixteenBits = !floating && reader->bitsPerSample <= 16;
    std::vector<float> floats;
    std::vector<int> integers;
    float* floatChannels[kMaxChannels] = {};
    int* integerChannels[kMaxChannels] = {};
    if (floating)
        floats.resize(static_cast<size_t>(numChannels) * kReadBlockFrames);
    else
        integers.resize(static_cast<size_t>(numChannels) * kReadBlockFrames);
    for (int c = 0; c < numChannels; ++c)
    {
        if (floating)
            floatChannels[c] = floats.data() + c * kReadBlockFrames;
        else
            integerChannels[c] = integers.data() + c * kReadBlockFrames;
    }
    const auto dither = [](float value, int difference) { return Dither(value, difference); };
    for (int64_t position = 0; position < length; position += kReadBlockFrames)
    {
        const int count = static_cast<int>(std::min<int64_t>(kReadBlockFrames, length - position));
        random.Fill(randoms.data(), count * numChannels);
        int16_t* const target = frames.data() + position * numChannels;
        if (floating)
        {
            if (!reader->read(floatChannels, numChannels, position, count))
                std::fill(floats.begin(), floats.end(), 0.0f);
            DitherFrames(numChannels, floatChannels, count, randoms.data(), previousRandom, target, dither);
        }
        else
        {
            if (!reader->read(integerChannels, numChannels, position, count, false))
                std::fill(integers.begin(), integers.end(), 0);
            if (sixteenBits)
                DitherFrames(numChannels, integerChannels, count, randoms.data(), previousRandom, target,
                             [](int value, int difference) { return DitherInteger(value >> 16, difference); });
            else
                DitherFrames(numChannels, integerChannels, count, randoms.data(), previousRandom, target,
                             [](int value, int difference) {
                                 return Dither(static_cast<float>(value) * kIntegerToFloat, difference);
                             });
        }
        if (onFramesRead)
            onFramesRead(static_cast<int64_t>(count) * numChannels * bytesPerSample);
    }
    return true;
}
} // namespace Corvane::Common
