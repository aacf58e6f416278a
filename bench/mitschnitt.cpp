// The transcript's own cost, without a window or a line: what an event costs the session's
// thread (it must never wait on the writer), how fast the writer empties its queue into a
// file, and what a hidden view's ring of raw events costs against lines formatted at once.
// Prints figures; asserts nothing.
#include "mitschnitt.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messung.h"

namespace {

// A continuous run's events: one frame, its reply, as the session reports them.
void Lauf(Mitschnitt& m, int rahmen) {
    const std::string tx = "L1,x4000,y4000,z4000\r", rx = "0\r";
    for (int i = 0; i < rahmen; ++i) {
        const Zeitpunkt t = Uhr::now();
        m.Geschrieben(tx, t);
        m.Gelesen(rx, Leseart::Antwort, t);
    }
}

// A view that only counts what it gets.
struct Zaehler : Mitschnittziel {
    std::atomic<long> zeilen{0};
    void Zeilen(const std::vector<std::string>& z) override {
        zeilen += static_cast<long>(z.size());
    }
};

// A disk that takes a millisecond for every write: a slow USB stick.
struct Langsam : Schreibnaht {
    ssize_t Schreiben(int fd, const char* d, std::size_t n) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ::write(fd, d, n);
    }
};

std::string Datei(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("bench-mitschnitt-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::printf("transcript: %d frames of a continuous run (%d events)\n", n, 2 * n);

    {
        // To a file: the session's share, and until everything is on disk.
        const std::string pfad = Datei("datei.txt");
        Mitschnitt m;
        std::string grund;
        if (!m.DateiOeffnen(pfad, grund)) {
            std::fprintf(stderr, "%s\n", grund.c_str());
            return 1;
        }
        const double cpu0 = messung::ThreadCpuS();
        const std::int64_t t0 = messung::MonoNs();
        Lauf(m, n);
        const std::int64_t t1 = messung::MonoNs();
        const double cpu1 = messung::ThreadCpuS();
        m.Ende();
        const std::int64_t t2 = messung::MonoNs();
        std::printf(
            "  file:      %.0f ns an event on the session's thread (%.0f ns CPU), "
            "all on disk after %.1f ms, %.1f MB\n",
            double(t1 - t0) / (2.0 * n), (cpu1 - cpu0) * 1e9 / (2.0 * n), double(t2 - t0) / 1e6,
            double(std::filesystem::file_size(pfad)) / 1e6);
        std::filesystem::remove(pfad);
    }
    {
        // A disk far slower than the run: the session still does not wait, the queue holds.
        const std::string pfad = Datei("langsam.txt");
        Mitschnitt m;
        std::string grund;
        m.DateiOeffnen(pfad, grund, std::make_shared<Langsam>());
        const int k = std::min(n, 1000);
        const std::int64_t t0 = messung::MonoNs();
        Lauf(m, k);
        const std::int64_t t1 = messung::MonoNs();
        std::printf(
            "  slow disk: %.0f ns an event on the session's thread with a 1 ms write "
            "(%d events)\n",
            double(t1 - t0) / (2.0 * k), 2 * k);
        const std::int64_t t2 = messung::MonoNs();
        m.Ende();
        std::printf("             the writer caught up %.1f s later\n",
                    double(messung::MonoNs() - t2) / 1e9);
        std::filesystem::remove(pfad);
    }
    {
        // A hidden view: raw events kept, formatted only when the view is shown.
        Mitschnitt m;
        m.Verlauf(100000);
        const double cpu0 = messung::ProzessCpuS();
        Lauf(m, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double cpu1 = messung::ProzessCpuS();
        auto ansicht = std::make_shared<Zaehler>();
        const std::int64_t t0 = messung::MonoNs();
        m.Ansicht(ansicht);
        while (ansicht->zeilen.load() < 100000 && messung::MonoNs() - t0 < 10'000'000'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::int64_t t1 = messung::MonoNs();
        m.Ende();
        std::printf(
            "  hidden:    %.0f ns CPU an event while no view is shown; the view's first "
            "show formats the kept %ld lines in %.1f ms\n",
            (cpu1 - cpu0) * 1e9 / (2.0 * n), ansicht->zeilen.load(), double(t1 - t0) / 1e6);
    }
    {
        // The same run with a view shown all along: every line formatted.
        Mitschnitt m;
        auto ansicht = std::make_shared<Zaehler>();
        m.Ansicht(ansicht);
        const double cpu0 = messung::ProzessCpuS();
        Lauf(m, n);
        m.Ende();
        const double cpu1 = messung::ProzessCpuS();
        std::printf("  shown:     %.0f ns CPU an event with a view shown (%ld lines)\n",
                    (cpu1 - cpu0) * 1e9 / (2.0 * n), ansicht->zeilen.load());
    }
    return 0;
}
