#pragma once
// Command-line choices for an open editor, used by the Standalone app (and so by the
// screenshot script) to show a chosen state without clicking:
//   --left "Loop,Cue"  --right "FX 1,Gatewarp 1"   the slot counts and kinds of each side,
//                                                   chosen as the selection menu would
//   --pad N=NAME                                    factory preset NAME on Gatewarp pad N
//   --knob K=NAME                                   factory preset NAME on ZezezEvav knob K
//   --preferences [PAGE]                            the preferences window, at PAGE
//   --gatewarp-editor N, --zezezevav-editor K       the envelope editor of pad N or knob K
//   --search TEXT, --sort COLUMN[:desc]             the library browser searched and sorted
// Unknown kinds and presets are reported on stderr and skipped. Message thread only.

#include "ui/CPlatteramaVstMiniEditor.h"

#include <juce_core/juce_core.h>

namespace pt
{

/** Applies the options; returns the title of the window it opened last ("" for none). */
juce::String applyEditorLaunchOptions (CPlatteramaVstMiniEditor& editor, Engine& engine, const juce::StringArray& arguments);

} // namespace pt
