#pragma once
// The search box above the library table: a "Search in:" menu button, the text field with
// its hint, and a cancel button. Every edit tells `onSearch` the text and the field.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pt
{

class SearchEditor final : public juce::Component
{
public:
    static constexpr const char* kHint = "Enter Search Keyword...";
    static constexpr const char* kSearchButtonTip = "Select filters for the search function.";
    static constexpr const char* kSearchEditTip = "Write search terms.";
    static constexpr const char* kCancelTip = "Cancel search.";

    SearchEditor();

    juce::String text() const { return _searchEdit.getText(); }
    const juce::String& field() const noexcept { return searchField; }
    /** Sets the text (as typing would) and tells `onSearch`. */
    void setText (const juce::String& text);
    /** Chooses the field (as the menu does) and tells `onSearch`. */
    void setField (const juce::String& field);
    /** The "Search in:" menu: a title, then the fields with the current one ticked. */
    juce::PopupMenu fieldMenu() const;
    /** Empties the text (the cancel button). */
    void cancel() { setText ({}); }

    std::function<void (const juce::String& text, const juce::String& field)> onSearch;

    juce::TextEditor& edit() noexcept { return _searchEdit; }
    juce::Button& searchButton() noexcept { return _searchButton; }
    juce::Button& cancelButton() noexcept { return _cancelSearchButton; }

    void resized() override;

private:
    void tell();

    juce::String searchField { "All" };
    juce::TextButton _searchButton { "All" };
    juce::TextEditor _searchEdit;
    juce::TextButton _cancelSearchButton { "x" };
};

} // namespace pt
