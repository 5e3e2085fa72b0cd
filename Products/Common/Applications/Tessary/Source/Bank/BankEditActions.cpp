/*
 * Moves multisamples between the bank's list and an undo step, so that each has one owner at a
 * time. In both actions covered keeps plain pointers for finding the entries, while held owns them
 * when they are out of the list. perform and undo swap these two states, so they have to
 * alternate.
 */
#include "BankEditActions.h"

#include "MultiSample.h"
#include "MultiSampleListModel.h"

namespace Corvane::Common
{
AddMultiSamplesAction::AddMultiSamplesAction(BankEditorComponent::MultiSampleListModel& model,
                                             std::vector<std::unique_ptr<MultiSample>> multiSamples)
    : listModel(model), held(std::move(multiSamples))
{
    // Taken before perform empties held, as undo finds the entries through these pointers.
    for (const auto& multiSample : held)
        covered.push_back(multiSample.get());
}

AddMultiSamplesAction::~AddMultiSamplesAction() = default;

bool AddMultiSamplesAction::perform()
{
    while (!held.empty())
    {
        // An entry lost while undone (not found in the list) stays lost.
        if (held.back() != nullptr)
            listModel.AddMultiSampleSorted(std::move(held.back()));
        held.pop_back();
    }
    listModel.ScheduleRefresh();
    return true;
}

bool AddMultiSamplesAction::undo()
{
    // Adds a null for an entry the list no longer has, which perform then passes over.
    for (MultiSample* multiSample : covered)
        held.push_back(listModel.TakeMultiSample(multiSample));
    listModel.ScheduleRefresh();
    return true;
}

DeleteSelectedMultiSamplesAction::DeleteSelectedMultiSamplesAction(BankEditorComponent::MultiSampleListModel& model,
                                                                   std::vector<MultiSample*> multiSamples)
    : listModel(model), covered(std::move(multiSamples))
{
}

DeleteSelectedMultiSamplesAction::~DeleteSelectedMultiSamplesAction() = default;

bool DeleteSelectedMultiSamplesAction::perform()
{
    for (MultiSample* multiSample : covered)
        held.push_back(listModel.TakeMultiSample(multiSample));
    listModel.ScheduleRefresh();
    return true;
}

bool DeleteSelectedMultiSamplesAction::undo()
{
    // Works from the back and stops early if held runs out.
    for (size_t i = covered.size(); i > 0 && !held.empty(); --i)
    {
        if (held.back() != nullptr)
            listModel.AddMultiSampleSorted(std::move(held.back()));
        held.pop_back();
    }
    listModel.ScheduleRefresh();
    return true;
}
} // namespace Corvane::Common
