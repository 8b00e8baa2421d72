/*
 * Applies command-line options to an open editor one after another, in the given order: panel
 * layouts per side, factory presets on deck 0's pads and knobs, preferences pages and envelope
 * editors, the disk recorder, the control CD generator, and the browser's search and sort. Options
 * it does not know are passed over, and unknown values are reported on standard error. The result
 * is the title of the last window an option opened, or empty if none did.
 */
#include "ui/EditorLaunchOptions.h"

#include "engine/CommandTable.h"
#include "envelopes/FactoryGatewarp.h"
#include "ui/CDControlGeneratorPreferencesPage.h"
#include "ui/GatewarpEditorComponent.h"
#include "ui/GatewarpPadMenu.h"
#include "ui/PreferencesWindow.h"
#include "envelopes/ZezezEvavPresetFile.h"
#include "ui/ZezezEvavEditorComponent.h"
#include "ui/ZezezEvavKnobMenu.h"

#include <iostream>

namespace pt
{

namespace
{
void chooseSide (DeckContainerPanel& panel, bool left, const juce::String& list)
{
    // Names are comma-separated; a quoted name may contain commas, and blank names are dropped.
    auto names = juce::StringArray::fromTokens (list, ",", "\"");
    names.trim();
    names.removeEmptyStrings();
    const int count = juce::jmin (names.size(), int (DeckContainerPanel::kMaxSlotsPerSide));
    const int first = left ? 0 : DeckContainerPanel::kMaxSlotsPerSide;
    // The count is set before the kinds: three names on the right pass kRightCountMenuBase + 3 for
    // slot kMaxSlotsPerSide, then fill slots kMaxSlotsPerSide to kMaxSlotsPerSide + 2.
    panel.menuChosen (first, (left ? DeckContainerPanel::kLeftCountMenuBase : DeckContainerPanel::kRightCountMenuBase) + count);
    for (int i = 0; i < count; ++i)
    {
        // Kind menu entries are one above the kind's index; an unknown name leaves its slot as the
        // count choice made it.
        const int kind = DeckContainerPanel::kindNames().indexOf (names[i]);
        if (kind < 0)
            std::cerr << "unknown panel kind: " << names[i] << "\n";
        else
            panel.menuChosen (first + i, kind + 1);
    }
}
} // namespace

juce::String applyEditorLaunchOptions (CPlatteramaVstMiniEditor& editor, Engine& engine, const juce::StringArray& args)
{
    juce::String opened;
    // Takes the following argument as this option's value and skips past it, unless that argument
    // is missing or is itself an option; then the value is empty and nothing is skipped.
    auto next = [&] (int& i) { return i + 1 < args.size() && ! args[i + 1].startsWith ("--") ? args[++i] : juce::String(); };
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--left" || a == "--right")
            chooseSide (editor.deckPanel(), a == "--left", next (i));
        else if (a == "--pad")
        {
            const auto spec = next (i);
            // A spec such as 3=Name gives pad 1 to 8 and the exact name of a factory preset;
            // matching stops once one preset applies.
            const int pad = spec.upToFirstOccurrenceOf ("=", false, false).getIntValue();
            const auto name = spec.fromFirstOccurrenceOf ("=", false, false);
            bool found = false;
            for (const auto& p : factoryGatewarpPresets())
                if (! found && juce::String (p.name) == name && pad >= 1 && pad <= 8)
                    found = GatewarpPadMenu::apply (engine, 0, pad - 1, GatewarpPadMenu::kFactoryBase + p.id);
            if (! found)
                std::cerr << "unknown pad or preset: " << spec << "\n";
        }
        else if (a == "--knob")
        {
            const auto spec = next (i);
            const int knob = spec.upToFirstOccurrenceOf ("=", false, false).getIntValue();
            const auto name = spec.fromFirstOccurrenceOf ("=", false, false);
            const auto& all = factoryZezezEvavPresets();
            bool found = false;
            // Here the preset's position in the list, not an id, is added to the factory base.
            for (int p = 0; p < int (all.size()) && ! found; ++p)
                if (juce::String (all[std::size_t (p)].name) == name && (knob == 1 || knob == 2))
                    found = ZezezEvavKnobMenu::apply (engine, 0, knob, ZezezEvavKnobMenu::kFactoryBase + p);
            if (! found)
                std::cerr << "unknown knob or preset: " << spec << "\n";
        }
        else if (a == "--preferences")
        {
            const auto page = next (i);
            editor.header().openPreferences();
            if (auto* dialog = editor.header().preferencesWindow())
                if (auto* window = dynamic_cast<PreferencesWindow*> (dialog->getContentComponent()))
                    if (page.isNotEmpty() && ! window->selectPage (page))
                        std::cerr << "unknown preferences page: " << page << "\n";
            opened = "Preferences";
        }
        else if (a == "--record")
        {
            // As a click on REC: the disk recorder starts and the header shows it.
            engine.commands().set (CommandIndex::DiskRecorder, 1.0f);
            editor.header().refreshFromEngine();
        }
        else if (a == "--generate-control-cd")
        {
            // The generator's page, started into the file it shows, with its progress window.
            editor.header().openPreferences();
            if (auto* dialog = editor.header().preferencesWindow())
                if (auto* window = dynamic_cast<PreferencesWindow*> (dialog->getContentComponent()))
                    if (window->selectPage ("Control CD Generator"))
                        if (auto* page = dynamic_cast<CDControlGeneratorPreferencesPage*> (window->currentPage()))
                        {
                            // A whole control CD takes about a second: started once the app has
                            // settled, so that its progress window is drawn before it closes.
                            juce::Component::SafePointer<CDControlGeneratorPreferencesPage> safe (page);
                            // The safe pointer drops the start if the page is gone by the time the
                            // two seconds pass.
                            juce::Timer::callAfterDelay (2000, [safe] { if (safe != nullptr) safe->startGenerator(); });
                        }
            opened = "CD Control Generator";
        }
        else if (a == "--search" && editor.browser() != nullptr)
            editor.browser()->search().setText (next (i));
        else if (a == "--sort" && editor.browser() != nullptr)
        {
            // "Title" or "Title:desc": as a click on the column's header would.
            const auto choice = next (i);
            // The part before the colon names the column, and an id of 0 or less means no such
            // column; anything not ending in :desc sorts ascending.
            const int column = SongManager::columnIdFor (choice.upToFirstOccurrenceOf (":", false, false));
            if (column > 0)
                editor.browser()->table().listBox().getHeader().setSortColumnId (column, ! choice.endsWithIgnoreCase (":desc"));
            else
                std::cerr << "unknown column " << choice << "\n";
        }
        else if (a == "--gatewarp-editor")
        {
            // A missing or non-numeric value reads as 0 and is clamped to pad 1.
            const int pad = juce::jlimit (1, 8, next (i).getIntValue());
            editor.deckPanel().envelopeTools().openGatewarpEditor (pad - 1);
            opened = GatewarpEditorComponent::windowTitle (0, pad - 1);
        }
        else if (a == "--zezezevav-editor")
        {
            // Likewise clamped to knob 1 or 2.
            const int knob = juce::jlimit (1, 2, next (i).getIntValue());
            editor.deckPanel().envelopeTools().openZezezEvavEditor (knob);
            opened = ZezezEvavEditorComponent::windowTitle (0, knob);
        }
    }
    return opened;
}

} // namespace pt
