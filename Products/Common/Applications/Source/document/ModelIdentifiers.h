/*
 * Declares the names by which the model's classes find their trees and properties. MultiSample and
 * KeyZone write defaults under them, bind cached values to them and compare them in change
 * callbacks, so one name must serve for all three.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Corvane::Common
{
// Type and property names of the multisample document's value trees.
namespace ModelIds
{
extern const juce::Identifier MultiSample;
// MultiSample keeps this tree as the first child of its root and finds it by that position, not by
// this type.
extern const juce::Identifier KeyZones;
extern const juce::Identifier KeyZone;
extern const juce::Identifier Name;
extern const juce::Identifier Author;
extern const juce::Identifier Category;
extern const juce::Identifier UserNotes;
extern const juce::Identifier NumStartOffsetsToEnable;
extern const juce::Identifier Sample;
extern const juce::Identifier TuneTenthsOfCents;
extern const juce::Identifier OriginalKey;
// A change to either end of a zone's range makes MultiSample adjust the neighbouring zone, unless
// that is switched off.
extern const juce::Identifier BottomKey;
extern const juce::Identifier TopKey;
extern const juce::Identifier FixedPitch;
extern const juce::Identifier ChannelSelect;
extern const juce::Identifier LeftLevelSignedTenthsOfPercent;
extern const juce::Identifier RightLevelSignedTenthsOfPercent;
extern const juce::Identifier Color;
extern const juce::Identifier WaveFilePath;
extern const juce::Identifier LoopTuneTenthsOfCents;
// MultiSample watches this one to bring the loop start into range when one-shot is turned off.
extern const juce::Identifier OneShotId;
extern const juce::Identifier Boost12dB;
extern const juce::Identifier NormalStartOffsetSampleFrames;
extern const juce::Identifier AdditionalStartOffsetSampleFrames;
extern const juce::Identifier EndOffsetSampleFrames;
extern const juce::Identifier LoopStartOffsetSampleFrames;
extern const juce::Identifier Value;
} // namespace ModelIds

// The bank editor's metadata fields.
namespace BankIds
{
extern const juce::Identifier MultiSampleBank;
extern const juce::Identifier Name;
extern const juce::Identifier Author;
extern const juce::Identifier UserNotes;
} // namespace BankIds
} // namespace Corvane::Common
