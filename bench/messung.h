// Clocks and small statistics shared by the benchmark programs.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace messung {

// CLOCK_MONOTONIC is one clock for every process of the machine, so times taken in the
// simulator, the console and the peer can be compared.
inline std::int64_t MonoNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double ThreadCpuS() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User plus system time of the whole process, all its threads.
inline double ProzessCpuS() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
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
