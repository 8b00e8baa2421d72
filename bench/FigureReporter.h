#pragma once
// Benchmarks report ratios against an anchor measured in the same run, so that a shared,
// noisy machine changes both sides alike. Each benchmark binary registers its figures
// (a name and the two benchmarks it divides) and `runBenchmarksAndPrintFigures` prints
// one "name: value" line per figure after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pt::bench
{

struct Figure
{
    enum class Kind
    {
        CpuTimeRatio,    // numerator's CPU time / denominator's (work on the calling thread)
        RealTimeRatio,   // wall-clock ratio (work handed to other threads, e.g. a loader)
        Counter          // the value of counter `denominator` reported by `numerator`
    };

    std::string name;
    std::string numerator;    // benchmark name
    std::string denominator;  // benchmark name (the anchor), or the counter's name
    Kind kind = Kind::CpuTimeRatio;
};

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    explicit CollectingReporter (bool quiet) : quiet (quiet) {}

    bool ReportContext (const Context& context) override
    {
        return quiet ? true : benchmark::ConsoleReporter::ReportContext (context);
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : true)
            {
                const auto& name = run.run_name.function_name;
                cpuTimes[name] = run.GetAdjustedCPUTime();
                realTimes[name] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters)
                    counters[name][counter] = value.value;
            }
        if (! quiet)
            benchmark::ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> cpuTimes, realTimes;
    std::map<std::string, std::map<std::string, double>> counters;

private:
    bool quiet;
};

inline int runBenchmarksAndPrintFigures (int argc, char** argv, const std::vector<Figure>& figures)
{
    bool quiet = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--figures-only") == 0)
            quiet = true;
        else
            args.push_back (argv[i]);
    }
    int count = int (args.size());
    benchmark::Initialize (&count, args.data());

    CollectingReporter reporter (quiet);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (const auto& f : figures)
    {
        if (f.kind == Figure::Kind::Counter)
        {
            const auto b = reporter.counters.find (f.numerator);
            if (b != reporter.counters.end())
                if (const auto c = b->second.find (f.denominator); c != b->second.end())
                    std::printf ("%s: %.3f\n", f.name.c_str(), c->second);
            continue;
        }

        const auto& times = f.kind == Figure::Kind::RealTimeRatio ? reporter.realTimes : reporter.cpuTimes;
        const auto n = times.find (f.numerator);
        const auto d = times.find (f.denominator);
        if (n != times.end() && d != times.end() && d->second > 0.0)
            std::printf ("%s: %.3f\n", f.name.c_str(), n->second / d->second);
    }
    return 0;
}

} // namespace pt::bench
