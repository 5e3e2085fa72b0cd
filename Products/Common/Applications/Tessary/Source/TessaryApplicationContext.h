#pragma once

#include "ApplicationContext.h"

namespace Corvane::Common
{
// This product's context: its look-and-feel and font, its product client, its names,
// document types and the table of instruments it supports.
class TessaryApplicationContext : public ApplicationContext
{
public:
    TessaryApplicationContext();

    juce::String GetProductName() const override { return "Tessary"; }
    juce::String GetLogoResourceName() const override { return "Ravuzurererizadar_azi"; }
    juce::StringArray GetDocumentExtensions() const override { return { "tavubank", "tavumultisample" }; }

    // The application font, made from the embedded Roboto Regular on first use and kept
    // for the life of the process.
    static const juce::Font& GetApplicationFont();
};
} // namespace Corvane::Common
