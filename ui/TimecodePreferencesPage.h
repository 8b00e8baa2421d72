#pragma once
// The "Timecode" page: one TimecodeDeckComponent for each deck this instance plays.
// "Default Settings" restores every control of each deck. Message thread only.

#include "ui/PreferencesPage.h"
#include "ui/TimecodeDeckComponent.h"

#include <memory>
#include <vector>

namespace pt
{

class TimecodePreferencesPage final : public PreferencesPage
{
public:
    explicit TimecodePreferencesPage (Engine* engine);

    bool hasDefaults() const override { return true; }
    void restoreDefaults() override;

    int deckCount() const noexcept { return int (decks.size()); }
    TimecodeDeckComponent& deckComponent (int i) { return *decks[size_t (i)]; }

    void resized() override;

private:
    std::vector<std::unique_ptr<TimecodeDeckComponent>> decks;
};

} // namespace pt
