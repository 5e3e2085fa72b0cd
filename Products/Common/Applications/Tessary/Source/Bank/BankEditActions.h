#pragma once

#include "BankEditorComponent.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace Corvane::Common
{
// Adds loaded multisamples to the bank's list at their sorted places; while undone it
// owns them, so a redo shows the very multisamples that were loaded.
class AddMultiSamplesAction : public juce::UndoableAction
{
public:
    AddMultiSamplesAction(BankEditorComponent::MultiSampleListModel& listModel,
                          std::vector<std::unique_ptr<MultiSample>> multiSamples);
    ~AddMultiSamplesAction() override;

    bool perform() override;
    bool undo() override;

private:
    BankEditorComponent::MultiSampleListModel& listModel;
    std::vector<MultiSample*> covered;
    std::vector<std::unique_ptr<MultiSample>> held;
};

// Takes multisamples out of the bank's list and owns them until undone; destroying the
// action (clearing the undo history) deletes them for good.
class DeleteSelectedMultiSamplesAction : public juce::UndoableAction
{
public:
    DeleteSelectedMultiSamplesAction(BankEditorComponent::MultiSampleListModel& listModel,
                                     std::vector<MultiSample*> multiSamples);
    ~DeleteSelectedMultiSamplesAction() override;

    bool perform() override;
    bool undo() override;

private:
    BankEditorComponent::MultiSampleListModel& listModel;
    std::vector<MultiSample*> covered;
    std::vector<std::unique_ptr<MultiSample>> held;
};
} // namespace Corvane::Common
