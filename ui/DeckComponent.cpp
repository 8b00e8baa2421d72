/*
 * Shows one deck and drives it: every control sends a command whose index is the family's first
 * index plus the deck index. A 20 Hz timer mirrors the deck's state into the button lights, the
 * fader and cached read-out strings, and repaints the info area only when a string changes. Engine
 * notices for this deck appear as an overlay of up to three lines for kMessageMs; notices arriving
 * off the message thread are posted there behind a weak guard. Desktop files, path arrays and
 * song-selection text all end in filesDropped, which loads the first supported file.
 */
#include "ui/DeckComponent.h"

#include "ui/KeyDisplay.h"

#include "engine/CommandTable.h"
#include "engine/DeckLoader.h"
#include "library/SongSelection.h"
#include "ui/PTLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pt
{

namespace
{
// Formats as minutes, seconds and tenths, truncating rather than rounding and clamping negatives
// to zero: 83.47 s gives 834 tenths, so 834 / 600 = 1, 83 % 60 = 23 and 4, which is "01:23.4".
juce::String clock (double seconds)
{
    seconds = std::max (0.0, seconds);
    const int tenths = int (seconds * 10.0);
    return juce::String::formatted ("%02d:%02d.%d", tenths / 600, (tenths / 10) % 60, tenths % 10);
}
} // namespace

DeckComponent::DeckComponent (Engine& e, int index)
    : engine (e), deckIndex (index), strip (e, index), bar (e, index)
{
    setName ("DeckComponent");

    _playButton.setTooltip ("Play/Pause the deck. Right-click to start in beat sync with master deck (...to the nearest beat). "
                            "This button cannot be used when the automix feature is enabled and another deck is in playing state.");
    _playButton.setLitColour (juce::Colour (PTLookAndFeel::kPlayGreen));
    // A left click toggles play; a right click starts in sync through a separate command.
    _playButton.onClick = [this] { send (CommandIndex::PlayPause, 1.0f); };
    _playButton.onRightClick = [this] { send (CommandIndex::PlaySynchronized, 1.0f); };

    _masterButton.setTooltip ("Select this deck as the master deck. All sync tempo based functions will follow the tempo of the master deck.");
    _masterButton.setLitColour (juce::Colour (PTLookAndFeel::kAmber));
    _masterButton.onClick = [this] { send (CommandIndex::SetMaster, 1.0f); };

    _syncButton.setTooltip ("Beat syncs this deck to the beat of master deck. Left-click is momentary, right-click is a latching switch.");
    // Sync is momentary: 1 while held and 0 on release, while a right click sends the latching
    // SyncLock.
    _syncButton.onPressChange = [this] (bool down) { send (CommandIndex::Sync, down ? 1.0f : 0.0f); };
    _syncButton.onRightClick = [this] { send (CommandIndex::SyncLock, 1.0f); };

    _pitchSlider.setTooltip ("Move the Pitch slider up or down to slow down or speed up the tempo of the song. "
                             "Double-click resets the original speed of the song.");
    // The fader is set without notification so that building the panel sends no Pitch command; the
    // deck stores the value inverted.
    if (const auto* deck = engine.deck (deckIndex))
        _pitchSlider.setValue (1.0 - deck->pitchSlider.load(), juce::dontSendNotification);
    _pitchSlider.onValueChange = [this] { send (CommandIndex::Pitch, float (_pitchSlider.getValue())); };
    // The refresh moves the fader to the engine's reset value at once instead of waiting for the
    // next timer tick.
    _pitchSlider.onReset = [this] { send (CommandIndex::PitchReset, 1.0f); refreshFromEngine(); };

    _nudgeMinusButton.setTooltip ("Nudge slower while playing. Move backwards while stopped.");
    _nudgeMinusButton.onPressChange = [this] (bool down) { send (CommandIndex::PitchBendNudgeMinus, down ? 1.0f : 0.0f); };
    _nudgePlusButton.setTooltip ("Nudge faster while playing. Move forwards while stopped.");
    _nudgePlusButton.onPressChange = [this] (bool down) { send (CommandIndex::PitchBendNudgePlus, down ? 1.0f : 0.0f); };

    for (auto* c : std::initializer_list<juce::Component*> { &strip, &bar, &_playButton, &_syncButton, &_masterButton,
                                                             &_nudgeMinusButton, &_nudgePlusButton, &_pitchSlider })
        addAndMakeVisible (c);

    // The listener is registered before the first refresh so that no notice sent in between is
    // missed.
    engine.addListener (this);
    refreshFromEngine();
    startTimerHz (20);
}

DeckComponent::~DeckComponent()
{
    *alive = false;
    engine.removeListener (this);
}

void DeckComponent::send (int firstIndex, float value)
{
    // Command indices of one family run A, B, C, D.
    engine.commands().set (firstIndex + deckIndex, value);
}

void DeckComponent::engineNotice (int index, const juce::String& text)
{
    // Notices for other decks are ignored.
    if (index != deckIndex)
        return;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        showMessage (text);
        return;
    }
    // The lambda captures the raw pointer, but dereferences it only while the weak guard still
    // locks and the flag it holds is true.
    std::weak_ptr<bool> guard = alive;
    juce::MessageManager::callAsync ([this, guard, text] {
        if (auto a = guard.lock(); a && *a)
            showMessage (text);
    });
}

void DeckComponent::showMessage (const juce::String& text)
{
    message = text;
    messageShownAt = juce::Time::getMillisecondCounter();
    repaint();
}

juce::StringArray DeckComponent::shownMessage() const
{
    // The message counts as shown only within kMessageMs of showMessage; the unsigned subtraction
    // stays correct when the millisecond counter wraps.
    if (message.isEmpty() || juce::Time::getMillisecondCounter() - messageShownAt >= juce::uint32 (kMessageMs))
        return {};
    // "a|b|c|d" becomes "a", "b" and "c": anything past three lines is dropped.
    auto lines = juce::StringArray::fromTokens (message, "|", "");
    while (lines.size() > 3)
        lines.remove (3);
    return lines;
}

void DeckComponent::refreshFromEngine()
{
    const auto* deck = engine.deck (deckIndex);
    // A button's state is touched only when it differs, without sending notifications back as
    // commands.
    auto setLit = [] (PTImageButton& b, bool on) { if (b.getToggleState() != on) b.setToggleState (on, juce::dontSendNotification); };
    setLit (_playButton, deck != nullptr && deck->playing.load() != 0);
    setLit (_masterButton, engine.masterDeck() == deckIndex);
    setLit (_syncButton, engine.live().decks[std::size_t (deckIndex)].sync.load() != 0);

    // The deck stores the fader inverted (its top is slower); the fader shows the command value.
    const double pitch = deck != nullptr ? 1.0 - deck->pitchSlider.load() : 0.5;
    // The fader is not moved while it is being dragged, so the timer does not fight the user;
    // differences below 1e-6 are ignored.
    if (! _pitchSlider.isMouseButtonDown() && std::abs (pitch - _pitchSlider.getValue()) > 1.0e-6)
        _pitchSlider.setValue (pitch, juce::dontSendNotification);

    juce::String newTitle, newArtist, newTempo, newTime, newRemain, newPitch, newKey;
    // With no deck or no frames every string stays empty, and paint shows placeholders in their
    // place.
    if (deck != nullptr && deck->holdsFrames())
    {
        const auto info = deck->trackInfo();
        newTitle = juce::String (juce::CharPointer_UTF8 (info.title.c_str()));
        // An empty title falls back to the file name without its extension.
        if (newTitle.isEmpty())
            newTitle = juce::File (juce::String (juce::CharPointer_UTF8 (info.path.c_str()))).getFileNameWithoutExtension();
        newArtist = juce::String (juce::CharPointer_UTF8 (info.artist.c_str()));
        const double rate = deck->fileSampleRate.load();
        // The shown tempo includes the tempo ratio: 128 x 1.02 shows "130.56".
        newTempo = juce::String (deck->tempo.load() * deck->tempoRatio.load(), 2);
        newKey = keydisplay::text (keydisplay::soundingKey (*deck), engine.keyNotation());
        newTime = clock (deck->position.load() / rate);
        newRemain = "-" + clock ((deck->frames() - deck->position.load()) / rate);
        // The offset is measured from the fader centre: a fader value of 0.75 with a pitchRange()
        // of 0.08 gives 0.25 x 0.08 x 100, shown as "+2.00%".
        newPitch = juce::String::formatted ("%+.2f%%", (deck->pitchSlider.load() - 0.5) * engine.pitchRange() * 100.0);
    }
    // Only the info area is repainted, and only when at least one read-out changed.
    if (newTitle != title || newArtist != artist || newTempo != tempoText || newTime != timeText || newRemain != remainText
        || newPitch != pitchText || newKey != keyText)
    {
        title = newTitle; artist = newArtist; tempoText = newTempo; timeText = newTime; remainText = newRemain; pitchText = newPitch;
        keyText = newKey;
        repaint (infoArea);
    }
    // The timer is what notices that a message has expired; clearing it here and repainting the
    // message area removes the overlay.
    if (message.isNotEmpty() && shownMessage().isEmpty())
    {
        message.clear();
        repaint (messageArea);
    }
}

bool DeckComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (DeckLoader::isSupportedFile (juce::File (f)))
            return true;
    return false;
}

void DeckComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first supported file is loaded and the rest are ignored; the repaint runs even when
    // none matched, so the hover border goes away.
    dragHover = false;
    for (const auto& f : files)
        if (DeckLoader::isSupportedFile (juce::File (f)))
        {
            engine.loadTrack (deckIndex, juce::File (f));
            break;
        }
    repaint();
}

bool DeckComponent::isInterestedInDragSource (const SourceDetails& d)
{
    // Any array, meaning file browser paths, is accepted without inspection and filtered on drop;
    // song-selection text needs songFile to resolve ids.
    if (d.description.isArray())
        return true;
    return songFile != nullptr && ! parseSongSelection (d.description.toString()).empty();
}

void DeckComponent::itemDropped (const SourceDetails& d)
{
    dragHover = false;
    juce::StringArray files;
    // Song ids that do not resolve to a file come back as an empty File and are skipped.
    if (const auto* paths = d.description.getArray())
        for (const auto& p : *paths)
            files.add (p.toString());
    else if (songFile != nullptr)
        for (const int id : parseSongSelection (d.description.toString()))
            if (const auto f = songFile (id); f != juce::File())
                files.add (f.getFullPathName());
    // The coordinates are unused, so zeros are passed.
    filesDropped (files, 0, 0);   // the first song the deck can play
}

void DeckComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PTLookAndFeel::kPanel));

    auto info = infoArea;
    g.setColour (juce::Colour (0xff0f1114));
    g.fillRoundedRectangle (info.toFloat(), 3.0f);
    info.reduce (8, 3);
    // The top row gets two pixels more than half of the info area.
    auto top = info.removeFromTop (info.getHeight() / 2 + 2);
    auto bottom = info;

    // Top row: title, then the tempo as the largest figure of the deck.
    auto bpm = top.removeFromRight (96);
    g.setColour (juce::Colour (PTLookAndFeel::kAccent));
    g.setFont (juce::Font (21.0f, juce::Font::bold));
    g.drawText (tempoText.isEmpty() ? "--.--" : tempoText, bpm, juce::Justification::centredRight, false);
    // The key beside the tempo: the two things DJs match before a mix.
    if (keyText.isNotEmpty())
    {
        // Keys longer than four characters get 78 px; shorter ones get 40.
        auto key = top.removeFromRight (keyText.length() > 4 ? 78 : 40);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (keyText, key, juce::Justification::centredRight, false);
    }
    g.setColour (juce::Colour (PTLookAndFeel::kText));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The title takes whatever width the tempo and key leave, and is shortened with an ellipsis.
    g.drawText (title.isEmpty() ? "No track loaded" : title, top.withTrimmedRight (6), juce::Justification::centredLeft, true);

    // Bottom row: artist, elapsed and remaining time, pitch.
    auto pitch = bottom.removeFromRight (96);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
    g.drawText ("BPM " + (pitchText.isEmpty() ? juce::String ("+0.00%") : pitchText), pitch, juce::Justification::centredRight, false);
    auto remain = bottom.removeFromRight (62);
    g.setColour (juce::Colour (PTLookAndFeel::kAmber));
    g.setFont (juce::Font (12.0f));
    g.drawText (remainText.isEmpty() ? "-00:00.0" : remainText, remain, juce::Justification::centredRight, false);
    auto elapsed = bottom.removeFromRight (58);
    g.setColour (juce::Colour (PTLookAndFeel::kText));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (timeText.isEmpty() ? "00:00.0" : timeText, elapsed, juce::Justification::centredRight, false);
    g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
    g.setFont (juce::Font (12.0f));
    g.drawText (artist, bottom.withTrimmedRight (4), juce::Justification::centredLeft, true);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    // The label sits in a 12 px band 13 px above the fader, in the 14 px that resized trims from
    // the pitch column.
    g.drawText ("PITCH", _pitchSlider.getBounds().withHeight (12).translated (0, -13), juce::Justification::centred, false);
}

void DeckComponent::paintOverChildren (juce::Graphics& g)
{
    const auto lines = shownMessage();
    if (! lines.isEmpty())
    {
        g.setColour (juce::Colour (0xe0101215));
        g.fillRoundedRectangle (messageArea.toFloat(), 4.0f);
        g.setColour (juce::Colour (PTLookAndFeel::kWarning));
        g.drawRoundedRectangle (messageArea.toFloat().reduced (0.5f), 4.0f, 1.0f);
        g.setColour (juce::Colour (PTLookAndFeel::kText));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        auto r = messageArea.reduced (6, 4);
        // The height is divided into three equal lines, and fewer lines are centred vertically:
        // one line with a 20 px line height starts (3 - 1) x 20 / 2 = 20 px down.
        const int lineHeight = r.getHeight() / 3;
        for (int i = 0; i < lines.size(); ++i)
            g.drawText (lines[i], r.getX(), r.getY() + (3 - lines.size()) * lineHeight / 2 + i * lineHeight, r.getWidth(),
                        lineHeight, juce::Justification::centred, false);
    }
    // The hover border is drawn over the children so the waveforms do not hide it.
    if (dragHover)
    {
        g.setColour (juce::Colour (PTLookAndFeel::kAccent));
        g.drawRect (getLocalBounds(), 2);
    }
}

void DeckComponent::resized()
{
    auto r = getLocalBounds().reduced (6);
    // Top to bottom: a 44 px info area, a 6 px gap, the 36 px overview bar and another 6 px gap.
    infoArea = r.removeFromTop (44);
    r.removeFromTop (6);
    bar.setBounds (r.removeFromTop (36));
    r.removeFromTop (6);

    // The controls row takes a quarter of what is left, between 40 and 64 px: 200 px left gives a
    // 50 px row.
    auto controls = r.removeFromBottom (std::min (64, std::max (40, r.getHeight() / 4)));
    r.removeFromBottom (6);
    auto pitchColumn = r.removeFromRight (40);
    r.removeFromRight (6);
    strip.setBounds (r);
    // The message box is centred over the waveform strip, at most 280 x 72 and kept 20 px narrower
    // and 10 px shorter than the strip.
    messageArea = r.withSizeKeepingCentre (std::min (r.getWidth() - 20, 280), std::min (r.getHeight() - 10, 72));

    pitchColumn.removeFromTop (14);
    _pitchSlider.setBounds (pitchColumn);

    auto c = controls;
    const int h = c.getHeight();
    // Secondary buttons are two thirds of the row height and centred vertically; play is h + 8
    // wide, capped at 72.
    const int small = h * 2 / 3;
    _playButton.setBounds (c.removeFromLeft (std::min (72, h + 8)));
    c.removeFromLeft (6);
    _syncButton.setBounds (c.removeFromLeft (54).withSizeKeepingCentre (54, small));
    c.removeFromLeft (4);
    _masterButton.setBounds (c.removeFromLeft (66).withSizeKeepingCentre (66, small));
    // The nudge buttons fill from the right edge inward, plus outermost and minus beside it.
    _nudgePlusButton.setBounds (c.removeFromRight (38).withSizeKeepingCentre (38, small));
    c.removeFromRight (3);
    _nudgeMinusButton.setBounds (c.removeFromRight (38).withSizeKeepingCentre (38, small));
}

} // namespace pt
