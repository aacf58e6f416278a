// The replay's index of a recording: how long a transcript takes to load and how much memory
// its index takes, beside the file's size. A synthetic transcript of queries, settings and
// continuous-run moves with their replies, as the console writes it. Prints figures only.
//   bench_nachspielen [FRAMES]     (default 1,000,000 frames, about 120 MB of transcript)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "transcript.h"

namespace {

// Finds the status line that begins with key and lets strtol skip the blanks behind it. The kernel
// gives these values in kB, and so does the result; -1 means that no line matched. The key must
// include its colon, so that the number comes next.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    char path[] = "/tmp/bench-nachspielen-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    ::close(fd);
    {
        std::ofstream out(path);
        char line[160];
        double t = 0.001;
        const char* kinds[] = {"@V<CR>", "@X<CR>", "#S300<EOF>", "L1,x4000,y4000,z4000<CR>"};
        const char* replies[] = {"@V SIM 1.0<CR>", "@X010000<CR>", "0<CR>", "0<03><CR>"};
        for (long i = 0; i < frames; ++i) {
            // Every tenth frame is a query or a setting: i = 0, 10, 20 give k = 0, 1, 2, i = 30
            // gives 0 again, and i = 1 to 9 give 3, the move. Both tables share k, so a command
            // and its reply stay together.
            const int k = i % 10 == 0 ? static_cast<int>(i / 10 % 3) : 3;
            std::snprintf(line, sizeof line, "2026-12-24 10:15:02.417\tTX\t%s\tt=%.6f\n", kinds[k],
                          t);
            out << line;
            // The reply is stamped 150 us after its command, which is what its rtt=0.150ms states;
            // change both together.
            t += 0.000150;
            std::snprintf(line, sizeof line,
                          "2026-12-24 10:15:02.417\tRX\t%s\tt=%.6f\trtt=0.150ms\n", replies[k], t);
            out << line;
            t += 0.000010;
            if (i % 16 == 15) {
                std::snprintf(line, sizeof line, "2026-12-24 10:15:02.417\tPOLL\t<02>\tt=%.6f\n",
                              t);
                out << line;
            }
        }
    }
    // Opening at the end makes tellg the file's size. The writer's block has ended by now, so its
    // buffer is flushed and counted.
    std::ifstream size(path, std::ios::ate | std::ios::binary);
    const double fileMb = static_cast<double>(size.tellg()) / (1 << 20);

    const long before = statusKb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto recording = vsim::Recording::load(path, error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Read while recording is still alive, so that the difference to before contains the index.
    const long after = statusKb("VmRSS:");
    const long peak = statusKb("VmHWM:");
    // Removed before the result is checked, so that a failed load leaves no file behind either.
    std::remove(path);
    if (!recording) {
        std::fprintf(stderr, "bench_nachspielen: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "replay index of %ld frames: transcript %.1f MB, loaded in %.2f s (%.1f MB/s); "
        "index %.1f MB resident (%.0f bytes a frame), peak RSS %.1f MB\n",
        static_cast<long>(recording->frameCount()), fileMb, seconds, fileMb / seconds,
        (after - before) / 1024.0, (after - before) * 1024.0 / static_cast<double>(frames),
        peak / 1024.0);
    return 0;
}
