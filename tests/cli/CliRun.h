#pragma once

// Runs the platterama tool as a user runs it, with its own data folder, and keeps what it
// printed (stdout and stderr together) and how it exited.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace pt::test
{

struct Run
{
    int exitCode = -1;
    std::string output; // stdout and stderr
};

/** Runs a shell command line and keeps what it printed to stdout. */
inline Run runCommand (const std::string& command)
{
    Run run;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        std::array<char, 4096> chunk {};
        size_t got = 0;
        while ((got = fread (chunk.data(), 1, chunk.size(), pipe)) > 0)
            run.output.append (chunk.data(), got);
        const int status = pclose (pipe);
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return run;
}

/** The tool's own command line with `dataDir` as its data folder; stderr joins stdout. */
inline std::string cliCommand (const std::string& arguments, const std::string& dataDir)
{
    return "PLATTERAMA_DATA_DIR='" + dataDir + "' '" PT_CLI_PATH "' " + arguments + " 2>&1";
}

inline Run runCli (const std::string& arguments, const std::string& dataDir)
{
    return runCommand (cliCommand (arguments, dataDir));
}

} // namespace pt::test
