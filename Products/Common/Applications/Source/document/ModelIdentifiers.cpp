/*
 * Defines the shared names once, so that code building the trees and code reading them use the
 * same identifiers. They are objects with dynamic initialization, so a static object in another
 * source file must not rely on them while it is being constructed.
 */
#include "ModelIdentifiers.h"

namespace Corvane::Common
{
namespace ModelIds
{
// The first three are tree types: the document's root, its list of zones and one zone.
const juce::Identifier MultiSample("MultiSample");
const juce::Identifier KeyZones("KeyZones");
const juce::Identifier KeyZone("KeyZone");
const juce::Identifier Name("Name");
const juce::Identifier Author("Author");
const juce::Identifier Category("Category");
const juce::Identifier UserNotes("UserNotes");
const juce::Identifier NumStartOffsetsToEnable("NumStartOffsetsToEnable");
// Also a tree type, for the child that each zone holds for its sample.
const juce::Identifier Sample("Sample");
const juce::Identifier TuneTenthsOfCents("TuneTenthsOfCents");
const juce::Identifier OriginalKey("OriginalKey");
const juce::Identifier BottomKey("BottomKey");
const juce::Identifier TopKey("TopKey");
const juce::Identifier FixedPitch("FixedPitch");
const juce::Identifier ChannelSelect("ChannelSelect");
const juce::Identifier LeftLevelSignedTenthsOfPercent("LeftLevelSignedTenthsOfPercent");
const juce::Identifier RightLevelSignedTenthsOfPercent("RightLevelSignedTenthsOfPercent");
const juce::Identifier Color("Color");
const juce::Identifier WaveFilePath("WaveFilePath");
const juce::Identifier LoopTuneTenthsOfCents("LoopTuneTenthsOfCents");
const juce::Identifier OneShotId("OneShotId");
const juce::Identifier Boost12dB("Boost12dB");
const juce::Identifier NormalStartOffsetSampleFrames("NormalStartOffsetSampleFrames");
const juce::Identifier AdditionalStartOffsetSampleFrames("AdditionalStartOffsetSampleFrames");
const juce::Identifier EndOffsetSampleFrames("EndOffsetSampleFrames");
const juce::Identifier LoopStartOffsetSampleFrames("LoopStartOffsetSampleFrames");
const juce::Identifier Value("Value");
} // namespace ModelIds

namespace BankIds
{
// JUCE identifiers compare by their text, so Name, Author and UserNotes here equal those in
// ModelIds. Only the type of the tree tells the two uses apart.
const juce::Identifier MultiSampleBank("MultiSampleBank");
const juce::Identifier Name("Name");
const juce::Identifier Author("Author");
const juce::Identifier UserNotes("UserNotes");
} // namespace BankIds
} // namespace Corvane::Common
