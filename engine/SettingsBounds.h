#pragma once
// Range checks for the numbers a settings file hands to the engine.
//
// The settings file is a byte image that any editor, older build or damaged disk may have
// written. Before a value from it reaches the engine it is brought into the range the
// engine itself would produce: a number that is not finite, or an index beyond its list,
// takes its default; a finite level beyond its range is clamped to it. Values the engine
// never reads (unnamed bytes, layout choices of other versions) are left as they were, so
// nothing the file carries for someone else is lost. Called by the settings loader on the
// message thread.

namespace pt
{

class SettingsRecord;

namespace SettingsBounds
{
    /** Brings every engine-read number of `record` into range (see above). */
    void apply (SettingsRecord& record);
}

} // namespace pt
