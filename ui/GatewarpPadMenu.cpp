/*
 * Builds a Gatewarp pad's popup menu from the pad's current state, and carries out the choices
 * that need no further input. The pad is read and written through two helpers that take the engine
 * lock. Menu ids fall into ranges set by the Id enum, and apply decides by range: factory presets
 * from kFactoryBase, user files from kUserBase, then play modes, advance and clear. A user-file id
 * is an index into userFiles, and that list is read again when the choice is applied.
 */
#include "ui/GatewarpPadMenu.h"

#include "envelopes/FactoryGatewarp.h"
#include "envelopes/GatewarpPresetFile.h"

namespace pt
{

namespace
{
GatewarpPad currentPad (Engine& engine, int deckIndex, int pad)
{
    auto* gatewarp = engine.gatewarp (deckIndex);
    const juce::ScopedLock sl (engine.lock());
    // If the deck has no Gatewarp, the empty pad is returned, so the menu still builds.
    return gatewarp != nullptr ? gatewarp->pad (pad) : GatewarpPad::empty();
}

void store (Engine& engine, int deckIndex, int pad, GatewarpPad preset)
{
    // Does nothing if the deck has no Gatewarp.
    if (auto* gatewarp = engine.gatewarp (deckIndex))
    {
        const juce::ScopedLock sl (engine.lock());
        gatewarp->setPad (pad, std::move (preset));
    }
}
} // namespace

juce::Array<juce::File> GatewarpPadMenu::userFiles (Engine& engine)
{
    const juce::File folder (juce::String (juce::CharPointer_UTF8 (engine.settingsRecord().gatewarpFolder().c_str())));
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.xml");
    // Sorted so that a menu index picks the same file when the choice comes back, provided the
    // folder has not changed in the meantime.
    files.sort();
    return files;
}

juce::PopupMenu GatewarpPadMenu::build (Engine& engine, int deckIndex, int pad)
{
    const auto current = currentPad (engine, deckIndex, pad);
    juce::PopupMenu menu;
    // The header shows the pad number counted from 1 and the pad's UTF-8 name.
    menu.addSectionHeader ("Pad " + juce::String (pad + 1) + ": " + juce::String (juce::CharPointer_UTF8 (current.name.c_str())));

    juce::PopupMenu presets;
    for (const auto& submenu : factoryGatewarpSubmenus())
    {
        juce::PopupMenu group;
        // Each submenu goes through the whole preset list and keeps the presets tagged with its
        // own name.
        for (const auto& p : factoryGatewarpPresets())
            if (p.submenu == submenu)
                group.addItem (kFactoryBase + p.id, juce::String (juce::CharPointer_UTF8 (p.name.c_str())));
        presets.addSubMenu (juce::String (submenu), group);
    }
    menu.addSubMenu ("Presets:", presets);

    juce::PopupMenu user;
    const auto files = userFiles (engine);
    for (int i = 0; i < files.size(); ++i)
        user.addItem (kUserBase + i, files[i].getFileNameWithoutExtension());
    // The user submenu is greyed out when the folder has no .xml files.
    menu.addSubMenu ("User files", user, ! files.isEmpty());
    menu.addSeparator();

    juce::PopupMenu modes;
    const char* modeNames[] = { "One Shot", "Re-Trigger", "Loop" };
    for (int m = 0; m < 3; ++m)
        modes.addItem (kPlayModeBase + m, modeNames[m], true, current.playMode == m);
    menu.addSubMenu ("Play Mode", modes);
    // Ticked when the pad's advanceMode is non-zero.
    menu.addItem (kAdvance, "Rolling / March", true, current.advanceMode != 0);
    menu.addSeparator();
    menu.addItem (kEdit, "Edit...");
    menu.addItem (kRename, "Rename...");
    menu.addItem (kClear, "Clear");
    menu.addItem (kImport, "Import...");
    menu.addItem (kExport, "Export...");
    return menu;
}

bool GatewarpPadMenu::apply (Engine& engine, int deckIndex, int pad, int id)
{
    auto* gatewarp = engine.gatewarp (deckIndex);
    if (gatewarp == nullptr)
        return false;
    // Factory ids run from 10000 up to 29999; for example, id 10007 loads factory preset 7.
    if (id >= kFactoryBase && id < kUserBase)
    {
        auto preset = factoryGatewarpPad (id - kFactoryBase);
        // An unknown preset id returns false, and the controller's switch then ignores it.
        if (! preset)
            return false;
        const auto before = currentPad (engine, deckIndex, pad);
        preset->playMode = before.playMode;        // factory data carries no modes: the pad keeps its own
        preset->advanceMode = before.advanceMode;
        // The name comes from the preset-list entry with the same id.
        for (const auto& p : factoryGatewarpPresets())
            if (p.id == id - kFactoryBase)
                preset->name = p.name;
        store (engine, deckIndex, pad, std::move (*preset));
        return true;
    }
    if (id >= kUserBase)
    {
        const auto files = userFiles (engine);
        // An index past the current list returns false, for example when a file was removed while
        // the menu was open. A file that fails to load also returns false.
        return id - kUserBase < files.size() && loadFile (engine, deckIndex, pad, files[id - kUserBase]);
    }
    if (id >= kPlayModeBase && id < kPlayModeBase + 3)
    {
        const juce::ScopedLock sl (engine.lock());
        // Ids 301 to 303 set modes 0 to 2.
        gatewarp->setPlayMode (pad, id - kPlayModeBase);
        return true;
    }
    if (id == kAdvance)
    {
        const juce::ScopedLock sl (engine.lock());
        // Reads and toggles under one hold of the lock, so the write is based on the value just
        // read.
        gatewarp->setAdvanceMode (pad, gatewarp->pad (pad).advanceMode != 0 ? 0 : 1);
        return true;
    }
    if (id == kClear)
    {
        store (engine, deckIndex, pad, GatewarpPad::empty());
        return true;
    }
    return false;
}

bool GatewarpPadMenu::loadFile (Engine& engine, int deckIndex, int pad, const juce::File& file)
{
    auto read = GatewarpPresetFile::importFrom (file);
    if (! read)
    {
        engine.notifyUser ("Gatewarp", "The file is not a Gatewarp preset: " + file.getFileName());
        return false;
    }
    // A preset with no name is named after its file; for example, "Chop.xml" gives "Chop".
    if (read->name.empty())
        read->name = file.getFileNameWithoutExtension().toStdString();
    store (engine, deckIndex, pad, std::move (*read));
    return true;
}

bool GatewarpPadMenu::exportPad (Engine& engine, int deckIndex, int pad, const juce::File& file)
{
    return GatewarpPresetFile::exportTo (file, currentPad (engine, deckIndex, pad));
}

void GatewarpPadMenu::rename (Engine& engine, int deckIndex, int pad, const juce::String& name)
{
    auto preset = currentPad (engine, deckIndex, pad);
    // A blank or all-space name gives the pad the empty-pad name; otherwise the trimmed text is
    // used.
    preset.name = name.trim().isEmpty() ? std::string (GatewarpPad::kEmptyName) : name.trim().toStdString();
    store (engine, deckIndex, pad, std::move (preset));
}

} // namespace pt
