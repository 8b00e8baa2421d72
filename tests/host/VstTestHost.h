#pragma once
// A small VST 2 host for end-to-end tests: it loads the built plug-in with dlopen, calls
// its exported entry and drives it through the dispatcher and processReplacing, headless,
// exactly as a host would. It shares no code with the plug-in; the only contract between
// them is the VST 2 ABI.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

namespace pt::test
{

struct HostTransport
{
    bool provided = true;       // false: the host answers "no time info"
    bool playing = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double samplePosition = 0.0;
    double sampleRate = 44100.0;
    int timeSigNumerator = 4, timeSigDenominator = 4;
};

class VstTestHost
{
public:
    /** Loads the plug-in file once per path (a host keeps the library loaded). */
    explicit VstTestHost (const std::string& pluginPath);
    ~VstTestHost();

    VstTestHost (const VstTestHost&) = delete;
    VstTestHost& operator= (const VstTestHost&) = delete;

    bool loaded() const noexcept { return effect != nullptr; }
    const std::string& loadError() const noexcept { return error; }
    Vst2::AEffect& fx() { return *effect; }

    /** effOpen, sample rate, block size and resume: ready to process. */
    void start (double sampleRate = 44100.0, int blockSize = 512);
    /** Suspend and effClose; the plug-in is gone afterwards. */
    void close();

    Vst2::VstIntPtr dispatch (int opcode, int index = 0, Vst2::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    std::string dispatchString (int opcode, int index = 0);
    Vst2::VstIntPtr canDo (const char* what);

    std::string parameterName (int index);
    std::string parameterDisplay (int index);
    void setParameter (int index, float value);
    float getParameter (int index);

    std::vector<std::uint8_t> getChunk();
    Vst2::VstIntPtr setChunk (const std::vector<std::uint8_t>& data);

    /** Sends events of the given raw bytes (up to 4 each) before the next block. */
    void sendMidi (const std::vector<std::vector<std::uint8_t>>& messages);

    /** One block through processReplacing; returns the two output channels. */
    std::array<std::vector<float>, 2> process (const std::vector<float>& inLeft, const std::vector<float>& inRight);

    HostTransport transport;

private:
    static Vst2::VstIntPtr hostCallback (Vst2::AEffect*, int opcode, int index, Vst2::VstIntPtr value, void* ptr, float opt);

    void* library = nullptr;
    Vst2::AEffect* effect = nullptr;
    std::string error;
    Vst2::VstTimeInfo timeInfo {};
};

/** The plug-in built by this tree (a compile definition of the test target). */
std::string builtPluginPath();

} // namespace pt::test
