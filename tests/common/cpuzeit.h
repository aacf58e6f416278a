// CPU time, for the checks that a wait sleeps in the system instead of spinning, and for the
// benchmarks' figures. One copy for the tests and the benchmarks.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>

namespace cpuzeit {

// User plus system time of the whole process, all its threads (a simulator's included).
inline double ProzessSekunden() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// CPU time of the calling thread only.
inline double ThreadSekunden() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall time, process and thread CPU time of one stretch of work on the calling thread:
// construct, do the work, call Ende().
struct Messung {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double prozessStart = ProzessSekunden();
    double threadStart = ThreadSekunden();
    double wand = 0, prozess = 0, thread = 0;

    void Ende() {
        wand = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        prozess = ProzessSekunden() - prozessStart;
        thread = ThreadSekunden() - threadStart;
    }
};

}  // namespace cpuzeit
