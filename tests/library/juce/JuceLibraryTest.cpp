#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

// Linking the one JUCE library must give working value trees and every codec we read.
TEST(JuceLibrary, ValueTreesAndAudioFormatsWork)
{
    juce::ValueTree tree("Root");
    tree.setProperty("Name", "x", nullptr);
    EXPECT_EQ(tree.getProperty("Name").toString(), "x");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add(formats.getKnownFormat(i)->getFormatName());
    EXPECT_TRUE(names.contains("WAV file"));
    EXPECT_TRUE(names.contains("AIFF file"));
    EXPECT_TRUE(names.contains("FLAC file"));
    EXPECT_TRUE(names.contains("Ogg-Vorbis file"));
}
