#pragma once
// The "VST Plugins" page: the scan panel (folder, "Scan & Verify", "Cancel", the results
// table, the hang box) and the group "Advanced VST Audio Routing" with a switch per slot
// that moves the slot from its deck to the master output.
//
// The known-plugins list is taken from the engine when the page opens. When it closes, the
// rows its scans replaced and the switches it moved (and nothing else) are merged into the
// list file, which other instances share; a page that changed nothing writes nothing.
// Closing stops a scan in work at once. Message thread only.

#include "ui/PluginScannerComponent.h"
#include "ui/PreferencesPage.h"

#include <array>

namespace pt
{

class VstPluginsPreferencesPage final : public PreferencesPage
{
public:
    explicit VstPluginsPreferencesPage (Engine* engine, IPCPluginScanner::Timing timing = {});
    ~VstPluginsPreferencesPage() override;

    PluginScannerComponent& scanPanel() noexcept { return *scanner; }
    juce::ToggleButton& masterSwitch (int slot) noexcept { return toMaster[size_t (slot)]; }

    void resized() override;

private:
    std::unique_ptr<PluginScannerComponent> scanner;
    juce::GroupComponent routing { "routing", "Advanced VST Audio Routing" };
    std::array<juce::ToggleButton, 4> toMaster;
    std::array<int, 4> switchesMoved { -1, -1, -1, -1 };   // -1 untouched, else the new state
};

} // namespace pt
