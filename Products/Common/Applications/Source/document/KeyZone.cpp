/*
 * Holds one key zone's settings in a value tree, where the cached members read and write them
 * through whichever undo manager is bound. Construction fills the tree with defaults and then
 * binds the members. Loading a sample also tries to find its original key, first from the file's
 * metadata if allowed, then from a note name at the end of the file name. The message conversions
 * turn the same settings into their stored units and back, and bring keys and channel selection
 * into range on the way in.
 */
#include "KeyZone.h"

#include "ModelConversion.h"
#include "ModelIdentifiers.h"
#include "Products/Common/Applications/Source/SampleData.pb.h"
#include "NoteNames.h"

#include <cstdlib>

namespace Corvane::Common
{
// clang-format off
const juce::uint32 KeyZone::kPalette[KeyZone::kPaletteSize] = {
    0xFF611988, 0xFF3B3F68, 0xFF33658A, 0xFF1B8EA3, 0xFF2F6042, 0xFFE3E36A, 0xFFC14D00, 0xFF5E1825,
    0xFF675C70, 0xFF4C2E4D, 0xFF732E5C, 0xFF992E53, 0xFFB32D2D, 0xFFCC7A52, 0xFFE5C17E, 0xFFF2F2AA,
    0xFFF3FFD9, 0xFFD9D9C3, 0xFFC1B6A2, 0xFFA1887C, 0xFF845C5C, 0xFF73535E, 0xFF5B4654, 0xFF423942,
    0xFF7B6575, 0xFF4D2E37, 0xFF73342E, 0xFF99592E, 0xFFB3912D, 0xFFC2CC52, 0xFFBCE57E, 0xFFBCF2AA,
    0xFFD9FFD0, 0xFFC8D9C3, 0xFFB5C1A2, 0xFF9EA17C, 0xFF847A5C, 0xFF736053, 0xFF5B4846, 0xFF42393C,
    0xFF876E6E, 0xFF4D3C2E, 0xFF73672E, 0xFF89992E, 0xFF70B32D, 0xFF66CC52, 0xFF7EE58D, 0xFFAAF2CE,
    0xFFD9FFE0, 0xFFC3D9CE, 0xFFA2C1A6, 0xFF82A17C, 0xFF70845C, 0xFF6E7353, 0xFF5B5746, 0xFF423D39,
    0xFF7B7565, 0xFF474D2E, 0xFF4B732E, 0xFF39992E, 0xFF2DB34E, 0xFF52CC99, 0xFF7EE5DA, 0xFFAAE0F2,
    0xFFD9E9FF, 0xFFC3D3D9, 0xFFA2C1BE, 0xFF7CA191, 0xFF5C8466, 0xFF567353, 0xFF4F5B46, 0xFF404239,
    0xFF62705C, 0xFF2E4D2E, 0xFF2E7345, 0xFF2E9975, 0xFF2DB3B3, 0xFF52A3CC, 0xFF7EA1E5, 0xFFAAAAF2,
    0xFFE5D9FF, 0xFFC3C3D9, 0xFFA2ADC1, 0xFF7C94A1, 0xFF5C8484, 0xFF537368, 0xFF465B4D, 0xFF394239,
    0xFF5C7065, 0xFF2E4D45, 0xFF2E6D73, 0xFF2E6D99, 0xFF2D4EB3, 0xFF5C52CC, 0xFFA87EE5, 0xFFE0AAF2,
    0xFFFFD9FC, 0xFFD3C3D9, 0xFFAFA2C1, 0xFF7F7CA1, 0xFF5C6684, 0xFF536673, 0xFF46595B, 0xFF394240,
    0xFF65787B, 0xFF2E3E4D, 0xFF2E3973, 0xFF3F2E99, 0xFF702DB3, 0xFFB852CC, 0xFFE57ED5, 0xFFF2AACE,
    0xFFFFD9E0, 0xFFD9C3CE, 0xFFC1A2BC, 0xFF9B7CA1, 0xFF705C84, 0xFF585373, 0xFF46495B, 0xFF393E42,
    0xFF5C5F70, 0xFF352E4D, 0xFF562E73, 0xFF8F2E99, 0xFFB32D91, 0xFFCC5285, 0xFFE57E88, 0xFFF2BCAA,
    0xFFFFEED9, 0xFFD9C8C3, 0xFFC1A2A5, 0xFFA17C8B, 0xFF845C7A, 0xFF705373, 0xFF52465B, 0xFF3B3942,
};
// clang-format on

KeyZone::KeyZone(juce::ValueTree zoneTree, juce::UndoManager* um) : state(zoneTree), undoManager(um)
{
    // The sample gets its own child tree inside the zone's tree, so a copy or a compare of the
    // zone's state covers the sample's properties too.
    juce::ValueTree sampleTree(ModelIds::Sample);
    state.addChild(sampleTree, 0, nullptr);
    sample = std::make_unique<Sample>(sampleTree, undoManager);

    // The defaults are written without an undo manager, so a new zone adds no undo steps for them.
    // The range 0 to 127 covers the whole keyboard until a narrower one is set.
    state.setProperty(ModelIds::TuneTenthsOfCents, 0, nullptr);
    state.setProperty(ModelIds::OriginalKey, 60, nullptr);
    state.setProperty(ModelIds::BottomKey, 0, nullptr);
    state.setProperty(ModelIds::TopKey, 127, nullptr);
    state.setProperty(ModelIds::FixedPitch, false, nullptr);
    state.setProperty(ModelIds::ChannelSelect, 0, nullptr);
    state.setProperty(ModelIds::LeftLevelSignedTenthsOfPercent, 0.0, nullptr);
    state.setProperty(ModelIds::RightLevelSignedTenthsOfPercent, 0.0, nullptr);
    state.setProperty(ModelIds::Color, 0, nullptr);

    // Binding comes last because it needs the sample to exist and the properties to be in the
    // tree.
    SetUndoManager(undoManager);
}

// The values live in the tree, so rebinding changes only where later edits are recorded. A cached
// value left out here would go on using the previous undo manager.
void KeyZone::SetUndoManager(juce::UndoManager* newUndoManager)
{
    undoManager = newUndoManager;
    sample->SetUndoManager(undoManager);
    tuneTenthsOfCents.referTo(state, ModelIds::TuneTenthsOfCents, undoManager);
    originalKey.referTo(state, ModelIds::OriginalKey, undoManager);
    bottomKey.referTo(state, ModelIds::BottomKey, undoManager);
    topKey.referTo(state, ModelIds::TopKey, undoManager);
    fixedPitch.referTo(state, ModelIds::FixedPitch, undoManager);
    channelSelect.referTo(state, ModelIds::ChannelSelect, undoManager);
    leftLevelTenthsOfPercent.referTo(state, ModelIds::LeftLevelSignedTenthsOfPercent, undoManager);
    rightLevelTenthsOfPercent.referTo(state, ModelIds::RightLevelSignedTenthsOfPercent, undoManager);
    color.referTo(state, ModelIds::Color, undoManager);
}

// A failed load returns before detection, so the original key and originalKeyDetected stay as they
// were. A successful load that finds no note still returns true, with originalKeyDetected false.
bool KeyZone::LoadSampleFile(const juce::File& path, bool useFileNameOnly)
{
    if (!sample->LoadAudioFile(path, true, false))
        return false;
    originalKeyDetected = DetectOriginalKey(useFileNameOnly);
    return true;
}

int NoteFromFileName(const juce::String& path)
{
    // Either kind of slash may end the folder part. With none, the index is -1 and the whole text
    // is taken as the name.
    const int lastSeparator = juce::jmax(path.lastIndexOfChar('\\'), path.lastIndexOfChar('/'));
    juce::String name = path.substring(lastSeparator + 1);
    // The dot is looked for after the folders are cut off, so a dot in a folder name cannot
    // shorten the file name.
    const int lastDot = name.lastIndexOfChar('.');
    if (lastDot >= 0)
        name = name.substring(0, lastDot);
    name = name.trim();
    // Four characters hold the longest reading: a letter, a sharp or flat, a minus and a digit, as
    // in "C#-1".
    const juce::String tail = name.getLastCharacters(4);
    // A letter and an octave digit, one more for a sharp and one for an octave's minus sign.
    int length = 2;
    if (tail.containsChar('#'))
        ++length;
    const bool hasMinus = tail.containsChar('-');
    if (hasMinus)
        ++length;
    // For "Strings D#3.wav" the tail is " D#3" and the length 3, so "D#3" is parsed and gives 51.
    const auto noteOfLast = [&tail](int count) { return ParseNoteName(tail.getLastCharacters(count), false); };
    // A flat takes a character as a sharp does ("Piano_Eb5"); a "b" that is no flat
    // ("Piano_B5", "Dub4") leaves the shorter reading.
    if (tail.containsAnyOf("bB"))
        if (const int note = noteOfLast(length + 1); note >= 0)
            return note;
    if (const int note = noteOfLast(length); note >= 0)
        return note;
    // A hyphen may separate the note from the name ("Pad-C2") instead of being a minus.
    if (hasMinus && !tail.getLastCharacters(length - 1).containsChar('-'))
        return noteOfLast(length - 1);
    return -1;
}

// Metadata that has the key decides the result, and the file name is then not looked at.
bool KeyZone::DetectOriginalKey(bool useFileNameOnly)
{
    if (!useFileNameOnly)
    {
        const SampleAudioData* audio = sample->GetAudioData();
        if (audio != nullptr && audio->metadata.getAllKeys().contains("MidiUnityNote", true))
        {
            const juce::String text = audio->metadata.getValue("MidiUnityNote", "0");
            const long note = std::strtol(text.toRawUTF8(), nullptr, 10);
            // The limit is applied while the number is still a long, so a huge value cannot wrap
            // when it is narrowed to int: "200" gives 127.
            originalKey = static_cast<int>(juce::jlimit(0L, 127L, note));
            return true;
        }
    }
    const int note = NoteFromFileName(sample->GetFilePath().getFullPathName());
    if (note < 0)
        return false;
    originalKey = note;
    return true;
}

void KeyZone::SetPaletteColour(int index)
{
    jassert(index >= 0 && index < kPaletteSize);
    // Palette entries have the top bit set and so become negative ints. ToMessage casts back to
    // unsigned, which restores the same bits.
    color = static_cast<int>(kPalette[juce::jlimit(0, kPaletteSize - 1, index)]);
}
} // namespace Corvane::Common

namespace Corvane::Common
{
namespace
{
// Brings a key from a stored message into the MIDI range: -5 becomes 0 and 200 becomes 127.
int StoredKey(int32_t key)
{
    return juce::jlimit(0, 127, static_cast<int>(key));
}
} // namespace

void KeyZone::ToMessage(TavuTessary::KeyZone& message, const juce::File& documentFolder) const
{
    sample->ToMessage(*message.mutable_sample(), documentFolder);
    // The zone tune keeps its tenths of a cent; only the loop tune is stored in cents.
    message.set_tune_cents(static_cast<float>(tuneTenthsOfCents.get()));
    message.set_original_key(originalKey.get());
    message.set_bottom_key(bottomKey.get());
    message.set_top_key(topKey.get());
    message.set_fixed_pitch(fixedPitch.get());
    // Levels are tenths of a percent in the model and percent in the message: 125 is stored as
    // 12.5, and FromMessage multiplies by ten to get 125 back.
    message.set_left_level_offset_signed_percent(static_cast<float>(leftLevelTenthsOfPercent.get()) / 10.0f);
    message.set_right_level_offset_signed_percent(static_cast<float>(rightLevelTenthsOfPercent.get()) / 10.0f);
    const int channels = channelSelect.get();
    message.set_channel_select(TavuTessary::KeyZone::ChannelSelect_IsValid(channels)
                                   ? static_cast<TavuTessary::KeyZone::ChannelSelect>(channels)
                                   : TavuTessary::KeyZone::CHANNEL_SELECT_STEREO);
    message.set_color_argb(static_cast<uint32_t>(color.get()));
}

// The values are assigned one by one through the bound undo manager, so a listener on the tree
// sees states in between, such as a new bottom key with the old top key.
void KeyZone::FromMessage(const TavuTessary::KeyZone& message, const juce::File& documentFolder, bool readFrames)
{
    sample->FromMessage(message.sample(), documentFolder, readFrames);
    // No factor of ten here, since ToMessage stores the tenths unscaled.
    tuneTenthsOfCents = TruncateToInt(static_cast<double>(message.tune_cents()));
    originalKey = StoredKey(message.original_key());
    bottomKey = StoredKey(message.bottom_key());
    topKey = StoredKey(message.top_key());
    fixedPitch = message.fixed_pitch();
    leftLevelTenthsOfPercent = TruncateToInt(static_cast<double>(message.left_level_offset_signed_percent() * 10.0f));
    rightLevelTenthsOfPercent = TruncateToInt(static_cast<double>(message.right_level_offset_signed_percent() * 10.0f));
    // An unknown channel selection reads as stereo.
    const int channels = static_cast<int>(message.channel_select());
    channelSelect = (channels >= 0 && channels <= 2) ? channels : 0;
    // Zero counts as no colour given and leaves the zone's present colour alone.
    if (message.color_argb() != 0)
        color = static_cast<int>(message.color_argb());
}
} // namespace Corvane::Common
