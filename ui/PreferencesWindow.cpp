/*
 * Builds the preferences window from one process-wide registry of named page factories. The
 * constructor makes one list button per registered name. selectPage destroys the shown page before
 * the factory for the new one runs, and forwards the page's layout changes to the window's own
 * onLayoutChanged. "Default Settings" asks through the engine's prompt and restores the page only
 * if that page still exists when the answer comes. The destructor drops the page and then saves
 * the engine's settings.
 */
#include "ui/PreferencesWindow.h"

#include "ui/CDControlGeneratorPreferencesPage.h"
#include "ui/TimecodePreferencesPage.h"
#include "ui/AboutPreferencesPage.h"
#include "ui/FileManagementPreferencesPage.h"
#include "ui/GlobalSettingsPreferencesPage.h"
#include "ui/HelpPreferencesPage.h"
#include "ui/LayoutPreferencesPage.h"
#include "ui/MidiScriptingPreferencesPage.h"
#include "ui/RemoteControllerPreferencesPage.h"
#include "ui/VstPluginsPreferencesPage.h"

namespace pt
{

std::vector<PreferencesWindow::Entry>& PreferencesWindow::registry()
{
    // The list is a function-local static, so it is built once on first use and registerPage
    // changes last for every window made after them. The order here is the list order.
    static std::vector<Entry> entries {
        { "Global Settings", [] (Engine* e) { return std::make_unique<GlobalSettingsPreferencesPage> (e); } },
        { "Layout", [] (Engine* e) { return std::make_unique<LayoutPreferencesPage> (e); } },
        { "File Management", [] (Engine* e) { return std::make_unique<FileManagementPreferencesPage> (e); } },
        { "Timecode", [] (Engine* e) { return std::make_unique<TimecodePreferencesPage> (e); } },
        { "Control CD Generator", [] (Engine* e) { return std::make_unique<CDControlGeneratorPreferencesPage> (e); } },
        { "Remote MIDI Control", [] (Engine* e) -> std::unique_ptr<juce::Component>
          {
              // Both MIDI pages need an engine reference, so a null engine gets a title-only page
              // with the same name.
              if (e == nullptr)   // no processor: nothing to switch
                  return std::make_unique<TitleOnlyPreferencesPage> ("RemoteControllerPreferencesPage", "Remote MIDI Control", e);
              return std::make_unique<RemoteControllerPreferencesPage> (*e);
          } },
        { "MIDI Scripting", [] (Engine* e) -> std::unique_ptr<juce::Component>
          {
              if (e == nullptr)   // no processor: no script engine
                  return std::make_unique<TitleOnlyPreferencesPage> ("MidiScriptingPreferencesPage", "MIDI Scripting", e);
              return std::make_unique<MidiScriptingPreferencesPage> (*e);
          } },
        { "VST Plugins", [] (Engine* e) { return std::make_unique<VstPluginsPreferencesPage> (e); } },
        { "About", [] (Engine* e) { return std::make_unique<AboutPreferencesPage> (e); } },
        { "Help", [] (Engine* e) { return std::make_unique<HelpPreferencesPage> (e); } },
    };
    return entries;
}

void PreferencesWindow::registerPage (const juce::String& name, PageFactory factory)
{
    auto& entries = registry();
    for (auto& e : entries)
        if (e.name == name)
        {
            // Replacing a factory keeps the entry where it was in the list.
            e.factory = std::move (factory);
            return;
        }
    // If there is no "About" entry, find_if returns end() and the new page is added last.
    auto about = std::find_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.name == "About"; });
    // With the default list, a new name lands between "VST Plugins" and "About", at index 8.
    entries.insert (about, Entry { name, std::move (factory) });
}

juce::StringArray PreferencesWindow::pageNames()
{
    juce::StringArray names;
    for (const auto& e : registry())
        names.add (e.name);
    return names;
}

PreferencesWindow::PreferencesWindow (Engine* e) : engine (e)
{
    setName ("PreferencesWindow");
    list.setName ("PreferencesList");
    addAndMakeVisible (list);
    // Buttons follow the registry as it stands now. A page registered while this window is open
    // gets no button, which is why selectPage checks both sizes.
    const auto names = pageNames();
    for (int i = 0; i < names.size(); ++i)
    {
        auto* b = listButtons.add (new juce::TextButton ("- " + names[i]));
        b->setClickingTogglesState (false);
        // Each button keeps its own index i.
        b->onClick = [this, i] { selectPage (i); };
        list.addAndMakeVisible (b);
    }
    defaultsButton.onClick = [this] { defaultSettingsClicked(); };
    closeButtonComponent.onClick = [this] { closeClicked(); };
    addAndMakeVisible (defaultsButton);
    addAndMakeVisible (closeButtonComponent);
    // current starts at -1, so this always builds the first page.
    selectPage (0);
}

PreferencesWindow::~PreferencesWindow()
{
    // The page goes before the settings are written. With no engine, nothing is saved.
    page.reset();
    if (engine != nullptr)
        engine->saveSettings();
}

juce::StringArray PreferencesWindow::listTexts() const
{
    juce::StringArray texts;
    for (auto* b : listButtons)
        texts.add (b->getButtonText());
    return texts;
}

juce::String PreferencesWindow::currentPageName() const
{
    return current >= 0 && current < listButtons.size() ? listButtons[current]->getButtonText() : juce::String();
}

void PreferencesWindow::selectPage (int index)
{
    const auto& entries = registry();
    if (index < 0 || index >= int (entries.size()) || index >= listButtons.size())
        return;
    // Choosing the page already shown keeps it and whatever its controls hold.
    if (index == current && page != nullptr)
        return;
    // The old page is destroyed before the factory runs, so two pages never exist together.
    page.reset();
    current = index;
    page = entries[std::size_t (index)].factory (engine);
    // A factory that returns null still shows the entry's title.
    if (page == nullptr)
        page = std::make_unique<TitleOnlyPreferencesPage> ("PreferencesPage", entries[std::size_t (index)].name, engine);
    // Only PreferencesPage subclasses can report layout changes. Plain components get no
    // forwarding.
    if (auto* p = dynamic_cast<PreferencesPage*> (page.get()))
        p->onLayoutChanged = [this] {
            if (onLayoutChanged)
                onLayoutChanged();
        };
    addAndMakeVisible (*page);
    for (int i = 0; i < listButtons.size(); ++i)
        listButtons[i]->setToggleState (i == current, juce::dontSendNotification);
    resized();
}

bool PreferencesWindow::selectPage (const juce::String& name)
{
    // Accepts both "Layout" and "- Layout". An unknown name returns false and leaves the shown
    // page as it is.
    const int index = pageNames().indexOf (name.startsWith ("- ") ? name.substring (2) : name);
    if (index < 0)
        return false;
    selectPage (index);
    return true;
}

void PreferencesWindow::defaultSettingsClicked()
{
    auto* shown = dynamic_cast<PreferencesPage*> (page.get());
    if (shown == nullptr || ! shown->hasDefaults() || engine == nullptr)
        return;   // pages without defaults: the button does nothing
    // The answer may come after another page has been selected, which destroys this one. The
    // pointer is then null and nothing is restored.
    juce::Component::SafePointer<PreferencesPage> asked (shown);
    engine->userPrompt().askOkCancel (kRestoreTitle, kRestoreQuestion, [asked] (bool ok) {
        auto restore = [asked, ok] {
            if (ok && asked != nullptr)   // the page shown when it asked, if it is still there
                asked->restoreDefaults();
        };
        // The prompt may answer from another thread. The restore then runs later on the message
        // thread, because it changes components.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            restore();
        else
            juce::MessageManager::callAsync (restore);
    });
}

void PreferencesWindow::closeClicked()
{
    // When set, onClose replaces closing the dialog.
    if (onClose)
    {
        onClose();
        return;
    }
    // Without onClose and without a DialogWindow parent, Close does nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}

void PreferencesWindow::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRect (list.getBounds());
}

void PreferencesWindow::resized()
{
    auto r = getLocalBounds();
    // A 44-pixel bottom strip holds Close (100 pixels) at the right, an 8-pixel gap, then Default
    // Settings (140 pixels).
    auto bottom = r.removeFromBottom (44).reduced (10, 8);
    closeButtonComponent.setBounds (bottom.removeFromRight (100));
    bottom.removeFromRight (8);
    defaultsButton.setBounds (bottom.removeFromRight (140));
    // The list takes kListWidth pixels on the left, and the page gets what is left.
    list.setBounds (r.removeFromLeft (kListWidth));
    auto rows = list.getLocalBounds().reduced (4);
    for (auto* b : listButtons)
        b->setBounds (rows.removeFromTop (26).reduced (0, 1));
    if (page != nullptr)
        page->setBounds (r);
}

} // namespace pt
