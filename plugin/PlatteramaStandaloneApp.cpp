// The Standalone app around the processor: JUCE's plug-in window and device handling, plus
// two things a DJ on a bare machine needs. Without a sound device the app plays through a
// silent real-time clock instead of standing still, and a track named on the command line
// is loaded (see StandaloneLaunch), with the editor's panels and windows chosen there too
// (see EditorLaunchOptions).

#include "plugin/CPlatterama.h"
#include "plugin/SilentClockDevice.h"
#include "plugin/StandaloneLaunch.h"
#include "ui/EditorLaunchOptions.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace pt
{

class PlatteramaStandaloneApp final : public juce::JUCEApplication
{
public:
    PlatteramaStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override    { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(), juce::Colour (0xff121417), properties.getUserSettings(), false);

        if (auto* holder = window->getPluginHolder())
        {
            auto& devices = holder->deviceManager;
            if (devices.getCurrentAudioDevice() == nullptr)
            {
                devices.addAudioDeviceType (std::make_unique<SilentClockDeviceType>());
                devices.setCurrentAudioDeviceType (SilentClockDevice::kTypeName, true);
                // The silent clock has no input, so nothing can feed back: no muting banner.
                holder->getMuteInputValue().setValue (false);
            }
        }

        auto* processor = dynamic_cast<CPlatterama*> (window->getAudioProcessor());
        if (processor != nullptr)
            applyStandaloneCommandLine (*processor, getCommandLineParameterArray());

        window->setVisible (true);
        if (processor != nullptr)
            if (auto* editor = dynamic_cast<CPlatteramaVstMiniEditor*> (processor->getActiveEditor()))
                applyEditorLaunchOptions (*editor, processor->engine(), getCommandLineParameterArray());

        // "--no-editor": the deck keeps playing with its editor closed, as in a host whose
        // plug-in window is shut (the editor's cost is measured against this).
        if (getCommandLineParameterArray().contains ("--no-editor"))
            window->clearContentComponent();
    }

    void shutdown() override
    {
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace pt

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new pt::PlatteramaStandaloneApp(); }
