#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// The MULTISAMPLE tab's editor. Its parts are declared here and defined in their own
// files.
class MultiSampleEditorComponent : public juce::Component
{
public:
    class CategoryComboBox;
};
} // namespace Corvane::Common
