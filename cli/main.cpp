// platterama: the engine without a host.
//
//   platterama --version
//   platterama commands
//   platterama render --seconds N --out FILE.wav [--set NAME_OR_INDEX=VALUE ...]

#include "cli/OfflineRenderer.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
    constexpr const char* kUsage =
        "usage: platterama --version\n"
        "       platterama commands\n"
        "       platterama render --seconds N --out FILE.wav [--set NAME_OR_INDEX=VALUE ...]\n";

    int fail (const juce::String& message)
    {
        std::cerr << "platterama: " << message << "\n" << kUsage;
        return 2;
    }

    /** A command given by index ("297"), script constant ("MASTER_VOLUME") or display name
        ("Master Volume"); -1 when none matches. */
    int resolveCommand (const juce::String& text)
    {
        if (text.containsOnly ("0123456789"))
        {
            const int index = text.getIntValue();
            return pt::CommandTable::find (index) != nullptr ? index : -1;
        }
        const int byConstant = pt::CommandTable::indexOfConstant (text.toStdString());
        return byConstant > 0 ? byConstant : pt::CommandTable::indexOfName (text.toStdString());
    }

    int listCommands()
    {
        for (const auto& c : pt::CommandTable::all())
            std::cout << c.index << "\t" << c.name << "\t" << c.constant << "\t" << pt::kindName (c.kind) << "\n";
        return 0;
    }

    int render (const juce::StringArray& args)
    {
        pt::OfflineRenderer::Settings settings;
        settings.seconds = 0.0; // required on the command line
        juce::File out;
        std::vector<std::pair<int, float>> sets;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            const bool hasValue = i + 1 < args.size();

            if (a == "--seconds" && hasValue)
            {
                settings.seconds = args[++i].getDoubleValue();
            }
            else if (a == "--out" && hasValue)
            {
                out = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            }
            else if (a == "--set" && hasValue)
            {
                const auto assignment = args[++i];
                const auto name = assignment.upToLastOccurrenceOf ("=", false, false).trim();
                const auto value = assignment.fromLastOccurrenceOf ("=", false, false).trim();
                const int index = resolveCommand (name);
                if (! assignment.contains ("=") || index < 0)
                    return fail ("unknown command in --set " + assignment);
                sets.emplace_back (index, value.getFloatValue());
            }
            else
            {
                return fail ("unexpected argument " + a);
            }
        }

        if (out == juce::File())
            return fail ("render needs --out FILE.wav");
        if (! (settings.seconds > 0.0))
            return fail ("render needs --seconds above 0");

        pt::Engine engine;
        for (const auto& [index, value] : sets)
            engine.commands().set (index, value);

        const auto result = pt::OfflineRenderer::render (engine, settings, out);
        if (! result.ok)
        {
            std::cerr << "platterama: " << result.error << "\n";
            return 1;
        }

        std::cout << "rendered " << result.frames << " frames (" << settings.seconds << " s at "
                  << settings.sampleRate << " Hz), peak " << result.peak << ", to "
                  << out.getFullPathName() << "\n";
        return 0;
    }
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return fail ("no command");

    const auto verb = args[0];
    args.remove (0);

    if (verb == "--version" || verb == "version")
    {
        std::cout << "platterama " << JucePlugin_VersionString << "\n";
        return 0;
    }
    if (verb == "commands")
        return listCommands();
    if (verb == "render")
        return render (args);
    if (verb == "--help" || verb == "-h" || verb == "help")
    {
        std::cout << kUsage;
        return 0;
    }

    return fail ("unknown command " + verb);
}
