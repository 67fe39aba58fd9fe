// Targets of a benchmark: each figure is printed beside its target, and the
// program's exit status tells whether all were met (0) or not (1).
// BENCH_IMPOSSIBLE_TARGETS=1 turns every target into one no run can meet, to
// show the failing exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

class Targets
{
public:
    Targets()
    {
        const char* impossible = std::getenv("BENCH_IMPOSSIBLE_TARGETS");
        impossible_ = impossible && *impossible && std::strcmp(impossible, "0") != 0;
    }

    // value must be at most limit.
    bool atMost(const char* what, double value, double limit, const char* unit)
    {
        if (impossible_)
            limit = -1;
        return record(what, value, "<=", limit, unit, value <= limit);
    }

    // value must be at least limit.
    bool atLeast(const char* what, double value, double limit, const char* unit)
    {
        if (impossible_)
            limit = 1e300;
        return record(what, value, ">=", limit, unit, value >= limit);
    }

    // A yes/no outcome (a correct result, say).
    bool holds(const char* what, bool ok)
    {
        if (impossible_)
            ok = false;
        std::printf("target  %-52s %s\n", what, ok ? "met" : "MISSED");
        missed_ += !ok;
        return ok;
    }

    // Closing line; the program's exit status.
    int finish() const
    {
        std::printf("targets: %s\n", missed_ ? "MISSED" : "all met");
        std::fflush(stdout);
        return missed_ ? 1 : 0;
    }

private:
    bool record(const char* what, double value, const char* op, double limit, const char* unit, bool ok)
    {
        std::printf("target  %-52s %10.2f %s %s %.4g %s\n", what, value, unit, op, limit,
                    ok ? "met" : "MISSED");
        missed_ += !ok;
        return ok;
    }

    bool impossible_ = false;
    int missed_ = 0;
};

} // namespace bench
