// Remote ports: the telnet layer's cost per frame, in memory; and continuous runs of 1000
// frames against an instant simulator, on its pseudo-terminal and through a ser2net on
// 127.0.0.1 (rfc2217:// and socket://), the session on this thread: frames per second, CPU
// per frame, and the open's time. Prints key=value lines; asserts nothing.
//   bench_fern [FRAMES]
//   bench_fern gegen PYTHON PEER CLI KONSOLE [FRAMES]
//       the same run through rfc2217:// by varnek_cli, by the window (bench_konsole lauf) and
//       by pyserial (PEER, with ?ign_set_control), each a process: frames per second over the
//       frames alone (N-1 frames over the time from the first to the last frame the
//       simulator received), and CPU (the whole process, and the run's where it says).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "messung.h"
#include "protokoll.h"
#include "schnittstelle.h"
#include "ser2net.h"
#include "sitzung.h"
#include "telnet.h"
#include "varnek_sim.h"

namespace {

// A frame of the continuous run out and its acknowledgement in, through the layer: the
// encoding of the frame, the decoding of the reply, with a NOTIFY-MODEMSTATE every 50 frames
// as ser2net sends them when a line changes.
void Schichtkosten() {
    using namespace telnet;
    const std::string rahmen = "L1,x4000,y4000,z4000\r";
    const std::string antwort = "0\r";
    const std::string meldung = std::string("\xFF\xFA\x2C\x6B\xB0\xFF\xF0", 7);
    Schicht s(true);
    std::string daten;
    std::size_t summe = 0;
    constexpr int n = 2000000;
    const double c0 = messung::ThreadCpuS();
    const std::int64_t t0 = messung::MonoNs();
    for (int i = 0; i < n; ++i) {
        summe += Kodieren(rahmen).size();
        daten.clear();
        s.Aufnehmen(antwort.data(), antwort.size(), daten);
        if (i % 50 == 0) s.Aufnehmen(meldung.data(), meldung.size(), daten);
        summe += daten.size() + s.Ausgabe().size();
    }
    const std::int64_t t1 = messung::MonoNs();
    const double c1 = messung::ThreadCpuS();
    std::printf("telnet_schicht frames=%d ns_per_frame=%.1f cpu_ns_per_frame=%.1f check=%zu\n", n,
                static_cast<double>(t1 - t0) / n, (c1 - c0) * 1e9 / n, summe);
}

void Dauerlauf(const char* name, const std::string& port, vsim::Controller& sim, int frames) {
    ::setenv("VARNEK_COM1", port.c_str(), 1);
    Sitzung s;
    s.Eingabe = Eingaben::Startwerte();
    s.Laufanzahl = frames;
    const std::int64_t o0 = messung::MonoNs();
    IniSerielleSchnittstelle(s);
    const std::int64_t o1 = messung::MonoNs();
    if (s.PortOffen() != 1) {
        std::printf("%s open_failed=1\n", name);
        return;
    }
    sim.clearFrames();
    const double c0 = messung::ThreadCpuS();
    protokoll::DauerbetriebButtonClick(s);
    const double c1 = messung::ThreadCpuS();
    const auto f = sim.frames();
    double fps = 0;
    if (f.size() >= 2)
        fps = static_cast<double>(f.size() - 1) /
              std::chrono::duration<double>(f.back().time - f.front().time).count();
    std::printf("%s frames=%zu frames_per_s=%.0f session_cpu_us_per_frame=%.1f open_ms=%.2f\n",
                name, f.size(), fps,
                f.empty() ? 0.0 : (c1 - c0) * 1e6 / static_cast<double>(f.size()),
                static_cast<double>(o1 - o0) * 1e-6);
    SchnittstelleSchliessen(s);
}

struct Prozess {
    int status = -1;
    double cpuS = 0;
    std::string aus;
};

// Runs `args` with `umgebung` added, its standard output kept, and its CPU time taken.
Prozess Ausfuehren(std::vector<std::string> args, const std::vector<std::string>& umgebung) {
    Prozess p;
    int rohr[2];
    if (::pipe2(rohr, O_CLOEXEC) != 0) return p;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& u : umgebung) env.push_back(u);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, rohr[1], 1);
    ::posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&fa);
    ::close(rohr[1]);
    if (r != 0) {
        ::close(rohr[0]);
        return p;
    }
    char puffer[4096];
    for (long n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;)
        p.aus.append(puffer, static_cast<std::size_t>(n));
    ::close(rohr[0]);
    int st = 0;
    rusage ru{};
    ::wait4(pid, &st, 0, &ru);
    p.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    p.cpuS = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    return p;
}

// The value of `key=` in the line of `aus` that begins with `zeile`; empty without one.
std::string Wert(const std::string& aus, const std::string& zeile, const std::string& key) {
    std::size_t z = aus.rfind("\n" + zeile + " ");
    z = z == std::string::npos ? (aus.rfind(zeile + " ", 0) == 0 ? 0 : std::string::npos) : z + 1;
    if (z == std::string::npos) return {};
    const std::size_t ende = aus.find('\n', z);
    const std::string l = aus.substr(z, ende - z);
    const std::size_t k = l.find(" " + key + "=");
    if (k == std::string::npos) return {};
    const std::size_t v = k + key.size() + 2;
    return l.substr(v, l.find(' ', v) - v);
}

int Gegen(int argc, char** argv) {
    const std::string python = argv[2], peer = argv[3], cli = argv[4], konsole = argv[5];
    const int frames = argc > 6 ? std::max(2, std::atoi(argv[6])) : 1000;
    vsim::Options o;
    o.timeScale = 0;
    vsim::Controller sim(o);
    if (!sim.start()) return 1;
    Ser2net ser2net;
    std::string warum;
    if (!ser2net.Starten({{sim.devicePath(), true}}, warum)) {
        std::fprintf(stderr, "ser2net: %s\n", warum.c_str());
        return 1;
    }
    const std::string url = ser2net.Url(0);
    const std::string n = std::to_string(frames);
    struct Wer {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> umgebung;
        const char* zeile;  // its own figures' line, with the run's cpu_s
    };
    const Wer wer[] = {
        {"varnek_cli", {cli, "--port", url, "dauerbetrieb", "--anzahl", n}, {}, nullptr},
        {"fenster",
         {konsole, "lauf"},
         {"VARNEK_COM1=" + url, "QT_QPA_PLATFORM=offscreen"},
         "konsole"},
        {"pyserial", {python, peer, url + "?ign_set_control", "--frames", n}, {}, "peer"},
    };
    for (const Wer& w : wer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim.clearFrames();
        const Prozess p = Ausfuehren(w.args, w.umgebung);
        const auto f = sim.frames();
        double fps = 0;
        if (f.size() >= 2)
            fps = static_cast<double>(f.size() - 1) /
                  std::chrono::duration<double>(f.back().time - f.front().time).count();
        const std::string lauf = w.zeile != nullptr ? Wert(p.aus, w.zeile, "cpu_s") : "";
        std::printf(
            "gegen %s status=%d frames=%zu frames_per_s=%.1f cpu_process_s=%.3f "
            "cpu_run_s=%s\n",
            w.name, p.status, f.size(), fps, p.cpuS, lauf.empty() ? "-" : lauf.c_str());
        std::fflush(stdout);
    }
    // Click to "@S" at the controller through ser2net: bench_konsole stopp 20 --ser2net.
    ser2net.Beenden();
    sim.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "gegen") return Gegen(argc, argv);
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    Schichtkosten();
    vsim::Options o;
    o.timeScale = 0;
    vsim::Controller sim(o);
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.lastError().c_str());
        return 1;
    }
    Ser2net ser2net;
    std::string warum;
    if (!ser2net.Starten({{sim.devicePath(), true}, {sim.devicePath(), false}}, warum)) {
        std::fprintf(stderr, "ser2net: %s\n", warum.c_str());
        return 1;
    }
    Dauerlauf("lokal", sim.devicePath(), sim, frames);
    for (const auto& [name, url] :
         {std::pair<const char*, std::string>{"rfc2217", ser2net.Url(0)},
          {"rfc2217_ign_set_control", ser2net.Url(0) + "?ign_set_control"},
          {"socket", ser2net.Url(1)}}) {
        // ser2net lets the device go a moment after its client.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Dauerlauf(name, url, sim, frames);
    }
    ser2net.Beenden();
    sim.stop();
    return 0;
}
