#pragma once
// The preferences window's content: the page list on the left, the selected page on the
// right, and the "Default Settings" and "Close" buttons.
//
// Pages come from a small registry of name -> factory, in list order, so a subsystem
// plugs its page in with one line:
//     PreferencesWindow::registerPage ("Remote MIDI Control", [] (Engine* e) { return std::make_unique<MyPage> (e); });
// A name already listed keeps its place and gets the new factory; a new name is added
// before "About". Pages are made when selected and dropped when another is chosen.
//
// "Default Settings" asks through the engine's UserPrompt (so it is testable headless)
// and, when confirmed, restores the page that was shown when it asked, if that page
// has defaults (a PreferencesPage saying so). The settings file is written when the
// window goes, as it is when the plug-in closes.
//
// Message thread only.

#include "engine/Engine.h"
#include "ui/PreferencesPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace pt
{

class PreferencesWindow final : public juce::Component
{
public:
    using PageFactory = std::function<std::unique_ptr<juce::Component> (Engine*)>;

    static constexpr const char* kRestoreTitle = "Confirm Restore";
    static constexpr const char* kRestoreQuestion = "Are you sure you want to restore default settings for the selected preferences page?";
    static constexpr int kListWidth = 170;

    /** Adds or replaces the page called `name` (shown as "- name"). */
    static void registerPage (const juce::String& name, PageFactory factory);
    /** The page names in list order, without their dashes. */
    static juce::StringArray pageNames();

    explicit PreferencesWindow (Engine* engine);
    ~PreferencesWindow() override;

    void selectPage (int index);
    bool selectPage (const juce::String& name);
    int currentPageIndex() const noexcept { return current; }
    /** The shown entry's list text, with its dash ("- Layout"). */
    juce::String currentPageName() const;
    juce::Component* currentPage() noexcept { return page.get(); }
    juce::StringArray listTexts() const;

    /** "Default Settings": asks, then restores the page shown now. */
    void defaultSettingsClicked();
    /** "Close": the window goes (its dialog is dismissed, or onClose is called). */
    void closeClicked();

    /** A change that needs the editor laid out again. */
    std::function<void()> onLayoutChanged;
    /** Replaces closing the parent dialog (a host of the window that is not a dialog). */
    std::function<void()> onClose;

    juce::TextButton& defaultSettingsButton() noexcept { return defaultsButton; }
    juce::TextButton& closeButton() noexcept { return closeButtonComponent; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Entry
    {
        juce::String name;
        PageFactory factory;
    };
    static std::vector<Entry>& registry();

    Engine* const engine;
    juce::Component list;
    juce::OwnedArray<juce::TextButton> listButtons;
    std::unique_ptr<juce::Component> page;
    int current = -1;
    juce::TextButton defaultsButton { "Default Settings" };
    juce::TextButton closeButtonComponent { "Close" };
};

} // namespace pt
