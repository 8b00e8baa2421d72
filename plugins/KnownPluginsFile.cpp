/*
 * Reads and writes the known-plugins list. It is an XML file whose pluginList root holds a
 * KNOWNPLUGINS element of PLUGIN rows, each a PluginDescription plus verified and latency
 * attributes, and a master_routing element of four on/off switches. merge() reads the file,
 * replaces the rows of each changed plug-in file, applies the routing switches that were set and
 * writes the whole list back through a temporary file. A file that exists but does not parse as a
 * list is copied aside before it is overwritten, and the write is refused if that copy fails.
 */
#include "plugins/KnownPluginsFile.h"

#include "common/UserXml.h"

#include <algorithm>

namespace pt
{

namespace
{
    const char* const kRoot = "pluginList";
    const char* const kKnown = "KNOWNPLUGINS";
    const char* const kRouting = "master_routing";
    const char* const kRoutingKeys[4] = { "slot_a", "slot_b", "slot_c", "slot_d" };

    // A missing element or attribute reads as off; any non-zero integer reads as on.
    MasterRouting routingFrom (const juce::XmlElement* root)
    {
        MasterRouting r {};
        if (const auto* e = root != nullptr ? root->getChildByName (kRouting) : nullptr)
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = e->getIntAttribute (kRoutingKeys[i]) != 0;
        return r;
    }

    bool isList (const juce::XmlElement* root) { return root != nullptr && root->hasTagName (kRoot); }

    /** Copies an unreadable list to the first free ".unreadable[-N]" name beside it; an
        earlier copy is never replaced. */
    bool keepUnreadable (const juce::File& file)
    {
        // Names tried are file.unreadable, then file.unreadable-2, -3 and so on; a symbolic link
        // counts as taken even when its target is missing.
        const auto base = file.getFullPathName() + ".unreadable";
        for (int n = 1; n < 1000000; ++n)
        {
            const juce::File copy (n == 1 ? base : base + "-" + juce::String (n));
            if (copy.exists() || copy.isSymbolicLink())
                continue;
            // The size check rejects a copy cut short.
            if (file.copyFileTo (copy) && copy.getSize() == file.getSize())
                return true;
            copy.deleteFile();   // a partial copy is no copy
            // The first free name decides: a failed copy there does not try the next name.
            return false;
        }
        return false;
    }

    // Any other text, a missing attribute included, reads as not verified.
    ScanState stateFromText (const juce::String& text)
    {
        for (auto s : { ScanState::Ok, ScanState::Failed, ScanState::Crashed })
            if (text == verifiedText (s))
                return s;
        return ScanState::NotVerified;
    }
} // namespace

juce::String verifiedText (ScanState state)
{
    switch (state)
    {
        case ScanState::Ok:      return "OK";
        case ScanState::Failed:  return "FAILED";
        case ScanState::Crashed: return "CRASHED";
        case ScanState::NotVerified: break;
    }
    return "No";
}

bool namesPlugin (const juce::PluginDescription& d, const juce::String& nameOrUid)
{
    // Surrounding spaces are ignored, and names compare without regard to case.
    const auto text = nameOrUid.trim();
    if (text.isEmpty())
        return false;
    if (d.name.equalsIgnoreCase (text) || d.descriptiveName.equalsIgnoreCase (text))
        return true;
    // uniqueId is preferred, with deprecatedUid used when it is zero; the text must be hex digits
    // only, so "1a2b" is read as 0x1a2b. A uid of zero never matches.
    const int uid = d.uniqueId != 0 ? d.uniqueId : d.deprecatedUid;
    return uid != 0 && text.containsOnly ("0123456789abcdefABCDEF") && text.getHexValue32() == uid;
}

std::unique_ptr<juce::XmlElement> KnownPluginsFile::toXml (const KnownPlugins& plugins)
{
    auto known = std::make_unique<juce::XmlElement> (kKnown);
    for (const auto& p : plugins)
    {
        auto e = p.description.createXml();
        e->setAttribute ("verified", verifiedText (p.state));
        e->setAttribute ("latency", p.latency);
        known->addChildElement (e.release());
    }
    return known;
}

KnownPlugins KnownPluginsFile::fromXml (const juce::XmlElement& known)
{
    KnownPlugins out;
    for (auto* e : known.getChildWithTagNameIterator ("PLUGIN"))
    {
        KnownPlugin p;
        // A PLUGIN that loadFromXml rejects is dropped; a negative latency is read as 0.
        if (p.description.loadFromXml (*e))
        {
            p.state = stateFromText (e->getStringAttribute ("verified"));
            p.latency = std::max (0, e->getIntAttribute ("latency"));
            out.push_back (p);
        }
    }
    return out;
}

bool KnownPluginsFile::read (const juce::File& file, KnownPlugins& out, MasterRouting* routing)
{
    // Reset first, so a failed read leaves an empty list and all switches off rather than stale
    // values.
    out.clear();
    if (routing != nullptr)
        *routing = {};
    const auto root = parseUserXmlFile (file);
    if (! isList (root.get()))
        return false;
    if (routing != nullptr)
        *routing = routingFrom (root.get());
    // A list without KNOWNPLUGINS is still readable and yields no rows.
    if (auto* known = root->getChildByName (kKnown))
        out = fromXml (*known);
    return true;
}

bool KnownPluginsFile::write (const juce::File& file, const KnownPlugins& plugins, const MasterRouting* routing)
{
    const auto existing = file.existsAsFile() ? parseUserXmlFile (file) : nullptr;
    if (file.existsAsFile() && ! isList (existing.get()) && ! keepUnreadable (file))
        return false;   // the only copy of what the user had: leave it where it is
    // Switches come from the caller when given, else from the existing list, else all off.
    const auto switches = routing != nullptr ? *routing : routingFrom (isList (existing.get()) ? existing.get() : nullptr);

    juce::XmlElement root (kRoot);
    root.setAttribute ("version", 2000);
    root.setAttribute ("name", "VST plug-ins");
    root.addChildElement (toXml (plugins).release());
    auto* r = root.createNewChildElement (kRouting);
    for (size_t i = 0; i < switches.size(); ++i)
        r->setAttribute (kRoutingKeys[i], switches[i] ? 1 : 0);

    file.getParentDirectory().createDirectory();
    // Written beside the target and swapped in, so an interrupted write leaves the old list in
    // place.
    juce::TemporaryFile temp (file);
    if (! root.writeTo (temp.getFile()))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool KnownPluginsChanges::isEmpty() const noexcept
{
    // A routing value below zero means leave that switch as it is; no files and all values
    // negative means nothing to write.
    return files.empty() && std::all_of (routing.begin(), routing.end(), [] (int r) { return r < 0; });
}

bool KnownPluginsFile::merge (const juce::File& file, const KnownPluginsChanges& changes, const KnownPlugins& fallback,
                              KnownPlugins* merged)
{
    KnownPlugins list;
    MasterRouting switches {};
    // An existing but unreadable list is replaced by fallback so that its rows are not lost to a
    // blank list; a missing file starts empty.
    if (! read (file, list, &switches) && file.existsAsFile())
        list = fallback;   // write() keeps the unreadable file aside before it is replaced
    // With nothing to change the file is not written, so an unreadable file is left as it is.
    if (changes.isEmpty())
    {
        if (merged != nullptr)
            *merged = list;
        return true;
    }
    for (const auto& [path, rows] : changes.files)
        replaceFile (list, path, rows);
    for (size_t i = 0; i < switches.size(); ++i)
        if (changes.routing[i] >= 0)
            switches[i] = changes.routing[i] != 0;
    if (merged != nullptr)
        *merged = list;
    return write (file, list, &switches);
}

void KnownPluginsFile::replaceFile (KnownPlugins& list, const juce::String& file, const KnownPlugins& entries)
{
    // Old rows of the file are removed and the new ones appended, so a rescan moves the file's
    // rows to the end; empty entries just remove the file.
    list.erase (std::remove_if (list.begin(), list.end(),
                                [&] (const KnownPlugin& p) { return p.description.fileOrIdentifier == file; }),
                list.end());
    list.insert (list.end(), entries.begin(), entries.end());
}

bool KnownPluginsFile::find (const KnownPlugins& list, const juce::String& nameOrFile, juce::PluginDescription& out)
{
    // Only OK rows count; the first in list order wins, matched by name, uid, or file name without
    // extension ignoring case.
    for (const auto& p : list)
        if (p.state == ScanState::Ok
            && (namesPlugin (p.description, nameOrFile)
                || juce::File (p.description.fileOrIdentifier).getFileNameWithoutExtension().equalsIgnoreCase (nameOrFile)))
        {
            out = p.description;
            return true;
        }
    return false;
}

} // namespace pt
