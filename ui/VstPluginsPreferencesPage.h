#pragma once
// The "VST Plugins" page: the scan panel (folder, "Scan & Verify", "Cancel", the results
// table, the hang box) and the group "Advanced VST Audio Routing" with a switch per slot
// that moves the slot from its deck to the master output.
//
// The known-plugins list is read from the data folder when the page opens and written
// back when it closes. Message thread only.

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
    /** Where the list lives ("" without an engine). */

    void resized() override;

private:
    std::unique_ptr<PluginScannerComponent> scanner;
    juce::GroupComponent routing { "routing", "Advanced VST Audio Routing" };
    std::array<juce::ToggleButton, 4> toMaster;
};

} // namespace pt
