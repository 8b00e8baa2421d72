#pragma once
// The "EQ" utility panel: high, mid and low boost/cut knobs, each reset by a double click.
// Message thread only.

#include "ui/PTImageRotarySlider.h"
#include "ui/UtilityPanel.h"

namespace pt
{

class DeckEqPanel final : public UtilityPanel
{
public:
    DeckEqPanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    PTImageRotarySlider& highSlider() noexcept { return _highSlider; }
    PTImageRotarySlider& midSlider() noexcept { return _midSlider; }
    PTImageRotarySlider& lowSlider() noexcept { return _lowSlider; }

private:
    PTImageRotarySlider _highSlider { "_highSlider" }, _midSlider { "_midSlider" }, _lowSlider { "_lowSlider" };
};

} // namespace pt
