#pragma once
// What one engine writes back into the settings file that every instance in the host
// shares: only the fields it changed since it read the file (or last wrote it), put into
// the file as it is at that moment, so that two decks closing in either order keep each
// other's changes. It owns the base those changes are measured from.
//
// Threads: any control thread (the message thread in practice), never the audio thread.
// Callers take their snapshot of the record under the engine lock and hand it here after
// releasing it: the file write and its fsync never run under the engine lock. Its own
// lock only orders saves of this instance.

#include "engine/SettingsRecord.h"

#include <mutex>

namespace pt
{

class DataFolder;

class SettingsWriteBack
{
public:
    /** The record as the file gave it at start-up, before any repair (a repaired value
        is this instance's change, and is written back with the next save). */
    void setBase (const SettingsRecord& asRead);

    /** Whether `snapshot` differs from the file as this instance last read or wrote it. */
    bool hasChanges (const SettingsRecord& snapshot) const;

    /** Writes the changed fields of `snapshot` into the file (SettingsFile::saveChanges);
        after a successful write they are the new base. */
    bool save (const DataFolder& folder, const SettingsRecord& snapshot);

private:
    mutable std::mutex lock;
    SettingsRecord base;
};

} // namespace pt
