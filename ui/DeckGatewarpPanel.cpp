/*
 * Shows four gatewarp pads of a deck: pads 1-4 on panel 1 and pads 5-8 on panel 2. A click sends
 * the pad's command, and a right click goes to onPadMenu. refreshFromEngine lights each pad from
 * its command value and copies pad names from the deck's gatewarp only when its edit count has
 * moved.
 */
#include "ui/DeckGatewarpPanel.h"

#include "ui/PTLookAndFeel.h"

namespace pt
{

DeckGatewarpPanel::DeckGatewarpPanel (Engine& e, int index, int panel)
    : UtilityPanel (e, index, "DeckGatewarpPanel", "Gatewarp " + juce::String (panel)), first ((panel - 1) * kPadsPerPanel)
{
    for (int i = 0; i < kPadsPerPanel; ++i)
    {
        const int pad = first + i;
        auto& b = pads[std::size_t (i)];
        b = std::make_unique<PTImageButton> ("GatewarpPad", GatewarpPad::kEmptyName);
        b->setTooltip ("Open popup menu with extended options for this pad.");
        b->setLitColour (juce::Colour (PTLookAndFeel::kAmber));
        // Pad commands count from 1, so deck pad index 4 sends gatewarpPadIndex(deck, 5).
        b->onClick = [this, pad] { sendAt (CommandIndex::gatewarpPadIndex (deckIndex, pad + 1), 1.0f); };
        b->onRightClick = [this, pad, button = b.get()] {
            // With no handler set, a right click does nothing.
            if (onPadMenu)
                onPadMenu (pad, *button);
        };
        addAndMakeVisible (*b);
    }
    refreshFromEngine();
}

PTImageButton* DeckGatewarpPanel::padButton (int pad) noexcept
{
    // Pads held by the other panel give nullptr. For example, pad 6 on panel 1 falls outside 0..3.
    return pad >= first && pad < first + kPadsPerPanel ? pads[std::size_t (pad - first)].get() : nullptr;
}

void DeckGatewarpPanel::refreshFromEngine()
{
    for (int i = 0; i < kPadsPerPanel; ++i)
        show (*pads[std::size_t (i)], readAt (CommandIndex::gatewarpPadIndex (deckIndex, first + i + 1)) > 0.5f);

    // Names change only with an edit of the pads, which is rare: read them then, under the
    // lock that guards the pads.
    auto* gatewarp = engine.gatewarp (deckIndex);
    // namesSeenAt starts at ~0u, so the first refresh with a gatewarp reads the names unless the
    // edit count equals that value.
    if (gatewarp == nullptr || gatewarp->editCount() == namesSeenAt)
        return;
    const juce::ScopedLock sl (engine.lock());
    namesSeenAt = gatewarp->editCount();
    for (int i = 0; i < kPadsPerPanel; ++i)
    {
        auto& b = *pads[std::size_t (i)];
        const auto name = juce::String (juce::CharPointer_UTF8 (gatewarp->pad (first + i).name.c_str()));
        // Text is set only when it differs, which avoids needless repaints on each name pass.
        if (b.getButtonText() != name)
            b.setButtonText (name);
    }
}

void DeckGatewarpPanel::resized()
{
    auto r = contentArea();
    column (r, { pads[0].get(), pads[1].get(), pads[2].get(), pads[3].get() });
}

} // namespace pt
