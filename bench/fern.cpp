// Remote ports: the telnet layer's cost per frame, in memory; and continuous runs of 1000
// frames against an instant simulator, on its pseudo-terminal and through a ser2net on
// 127.0.0.1 (rfc2217:// and socket://), the session on this thread: frames per second, CPU
// per frame, and the open's time. Prints key=value lines; asserts nothing.
//   bench_fern [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

void Lauf(const char* name, const std::string& port, vsim::Controller& sim, int frames) {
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

}  // namespace

int main(int argc, char** argv) {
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
    Lauf("lokal", sim.devicePath(), sim, frames);
    for (const auto& [name, url] :
         {std::pair<const char*, std::string>{"rfc2217", ser2net.Url(0)},
          {"rfc2217_ign_set_control", ser2net.Url(0) + "?ign_set_control"},
          {"socket", ser2net.Url(1)}}) {
        // ser2net lets the device go a moment after its client.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Lauf(name, url, sim, frames);
    }
    ser2net.Beenden();
    sim.stop();
    return 0;
}
