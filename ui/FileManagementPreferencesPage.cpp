/*
 * Shows six path rows, each a label, a text field and a browse button, built from a fixed table
 * and filled from the settings record. Any typed or chosen path is written back through the base
 * page's writeUnlocked. One index i selects the table entry, the row, the Field value and the path
 * read in the constructor, so all four orders must agree. Browsing opens an asynchronous chooser
 * whose result goes through chosen. restoreDefaults fills the fields in the same way from the
 * engine's data folder.
 */
#include "ui/FileManagementPreferencesPage.h"

namespace pt
{

namespace
{
// The fixed text of one row. The editor and button names are component names, not the text the
// user sees.
struct FieldText
{
    const char* label;
    const char* editorName;
    const char* buttonName;
};
// Indexed by Field: entry i belongs to rows[i] and Field(i). Adding a row means extending the
// enum, this table, and the path list in the constructor together.
constexpr FieldText kFields[] = {
    { "Audio files folder:", "_audioFilesTextEditor", "_audioFilesBrowseButton" },
    { "Sample files folder:", "_sampleFilesTextEditor", "_sampleFilesBrowseButton" },
    { "iTunes library file:", "_itunesFilesTextEditor", "_itunesFilesBrowseButton" },
    { "ZezezEvav user preset files:", "_zezezevavFilesTextEditor", "_zezezevavFilesBrowseButton" },
    { "Gatewarp user preset files:", "_gatewarpFilesTextEditor", "_gatewarpFilesBrowseButton" },
    { "Disk recorder file:", "_diskRecorderFilesTextEditor", "_diskRecorderFilesBrowseButton" },
};

// Settings keep paths as UTF-8 std::string, and this conversion keeps non-ASCII paths intact in
// juce::String.
juce::String fromUtf8 (const std::string& s) { return juce::String (juce::CharPointer_UTF8 (s.c_str())); }
} // namespace

FileManagementPreferencesPage::FileManagementPreferencesPage (Engine* e)
    : PreferencesPage ("FileManagementPreferencesPage", e)
{
    addAndMakeVisible (_fileManagementGroup);
    for (int i = 0; i < numFields; ++i)
    {
        auto& row = rows[std::size_t (i)];
        row.label.setText (kFields[i].label, juce::dontSendNotification);
        row.editor.setName (kFields[i].editorName);
        row.browse.setName (kFields[i].buttonName);
        addAndMakeVisible (row.label);
        addAndMakeVisible (row.editor);
        addAndMakeVisible (row.browse);
        // With no engine the fields start empty, but the change and browse callbacks are still
        // connected.
        if (engine != nullptr)
        {
            const auto& r = engine->settingsRecord();
            // Built inside the loop and indexed by i, so the paths must be listed in Field order.
            const std::string paths[] = { r.musicFolder(), r.samplesFolder(), r.itunesLibraryFile(),
                                          r.zezezevavFolder(), r.gatewarpFolder(), r.recordingPath() };
            // Passing false sends no change message, so filling the field does not write the value
            // straight back.
            row.editor.setText (fromUtf8 (paths[i]), false);
        }
        // Each keystroke writes the field's whole text to the record.
        row.editor.onTextChange = [this, i] { write (Field (i), rows[std::size_t (i)].editor.getText()); };
        row.browse.onClick = [this, i] { browse (Field (i)); };
    }
}

void FileManagementPreferencesPage::write (Field f, const juce::String& path)
{
    // The path is copied into the closure as a std::string, so the closure does not depend on the
    // field's text.
    writeUnlocked ([f, p = path.toStdString()] (Engine& en) {
        auto& r = en.settingsRecord();
        switch (f)
        {
            case audio:        r.setMusicFolder (p); break;
            case samples:      r.setSamplesFolder (p); break;
            case itunes:       r.setItunesLibraryFile (p); break;
            case zezezevav:    r.setZezezevavFolder (p); break;
            case gatewarp:     r.setGatewarpFolder (p); break;
            case diskRecorder:
                r.setRecordingPath (p);
                // Unlike the other paths, the recorder path is also passed to the disk recorder
                // itself, besides being stored in the record.
                en.diskRecorder().setRecordingPath (juce::File (juce::String::fromUTF8 (p.c_str())));   // the next recording's
                break;
            // numFields is not a real field; it is listed only so the switch names every
            // enumerator.
            case numFields:    break;
        }
    });
}

void FileManagementPreferencesPage::chosen (Field f, const juce::File& file)
{
    // A cancelled chooser returns an empty File, and then both the field and the record keep their
    // current values.
    if (file == juce::File())
        return;   // cancelled
    // The editor posts its own change message later; the value is written now.
    field (f).setText (file.getFullPathName(), false);
    write (f, file.getFullPathName());
}

void FileManagementPreferencesPage::browse (Field f)
{
    // The field's current text sets where the chooser starts; an empty field gives a default File.
    const juce::File current (field (f).getText());
    // Default for the folder rows: choose an existing directory.
    int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    if (f == itunes)
    {
        // The library row selects one existing .xml file.
        chooser = std::make_unique<juce::FileChooser> ("Select a iTunes Music Library file", current, "*.xml");
        flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    }
    else if (f == diskRecorder)
    {
        // The recorder row opens a save dialog in the current path's folder with "record.wav"
        // suggested; for example, "/rec/old.wav" starts at "/rec/record.wav".
        chooser = std::make_unique<juce::FileChooser> ("Save the recorder file as...",
                                                       current.getParentDirectory().getChildFile ("record.wav"), "*.wav");
        flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    }
    else
        chooser = std::make_unique<juce::FileChooser> ("Choose a directory...", current);

    // The SafePointer becomes null when the page is deleted, so a chooser that finishes after the
    // page has closed does nothing.
    juce::Component::SafePointer<FileManagementPreferencesPage> safe (this);
    chooser->launchAsync (flags, [safe, f] (const juce::FileChooser& fc) {
        if (safe == nullptr)
            return;
        auto file = fc.getResult();
        // A name without .wav is given that extension; for example, "set1" or "set1.mp3" becomes
        // "set1.wav". A cancelled, empty result stays empty so that chosen ignores it.
        if (f == diskRecorder && file != juce::File() && ! file.hasFileExtension (".wav"))
            file = file.withFileExtension (".wav");
        safe->chosen (f, file);
    });
}

juce::String FileManagementPreferencesPage::defaultPath (Field f) const
{
    // Without an engine, every default is an empty path.
    if (engine == nullptr)
        return {};
    const auto& folders = engine->dataFolder();
    switch (f)
    {
        case audio:        return fromUtf8 (folders.audio());
        case samples:      return fromUtf8 (folders.samples());
        // Unlike the others, the library default is built from the user's music folder rather than
        // from the data folder.
        case itunes:       return engine->userMusicFolder() + "/iTunes/iTunes Music Library.xml";
        case zezezevav:    return fromUtf8 (folders.zezezevavFiles());
        case gatewarp:     return fromUtf8 (folders.gatewarpFiles());
        case diskRecorder: return fromUtf8 (folders.recordingFile());
        case numFields:    break;
    }
    return {};
}

void FileManagementPreferencesPage::restoreDefaults()
{
    // Each field is set without a change message and then written explicitly, the same way chosen
    // does it.
    for (int i = 0; i < numFields; ++i)
    {
        const auto path = defaultPath (Field (i));
        field (Field (i)).setText (path, false);
        write (Field (i), path);
    }
}

void FileManagementPreferencesPage::resized()
{
    auto r = getLocalBounds().reduced (8);
    auto area = r.removeFromTop (numFields * 48 + 30);
    _fileManagementGroup.setBounds (area);
    // Rows start 22 pixels below the top, under the group caption, and are inset 12 pixels at each
    // side.
    area = area.reduced (12, 0).withTrimmedTop (22);
    for (auto& row : rows)
    {
        row.label.setBounds (area.removeFromTop (20));
        auto line = area.removeFromTop (24);
        area.removeFromTop (4);
        // The browse button takes 36 pixels at the right; after a 4-pixel gap, the editor gets the
        // rest of the line.
        row.browse.setBounds (line.removeFromRight (36));
        line.removeFromRight (4);
        row.editor.setBounds (line);
    }
}

} // namespace pt
