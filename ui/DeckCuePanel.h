#pragma once
// The "Cue" utility panel: eight hot cue buttons (lit when the cue is set), the delete
// switch that makes the next hot cue press delete its cue, and the cue button (held while
// stopped it plays from the cue like a stutter). Message thread only.

#include "ui/PTImageButton.h"
#include "ui/UtilityPanel.h"

#include <array>
#include <memory>

namespace pt
{

class DeckCuePanel final : public UtilityPanel
{
public:
    DeckCuePanel (Engine& engine, int deckIndex);

    void refreshFromEngine() override;
    void resized() override;

    PTImageButton& hotCue (int number) noexcept { return *hotCues[std::size_t (number - 1)]; }
    PTImageButton& deleteButton() noexcept { return _deleteButton; }
    PTImageButton& cueButton() noexcept { return _cueButton; }

private:
    void hotCuePressed (int number);

    std::array<std::unique_ptr<PTImageButton>, 8> hotCues;
    PTImageButton _deleteButton { "_deleteButton", "DEL" };
    PTImageButton _cueButton { "_cueButton", "CUE" };
};

} // namespace pt
