// What the runner keeps of a long failing run: its exit-status observer fed 10^4 and then 10^6
// refused frames, the JUnit text's transcript lines of one case of as many frames, and the
// run figures beside them. Each in a process of its own; prints the peak RSS after 10^4 and
// after 10^6 frames, their difference and what was kept. Asserts nothing. The case's row
// carries the transcript itself (its writer's queue and its own run figures); the run figures
// count the round trips per µs for the quantiles and, as the runner has them, keep no series
// per frame (only the window's chart asks for one).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "endstatus.h"
#include "fallmitschnitt.h"
#include "laufstatistik.h"
#include "messung.h"

namespace {

constexpr long Wenige = 10000, Viele = 1000000;

// One refused frame as the session reports it.
void Abgelehnt(Beobachter& b, long i) {
    const Zeitpunkt t = Uhr::now();
    const Rahmen r{"XYZ" + std::to_string(i % 1000), AbschlussCR};
    b.Geschrieben(r.Bytes(), t);
    b.RahmenGesendet(r, t);
    b.QuittungErwartet(t);
    b.Gelesen("?\r", Leseart::Antwort, t);
    b.AntwortEnde({"?\r", Warteende::MitCR}, t);
}

struct Stand {
    long rssWenige = 0, rssViele = 0;
    std::size_t jsonWenige = 0, jsonViele = 0;
};

Stand Endstatusmessung() {
    Stand s;
    Endstatus e;
    e.PortGewaehlt({0, "/dev/pts/9"});
    e.PortGeoeffnet("pts/9", "/dev/pts/9", {}, Uhr::now());
    const auto json = [&] {
        std::string j;
        for (const Fehlschlagsmeldung& f : e.Ergebnis().fehler) j += f.art + f.text + "\n";
        return j.size();
    };
    for (long i = 0; i < Viele; ++i) {
        Abgelehnt(e, i);
        if (i + 1 == Wenige) s.rssWenige = messung::MaxRssKb(), s.jsonWenige = json();
    }
    s.rssViele = messung::MaxRssKb();
    s.jsonViele = json();
    return s;
}

Stand Laufstatistikmessung() {
    Stand s;
    Laufstatistik l;
    for (long i = 0; i < Viele; ++i) {
        Abgelehnt(l, i);
        if (i + 1 == Wenige) s.rssWenige = messung::MaxRssKb();
    }
    s.rssViele = messung::MaxRssKb();
    return s;
}

// One case of N frames that fails at its end: its transcript lines as the JUnit text gets
// them. The writer is given time so that the transcript's own queue stays short.
Stand Fallmessung() {
    Stand s;
    for (const long n : {Wenige, Viele}) {
        Fallmitschnitt m(Uhr::now());
        Mitschnitt& t = m.M();
        t.SkriptfallBeginn("lang", Uhr::now());
        for (long i = 0; i < n; ++i) {
            const Zeitpunkt z = Uhr::now();
            t.Geschrieben("XYZ\r", z);
            t.Gelesen("?\r", Leseart::Antwort, z);
            if (i % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Fallergebnis f;
        f.name = "lang";
        f.urteil = Urteil::Fehlgeschlagen;
        t.SkriptfallEnde(f, Uhr::now());
        std::vector<Skriptergebnis> e(1);
        e[0].faelle.push_back(f);
        m.Verteilen(e);
        (n == Wenige ? s.rssWenige : s.rssViele) = messung::MaxRssKb();
        (n == Wenige ? s.jsonWenige : s.jsonViele) = e[0].faelle[0].mitschnitt.size();
    }
    return s;
}

// Runs `messen` in a child, so that each peak is its own.
Stand ImKind(Stand (*messen)()) {
    int rohr[2];
    if (::pipe(rohr) != 0) return {};
    const pid_t p = ::fork();
    if (p == 0) {
        const Stand s = messen();
        [[maybe_unused]] ssize_t n = ::write(rohr[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(rohr[1]);
    Stand s;
    if (::read(rohr[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s = {};
    ::close(rohr[0]);
    ::waitpid(p, nullptr, 0);
    return s;
}

}  // namespace

int main() {
    std::printf(
        "| what the runner keeps | peak RSS after 10^4 frames | after 10^6 | difference | kept "
        "|\n");
    std::printf("|---|---|---|---|---|\n");
    const struct {
        const char* name;
        Stand (*messen)();
        const char* einheit;
    } reihen[] = {
        {"exit status (Endstatus), refused frames", Endstatusmessung, "bytes of failures"},
        {"one failing case's transcript lines (Fallmitschnitt)", Fallmessung, "lines"},
        {"run figures (Laufstatistik, round trips counted per µs)", Laufstatistikmessung, ""},
    };
    for (const auto& r : reihen) {
        const Stand s = ImKind(r.messen);
        std::printf("| %s | %.1f MB | %.1f MB | %.2f MB |", r.name, s.rssWenige / 1024.0,
                    s.rssViele / 1024.0, (s.rssViele - s.rssWenige) / 1024.0);
        if (*r.einheit)
            std::printf(" %zu then %zu %s |\n", s.jsonWenige, s.jsonViele, r.einheit);
        else
            std::printf(" counts, no series |\n");
    }
    return 0;
}
