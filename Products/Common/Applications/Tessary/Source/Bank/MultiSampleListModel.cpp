#include "MultiSampleListModel.h"

#include "ApplicationContext.h"
#include "BankEditorPanes.h"
#include "CommonColours.h"
#include "FormatByteSize.h"
#include "MultiSample.h"
#include "UndoableTextEditor.h"

#include <algorithm>

namespace Corvane::Common
{
namespace
{
const juce::Colour kSelectedRowColour{0xff606060};
const juce::Colour kOddRowColour{0xff242424};
const juce::Colour kEvenRowColour{0xff1b1b1b};
constexpr int kCellInset = 4;
constexpr int kRevealFileCommand = 40;

struct Column
{
    int id;
    const char* title;
    int width;
    int minimum;
    int maximum;
    bool resizable;
    bool sortable;
};

const Column kColumns[] = {
    {1, "Name", 200, 200, 400, true, true},      {3, "Category", 120, 120, 400, true, true},
    {2, "Author", 120, 120, 400, true, true},    {4, "# Zones", 70, 70, 70, false, true},
    {5, "RAM Size", 100, 100, 100, false, true}, {6, "Storage Size", 100, 100, 100, false, true},
    {7, "Notes", 600, 200, 800, true, false},
};

// -1, 0 or 1: the order of two entries by one column's key.
int CompareByColumn(const MultiSample& a, const MultiSample& b, int columnId)
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (columnId)
    {
    case BankEditorComponent::MultiSampleListModel::kAuthorColumn:
        return juce::jlimit(-1, 1, a.author.get().compare(b.author.get()));
    case BankEditorComponent::MultiSampleListModel::kCategoryColumn:
        return juce::jlimit(-1, 1, a.category.get().compare(b.category.get()));
    case BankEditorComponent::MultiSampleListModel::kZonesColumn:
        return order(a.GetNumKeyZones(), b.GetNumKeyZones());
    case BankEditorComponent::MultiSampleListModel::kRamSizeColumn:
        return order(static_cast<uint64_t>(a.GetRamSize()), static_cast<uint64_t>(b.GetRamSize()));
    case BankEditorComponent::MultiSampleListModel::kStorageSizeColumn:
        return order(static_cast<uint64_t>(a.GetStorageSize()), static_cast<uint64_t>(b.GetStorageSize()));
    default:
        return juce::jlimit(-1, 1, a.name.get().compare(b.name.get()));
    }
}
} // namespace

// ---- SearchableListBox ----

BankEditorComponent::SearchableListBox::SearchableListBox() : juce::TableListBox("Multisamples", nullptr)
{
}

bool BankEditorComponent::SearchableListBox::keyPressed(const juce::KeyPress& key)
{
    const juce::juce_wchar character = key.getTextCharacter();
    const juce::ModifierKeys modifiers = key.getModifiers();
    // A command key with a letter is a shortcut, not a search.
    const bool plainKey = !modifiers.isCommandDown() && !modifiers.isCtrlDown() && !modifiers.isAltDown();
    if (!plainKey || character == 0 || !UndoableTextEditor::AllowedCharacters().containsChar(character))
        return juce::TableListBox::keyPressed(key);

    searchText += juce::String::charToString(character);
    const juce::String wanted = searchText.toUpperCase();
    if (auto* model = dynamic_cast<MultiSampleListModel*>(getModel()))
        for (int row = 0; row < model->GetNumMultiSamples(); ++row)
            if (model->GetMultiSample(row)->name.get().trimStart().toUpperCase().startsWith(wanted))
            {
                selectRow(row);
                scrollToEnsureRowIsOnscreen(row);
                break;
            }
    startTimer(kSearchResetMs);
    return true;
}

void BankEditorComponent::SearchableListBox::timerCallback()
{
    stopTimer();
    searchText.clear();
}

// ---- MultiSampleListModel ----

BankEditorComponent::MultiSampleListModel::MultiSampleListModel(ApplicationContext& contextToUse,
                                                                SearchableListBox& box)
    : context(contextToUse), listBox(box)
{
}

BankEditorComponent::MultiSampleListModel::~MultiSampleListModel()
{
    cancelPendingUpdate();
    while (!entries.empty())
        entries.pop_back();
}

void BankEditorComponent::MultiSampleListModel::SetUpListBox(SearchableListBox& box)
{
    box.setRowHeight(SearchableListBox::kRowHeight);
    box.setMultipleSelectionEnabled(true);
    box.setColour(juce::ListBox::backgroundColourId, kEvenRowColour);
    auto& header = box.getHeader();
    for (const Column& column : kColumns)
    {
        int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
                    | juce::TableHeaderComponent::appearsOnColumnMenu;
        if (column.resizable)
            flags |= juce::TableHeaderComponent::resizable;
        if (column.sortable)
            flags |= juce::TableHeaderComponent::sortable;
        header.addColumn(column.title, column.id, column.width, column.minimum, column.maximum, flags);
    }
}

void BankEditorComponent::MultiSampleListModel::SetOverview(OverviewComponent* pane)
{
    overview = pane;
}

MultiSample* BankEditorComponent::MultiSampleListModel::GetMultiSample(int row) const
{
    return row >= 0 && row < GetNumMultiSamples() ? entries[static_cast<size_t>(row)].get() : nullptr;
}

std::vector<MultiSample*> BankEditorComponent::MultiSampleListModel::GetMultiSamples() const
{
    std::vector<MultiSample*> all;
    all.reserve(entries.size());
    for (const auto& entry : entries)
        all.push_back(entry.get());
    return all;
}

int BankEditorComponent::MultiSampleListModel::IndexOf(const MultiSample* multiSample) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].get() == multiSample)
            return static_cast<int>(i);
    return -1;
}

juce::var BankEditorComponent::MultiSampleListModel::GetCellValue(int row, int columnId) const
{
    const MultiSample* entry = GetMultiSample(row);
    if (entry == nullptr)
        return {};
    switch (columnId)
    {
    case kNameColumn:
        return entry->name.get();
    case kAuthorColumn:
        return entry->author.get();
    case kCategoryColumn:
        return entry->category.get();
    case kZonesColumn:
        return entry->GetNumKeyZones();
    case kRamSizeColumn:
        return FormatByteSize(entry->GetRamSize());
    case kStorageSizeColumn:
        return FormatByteSize(entry->GetStorageSize());
    case kNotesColumn:
        return entry->userNotes.get();
    default:
        return {};
    }
}

void BankEditorComponent::MultiSampleListModel::AddMultiSampleSorted(std::unique_ptr<MultiSample> multiSample)
{
    const auto& header = listBox.getHeader();
    const int sortColumn = header.getSortColumnId();
    const bool descending = sortColumn != 0 && !header.isSortedForwards();
    const int keyColumn = sortColumn >= kAuthorColumn && sortColumn <= kStorageSizeColumn ? sortColumn : kNameColumn;
    // "Not before" in the sort direction: equal keys, or after.
    const auto notBefore = [&](const MultiSample& entry) {
        const int order = CompareByColumn(*multiSample, entry, keyColumn);
        return descending ? order <= 0 : order >= 0;
    };

    size_t low = 0;
    size_t high = entries.size();
    while (low < high)
    {
        if (CompareByColumn(*multiSample, *entries[low], keyColumn) == 0)
        {
            ++low;
            break;
        }
        const size_t middle = (low + high) / 2;
        if (middle == low)
        {
            if (notBefore(*entries[middle]))
                ++low;
            break;
        }
        if (notBefore(*entries[middle]))
            low = middle;
        else
            high = middle;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(low), std::move(multiSample));
}

void BankEditorComponent::MultiSampleListModel::AppendMultiSample(std::unique_ptr<MultiSample> multiSample)
{
    entries.push_back(std::move(multiSample));
}

std::unique_ptr<MultiSample> BankEditorComponent::MultiSampleListModel::TakeMultiSample(const MultiSample* multiSample)
{
    const int index = IndexOf(multiSample);
    if (index < 0)
        return nullptr;
    std::unique_ptr<MultiSample> taken = std::move(entries[static_cast<size_t>(index)]);
    entries.erase(entries.begin() + index);
    return taken;
}

void BankEditorComponent::MultiSampleListModel::DeleteAll()
{
    while (!entries.empty())
        entries.pop_back();
}

bool BankEditorComponent::MultiSampleListModel::ContainsFile(const juce::File& path) const
{
    const juce::String text = path.getFullPathName();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry->GetDocumentPath().getFullPathName() == text; });
}

MultiSample* BankEditorComponent::MultiSampleListModel::FindFileIgnoringCase(const juce::File& path) const
{
    const juce::String text = path.getFullPathName();
    for (const auto& entry : entries)
        if (entry->GetDocumentPath().getFullPathName().equalsIgnoreCase(text))
            return entry.get();
    return nullptr;
}

void BankEditorComponent::MultiSampleListModel::Sort(int columnId, bool ascending)
{
    if (columnId < kNameColumn || columnId > kStorageSizeColumn || entries.size() < 2)
        return;
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        const int order = CompareByColumn(*a, *b, columnId);
        return ascending ? order < 0 : order > 0;
    });
}

void BankEditorComponent::MultiSampleListModel::SortByHeader()
{
    const auto& header = listBox.getHeader();
    if (header.getSortColumnId() != 0)
        Sort(header.getSortColumnId(), header.isSortedForwards());
}

void BankEditorComponent::MultiSampleListModel::sortOrderChanged(int columnId, bool ascending)
{
    Sort(columnId, ascending);
    triggerAsyncUpdate();
}

void BankEditorComponent::MultiSampleListModel::paintRowBackground(juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll(selected ? kSelectedRowColour : (row % 2 != 0 ? kOddRowColour : kEvenRowColour));
}

void BankEditorComponent::MultiSampleListModel::paintCell(juce::Graphics& g, int row, int columnId, int width,
                                                          int height, bool selected)
{
    const juce::var value = GetCellValue(row, columnId);
    if (value.isVoid())
        return;
    g.setFont(juce::Font(static_cast<float>(listBox.getRowHeight() - 1)));
    g.setColour(selected ? CommonColours::white : CommonColours::text);
    const auto justification = value.isInt() ? juce::Justification::centred : juce::Justification::centredLeft;
    g.drawText(value.toString(), kCellInset, 0, width - 2 * kCellInset, height, justification, true);
}

void BankEditorComponent::MultiSampleListModel::cellClicked(int, int, const juce::MouseEvent& event)
{
    if (!event.mods.isRightButtonDown())
        return;
    auto& commands = context.GetCommandManager();
    juce::PopupMenu menu;
    if (listBox.getNumSelectedRows() == 1)
    {
        menu.addCommandItem(&commands, kEditSelectedMultiSampleCommand);
        menu.addCommandItem(&commands, kRevealFileCommand);
        menu.addSeparator();
    }
    menu.addCommandItem(&commands, kRemoveSelectedMultiSamplesCommand);
    menu.show();
}

void BankEditorComponent::MultiSampleListModel::InvokeDirectly(int commandId)
{
    context.GetCommandManager().invokeDirectly(commandId, false);
}

void BankEditorComponent::MultiSampleListModel::cellDoubleClicked(int, int, const juce::MouseEvent&)
{
    InvokeDirectly(kEditSelectedMultiSampleCommand);
}

void BankEditorComponent::MultiSampleListModel::deleteKeyPressed(int)
{
    InvokeDirectly(kRemoveSelectedMultiSamplesCommand);
}

void BankEditorComponent::MultiSampleListModel::selectedRowsChanged(int)
{
    context.GetCommandManager().commandStatusChanged();
}

void BankEditorComponent::MultiSampleListModel::handleAsyncUpdate()
{
    listBox.updateContent();
    listBox.repaint();
    if (overview != nullptr)
        overview->UpdateSizes();
}
} // namespace Corvane::Common
