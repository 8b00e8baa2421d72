/*
 * Creates a timecode deck component for slot 0 and for each further slot in which the engine has a
 * deck, stacks them 300 pixels tall with 6-pixel gaps, and passes Default Settings on to each one.
 */
#include "ui/TimecodePreferencesPage.h"

namespace pt
{

TimecodePreferencesPage::TimecodePreferencesPage (Engine* e) : PreferencesPage ("TimecodePreferencesPage", e)
{
    // A page without an engine still shows deck A's controls (and changes nothing).
    for (int i = 0; i < Engine::kNumDeckSlots; ++i)
        if (i == 0 || (engine != nullptr && engine->deck (i) != nullptr))
        {
            // Each component gets this page's engine, which may be null, and its own slot index.
            decks.push_back (std::make_unique<TimecodeDeckComponent> (engine, i));
            addAndMakeVisible (*decks.back());
        }
}

void TimecodePreferencesPage::restoreDefaults()
{
    for (auto& d : decks)
        d->restoreDefaults();
}

void TimecodePreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (4);
    for (auto& d : decks)
    {
        d->setBounds (r.removeFromTop (300));
        r.removeFromTop (6);
    }
}

} // namespace pt
