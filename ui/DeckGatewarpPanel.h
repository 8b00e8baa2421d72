#pragma once
// The "Gatewarp 1" and "Gatewarp 2" utility panels: four pads each (pads 1-4 and 5-8 of
// the deck). A click plays the pad; a right click opens its menu (presets, user files,
// play and advance modes, import, export, the envelope editor). Each pad shows its
// preset's name and lights while it plays. Message thread only.

#include "ui/PTImageButton.h"
#include "ui/UtilityPanel.h"

#include <array>
#include <functional>
#include <memory>

namespace pt
{

class DeckGatewarpPanel final : public UtilityPanel
{
public:
    static constexpr int kPadsPerPanel = 4;

    /** `panel` is 1 or 2. */
    DeckGatewarpPanel (Engine& engine, int deckIndex, int panel);

    void refreshFromEngine() override;
    void resized() override;

    /** The button of deck pad `pad` (0..7), nullptr when another panel holds it. */
    PTImageButton* padButton (int pad) noexcept;
    int firstPad() const noexcept { return first; }

    /** Opens the menu of pad 0..7 at its button; set by the container. */
    std::function<void (int pad, juce::Component& target)> onPadMenu;

private:
    const int first;
    std::array<std::unique_ptr<PTImageButton>, kPadsPerPanel> pads;
    std::uint32_t namesSeenAt = ~0u;
};

} // namespace pt
