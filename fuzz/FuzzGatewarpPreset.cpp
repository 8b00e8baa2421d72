// A Gatewarp preset file, as text: whatever it says, a pad read from it holds envelopes
// within the editor's ranges, with play and advance modes the pad menu offers; played on
// a deck it gives finite audio within full scale; and the user's other files stay as
// they were.

#include "envelopes/FactoryGatewarp.h"
#include "envelopes/GatewarpEngine.h"
#include "envelopes/GatewarpPresetFile.h"
#include "fuzz/FuzzSupport.h"

using namespace pt;
using namespace pt::fuzz;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::vector<std::pair<std::string, std::string>> seeds;
    for (const int id : { 101, 110, 202, 305, 410, 520, 615, 1001, 1110 })
        if (const auto text = factoryGatewarpXml (id); ! text.empty())
            seeds.emplace_back ("factory-" + std::to_string (id) + ".xml", text);
    if (auto pad = factoryGatewarpPad (110))
    {
        pad->playMode = 1;
        pad->advanceMode = 1;
        seeds.emplace_back ("user.xml", GatewarpPresetFile::toXml (*pad, "mine"));
    }
    writeSeedsIfAsked (seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static PlayingDeck deck;
    const auto pad = GatewarpPresetFile::fromXml (std::string (reinterpret_cast<const char*> (data), size));
    if (! pad)
        return 0;

    checkEnvelope (pad->time);
    checkEnvelope (pad->volume);
    requireWithin (pad->playMode, 0, 2, "play mode");
    requireWithin (pad->advanceMode, 0, 1, "advance mode");

    auto& gatewarp = *deck.engine().gatewarp (0);
    gatewarp.setPad (0, *pad);
    deck.press ("Gatewarp Pad A.1");
    deck.renderAndCheck (4096);
    if (gatewarp.isActive())
        deck.press ("Gatewarp Pad A.1");   // pressing the playing pad stops it (or retriggers)
    deck.renderAndCheck (256);

    auto& d = deck.rig().deck();
    d.position = 44100.0;
    if (d.playing.load() == 0)
        deck.press ("Play/Pause A");
    deck.userFiles().checkUntouched();
    return 0;
}
