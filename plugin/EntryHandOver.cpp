/*
 * Each thread holds one noted processor; a take returns it and empties the slot, so nothing
 * carries into a later entry.
 */
#include "plugin/EntryHandOver.h"

namespace pt
{
namespace
{
    thread_local CPlatterama* processorCreatedOnThisThread = nullptr;
}

void noteProcessorCreatedForEntry (CPlatterama* processor) noexcept
{
    processorCreatedOnThisThread = processor;
}

CPlatterama* takeProcessorCreatedForEntry() noexcept
{
    auto* p = processorCreatedOnThisThread;
    processorCreatedOnThisThread = nullptr;
    return p;
}

} // namespace pt
