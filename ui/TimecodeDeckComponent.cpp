/*
 * Builds one deck's timecode controls and loads them from the deck's live settings without
 * notification. Only then does it wire each control, so that every later change goes through
 * write, which takes the engine lock and edits that deck's DeckSettings. GAIN is shown in decibels
 * but stored as a linear factor, while RUMBLE and LEAD IN store the value shown. The brand choice
 * also decides, through DeckTimecode::leadInApplies, whether the LEAD IN controls are enabled.
 * Learn and the embedded scope reach the deck's timecode object directly instead of going through
 * the settings.
 */
#include "ui/TimecodeDeckComponent.h"

#include <cmath>

namespace pt
{

TimecodeDeckComponent::TimecodeDeckComponent (Engine* e, int index)
    : engine (e), deckIndex (index), _scope (e, index)
{
    setName ("TimecodeDeckComponent");
    // Items are numbered from 1, so an item's index equals the stored brand number: index 0 is the
    // first brand listed.
    _brandComboBox.addItemList ({ "PT Control CD", "MsPinky Gen.1", "MsPinky Gen.2", "MsPinky Gen.3", "MsPinky Gen.4",
                                  "Torq Vinyl", "Torq CD", "Reflex Vinyl", "Generic Vinyl" }, 1);
    _brandComboBox.setTooltip ("Select timecode brand from the drop down menu.");
    _inputComboBox.addItemList ({ "Input A", "Input B", "Input C", "Input D" }, 1);
    _inputComboBox.setTooltip ("Assign timecode control signal from the soundcard input stereo pair to this deck.");

    // GAIN spans -20..+12 dB in 0.1 dB steps; the stored linear factor is converted to and from dB
    // in the code below.
    _gainSlider.setRange (-20.0, 12.0, 0.1);
    _gainSlider.setTextValueSuffix (" dB");
    _gainSlider.setTooltip ("Control input gain. Double click to reset gain to +0.0 dB.");
    _rumbleSlider.setRange (-60.0, -10.0, 0.1);
    _rumbleSlider.setTextValueSuffix (" dB");
    _rumbleSlider.setTooltip ("Ignores input audio signals below the threshold level. Double click to reset to -32.0 dB.");
    _leadInSlider.setRange (0.0, 30.0, 1.0);
    _leadInSlider.setTextValueSuffix (" s");
    _leadInSlider.setTooltip ("Set a lead-in time for timecode records. Use double click to reset lead-in time to 2 seconds.");
    _learnButton.setTooltip ("Play the record or CD unpitched and press Learn to calibrate its nominal speed. Press it with the "
                             "turntable or CD player stopped to restore the factory value.");
    _invertPhaseToggle.setTooltip ("Inverts the input signal. Try it when absolute mode does not lock to the control CD.");
    noteLabel.setText ("Absolute positions are read from the PT Control CD. The other brands follow the record's speed and "
                       "direction (relative mode); calibrate them with Learn. LEAD IN shifts the positions of vinyl that "
                       "starts with a lead-in groove: the control CD has none and no vinyl positions are read here, "
                       "so it is greyed.",
                       juce::dontSendNotification);
    noteLabel.setFont (juce::Font (12.0f));

    for (auto* c : std::initializer_list<juce::Component*> { &brandLabel, &_brandComboBox, &inputLabel, &_inputComboBox,
                                                             &gainLabel, &rumbleLabel, &leadInLabel, &_gainSlider,
                                                             &_rumbleSlider, &_leadInSlider, &_learnButton,
                                                             &_invertPhaseToggle, &noteLabel, &_scope })
        addAndMakeVisible (c);
    for (auto* l : { &gainLabel, &rumbleLabel, &leadInLabel })
        l->setJustificationType (juce::Justification::centred);

    // Current values, without notification.
    if (engine != nullptr && deckIndex >= 0 && deckIndex < LiveSettings::kNumDecks)
    {
        const auto& d = engine->live().decks[size_t (deckIndex)];
        const auto none = juce::dontSendNotification;
        // These values are set before any onChange handler is assigned, so opening the page never
        // writes back to the deck.
        _brandComboBox.setSelectedItemIndex (d.timecodeBrand.load(), none);
        _inputComboBox.setSelectedItemIndex (d.timecodeInputPair.load(), none);
        // Linear to dB: 1.0 gives 0 dB and 2.0 about +6.0 dB; the 1e-4 floor keeps log10 finite
        // for a zero gain, giving -80 dB, which the slider clamps to -20.
        _gainSlider.setValue (20.0 * std::log10 (std::max (d.timecodeGain.load(), 1e-4)), none);
        _rumbleSlider.setValue (d.timecodeRumbleDb.load(), none);
        _leadInSlider.setValue (d.timecodeLeadIn.load(), none);
        _invertPhaseToggle.setToggleState (d.timecodeInvertPhase.load() != 0, none);
    }
    else
    {
        // Without a usable deck the combo boxes still show their first item; the sliders keep
        // their construction values.
        _brandComboBox.setSelectedItemIndex (0, juce::dontSendNotification);
        _inputComboBox.setSelectedItemIndex (0, juce::dontSendNotification);
    }

    _brandComboBox.onChange = [this] {
        // A selection of -1 (nothing chosen) is stored as 0, the first brand.
        write ([v = _brandComboBox.getSelectedItemIndex()] (DeckSettings& d) { d.timecodeBrand = std::int8_t (std::max (v, 0)); });
        showWhetherLeadInApplies();
    };
    // Run once now so that the greying matches the loaded brand before any change is made.
    showWhetherLeadInApplies();
    _inputComboBox.onChange = [this] {
        write ([v = _inputComboBox.getSelectedItemIndex()] (DeckSettings& d) { d.timecodeInputPair = std::int8_t (std::max (v, 0)); });
    };
    _gainSlider.onValueChange = [this] {
        // dB back to linear: +6 dB stores about 1.995 and -20 dB stores 0.1.
        write ([db = _gainSlider.getValue()] (DeckSettings& d) { d.timecodeGain = std::pow (10.0, db / 20.0); });
    };
    // sendNotificationSync runs onValueChange at once, so a reset is written to the deck just like
    // a user's move.
    _gainSlider.onReset = [this] { _gainSlider.setValue (kGainDefaultDb, juce::sendNotificationSync); };
    _rumbleSlider.onValueChange = [this] {
        write ([db = _rumbleSlider.getValue()] (DeckSettings& d) { d.timecodeRumbleDb = db; });
    };
    _rumbleSlider.onReset = [this] { _rumbleSlider.setValue (kRumbleDefaultDb, juce::sendNotificationSync); };
    _leadInSlider.onValueChange = [this] {
        write ([s = _leadInSlider.getValue()] (DeckSettings& d) { d.timecodeLeadIn = s; });
    };
    _leadInSlider.onReset = [this] { _leadInSlider.setValue (kLeadInDefault, juce::sendNotificationSync); };
    _invertPhaseToggle.onClick = [this] {
        write ([on = _invertPhaseToggle.getToggleState()] (DeckSettings& d) { d.timecodeInvertPhase = std::uint8_t (on ? 1 : 0); });
    };
    _learnButton.onClick = [this] {
        // With no engine, or no timecode object for this deck, the button does nothing.
        if (auto* tc = engine != nullptr ? engine->timecode (deckIndex) : nullptr)
            tc->requestLearn();
    };
}

void TimecodeDeckComponent::showWhetherLeadInApplies()
{
    // The setting is kept either way: a DJ who switches back to a record that has a lead-in
    // finds the value where it was.
    const bool applies = DeckTimecode::leadInApplies (std::max (_brandComboBox.getSelectedItemIndex(), 0));
    // The label greys together with the slider so the two read as one disabled control.
    _leadInSlider.setEnabled (applies);
    leadInLabel.setEnabled (applies);
}

void TimecodeDeckComponent::restoreDefaults()
{
    const auto send = juce::sendNotificationSync;
    // Each setter notifies synchronously, so the handlers above write every default through the
    // engine lock before this method returns.
    _brandComboBox.setSelectedItemIndex (0, send);
    _inputComboBox.setSelectedItemIndex (0, send);
    _gainSlider.setValue (kGainDefaultDb, send);
    _rumbleSlider.setValue (kRumbleDefaultDb, send);
    _leadInSlider.setValue (kLeadInDefault, send);
    _invertPhaseToggle.setToggleState (false, send);
    // Calibration has no control on this page, so it is reset directly.
    write ([] (DeckSettings& d) { d.timecodeCalibration = 1.0; });   // the factory calibration
}

void TimecodeDeckComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::grey);
    g.drawRect (getLocalBounds());
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // Deck index 0 prints "Deck A", 1 prints "Deck B", and so on.
    g.drawText ("Deck " + juce::String::charToString (juce::juce_wchar ('A' + deckIndex)), getLocalBounds().reduced (6).removeFromTop (18),
                juce::Justification::topLeft, false);
}

void TimecodeDeckComponent::resized()
{
    auto r = getLocalBounds().reduced (6);
    r.removeFromTop (20);
    _scope.setBounds (r.removeFromRight (188).removeFromTop (188));   // the 125-pixel picture, enlarged
    // The controls get the width left of the 188-pixel scope square, less a 10-pixel gap.
    r.removeFromRight (10);
    // line takes h pixels off the top of what remains and leaves a 4-pixel gap below each row.
    auto line = [&r] (int h) { auto l = r.removeFromTop (h); r.removeFromTop (4); return l; };
    auto a = line (24);
    brandLabel.setBounds (a.removeFromLeft (74));
    _brandComboBox.setBounds (a);
    a = line (24);
    inputLabel.setBounds (a.removeFromLeft (74));
    _inputComboBox.setBounds (a);
    a = line (18);
    // The three slider columns get equal thirds and the last takes the rest of the integer
    // division: a width of 200 gives 66, 66 and 68.
    const int w = a.getWidth() / 3;
    gainLabel.setBounds (a.removeFromLeft (w));
    rumbleLabel.setBounds (a.removeFromLeft (w));
    leadInLabel.setBounds (a);
    a = line (70);
    _gainSlider.setBounds (a.removeFromLeft (w));
    _rumbleSlider.setBounds (a.removeFromLeft (w));
    _leadInSlider.setBounds (a);
    a = line (24);
    _learnButton.setBounds (a.removeFromLeft (70));
    a.removeFromLeft (8);
    _invertPhaseToggle.setBounds (a);
    // The note takes the remaining height less the gap, but never less than 80 pixels, even if
    // that runs past the bottom.
    noteLabel.setBounds (line (std::max (80, r.getHeight() - 4)));
}

} // namespace pt
