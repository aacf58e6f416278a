// A script as a test run: 1000 cases of one frame each, every reply matched against a
// pattern, on the instant simulated line; beside it the pyserial peer's continuous run of as
// many frames on the same line. Prints figures, asserts nothing.
//   bench_skript [--repeat N] [--python PATH]
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpuzeit.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "skriptlauf.h"
#include "varnek_sim.h"

namespace {

constexpr int Faelle = 1000;

struct Figur {
    double wand = 0, cpu = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Skripttext() {
    std::string s = "; one frame a case, its acknowledgement as a pattern\n";
    for (int i = 1; i <= Faelle; ++i)
        s += "!fall f" + std::to_string(i) + "\nL1,x4000,y4000,z4000<CR>\t<~>0(<0[23]>)?<CR>\n";
    return s;
}

// The script run by a session on this thread, as the runner's session runs it.
Figur Sitzungslauf(const std::string& geraet, const Skript& skript, int& bestanden) {
    ::setenv("VARNEK_COM1", geraet.c_str(), 1);
    Sitzung s;
    IniSerielleSchnittstelle(s);
    cpuzeit::Messung m;
    const auto e = SkriptAusfuehren(s, skript, Skriptoptionen{});
    m.Ende();
    bestanden = e ? e->Anzahl(Urteil::Bestanden) : -1;
    return {m.wand, m.thread};
}

// A child process's wall time from fork to its end, and its CPU; its output to a file.
Figur Prozess(std::vector<std::string> argv, const std::string& ausgabe) {
    std::vector<char*> a;
    for (std::string& x : argv) a.push_back(x.data());
    a.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(ausgabe.c_str(), "w", stdout) == nullptr) ::_exit(126);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    int status = 0;
    rusage r{};
    ::wait4(pid, &status, 0, &r);
    Figur f;
    f.wand = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
            static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "bench_skript: %s ended with %d\n", argv[0].c_str(), status);
    return f;
}

// "wall_s=0.123" out of the peer's line.
double Wert(const std::string& datei, const char* schluessel) {
    std::ifstream in(datei);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t i = text.find(std::string(schluessel) + "=");
    return i == std::string::npos ? -1 : std::atof(text.c_str() + i + std::strlen(schluessel) + 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the serial port's notifiers need one
    int wiederholungen = 5;
    std::string python = "/usr/bin/python3";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0)
            wiederholungen = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--python") == 0)
            python = argv[++i];
    }
    vsim::Options o;
    o.timeScale = 0;  // moves take no time: the buffer never fills
    vsim::Controller sim(o);
    if (!sim.start()) {
        std::fprintf(stderr, "bench_skript: no simulator\n");
        return 1;
    }
    const std::string text = Skripttext();
    const auto gelesen = SkriptLesen(text, "tausend");
    const Skript& skript = std::get<Skript>(gelesen);
    std::string vorlage = (std::filesystem::temp_directory_path() / "bench_skript_XXXXXX").string();
    const std::string dir = ::mkdtemp(vorlage.data());
    const std::string datei = dir + "/tausend.skript", aus = dir + "/aus.txt";
    std::ofstream(datei) << text;

    std::vector<double> sw, sc, cw, cc, pw, pc;
    int bestanden = 0;
    for (int i = 0; i < wiederholungen; ++i) {
        const Figur s = Sitzungslauf(sim.devicePath(), skript, bestanden);
        sw.push_back(s.wand), sc.push_back(s.cpu);
        const Figur c = Prozess({BENCH_CLI, "--port", sim.devicePath(), "skript", datei}, aus);
        cw.push_back(c.wand), cc.push_back(c.cpu);
        Prozess({python, BENCH_PEER, sim.devicePath(), "--frames", std::to_string(Faelle)}, aus);
        pw.push_back(Wert(aus, "wall_s")), pc.push_back(Wert(aus, "cpu_s"));
    }
    std::remove(datei.c_str());
    std::remove(aus.c_str());
    ::rmdir(dir.c_str());

    const auto zeile = [](const char* was, double wand, double cpu) {
        std::printf("| %s | %.0f | %.3f | %.3f |\n", was, wand > 0 ? Faelle / wand : 0, wand, cpu);
    };
    std::printf("Script of %d cases, one frame and a pattern each, instant line (median of %d)\n\n",
                Faelle, wiederholungen);
    std::printf("| | frames/s | wall s | CPU s |\n|---|---|---|---|\n");
    zeile("script, session on this thread", Median(sw), Median(sc));
    zeile("script, varnek_cli skript (whole process)", Median(cw), Median(cc));
    zeile("peer (pyserial), continuous run", Median(pw), Median(pc));
    std::printf("\ncases passed in the last session run: %d of %d\n", bestanden, Faelle);
    return 0;
}
