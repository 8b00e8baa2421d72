#pragma once
// Our layer between a VST 2 host and JUCE's VST 2 wrapper.
//
// JUCE's wrapper answers the host for us, but a few answers are ours to give: the vendor
// version 230, the can-do table, the channel names, and above all `setParameter`. The
// wrapper drops parameter indices at or above the parameter count and skips writes equal
// to the current value; ours must reach the processor as they are: index 2740 with the
// exact value 4615.0 sets the automix lock, and pressing a toggle whose state is 1 with
// the value 1.0 must still flip it. So the exported entry creates the effect through the
// wrapper and then routes `setParameter` and a handful of dispatcher opcodes through here.
//
// Threads: the entry runs on the host's loading thread; the routed calls run on whatever
// thread the host uses for them. The instance registry is lock-free for lookups.

// The layer is the exported VSTPluginMain / main pair in HostEntryGate.cpp; it has no
// other interface.
