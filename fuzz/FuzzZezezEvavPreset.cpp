// A ZezezEvav preset file, as text: whatever it says, the twenty slots read from it hold
// envelopes within the editor's ranges; turned through its range on a knob that drives
// the deck (EQ, filter, effects, volume), it gives finite audio within full scale; and
// the user's other files stay as they were.

#include "envelopes/ZezezEvavPresetFile.h"
#include "fuzz/FuzzSupport.h"

using namespace pt;
using namespace pt::fuzz;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::vector<std::pair<std::string, std::string>> seeds;
    const auto& presets = factoryZezezEvavPresets();
    for (std::size_t i = 0; i < presets.size(); i += 6)
        seeds.emplace_back ("factory-" + std::to_string (i) + ".xml", factoryZezezEvavXml (presets[i].name));
    if (auto knob = factoryZezezEvavSlots ("FX - Lush RP"))
        seeds.emplace_back ("user.xml", ZezezEvavPresetFile::toXml (*knob, "mine"));
    writeSeedsIfAsked (seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static PlayingDeck deck;
    const auto knob = ZezezEvavPresetFile::fromXml (std::string (reinterpret_cast<const char*> (data), size));
    if (! knob)
        return 0;
    for (const auto& slot : knob->slots)
        checkEnvelope (slot.envelope);

    auto& knobs = deck.engine().mixStage (0)->zezezEvav();
    knobs.setSlots (0, *knob);
    knobs.setKnobOn (0, true);
    for (const double value : { 0.0, 0.3, 0.6, 1.0, 1.5, -0.2 })
    {
        knobs.setKnobValue (0, value);
        deck.renderAndCheck (512);
    }
    knobs.setKnobOn (0, false);

    auto& d = deck.rig().deck();
    d.position = 44100.0;
    if (d.playing.load() == 0)
        deck.press ("Play/Pause A");
    deck.userFiles().checkUntouched();
    return 0;
}
