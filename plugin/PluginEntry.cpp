// The plug-in factory that JUCE's wrappers (VST 2 and Standalone) call to make our
// processor, and the place where the processor meets its editor.
#include "plugin/CPlatterama.h"
#include "plugin/EntryHandOver.h"
#include "ui/CPlatteramaVstMiniEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new pt::CPlatterama();
    processor->setEditorFactory ([] (pt::CPlatterama& p) { return new pt::CPlatteramaVstMiniEditor (p); });
    pt::noteProcessorCreatedForEntry (processor);
    return processor;
}
