#pragma once
// The "File Management" page: six paths of the settings record (music folder, samples,
// the external music library file, the two preset folders and the recorder's file), each
// a label, a text field and a browse button. A confirmed choice or an edit of the text
// is written to the record at once; a cancelled chooser leaves the field as it was.
//
// Message thread only.

#include "ui/PreferencesPage.h"

#include <array>
#include <memory>

namespace pt
{

class FileManagementPreferencesPage final : public PreferencesPage
{
public:
    enum Field { audio = 0, samples, itunes, zezezevav, gatewarp, diskRecorder, numFields };

    explicit FileManagementPreferencesPage (Engine* engine);

    bool hasDefaults() const override { return true; }
    void restoreDefaults() override;

    juce::TextEditor& field (Field f) noexcept { return rows[std::size_t (f)].editor; }
    juce::TextButton& browseButton (Field f) noexcept { return rows[std::size_t (f)].browse; }
    /** What a confirmed chooser does: the path goes into the field and the record. */
    void chosen (Field f, const juce::File& file);

    void resized() override;

private:
    struct Row
    {
        juce::Label label;
        juce::TextEditor editor;
        juce::TextButton browse { "..." };
    };
    void browse (Field f);
    void write (Field f, const juce::String& path);
    juce::String defaultPath (Field f) const;

    juce::GroupComponent _fileManagementGroup { "_fileManagementGroup", "File Management" };
    std::array<Row, numFields> rows;
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace pt
