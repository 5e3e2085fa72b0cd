#pragma once

#include "BankEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Corvane::Common
{
// The bank's multisample table with type-ahead selection: typing selects the first row
// whose name begins with the keys typed, a pause of a second starts a new search.
class BankEditorComponent::SearchableListBox : public juce::TableListBox, public juce::Timer
{
public:
    static constexpr int kRowHeight = 15;
    static constexpr int kSearchResetMs = 1000;

    SearchableListBox();

    bool keyPressed(const juce::KeyPress& key) override;
    void timerCallback() override;

    const juce::String& GetSearchText() const { return searchText; }

private:
    juce::String searchText;
};

// Owns the bank's multisamples in display order (row n shows entry n) and the path of the
// bank's document. Every change of the entries ends with one asynchronous refresh of the
// list and of the overview's sizes.
class BankEditorComponent::MultiSampleListModel : public juce::TableListBoxModel, public juce::AsyncUpdater
{
public:
    enum ColumnIds
    {
        kNameColumn = 1,
        kAuthorColumn = 2,
        kCategoryColumn = 3,
        kZonesColumn = 4,
        kRamSizeColumn = 5,
        kStorageSizeColumn = 6,
        kNotesColumn = 7
    };

    MultiSampleListModel(ApplicationContext& context, SearchableListBox& listBox);
    ~MultiSampleListModel() override;

    // Adds the header columns and the look of the list.
    static void SetUpListBox(SearchableListBox& listBox);

    int GetNumMultiSamples() const { return static_cast<int>(entries.size()); }
    MultiSample* GetMultiSample(int row) const;
    std::vector<MultiSample*> GetMultiSamples() const;
    int IndexOf(const MultiSample* multiSample) const;

    juce::var GetCellValue(int row, int columnId) const;
    // Inserts where the current sort column and direction put it.
    void AddMultiSampleSorted(std::unique_ptr<MultiSample> multiSample);
    void AppendMultiSample(std::unique_ptr<MultiSample> multiSample);
    // Takes the entry out by identity; null when the list does not hold it.
    std::unique_ptr<MultiSample> TakeMultiSample(const MultiSample* multiSample);
    void DeleteAll();
    // The same path text, letter case included.
    bool ContainsFile(const juce::File& path) const;
    MultiSample* FindFileIgnoringCase(const juce::File& path) const;
    // Sorts by the header's current sort column and direction (nothing when none).
    void SortByHeader();

    void ScheduleRefresh() { triggerAsyncUpdate(); }
    void SetOverview(OverviewComponent* pane);

    const juce::File& GetBankFile() const { return bankFile; }
    void SetBankFile(const juce::File& file) { bankFile = file; }

    // juce::TableListBoxModel
    int getNumRows() override { return GetNumMultiSamples(); }
    void sortOrderChanged(int columnId, bool ascending) override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent&) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;

    void handleAsyncUpdate() override;

private:
    void Sort(int columnId, bool ascending);
    void InvokeDirectly(int commandId);

    juce::File bankFile;
    ApplicationContext& context;
    SearchableListBox& listBox;
    std::vector<std::unique_ptr<MultiSample>> entries;
    juce::Component::SafePointer<OverviewComponent> overview;
};
} // namespace Corvane::Common
