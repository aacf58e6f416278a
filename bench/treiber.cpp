// Runs every benchmark and prints the figures as tables, the console beside its peers: the
// pyserial script an operator would write instead, the runner varnek_cli, and the floor (a
// bare C++ client: what the simulator and the pseudo-terminal take, which no client can win
// back). --lang runs only the long run of a million frames through the window.
//
// Each client runs as a child process of its own against a simulator that is a further
// child, so that the CPU time counted is the client's alone.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "messung.h"

namespace {

// Where the child programs lie and how they are started. The BENCH_ macros must come from the
// build as string literals; `python` has no default here, and main fills it after the options are
// read. The one global object is written by main before the first child starts; afterwards it is
// only read, also in the forked children, which see their own copy of it.
struct Pfade {
    std::string sim = BENCH_SIM;
    std::string konsole = BENCH_KONSOLE;
    std::string boden = BENCH_BODEN;
    std::string cli = BENCH_CLI;
    std::string peer = BENCH_PEER;
    std::string python;
    std::string log;      // children's standard error goes here when set
    long simSlackNs = 0;  // timer slack for the simulator; 0 leaves the system's (50 us)
};
Pfade pfade;

// What the driver learns about a child from outside: its output, times and memory as the kernel
// counts them. A default object, with status -1 and no output, is also what Starten returns when
// it cannot make its pipe.
struct Kind {
    std::string aus;
    double wandS = 0;  // from just before fork to the child reaped
    // User plus system time of the whole process, so start and exit are in it. The figures a
    // client prints about its own run are kept apart, in Messlauf::w.
    double cpuS = 0;
    long maxrssKb = 0;
    // The exit code; 127 also stands for a program that could not be executed, -1 for a child that
    // did not exit by itself.
    int status = -1;
};

using Werte = std::map<std::string, std::string>;

// Sets NAME=value entries, split at the first '=', so a value may hold further ones: "A=b=c" sets
// A to "b=c". Each entry must have an '='. Called between fork and exec, which leaves the driver's
// own environment, and with it the later children's, unchanged.
void Umgebung(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        const auto gleich = e.find('=');
        ::setenv(e.substr(0, gleich).c_str(), e.substr(gleich + 1).c_str(), 1);
    }
}

// Called in the child only. All children share the one file, hence O_APPEND: a simulator and a
// client write to it at the same time, and each write goes to the end instead of over the other's
// text. If the file cannot be opened, standard error stays the driver's.
void FehlerUmlenken() {
    if (pfade.log.empty()) return;
    const int fd = ::open(pfade.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
}

// Last step of a forked child. execvp searches PATH for a name without a slash, which the fallback
// "python3" needs. If exec fails, the child has to leave by _exit: a plain exit would flush the
// copy of the driver's stdout buffer that fork gave it and print that text twice.
[[noreturn]] void Ausfuehren(const std::vector<std::string>& argv) {
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    std::perror(a[0]);
    ::_exit(127);
}

// Runs a child to its end and collects its standard output and its own resource use.
Kind Starten(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    int rohr[2];
    // Close-on-exec applies to the two original descriptors; the copy that dup2 puts on standard
    // output does not inherit the flag and stays open in the program.
    if (::pipe2(rohr, O_CLOEXEC) != 0) return {};
    // Read before fork, so that fork, exec and the loading of the program count as wall time. The
    // child gets the same instant in BENCH_T0_NS and can measure its own start against it, since
    // the clock is common to all processes.
    const std::int64_t t0 = messung::MonoNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(rohr[1], STDOUT_FILENO);
        // Before exec, so that the message of a failed exec goes to the log as well.
        FehlerUmlenken();
        Umgebung(env);
        ::setenv("BENCH_T0_NS", std::to_string(t0).c_str(), 1);
        Ausfuehren(argv);
    }
    ::close(rohr[1]);
    Kind k;
    char buf[4096];
    // Read to end of file first, wait afterwards. A child with more output than the pipe holds
    // blocks until someone reads; waiting first would then hang both. End of file arrives only
    // because the parent has closed its own copy of the write end above.
    for (;;) {
        const ssize_t n = ::read(rohr[0], buf, sizeof buf);
        if (n <= 0) break;
        k.aus.append(buf, static_cast<std::size_t>(n));
    }
    ::close(rohr[0]);
    int status = 0;
    rusage r{};
    ::wait4(pid, &status, 0, &r);
    // Taken after the child is reaped, so its exit is included.
    k.wandS = static_cast<double>(messung::MonoNs() - t0) * 1e-9;
    k.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Seconds and microseconds are summed apart and then joined: 1 s user and 0 s system with
    // 250000 and 50000 us give 1.3 s.
    k.cpuS = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
             static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    k.maxrssKb = r.ru_maxrss;
    return k;
}

// The simulated controller as a child; it ends when its standard input closes.
struct Simulator {
    // -1 until Start has forked; the destructor waits only for a pid above 0. An object must not
    // be copied, as both destructors would close the same descriptor and wait for the same child.
    pid_t pid = -1;
    // Write end of the simulator's standard input. Nothing is written to it; holding it open is
    // what keeps the simulator running.
    int eingabe = -1;
    // The device path, taken from the first line the simulator prints. Clients get it as an
    // argument or in VARNEK_COM1.
    std::string geraet;

    // Forks the simulator and blocks until it has named its device, so a client started after a
    // true result finds the line ready. A failed fork or exec shows as end of file before any
    // character: `geraet` stays empty and the result is false. Meant to be called once per object,
    // since the name is appended to `geraet`.
    bool Start(const std::vector<std::string>& optionen) {
        int ein[2], aus[2];
        // Close-on-exec matters here because the clients are forked while the simulator runs. If
        // they inherited the write end of its input, closing it in the destructor would not give
        // the simulator its end of file as long as one of them lived.
        if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(ein[0], STDIN_FILENO);
            ::dup2(aus[1], STDOUT_FILENO);
            FehlerUmlenken();
            // Kept across exec: the simulator's paced writes wake on time, not up to 50 us late.
            if (pfade.simSlackNs > 0)
                ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(pfade.simSlackNs), 0, 0, 0);
            std::vector<std::string> argv{pfade.sim};
            argv.insert(argv.end(), optionen.begin(), optionen.end());
            Ausfuehren(argv);
        }
        ::close(ein[0]);
        ::close(aus[1]);
        // From here on the destructor ends the simulator, also when Start goes on to return false.
        eingabe = ein[1];
        char c;
        while (::read(aus[0], &c, 1) == 1 && c != '\n') geraet += c;
        ::close(aus[0]);
        return !geraet.empty();
    }
    // The order counts: the simulator ends on the end of its input, so waiting before closing
    // would block for good. As the sections hold it in a local variable, one section's simulator
    // is gone before the next section starts its own.
    ~Simulator() {
        if (eingabe >= 0) ::close(eingabe);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

// Reads the first line that begins with the word `anfang` and, if `mit` is given, contains that
// text. "peer wall_s=1.5 cpu_s=0.2" with "peer" gives wall_s -> 1.5 and cpu_s -> 0.2. Words
// without '=' are skipped, a repeated key keeps its last value. No such line gives an empty map,
// which Zahl turns into -1 for each key.
Werte Zeile(const std::string& aus, const std::string& anfang,
            const std::string& mit = std::string()) {
    std::istringstream s(aus);
    std::string z;
    while (std::getline(s, z)) {
        // The blank is compared too, so "lang" does not match a line that begins with "langsam". A
        // line shorter than the prefix simply compares unequal.
        if (z.compare(0, anfang.size() + 1, anfang + " ") != 0) continue;
        if (!mit.empty() && z.find(mit) == std::string::npos) continue;
        Werte w;
        std::istringstream t(z.substr(anfang.size()));
        std::string paar;
        while (t >> paar) {
            const auto g = paar.find('=');
            if (g != std::string::npos) w[paar.substr(0, g)] = paar.substr(g + 1);
        }
        return w;
    }
    return {};
}

// As Zeile, but for all lines with this first word, in the order printed. Each match is handed to
// Zeile as a text of one line, so both read a line by the same rules.
std::vector<Werte> Zeilen(const std::string& aus, const std::string& anfang) {
    std::vector<Werte> alle;
    std::istringstream s(aus);
    std::string z;
    while (std::getline(s, z)) {
        if (z.compare(0, anfang.size() + 1, anfang + " ") != 0) continue;
        alle.push_back(Zeile(z, anfang));
    }
    return alle;
}

// -1 stands for "no figure". This works because the values read this way are times, counts and
// sizes, which are not negative; callers test for >= 0 or > 0 before they judge a target. Text
// that does not begin with a number reads as 0.
double Zahl(const Werte& w, const std::string& k) {
    auto it = w.find(k);
    return it == w.end() ? -1 : std::atof(it->second.c_str());
}

// Counterpart of Zahl: a negative value becomes "n/a", so a missing figure passes through unit
// conversions, such as -1 * 1000, and still prints as missing. Differences that can really be
// negative need Vz.
std::string S(double v, int stellen = 3) {
    if (v < 0) return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", stellen, v);
    return b;
}

// With its sign: for differences that may go either way.
std::string Vz(double v, int stellen = 1) {
    char b[64];
    std::snprintf(b, sizeof b, "%+.*f", stellen, v);
    return b;
}

// For printf: the text lives until 64 further calls.
const char* F(double v, int stellen = 3) {
    // One printf takes several results of F at once, and all their pointers must stay valid until
    // it has printed. A single static string would show the last value in every column. The ring
    // is shared and unlocked, for use from one thread.
    static std::string ring[64];
    static std::size_t naechster = 0;
    std::string& s = ring[naechster++ % 64];
    s = S(v, stellen);
    return s.c_str();
}

// Qt's platform that paints into memory and needs no display. Callers that also name the device
// copy this list and append to the copy.
const std::vector<std::string> Offscreen{"QT_QPA_PLATFORM=offscreen"};

// One client's run seen from both sides: `w` holds what the client printed about itself, `k` what
// the driver measured around the whole process. Wall time is in both, and k.wandS also covers
// start and exit.
struct Messlauf {
    Werte w;
    Kind k;
};

// The window's run; with `mitschnitt` its transcript's view is shown and its file written.
Messlauf Konsole(const Simulator& sim, bool zerlegen = false, bool mitschnitt = false,
                 bool versteckt = false) {
    std::vector<std::string> env = Offscreen;
    env.push_back("VARNEK_COM1=" + sim.geraet);
    std::vector<std::string> argv{pfade.konsole, "lauf"};
    if (zerlegen) argv.push_back("--zerlegen");
    if (mitschnitt) argv.push_back("--mitschnitt");
    if (versteckt) argv.push_back("--ansicht-versteckt");
    Messlauf l;
    l.k = Starten(argv, env);
    l.w = Zeile(l.k.aus, "konsole");
    // The figures of the further lines are merged into the same map, so that a table row finds
    // them by key alone. If a key occurs twice, the later line wins; lines the console did not
    // print add nothing.
    for (const char* weitere : {"mitschnitt", "takt"})
        for (const auto& [name, wert] : Zeile(l.k.aus, weitere)) l.w[name] = wert;
    return l;
}

// One continuous run of the runner, from its start to its exit; it prints a line per frame.
Kind CliDauerbetrieb(const Simulator& sim, int n) {
    return Starten(
        {pfade.cli, "--port", sim.geraet, "dauerbetrieb", "--anzahl", std::to_string(n)});
}

// Counts the acknowledgements "0" CR in the runner's printed text, in which the CR appears as the
// letters "CR". Other replies are not counted, so a result below the number of frames shows
// missing or different answers.
int CliAntworten(const Kind& k) {
    int n = 0;
    for (std::size_t i = k.aus.find("Serial Input: 0CR"); i != std::string::npos;
         i = k.aus.find("Serial Input: 0CR", i + 1))
        ++n;
    return n;
}

// The runner's own pace, without its start: a run of 11000 frames less one of 1000, so that
// start, port open and exit cancel out; given per 1000 frames like the other columns.
Messlauf Cli(const Simulator& sim) {
    const Kind kurz = CliDauerbetrieb(sim, 1000);
    const Kind lang = CliDauerbetrieb(sim, 11000);
    Messlauf l;
    // Memory, process CPU and status in the table are those of the short run, which has 1000
    // frames as the other columns do.
    l.k = kurz;
    l.w["replies"] = std::to_string(CliAntworten(kurz));
    l.w["replies_long"] = std::to_string(CliAntworten(lang));
    // The difference is 10000 frames, hence the division by ten. With 0.30 s for the short run and
    // 1.30 s for the long one it gives 0.100 s per 1000 frames, although the short process alone
    // took three times that.
    l.w["wall_s"] = std::to_string((lang.wandS - kurz.wandS) / 10);
    l.w["cpu_s"] = std::to_string((lang.cpuS - kurz.cpuS) / 10);
    l.w["process_wall_s"] = std::to_string(kurz.wandS);
    l.w["exit"] = std::to_string(std::max(kurz.status, lang.status));
    return l;
}

// The console program again, but in its mode "protokoll"; the difference to Konsole's figures is
// what the tables show as the price of the window.
Messlauf OhneFenster(const Simulator& sim) {
    std::vector<std::string> env = Offscreen;
    env.push_back("VARNEK_COM1=" + sim.geraet);
    Messlauf l;
    l.k = Starten({pfade.konsole, "protokoll"}, env);
    l.w = Zeile(l.k.aus, "protokoll");
    return l;
}

// The device goes to the script as its first argument, not by the environment as for the console.
// `mehr` is appended after it.
Messlauf Peer(const Simulator& sim, const std::vector<std::string>& mehr = {}) {
    std::vector<std::string> argv{pfade.python, pfade.peer, sim.geraet};
    argv.insert(argv.end(), mehr.begin(), mehr.end());
    Messlauf l;
    l.k = Starten(argv);
    l.w = Zeile(l.k.aus, "peer");
    return l;
}

Messlauf Boden(const Simulator& sim) {
    Messlauf l;
    l.k = Starten({pfade.boden, sim.geraet});
    l.w = Zeile(l.k.aus, "boden");
    return l;
}

// One row of the closing table. `figur` is finished text; `erreicht` is decided where the figures
// are at hand, and the conditions test the judged figure for being present, as -1 would otherwise
// pass every "at most" limit.
struct Ziel {
    std::string name, figur;
    bool erreicht;
};
// Filled by the sections as they run and printed by main at the end, in the same order. A section
// that is left out or finds no simulator adds no row, so a short table does not mean that all
// targets were met.
std::vector<Ziel> ziele;

// One frame "L1,x4000,y4000,z4000" CR and its acknowledgement "0" CR.
constexpr double BytesJeRahmen = 21 + 2;

// One column of a table. Rows refer to columns by their index in the vector, so a new column in
// the middle shifts the indices used below it.
struct Spalte {
    const char* name;
    Messlauf l;
};

// Prints the Markdown header. The first cell stays empty for the row names, and the rule line
// therefore has one "---" more than there are columns.
void Kopf(const std::vector<Spalte>& spalten) {
    std::printf("|");
    for (const Spalte& s : spalten) std::printf(" | %s", s.name);
    std::printf(" |\n|---|");
    for (std::size_t i = 0; i < spalten.size(); ++i) std::printf("---|");
    std::printf("\n");
}

// Calls `wert` once per column and prints the text it returns. The function gets a reference to
// the element in `spalten`, not a copy; a lambda may rely on that and recognise a column by its
// address, as the row on the transcript's loss in Sofort does.
template <typename Fn>
void Reihe(const char* name, const std::vector<Spalte>& spalten, Fn wert) {
    std::printf("| %s |", name);
    for (const Spalte& s : spalten) std::printf(" %s |", wert(s.l).c_str());
    std::printf("\n");
}

// The clients name their counter differently, so "replies" is tried before "count". A client that
// reports only "frames" has sent them without counting answers, and the cell says so; "?" means
// that none of the three keys was found.
std::string Antworten(const Messlauf& l) {
    for (const char* k : {"replies", "count"})
        if (l.w.count(k)) return l.w.at(k);
    return l.w.count("frames") ? "(not counted)" : "?";
}

// -1 if either side is missing or zero, which S prints as "n/a"; this also keeps a zero out of the
// divisor.
double Verhaeltnis(double a, double b) {
    return a > 0 && b > 0 ? a / b : -1;
}

// Median / max of two keys, for the window's column only.
std::string Paar(const Messlauf& l, const char* a, const char* b, int stellen) {
    // Blank, not "n/a", for a client that does not have the figure at all: "n/a" is left for a
    // figure that should be there.
    if (!l.w.count(a)) return "";
    return S(Zahl(l.w, a), stellen) + " / " + S(Zahl(l.w, b), stellen);
}

// One screen refresh of the window (16 ms): a status bar painted at the screen's pace.
constexpr double MalungenJeSekunde = 1000.0 / 16;

// What only the window has: the split of its CPU between the session's thread and the GUI
// thread, and how its texts reach the screen.
void Fensterreihen(const std::vector<Spalte>& sp) {
    // Each cell below is blank in a column whose run lacks the key, so the same rows can be put
    // under any table, whatever its columns.
    Reihe("of it: session thread / GUI thread, s", sp,
          [](const Messlauf& l) { return Paar(l, "session_cpu_s", "gui_cpu_s", 3); });
    Reihe("reply handed to the window -> on screen (it or a later frame painted): median / max, ms",
          sp, [](const Messlauf& l) { return Paar(l, "paint_p50_ms", "paint_max_ms", 3); });
    Reihe("replies on screen as text / passed by / never painted", sp, [](const Messlauf& l) {
        if (!l.w.count("paint_as_text")) return std::string();
        // The middle number is the remainder: with paint_n 1000 and paint_as_text 60 the cell
        // begins "60 / 940".
        const double text = Zahl(l.w, "paint_as_text"), n = Zahl(l.w, "paint_n");
        return S(text, 0) + " / " + S(n - text, 0) + " / " + S(Zahl(l.w, "paint_unseen"), 0);
    });
    Reihe("status-bar paints per second of the run", sp, [](const Messlauf& l) {
        return l.w.count("bar_paints_per_s") ? S(Zahl(l.w, "bar_paints_per_s"), 1) : "";
    });
    Reihe("GUI thread: largest gap between ticks of a 50 ms timer during the run, ms", sp,
          [](const Messlauf& l) {
              return l.w.count("gap_max_ms") ? S(Zahl(l.w, "gap_max_ms"), 1) : "";
          });
    Reihe("transcript: file, bytes / lines in the view", sp, [](const Messlauf& l) {
        if (!l.w.count("file_bytes")) return std::string();
        return S(Zahl(l.w, "file_bytes"), 0) + " / " + S(Zahl(l.w, "view_lines"), 0);
    });
    Reihe("transcript: run's end -> report and chart in the view, ms", sp, [](const Messlauf& l) {
        return l.w.count("report_ms") ? S(Zahl(l.w, "report_ms"), 1) : "";
    });
}

// Tolerance for "unchanged" on the paced line: the runs of one column differ by this much.
constexpr double NutzungToleranz = 0.5;

// Takes the runs by value because it sorts them. For an even number it gives the upper of the two
// middle runs, index 2 of 4. There must be at least one run. A run without wall_s counts as -1 and
// sorts to the front.
Messlauf MedianNachWand(std::vector<Messlauf> laeufe) {
    std::sort(laeufe.begin(), laeufe.end(), [](const Messlauf& a, const Messlauf& b) {
        return Zahl(a.w, "wall_s") < Zahl(b.w, "wall_s");
    });
    return laeufe[laeufe.size() / 2];
}

// Every figure of the repeats its own median: the run of the median wall gives what is not a
// number; each number is the median of that key over the runs that have it.
Messlauf MedianJeWert(const std::vector<Messlauf>& laeufe) {
    // The median run also decides which keys exist: a key that only other runs have does not
    // appear in the result.
    Messlauf m = MedianNachWand(laeufe);
    for (auto& [k, v] : m.w) {
        std::vector<double> werte;
        for (const Messlauf& l : laeufe) {
            auto it = l.w.find(k);
            if (it == l.w.end()) continue;
            char* ende = nullptr;
            const double x = std::strtod(it->second.c_str(), &ende);
            // The whole text must be a number. If one run has something else under the key, the
            // values are dropped and the text of the median run stays as it is.
            if (ende == it->second.c_str() || *ende != '\0') {
                werte.clear();
                break;
            }
            werte.push_back(x);
        }
        if (werte.empty()) continue;
        std::sort(werte.begin(), werte.end());
        char b[64];
        // Back to text, as Werte holds strings. Nine significant digits keep whole numbers up to
        // 999999999 exact; a larger one may be written with an exponent, which Zahl reads as well.
        std::snprintf(b, sizeof b, "%.9g", werte[werte.size() / 2]);
        v = b;
    }
    // The same median for the figures measured from outside. Each field is sorted by itself, so
    // wall, CPU and memory may come from three different runs.
    auto median = [&](auto feld) {
        std::vector<double> werte;
        for (const Messlauf& l : laeufe) werte.push_back(static_cast<double>(feld(l.k)));
        std::sort(werte.begin(), werte.end());
        return werte[werte.size() / 2];
    };
    m.k.wandS = median([](const Kind& k) { return k.wandS; });
    m.k.cpuS = median([](const Kind& k) { return k.cpuS; });
    m.k.maxrssKb = static_cast<long>(median([](const Kind& k) { return k.maxrssKb; }));
    for (const Messlauf& l : laeufe) m.k.status = std::max(m.k.status, l.k.status);
    return m;
}

// Repeats of each run of the paced line: each figure is their median.
constexpr int PacedWiederholungen = 3;

void Gepaced() {
    std::printf(
        "\n## 1-2. Continuous run on a paced line (19200 baud 8N1, 1000 frames), median of %d\n\n",
        PacedWiederholungen);
    Simulator sim;
    // Paced output with a time scale of 0: the bytes take their time on the line, the moves take
    // none, so waiting for the axes does not blur the comparison.
    if (!sim.Start({"--paced", "--time-scale", "0"})) {
        std::printf("simulator did not start\n");
        return;
    }
    // The columns one after the other in each round, so that a busy spell of the machine falls
    // on all of them.
    std::vector<std::vector<Messlauf>> runden(6);
    for (int i = 0; i < PacedWiederholungen; ++i) {
        // The index of each list must fit the order of the names in `sp` below; nothing else ties
        // a run to its column title.
        runden[0].push_back(Konsole(sim));
        runden[1].push_back(Konsole(sim, false, false, true));
        runden[2].push_back(Konsole(sim, false, true));
        runden[3].push_back(Peer(sim));
        runden[4].push_back(OhneFenster(sim));
        runden[5].push_back(Boden(sim));
    }
    const std::vector<Spalte> sp{
        {"console (window, offscreen)", MedianJeWert(runden[0])},
        {"console, view shown once and hidden", MedianJeWert(runden[1])},
        {"console, transcript on (view open, file)", MedianJeWert(runden[2])},
        {"peer (pyserial)", MedianJeWert(runden[3])},
        {"console without window", MedianJeWert(runden[4])},
        {"floor (bare C++)", MedianJeWert(runden[5])}};
    // 1000 frames of 23 bytes at 10 / 19200 s each: about 11.979 s. It is the shortest time in
    // which the line can carry the run if frame and reply follow one another, and the measure for
    // the two rows on line use.
    const double linie = 1000 * BytesJeRahmen * messung::ByteZeitS;
    auto wand = [](const Messlauf& l) { return Zahl(l.w, "wall_s"); };
    auto cpu = [](const Messlauf& l) { return Zahl(l.w, "cpu_s"); };
    // Share of the wall time in which bytes were moving: a wall of 12.1 s gives 11.979 / 12.1,
    // about 99.0 %. A missing wall stays -1 instead of becoming a large negative percentage.
    auto nutzung = [&](const Messlauf& l) { return wand(l) > 0 ? linie / wand(l) * 100 : -1; };
    const Messlauf& k = sp[0].l;
    const Messlauf& v = sp[1].l;
    const Messlauf& m = sp[2].l;
    const Messlauf& p = sp[3].l;
    Kopf(sp);
    Reihe("replies", sp, Antworten);
    Reihe("line time of the bytes (21 + 2 per frame), s", sp,
          [&](const Messlauf&) { return S(linie); });
    Reihe("wall, s", sp, [&](const Messlauf& l) { return S(wand(l)); });
    Reihe("line use, %", sp, [&](const Messlauf& l) { return S(nutzung(l), 2); });
    // The excess is in seconds per 1000 frames, which is milliseconds per frame; times 1000 gives
    // microseconds. With 12.1 s of wall it is about 0.1208 s, so 120.8 us per frame.
    Reihe("beyond line time per frame, us", sp,
          [&](const Messlauf& l) { return S(wand(l) > 0 ? (wand(l) - linie) * 1000 : -1, 1); });
    Reihe("CPU of the run (per 1000 frames), s", sp, [&](const Messlauf& l) { return S(cpu(l)); });
    Reihe("CPU of the whole process, s", sp, [&](const Messlauf& l) { return S(l.k.cpuS); });
    Reihe("wall / peer's", sp,
          [&](const Messlauf& l) { return S(Verhaeltnis(wand(l), wand(p)), 4); });
    Reihe("CPU of the run / peer's", sp,
          [&](const Messlauf& l) { return S(Verhaeltnis(cpu(l), cpu(p)), 2); });
    Fensterreihen(sp);
    ziele.push_back({"paced line use >= peer's",
                     S(nutzung(k), 2) + " % vs " + S(nutzung(p), 2) + " % (floor " +
                         S(nutzung(sp[5].l), 2) + " %)",
                     nutzung(k) > 0 && nutzung(k) >= nutzung(p)});
    // Compared in percentage points, not as a ratio: with 99.0 % for the plain console, 98.6 %
    // passes and 98.4 % does not.
    ziele.push_back({"paced line use with the transcript on unchanged (within " +
                         S(NutzungToleranz, 1) + " points of the console without it)",
                     S(nutzung(m), 2) + " % vs " + S(nutzung(k), 2) + " %",
                     nutzung(m) > 0 && nutzung(m) >= nutzung(k) - NutzungToleranz});
    ziele.push_back({"paced run CPU <= peer's", S(cpu(k)) + " s vs " + S(cpu(p)) + " s",
                     cpu(k) >= 0 && cpu(k) <= cpu(p)});
    ziele.push_back(
        {"paced run CPU, transcript on (view open, file) <= 2 x peer's",
         S(cpu(m)) + " s vs " + S(cpu(p)) + " s (" + S(Verhaeltnis(cpu(m), cpu(p)), 2) + " x)",
         cpu(m) >= 0 && cpu(p) > 0 && cpu(m) <= 2 * cpu(p)});
    // Two cases under one target, and both must hold: a window whose view was not opened, and one
    // whose view was shown and hidden again. The second would reveal work that goes on for a view
    // nobody sees.
    const double gui = Zahl(k.w, "gui_cpu_s"), guiVersteckt = Zahl(v.w, "gui_cpu_s");
    ziele.push_back(
        {"paced run, view hidden: GUI thread CPU <= 0.05 s",
         S(gui) + " s (view never built); " + S(guiVersteckt) + " s (view shown once and hidden)",
         gui >= 0 && gui <= 0.05 && guiVersteckt >= 0 && guiVersteckt <= 0.05});
    const double malungen = Zahl(k.w, "bar_paints_per_s");
    ziele.push_back({"status bar painted at the screen's pace (<= 62.5 paints/s, paced run)",
                     S(malungen, 1) + " paints/s", malungen >= 0 && malungen <= MalungenJeSekunde});
    for (const Spalte& s : sp)
        if (s.l.k.status != 0) std::printf("\n%s exited with %d\n", s.name, s.l.k.status);
}

// Peak memory of the two clients on the instant line, in KB. Sofort sets them and Start prints and
// judges them, so Sofort has to run first. If it got no simulator they stay -1: the cells then
// read "n/a" and the memory target counts as missed.
long konsoleRss = -1, peerRss = -1;

void Sofort(int wiederholungen) {
    std::printf(
        "\n## 3. Continuous run on an instant line (no pacing, instant answers), median of %d\n\n",
        wiederholungen);
    Simulator sim;
    if (!sim.Start({"--time-scale", "0"})) {
        std::printf("simulator did not start\n");
        return;
    }
    std::vector<Messlauf> ks, ms, ps, os, bs, cs;
    for (int i = 0; i < wiederholungen; ++i) {
        ks.push_back(Konsole(sim));
        ms.push_back(Konsole(sim, false, true));
        ps.push_back(Peer(sim));
        os.push_back(OhneFenster(sim));
        bs.push_back(Boden(sim));
        cs.push_back(Cli(sim));
    }
    // The transcript's cost is small beside the machine's noise: the loss is taken per pair of
    // runs back to back (the window without and with it), over more pairs, and its median shown.
    auto fpsVon = [](const Messlauf& l) {
        const double w = Zahl(l.w, "wall_s");
        return w > 0 ? 1000 / w : -1;
    };
    // Loss in percent of the run without the transcript: 10000 frames/s without and 9700 with give
    // 3. Pairs in which either run has no figure are left out, so the list can be shorter than the
    // number of pairs run, or empty.
    std::vector<double> verluste;
    auto paar = [&](const Messlauf& ohne, const Messlauf& mit) {
        if (fpsVon(ohne) > 0 && fpsVon(mit) > 0)
            verluste.push_back((fpsVon(ohne) - fpsVon(mit)) / fpsVon(ohne) * 100);
    };
    // These runs are usable as pairs because the loop above runs `ms` directly after `ks` in each
    // round.
    for (int i = 0; i < wiederholungen; ++i) paar(ks[static_cast<std::size_t>(i)], ms[i]);
    // With three repeats this makes six more pairs, nine in all.
    for (int i = 0; i < 2 * wiederholungen; ++i) {
        // Kept in a variable of its own because the order in which function arguments are
        // evaluated is not fixed; this way the plain run comes first, as in the pairs above.
        const Messlauf ohne = Konsole(sim);
        paar(ohne, Konsole(sim, false, true));
    }
    const std::vector<Spalte> sp{{"console (window, offscreen)", MedianJeWert(ks)},
                                 {"console, transcript on (view open, file)", MedianJeWert(ms)},
                                 {"peer (pyserial)", MedianJeWert(ps)},
                                 {"console without window", MedianJeWert(os)},
                                 {"floor (bare C++)", MedianJeWert(bs)},
                                 {"varnek_cli (runner)", MedianJeWert(cs)}};
    auto wand = [](const Messlauf& l) { return Zahl(l.w, "wall_s"); };
    auto fps = [&](const Messlauf& l) { return wand(l) > 0 ? 1000 / wand(l) : -1; };
    // Seconds per 1000 frames are milliseconds per frame; shown in microseconds.
    auto jeRahmen = [](const Messlauf& l, const char* k) {
        const double v = Zahl(l.w, k);
        return v >= 0 ? v * 1000 : -1;
    };
    Kopf(sp);
    Reihe("replies", sp, Antworten);
    Reihe("wall for 1000 frames, s", sp, [&](const Messlauf& l) { return S(wand(l)); });
    Reihe("frames per second", sp, [&](const Messlauf& l) { return S(fps(l), 0); });
    Reihe("wall per frame, us", sp, [&](const Messlauf& l) { return S(jeRahmen(l, "wall_s"), 1); });
    Reihe("CPU per frame, us", sp, [&](const Messlauf& l) { return S(jeRahmen(l, "cpu_s"), 1); });
    Reihe("frames per second / peer's", sp,
          [&](const Messlauf& l) { return S(Verhaeltnis(fps(l), fps(sp[2].l)), 2); });
    // A loss may be negative, so -1 cannot mean "no figure" here. The marker lies far outside any
    // percentage, and the target below tests for it with > -1e8.
    const double verlust = verluste.empty() ? -1e9 : messung::Perzentil(verluste, 50);
    Reihe(
        "frames per second lost to the transcript, %: median of pairs run back to back "
        "(min / max)",
        sp, [&](const Messlauf& l) {
            // Finds the transcript's column by address; the other columns stay blank. It holds as
            // long as Reihe passes references into `sp`.
            if (&l != &sp[1].l || verluste.empty()) return std::string();
            return Vz(verlust, 1) + " of " + std::to_string(verluste.size()) + " (" +
                   Vz(messung::Perzentil(verluste, 0), 1) + " / " +
                   Vz(messung::Perzentil(verluste, 100), 1) + ")";
        });
    Reihe("runner: process wall for 1000 frames (start, port open, run, exit), s", sp,
          [](const Messlauf& l) {
              return l.w.count("process_wall_s") ? S(Zahl(l.w, "process_wall_s")) : "";
          });
    Reihe("runner: replies of the 11000-frame run / highest exit status", sp,
          [](const Messlauf& l) {
              if (!l.w.count("replies_long")) return std::string();
              return l.w.at("replies_long") + " / " + l.w.at("exit");
          });
    Fensterreihen(sp);
    const Messlauf& k = sp[0].l;
    const Messlauf& m = sp[1].l;
    const Messlauf& c = sp[5].l;
    const double peer = fps(sp[2].l), boden = fps(sp[4].l);
    ziele.push_back({"instant line >= 1.05 x peer's frames/s",
                     S(fps(k), 0) + " vs " + S(peer, 0) + " frames/s (" +
                         S(Verhaeltnis(fps(k), peer), 2) + " x)",
                     fps(k) > 0 && fps(k) >= 1.05 * peer});
    const double ohneFenster = fps(sp[3].l);
    ziele.push_back({"instant line: the window costs <= 5 % of the windowless console's frames/s",
                     S(fps(k), 0) + " vs " + S(ohneFenster, 0) + " frames/s (with the window " +
                         Vz((Verhaeltnis(fps(k), ohneFenster) - 1) * 100, 1) + " %)",
                     fps(k) > 0 && fps(k) >= 0.95 * ohneFenster});
    // Only the lower side is checked: with a floor of 10000 frames/s, 8500 are enough, and a
    // console faster than the floor passes too.
    ziele.push_back({"instant line within 15 % of the floor",
                     S(fps(k), 0) + " vs " + S(boden, 0) + " frames/s (" +
                         S(Verhaeltnis(fps(k), boden) * 100, 1) + " %)",
                     fps(k) > 0 && fps(k) >= 0.85 * boden});
    // A negative loss is a gain within the machine's noise.
    ziele.push_back({"transcript on (view open, file): frames/s lost on the instant line <= 5 %",
                     (verlust > -1e8 ? Vz(verlust, 1) : std::string("n/a")) + " % (median of " +
                         std::to_string(verluste.size()) + " pairs; medians " + S(fps(m), 0) +
                         " vs " + S(fps(k), 0) + " frames/s)",
                     verlust > -1e8 && verlust <= 5});
    ziele.push_back({"varnek_cli on the instant line >= peer's frames/s",
                     S(fps(c), 0) + " vs " + S(peer, 0) + " frames/s (" +
                         S(Verhaeltnis(fps(c), peer), 2) + " x)",
                     fps(c) > 0 && fps(c) >= peer});
    // Medians over the repeats, in KB, from MedianJeWert. They are kept for the memory rows of
    // section 7, where the processes measured only start and do not run.
    konsoleRss = k.k.maxrssKb;
    peerRss = sp[2].l.k.maxrssKb;

    // The same run once more with the session thread's CPU read at every step.
    const Messlauf z = Konsole(sim, true);
    // How many frames the split rests on: those counted against all of the run. The steps
    // themselves follow in lines that begin with "schritt".
    const Werte kopf = Zeile(z.k.aus, "zerlegt");
    std::printf("\nConsole, one frame split into its steps (instrumented run: %s frames/s; ",
                F(1000 / Zahl(z.w, "wall_s"), 0));
    std::printf("%s of %s frames in the usual shape; session thread unless said):\n\n",
                kopf.count("counted") ? kopf.at("counted").c_str() : "?",
                kopf.count("frames") ? kopf.at("frames").c_str() : "?");
    std::printf("| step | wall per frame, us | CPU per frame, us |\n|---|---|---|\n");
    // Row titles for the step names the console prints. A name that is not in the map is printed
    // as it came, so a new step shows up in the table without a change here.
    const std::map<std::string, std::string> namen{
        {"write", "write: take in what waits, build the frame, write it"},
        {"post_frame", "hand panels 1 and 3 and the count to the window, panel 3 cleared"},
        {"wait", "wait for the reply (poll on the port)"},
        {"post_reply", "interpret the reply, hand panel 3 to the window"},
        {"session_thread", "the session's thread in all, per frame"},
        {"gui_thread", "the GUI thread in all (mailbox, panels, paints), per frame"},
        {"interpret_alone", "the interpreter alone (no observer), per reply"}};
    for (const Werte& s : Zeilen(z.k.aus, "schritt")) {
        const std::string n = s.count("name") ? s.at("name") : "?";
        const auto it = namen.find(n);
        // The interpreter's figure gets three decimals, the other steps one.
        const int stellen = n == "interpret_alone" ? 3 : 1;
        const double wand = Zahl(s, "wall_us");
        // A step without a wall time leaves its cell blank, as a figure that does not apply; a
        // missing CPU time reads "n/a".
        std::printf("| %s | %s | %s |\n", it != namen.end() ? it->second.c_str() : n.c_str(),
                    wand < 0 ? "" : F(wand, stellen), F(Zahl(s, "cpu_us"), stellen));
    }
}

void Latenz() {
    std::printf(
        "\n## 4. Reply latency: simulator writes the CR -> the wait returns (1000 replies)\n\n");
    // No Simulator is started here and no device passed on. The console program gets the paths of
    // the peer and the floor, and its one output carries the figures of all three, in "latenz"
    // lines told apart by their who= entry.
    const Kind k = Starten({pfade.konsole, "latenz", "1000", pfade.python, pfade.peer, pfade.boden},
                           Offscreen);
    // The selector is searched as plain text anywhere in the line, so it includes "who=" and not
    // just the name.
    const Werte kw = Zeile(k.aus, "latenz", "who=konsole");
    const Werte pw = Zeile(k.aus, "latenz", "who=peer");
    const Werte bw = Zeile(k.aus, "latenz", "who=boden");
    std::printf("| | console (AntwortAbwarten) | peer (read_until) | floor (poll + read) |\n");
    std::printf("|---|---|---|---|\n");
    for (const char* n : {"n", "bad"})
        std::printf("| %s | %s | %s | %s |\n", std::strcmp(n, "n") == 0 ? "replies" : "missed",
                    F(Zahl(kw, n), 0), F(Zahl(pw, n), 0), F(Zahl(bw, n), 0));
    for (const char* n : {"p50_us", "p99_us", "max_us"})
        std::printf("| %s | %s | %s | %s |\n", n, F(Zahl(kw, n), 1), F(Zahl(pw, n), 1),
                    F(Zahl(bw, n), 1));
    std::printf(
        "| to the reply interpreted and handed to the window: p50 / p99 us | %s / %s | | |\n",
        F(Zahl(kw, "shown_p50_us"), 1), F(Zahl(kw, "shown_p99_us"), 1));
    std::printf("| to the reply painted in the status bar: p50 / max ms | %s / %s | | |\n",
                F(Zahl(kw, "painted_p50_ms"), 2), F(Zahl(kw, "painted_max_ms"), 2));
    const double p99 = Zahl(kw, "p99_us");
    // Only the console's p99 is judged, against a fixed earlier figure; peer and floor stand in
    // the table for comparison.
    ziele.push_back({"reply latency p99 no worse than before (169.1 us)", S(p99, 1) + " us",
                     p99 >= 0 && p99 <= 169.1});
}

void Stille() {
    std::printf("\n## 5. Silent wait: one command that gets no reply\n\n");
    Simulator sim;
    if (!sim.Start({"--silent"})) return;
    std::vector<std::string> env = Offscreen;
    env.push_back("VARNEK_COM1=" + sim.geraet);
    const Kind k = Starten({pfade.konsole, "stille"}, env);
    const Werte kw = Zeile(k.aus, "konsole");
    const Messlauf p = Peer(sim, {"--silent"});
    // CPU as a share of the wall time: 6 ms within 3 s is 0.2 %. It shows whether a client sleeps
    // while it waits or keeps asking the port.
    auto anteil = [](const Werte& w) {
        const double wand = Zahl(w, "wall_s"), cpu = Zahl(w, "cpu_s");
        return wand > 0 && cpu >= 0 ? cpu / wand * 100 : -1;
    };
    std::printf("| | console (status query) | peer (read_until, timeout 3 s) |\n|---|---|---|\n");
    std::printf("| wall, s | %s | %s |\n", F(Zahl(kw, "wall_s")), F(Zahl(p.w, "wall_s")));
    std::printf("| CPU of the process, ms | %s | %s |\n", F(Zahl(kw, "cpu_s") * 1000, 2),
                F(Zahl(p.w, "cpu_s") * 1000, 2));
    std::printf("| CPU / wall, %% | %s | %s |\n", F(anteil(kw), 3), F(anteil(p.w), 3));
    ziele.push_back({"silent wait CPU <= 0.3 % of wall", S(anteil(kw), 3) + " %",
                     anteil(kw) >= 0 && anteil(kw) <= 0.3});
}

void Stopp(int n) {
    std::printf(
        "\n## 6. Stop: click on \"Achsen sofort stoppen\" during a continuous run -> "
        "\"@S\" CR at the controller, %d stops\n\n",
        n);
    const Kind k = Starten({pfade.konsole, "stopp", std::to_string(n)}, Offscreen);
    const Werte w = Zeile(k.aus, "stopp");
    std::printf("| | console (window, offscreen) |\n|---|---|\n");
    std::printf("| stops measured (failed) | %s (%s) |\n", F(Zahl(w, "n"), 0),
                F(Zahl(w, "failed"), 0));
    std::printf("| runs that ended as stopped | %s |\n", F(Zahl(w, "stopped_runs"), 0));
    std::printf("| frames of a run before its stop, min / max | %s / %s |\n",
                F(Zahl(w, "frames_min"), 0), F(Zahl(w, "frames_max"), 0));
    std::printf("| click -> \"@S\" written by the session: median / max, ms | %s / %s |\n",
                F(Zahl(w, "written_p50_ms"), 3), F(Zahl(w, "written_max_ms"), 3));
    std::printf("| click -> \"@S\" CR received by the simulator: median / max, ms | %s / %s |\n",
                F(Zahl(w, "wire_p50_ms"), 3), F(Zahl(w, "wire_max_ms"), 3));
    const double m = Zahl(w, "wire_max_ms");
    // The slowest stop is judged, not the median, and the count must be complete: with 20 asked
    // and 19 measured the target is missed even if all 19 were fast.
    ziele.push_back({"stop click-to-wire < 50 ms (max of " + std::to_string(n) + ")",
                     S(m, 3) + " ms", m >= 0 && m < 50 && Zahl(w, "n") == n});
}

// Figures of a series of starts, in ms. The six lists grow together, one entry per start that
// succeeded; failed starts are only counted in `fehler`. Ten starts with two failures give lists
// of eight.
struct StartFigur {
    std::vector<double> gezeigt, zuMain, app, form, create, show;
    long rss = 0;
    int fehler = 0;
};

StartFigur FensterStarts(const Simulator& sim, const std::string& plattform, int n) {
    StartFigur s;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> env{"VARNEK_COM1=" + sim.geraet, "QT_QPA_PLATFORM=" + plattform};
        const Kind k = Starten({pfade.konsole, "fenster"}, env);
        const Werte w = Zeile(k.aus, "fenster");
        // A start counts only if the window was painted and the port is open. A window that came
        // up without its device would have skipped part of the work and looked faster; its memory
        // is left out for the same reason.
        if (Zahl(w, "shown_ms") < 0 || Zahl(w, "port_open") != 1) {
            ++s.fehler;
            continue;
        }
        s.gezeigt.push_back(Zahl(w, "shown_ms"));
        s.zuMain.push_back(Zahl(w, "to_main_ms"));
        s.app.push_back(Zahl(w, "app_ms"));
        s.form.push_back(Zahl(w, "form_ms"));
        s.create.push_back(Zahl(w, "oncreate_ms"));
        s.show.push_back(Zahl(w, "show_ms"));
        s.rss = std::max(s.rss, k.maxrssKb);
    }
    return s;
}

void Start(int n) {
    std::printf("\n## 7. Start-up (process start -> main window painted) and memory, %d starts\n\n",
                n);
    Simulator sim;
    if (!sim.Start({"--time-scale", "0"})) return;
    std::vector<std::pair<std::string, StartFigur>> figuren;
    figuren.emplace_back("offscreen", FensterStarts(sim, "offscreen", n));
    const char* anzeige = std::getenv("DISPLAY");
    // The second series needs a display to connect to, so it is run only if DISPLAY names one;
    // otherwise the table has one console column less.
    if (anzeige != nullptr && *anzeige != '\0')
        figuren.emplace_back("xcb (Xvfb)", FensterStarts(sim, "xcb", n));

    std::vector<double> peerStart;
    long peerStartRss = 0;
    for (int i = 0; i < n; ++i) {
        // The start instant is passed as an argument, read anew for each start just before the
        // fork, so that the time the interpreter takes to load is part of start_ms.
        const Kind k = Starten(
            {pfade.python, pfade.peer, sim.geraet, "--start", std::to_string(messung::MonoNs())});
        const Werte w = Zeile(k.aus, "peer");
        if (Zahl(w, "start_ms") >= 0) peerStart.push_back(Zahl(w, "start_ms"));
        peerStartRss = std::max(peerStartRss, k.maxrssKb);
    }

    std::printf("| median (max) ms | ");
    for (auto& f : figuren) std::printf("console, %s | ", f.first.c_str());
    std::printf("peer: python3 start to port open |\n|---|");
    // One more than there are series, for the peer's column; the cell of the row names is already
    // in the text above.
    for (std::size_t i = 0; i <= figuren.size(); ++i) std::printf("---|");
    std::printf("\n");
    auto zelle = [](const std::vector<double>& v) {
        return v.empty() ? std::string("n/a")
                         : S(messung::Perzentil(v, 50), 1) + " (" +
                               S(messung::Perzentil(v, 100), 1) + ")";
    };
    const char* namen[] = {"window painted",
                           "  exec to main()",
                           "  QApplication",
                           "  window built",
                           "  OnCreate -> port opened (session thread), window told",
                           "  shown to first paint"};
    for (int r = 0; r < 6; ++r) {
        std::printf("| %s | ", namen[r]);
        for (auto& f : figuren) {
            const StartFigur& s = f.second;
            // The order must follow `namen` above, as the row number indexes both. The peer has a
            // figure only for row 0, its other cells are blank.
            const std::vector<double>* v[] = {&s.gezeigt, &s.zuMain, &s.app,
                                              &s.form,    &s.create, &s.show};
            std::printf("%s | ", zelle(*v[r]).c_str());
        }
        std::printf("%s |\n", r == 0 ? zelle(peerStart).c_str() : "");
    }
    std::printf("| peak RSS at start, MB | ");
    for (auto& f : figuren) std::printf("%s | ", F(f.second.rss / 1024.0, 1));
    std::printf("%s |\n", F(peerStartRss / 1024.0, 1));
    // The memory after a run was measured offscreen only, so it goes into the first console
    // column; the loop fills the further ones with blanks to keep the peer's figure in the last.
    std::printf("| peak RSS after a continuous run, MB | %s | ", F(konsoleRss / 1024.0, 1));
    for (std::size_t i = 1; i < figuren.size(); ++i) std::printf("| ");
    std::printf("%s |\n", F(peerRss / 1024.0, 1));
    for (auto& f : figuren) {
        if (f.second.fehler > 0)
            std::printf("\n%s: %d starts gave no figure\n", f.first.c_str(), f.second.fehler);
        const double m = f.second.gezeigt.empty() ? -1 : messung::Perzentil(f.second.gezeigt, 50);
        // The limit depends on the platform and is chosen by the label given above: any label
        // other than "offscreen" gets 103 ms, so a renamed or added series needs this line changed
        // as well.
        const double vorher = f.first == "offscreen" ? 55 : 103;
        ziele.push_back(
            {"window painted no later than before (" + f.first + ", " + S(vorher, 0) + " ms)",
             S(m, 1) + " ms median", m >= 0 && m <= vorher});
    }
    ziele.push_back({"peak RSS no more than before (31.5 MB)", S(konsoleRss / 1024.0, 1) + " MB",
                     konsoleRss > 0 && konsoleRss / 1024.0 <= 31.5});
}

// The runner as a test bench calls it: one command, from the process's start to its exit.
void CliStart(int n) {
    std::printf("\n## 8. varnek_cli: `--port DEVICE version`, process start -> exit, %d starts\n\n",
                n);
    Simulator sim;
    if (!sim.Start({"--time-scale", "0"})) return;
    std::vector<double> wand;
    long rss = 0;
    int fehler = 0;
    for (int i = 0; i < n; ++i) {
        const Kind k = Starten({pfade.cli, "--port", sim.geraet, "version"});
        // Exit code 0 is not enough: the version must be in the output, which shows that the
        // simulator was really asked. Starts that fail this are counted and stay out of the times.
        if (k.status != 0 || k.aus.find("Version: SIM") == std::string::npos) {
            ++fehler;
            continue;
        }
        wand.push_back(k.wandS * 1000);
        rss = std::max(rss, k.maxrssKb);
    }
    const double med = wand.empty() ? -1 : messung::Perzentil(wand, 50);
    const double max = wand.empty() ? -1 : messung::Perzentil(wand, 100);
    std::printf("| | varnek_cli version |\n|---|---|\n");
    std::printf("| starts with the version read (failed) | %zu (%d) |\n", wand.size(), fehler);
    std::printf("| wall, fork -> exit: median / max, ms | %s / %s |\n", F(med, 1), F(max, 1));
    std::printf("| peak RSS, MB | %s |\n", F(rss / 1024.0, 1));
    // Judged by the slowest start, and one failed start is enough to miss it, since its time is
    // not among the figures.
    ziele.push_back({"varnek_cli version start to exit < 50 ms (max of " + std::to_string(n) + ")",
                     S(med, 1) + " ms median, " + S(max, 1) + " ms max",
                     max >= 0 && max < 50 && fehler == 0});
}

// A million frames through the window with the transcript's view open and its file written.
void Langlauf(int rahmen) {
    std::printf(
        "\n## 9. Long run: %d frames through the window, transcript view open and file "
        "written (instant line)\n\n",
        rahmen);
    Simulator sim;
    if (!sim.Start({"--time-scale", "0"})) {
        std::printf("simulator did not start\n");
        return;
    }
    std::vector<std::string> env = Offscreen;
    env.push_back("VARNEK_COM1=" + sim.geraet);
    const Kind k = Starten({pfade.konsole, "lang", std::to_string(rahmen)}, env);
    const Werte w = Zeile(k.aus, "lang");
    // KB to MB. A missing figure stays negative when multiplied and is printed as "n/a".
    const double mb = 1.0 / 1024;
    std::printf("| | console (window, offscreen) |\n|---|---|\n");
    std::printf("| frames / replies | %s / %s |\n", F(Zahl(w, "frames"), 0),
                F(Zahl(w, "replies"), 0));
    std::printf("| wall of the run, s / frames per second | %s / %s |\n", F(Zahl(w, "wall_s"), 1),
                F(Zahl(w, "fps"), 0));
    std::printf("| CPU of the process during the run, s | %s |\n", F(Zahl(w, "cpu_s"), 1));
    std::printf("| peak RSS of the process (ru_maxrss), MB | %s |\n", F(k.maxrssKb * mb, 1));
    std::printf(
        "| resident: before the run / at its end / after report and chart, MB | %s / %s / "
        "%s |\n",
        F(Zahl(w, "rss_start_kb") * mb, 1), F(Zahl(w, "rss_run_kb") * mb, 1),
        F(Zahl(w, "rss_after_kb") * mb, 1));
    std::printf(
        "| GUI thread: largest gap between ticks of a 50 ms timer during the run, ms | %s "
        "|\n",
        F(Zahl(w, "gap_run_ms"), 1));
    std::printf(
        "| the same from the run's end until report and chart are shown (and 1 s on), ms "
        "| %s |\n",
        F(Zahl(w, "gap_after_ms"), 1));
    std::printf("| run's end -> report and chart in the view, ms | %s |\n",
                F(Zahl(w, "report_ms"), 1));
    std::printf("| transcript file, MB / lines kept in the view | %s / %s |\n",
                F(Zahl(w, "file_bytes") / 1048576.0, 1), F(Zahl(w, "view_lines"), 0));
    if (k.status != 0) std::printf("\nconsole exited with %d\n", k.status);
    const double rss = k.maxrssKb * mb;
    // Low memory counts only for a complete run: as many replies as frames asked for. A run that
    // broke off early would stay small for the wrong reason.
    ziele.push_back({"long run: peak RSS < 150 MB", S(rss, 1) + " MB",
                     k.maxrssKb > 0 && rss < 150 && Zahl(w, "replies") == rahmen});
    // The pause is judged in two parts, during the run and afterwards, because the report and
    // chart are built only after the last frame. Both must be present and below 100 ms.
    const double lauf = Zahl(w, "gap_run_ms"), nach = Zahl(w, "gap_after_ms");
    ziele.push_back(
        {"long run: window responsive (largest pause of the GUI thread < 100 ms, "
         "during the run and until its chart is shown)",
         S(lauf, 1) + " ms during, " + S(nach, 1) + " ms after",
         lauf >= 0 && nach >= 0 && lauf < 100 && nach < 100});
}

// Other work on the machine shows in every figure; say how busy it was.
std::string Last() {
    // The line is printed as the kernel gives it, at the start and the end of all runs, so a load
    // that came up in between can be seen. Where the file does not exist the text is "n/a" and the
    // benchmarks run all the same.
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "n/a";
    char buf[128] = {};
    const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
    std::fclose(f);
    std::string z = ok ? buf : "n/a";
    while (!z.empty() && z.back() == '\n') z.pop_back();
    return z;
}

// What the children wrote to standard error, each distinct line once with its count: a
// warning printed on every paint costs time of its own.
void Fehlerausgabe() {
    if (pfade.log.empty()) return;
    std::FILE* f = std::fopen(pfade.log.c_str(), "r");
    if (f == nullptr) return;
    std::map<std::string, int> zeilen;
    char buf[512];
    // At most 511 characters are taken at a time, so a longer line is counted in pieces. Line
    // ends, also CR LF, are cut off first, so the same text with different ends is one entry. The
    // map prints the lines in sorted order, not in the order they were written.
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        std::string z = buf;
        while (!z.empty() && (z.back() == '\n' || z.back() == '\r')) z.pop_back();
        ++zeilen[z];
    }
    std::fclose(f);
    if (zeilen.empty()) return;
    std::printf("\nStandard error of the children (%s), distinct lines:\n\n", pfade.log.c_str());
    for (const auto& [z, n] : zeilen) std::printf("    %7d x %s\n", n, z.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int wiederholungen = 3, starts = 10, cliStarts = 20, langRahmen = 1000000;
    bool nurSofort = false, lang = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves `i` past it; the capture by reference is
        // what makes the loop skip it. As the last word on the command line an option gets an
        // empty text, which atoi reads as 0: a final "--repeat" therefore means 1.
        auto wert = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--python") {
            pfade.python = wert();
        } else if (a == "--log") {
            pfade.log = wert();
        } else if (a == "--sim-slack-ns") {
            // Zero or less leaves the simulator's timer slack as the system has it.
            pfade.simSlackNs = std::max(0L, std::atol(wert().c_str()));
        } else if (a == "--repeat") {
            wiederholungen = std::max(1, std::atoi(wert().c_str()));
        } else if (a == "--starts") {
            starts = std::max(1, std::atoi(wert().c_str()));
        } else if (a == "--quick") {
            nurSofort = true;
        } else if (a == "--lang") {
            lang = true;
        } else if (a == "--lang-frames") {
            langRahmen = std::max(1, std::atoi(wert().c_str()));
        } else {
            std::fprintf(stderr,
                         "usage: bench_varnek [--python PATH] [--log FILE] [--repeat N] "
                         "[--starts N] [--sim-slack-ns N] [--quick] [--lang [--lang-frames N]]\n");
            return 2;
        }
    }
    // Only if --python gave nothing. The bare name is the fallback, to be found through PATH by
    // execvp.
    if (pfade.python.empty())
        pfade.python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The children only append, so an old log has to go first; otherwise Fehlerausgabe would count
    // lines of an earlier run.
    if (!pfade.log.empty()) ::unlink(pfade.log.c_str());
    // The console keeps the view's place and whether it was shown: in a folder of this run's
    // own, so that no run starts from what an earlier one (or the user) left.
    std::string einstellungen =
        (std::filesystem::temp_directory_path() / "bench_varnek.XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, which from then on holds the real path. The
    // variable set from it below is inherited by each child, so this must come before the first
    // section starts one.
    if (::mkdtemp(einstellungen.data()) == nullptr) {
        std::fprintf(stderr, "bench_varnek: no temporary folder for the settings\n");
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", einstellungen.c_str(), 1);

    std::printf("# Varnek_befehle benchmarks\n\nLoad average before: %s\n", Last().c_str());
    if (pfade.simSlackNs > 0) std::printf("Simulator timer slack: %ld ns\n", pfade.simSlackNs);
    if (lang) {
        Langlauf(langRahmen);
    } else {
        if (!nurSofort) Gepaced();
        // Runs in every mode except --lang, and before Start, which needs the memory figures it
        // leaves behind. With --quick only sections 3, 7 and 8 remain, the last two with fewer
        // starts.
        Sofort(wiederholungen);
        if (!nurSofort) {
            Latenz();
            Stille();
            Stopp(20);
        }
        Start(nurSofort ? 3 : starts);
        CliStart(nurSofort ? 5 : cliStarts);
    }

    std::printf("\n## Targets\n\n| target | figure | met |\n|---|---|---|\n");
    for (const Ziel& z : ziele)
        std::printf("| %s | %s | %s |\n", z.name.c_str(), z.figur.c_str(),
                    z.erreicht ? "yes" : "NO");
    std::printf("\nLoad average after: %s\n", Last().c_str());
    Fehlerausgabe();
    // The overload with an error code does not throw: a folder that cannot be removed must not end
    // the program after all figures are printed. The exit code is 0 even with missed targets, so a
    // script has to read the "NO" in the table.
    std::error_code weg;
    std::filesystem::remove_all(einstellungen, weg);
    return 0;
}
