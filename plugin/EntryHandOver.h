#pragma once
// Hands the processor that the plug-in factory made to the VST entry that asked for it.
// JUCE's wrapper calls the factory inside the entry, on the same thread, so a
// thread-local slot pairs them without any shared state between instances.

namespace pt
{

class CPlatterama;

void noteProcessorCreatedForEntry (CPlatterama* processor) noexcept;
CPlatterama* takeProcessorCreatedForEntry() noexcept;

} // namespace pt
