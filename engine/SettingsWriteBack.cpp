/*
 * Guards this instance's base record with one mutex, so a change check or a save never sees a base
 * that is half copied.
 */
#include "engine/SettingsWriteBack.h"

#include "engine/SettingsFile.h"

namespace pt
{

void SettingsWriteBack::setBase (const SettingsRecord& asRead)
{
    const std::lock_guard<std::mutex> g (lock);
    base = asRead;
}

bool SettingsWriteBack::hasChanges (const SettingsRecord& snapshot) const
{
    const std::lock_guard<std::mutex> g (lock);
    return SettingsFile::hasChanges (snapshot, base);
}

bool SettingsWriteBack::save (const DataFolder& folder, const SettingsRecord& snapshot)
{
    const std::lock_guard<std::mutex> g (lock);
    if (! SettingsFile::saveChanges (folder, snapshot, base))
        return false;   // the changes stay pending for the next save
    // From now on, only edits made after this snapshot count as changes.
    base = snapshot;
    return true;
}

} // namespace pt
