#pragma once
// The MIDI learn editor: the command table with its category filter, and the Learn,
// Forget, Load, Clear All, Save, Export Script and Close buttons.
//
// Learn arms the engine's learn request for the selected command; the MIDI input thread
// captures the next message into that row and disarms, which this editor's timer sees: it
// releases the Learn button and shows the new binding. Close disarms, saves the working
// mapping to the setup folder and asks its owner to close it.
//
// Message thread only. File choosers are asynchronous; the operations behind them are
// public so that tests and other callers can run them directly.

#include "engine/Engine.h"
#include "ui/MidiMappingTableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace pt
{

class MidiMappingComponent final : public juce::Component, private juce::Timer
{
public:
    explicit MidiMappingComponent (Engine& engine);
    ~MidiMappingComponent() override;

    MidiMappingTableComponent& table() noexcept { return mappingTable; }
    juce::ComboBox& filterBox() noexcept { return filter; }
    juce::TextButton& learnButton() noexcept { return learn; }
    juce::TextButton& forgetButton() noexcept { return forget; }
    juce::TextButton& loadButton() noexcept { return load; }
    juce::TextButton& clearAllButton() noexcept { return clearAll; }
    juce::TextButton& saveButton() noexcept { return save; }
    juce::TextButton& exportButton() noexcept { return exportScript; }
    juce::TextButton& closeButton() noexcept { return close; }

    /** Arms (or disarms) learn for the selected command; arming with no selection does
        nothing. */
    void setLearning (bool on);
    /** Selects a command and arms learn in one step (double click, Return). */
    void learnCommand (int command);
    void forgetCommand (int command);
    void loadMapping (const juce::File& file);
    bool saveMapping (const juce::File& file);
    bool exportScriptTo (const juce::File& file);
    /** Asks "Are you sure...?" and clears every row on OK. */
    void askToClearAll();
    /** Disarms, saves the working mapping and calls onClose. */
    void closeEditor();

    /** What the timer does: releases Learn once the request was captured, shows new rows. */
    void refreshFromEngine();

    std::function<void()> onClose;

    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr const char* kLearnTooltip =
        "Activates MIDI learn function to link hardware controls to PT commands. Double click the command in the list or press [Return] key to active learn mode in a single step.";
    static constexpr const char* kForgetTooltip =
        "Select a command in the list and click this button to delete the control link. You can use also the [Delete] key like a shortcut for this function.";
    static constexpr const char* kLoadTooltip = "Loads a controller setup from disk.";
    static constexpr const char* kClearAllTooltip = "Clear all the mapped functions in the list.";
    static constexpr const char* kSaveTooltip = "Saves a controller setup to disk.";
    static constexpr const char* kExportTooltip = "Exports controller setup to a script file.";
    static constexpr const char* kFilterTooltip = "Select area of commands to map.";

private:
    void timerCallback() override { refreshFromEngine(); }
    void chooseFile (const juce::String& title, const juce::File& start, const juce::String& pattern, bool saving,
                     std::function<void (const juce::File&)> then);
    juce::File setupFolder() const;

    Engine& engine;
    MidiMapping& mapping;
    MidiMappingTableComponent mappingTable;
    juce::Label filterLabel { {}, "Filter:" };
    juce::ComboBox filter;
    juce::TextButton learn { "Learn" }, forget { "Forget" }, load { "Load" }, clearAll { "Clear All" },
                     save { "Save" }, exportScript { "Export Script" }, close { "Close" };
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace pt
