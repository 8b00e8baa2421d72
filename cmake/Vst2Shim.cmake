# JUCE's VST 2 client expects the original SDK's header names. We build against the
# clean-room FST headers instead, through a generated shim folder in the build tree.
#
# FST declares VstSpeakerArrangement with a flexible array member; JUCE sizes the struct
# with sizeof() and writes eight speakers into it, so the shim renames FST's type away and
# declares one with eight inline speakers. Without it every speaker-arrangement call
# would overflow the heap.
set(PT_VST2_SHIM_DIR "${CMAKE_BINARY_DIR}/vst2_shim")
set(_shim_vst "${PT_VST2_SHIM_DIR}/pluginterfaces/vst2.x")
file(MAKE_DIRECTORY "${_shim_vst}")

file(WRITE "${_shim_vst}/pt_fst_shim.h.in" [=[
#pragma once
#define VstSpeakerArrangement FstUnusedSpeakerArrangement
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};
]=])
configure_file("${_shim_vst}/pt_fst_shim.h.in" "${_shim_vst}/pt_fst_shim.h" COPYONLY)

foreach(_header aeffect.h aeffectx.h)
    file(WRITE "${_shim_vst}/${_header}.in" "#pragma once\n#ifndef FST2VST\n#define FST2VST 1\n#endif\n#include \"pt_fst_shim.h\"\n")
    configure_file("${_shim_vst}/${_header}.in" "${_shim_vst}/${_header}" COPYONLY)
endforeach()
