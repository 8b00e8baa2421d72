/*
 * Builds the search box from a menu button, a text field and a cancel button, and routes every
 * change through tell, which enables cancel only when there is text and passes the text and the
 * current field to onSearch. Menu items are numbered from 1 so that 0 can mean the menu was
 * dismissed. A chosen field goes through setField, which accepts only names listed by
 * SongManager::searchFields.
 */
#include "ui/SearchEditor.h"

#include "library/SongManager.h"
#include "ui/PTLookAndFeel.h"

namespace pt
{

SearchEditor::SearchEditor()
{
    _searchButton.setTooltip (kSearchButtonTip);
    _searchEdit.setTooltip (kSearchEditTip);
    _cancelSearchButton.setTooltip (kCancelTip);
    _searchEdit.setTextToShowWhenEmpty (kHint, juce::Colour (PTLookAndFeel::kTextDim));
    // Typing and setText both end in tell, so onSearch hears every change of text, whether it came
    // from the user or from code.
    _searchEdit.onTextChange = [this] { tell(); };
    _searchEdit.onEscapeKey = [this] { cancel(); };
    _cancelSearchButton.onClick = [this] { cancel(); };
    _searchButton.onClick = [this]
    {
        fieldMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&_searchButton),
                                   [this] (int chosen)
                                   {
                                       // The menu gives 0 when dismissed; item ids are field index
                                       // + 1, so id 3 selects searchFields()[2].
                                       if (chosen > 0)
                                           setField (SongManager::searchFields()[chosen - 1]);
                                   });
    };
    for (auto* c : std::initializer_list<juce::Component*> { &_searchButton, &_searchEdit, &_cancelSearchButton })
        addAndMakeVisible (c);
}

juce::PopupMenu SearchEditor::fieldMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Search in:");
    const auto& fields = SongManager::searchFields();
    for (int i = 0; i < fields.size(); ++i)
        menu.addItem (i + 1, fields[i], true, fields[i] == searchField);
    return menu;
}

void SearchEditor::setText (const juce::String& t)
{
    // dontSendNotification keeps the editor's change callback quiet, so the tell below is the only
    // report of this change.
    _searchEdit.setText (t, juce::dontSendNotification);
    tell();
}

void SearchEditor::setField (const juce::String& f)
{
    // An unknown name is ignored: the field, the button's label and onSearch all stay as they
    // were.
    if (! SongManager::searchFields().contains (f))
        return;
    searchField = f;
    _searchButton.setButtonText (f);
    tell();
}

void SearchEditor::tell()
{
    // Cancel is enabled only when there is text to clear.
    _cancelSearchButton.setEnabled (_searchEdit.getText().isNotEmpty());
    if (onSearch)
        onSearch (_searchEdit.getText(), searchField);
}

void SearchEditor::resized()
{
    auto r = getLocalBounds();
    // The menu button takes 76 px on the left and cancel 24 px on the right; the field fills the
    // rest, inset 2 px on each side.
    _searchButton.setBounds (r.removeFromLeft (76));
    _cancelSearchButton.setBounds (r.removeFromRight (24));
    _searchEdit.setBounds (r.reduced (2, 0));
}

} // namespace pt
