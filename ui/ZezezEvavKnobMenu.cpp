/*
 * Builds a ZezezEvav knob's popup menu and carries out the chosen entry. `build` gives each
 * factory preset the id kFactoryBase plus its index in the whole factory list, and each user file
 * kUserBase plus its index in the sorted folder listing; `apply` turns an id back into a preset or
 * file the same way, so both must see the same lists. Presets and files reach the deck's mix stage
 * through `store` under the engine lock, and `exportKnob` reads the stage's current slots under
 * that lock before writing them out.
 */
#include "ui/ZezezEvavKnobMenu.h"

#include "envelopes/ZezezEvavPresetFile.h"

namespace pt
{

namespace
{
// Takes the slots by value and moves them into the stage; does nothing when the deck has no mix
// stage, and knob is 1-based, hence knob - 1.
void store (Engine& engine, int deckIndex, int knob, ZezezEvavKnobSlots slots)
{
    if (auto* stage = engine.mixStage (deckIndex))
    {
        const juce::ScopedLock sl (engine.lock());
        stage->zezezEvav().setSlots (knob - 1, std::move (slots));
    }
}
} // namespace

juce::Array<juce::File> ZezezEvavKnobMenu::userFiles (Engine& engine)
{
    const juce::File folder (juce::String (juce::CharPointer_UTF8 (engine.settingsRecord().zezezevavFolder().c_str())));
    // Only .xml files directly inside the folder are listed, not those in subfolders.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.xml");
    // Sorting keeps the order stable between build and apply, so index i means the same file in
    // both as long as the folder has not changed meanwhile.
    files.sort();
    return files;
}

juce::PopupMenu ZezezEvavKnobMenu::build (Engine& engine, int, int knob)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("ZezezEvav #" + juce::String (knob));
    juce::PopupMenu presets;
    const auto& all = factoryZezezEvavPresets();
    for (const char* group : { "Fx & Mix", "Basic", "Macro" })
    {
        juce::PopupMenu items;
        for (int i = 0; i < int (all.size()); ++i)
            if (all[std::size_t (i)].group == group)
                items.addItem (kFactoryBase + i, juce::String (juce::CharPointer_UTF8 (all[std::size_t (i)].name.c_str())));
        presets.addSubMenu (group, items);
    }
    menu.addSubMenu ("Presets:", presets);
    juce::PopupMenu user;
    const auto files = userFiles (engine);
    for (int i = 0; i < files.size(); ++i)
        user.addItem (kUserBase + i, files[i].getFileNameWithoutExtension());
    // The submenu is shown but disabled when the folder holds no .xml files.
    menu.addSubMenu ("User files", user, ! files.isEmpty());
    menu.addSeparator();
    menu.addItem (kEdit, "Edit...");
    menu.addItem (kImport, "Import...");
    menu.addItem (kExport, "Export...");
    return menu;
}

bool ZezezEvavKnobMenu::apply (Engine& engine, int deckIndex, int knob, int id)
{
    const auto& all = factoryZezezEvavPresets();
    // E.g. kFactoryBase + 3 selects factory preset 3; ids past the end of the list fall through.
    if (id >= kFactoryBase && id < kFactoryBase + int (all.size()))
    {
        const auto& preset = all[std::size_t (id - kFactoryBase)];
        auto slots = factoryZezezEvavSlots (preset.name);
        if (! slots)
            return false;
        // The loaded slots are named after the menu entry chosen.
        slots->name = preset.name;
        store (engine, deckIndex, knob, std::move (*slots));
        return true;
    }
    // kEdit, kImport and kExport lie below kFactoryBase and reach the final false; from kUserBase
    // up, e.g. kUserBase + 2 is the third sorted file.
    if (id >= kUserBase)
    {
        const auto files = userFiles (engine);
        // The folder is listed again, and the size check runs before indexing, so a file removed
        // since the menu was built yields false rather than a wrong file.
        return id - kUserBase < files.size() && loadFile (engine, deckIndex, knob, files[id - kUserBase]);
    }
    return false;
}

bool ZezezEvavKnobMenu::loadFile (Engine& engine, int deckIndex, int knob, const juce::File& file)
{
    auto read = ZezezEvavPresetFile::importFrom (file);
    if (! read)
    {
        engine.notifyUser ("ZezezEvav", "The file is not a smart knob preset: " + file.getFileName());
        return false;
    }
    store (engine, deckIndex, knob, std::move (*read));
    return true;
}

// Returns false when the deck has no mix stage.
bool ZezezEvavKnobMenu::exportKnob (Engine& engine, int deckIndex, int knob, const juce::File& file)
{
    auto* stage = engine.mixStage (deckIndex);
    if (stage == nullptr)
        return false;
    ZezezEvavKnobSlots slots;
    {
        const juce::ScopedLock sl (engine.lock());
        // Only the copy is made under the lock; the file is written after the lock is released.
        slots = stage->zezezEvav().slots (knob - 1);
    }
    return ZezezEvavPresetFile::exportTo (file, slots);
}

} // namespace pt
