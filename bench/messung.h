// Clocks and small statistics shared by the benchmark programs.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cpuzeit.h"

namespace messung {

// CLOCK_MONOTONIC is one clock for every process of the machine, so times taken in the
// simulator, the console and the peer can be compared.
inline std::int64_t MonoNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The tests' CPU clocks, so that a figure and a check measure the same thing.
inline double ThreadCpuS() {
    return cpuzeit::ThreadSekunden();
}
inline double ProzessCpuS() {
    return cpuzeit::ProzessSekunden();
}

inline long MaxRssKb() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// Nearest-rank percentile, p in [0, 100].
inline double Perzentil(std::vector<double> werte, double p) {
    if (werte.empty()) return 0;
    std::sort(werte.begin(), werte.end());
    const double rang = p / 100.0 * static_cast<double>(werte.size());
    std::size_t i = rang <= 1 ? 0 : static_cast<std::size_t>(rang + 0.999999) - 1;
    i = std::min(i, werte.size() - 1);
    return werte[i];
}

// 19200 baud 8N1: ten bit times a byte.
constexpr double ByteZeitS = 10.0 / 19200.0;

}  // namespace messung
