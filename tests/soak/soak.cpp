// The chaos soak: the simulator puts faults on the line at random (seeded), while the runner
// drives scripts and continuous runs through it with the transcript on. Afterwards the
// transcripts must say exactly what crossed the line:
//   - every frame the simulator read (its log) is in the transcripts, in the same order;
//   - a frame in a transcript that the simulator never read lies where an unplug or a hang-up
//     came between the frames it read before and after it;
//   - every frame has exactly one outcome;
//   - each run's counts (the runner's --json) agree with its transcript.
// Prints the figures (frames, faults, outcomes, peak RSS of the simulator and of the runners
// in the first and the second half) and exits 0 when every check holds, 1 when one fails.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "pruefung.h"
#include "transcript.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace soak;

// Defaults hold for whatever the command line leaves out; sim and cli have none and must be given.
// The seed feeds both the simulator's faults and the choice of runs and scripts.
struct Settings {
    // A threshold tested between runs, not an exact total: the run that crosses it is still
    // finished and counted. It also caps the number of runs.
    long frames = 3000;
    std::uint64_t seed = 1;
    double rate = 0.02;
    long late = 3500;  // ms: past the console's time-out
    long frist = 300;  // ms: the scripts' own time-out (!frist), 0 = none
    std::string sim, cli, dir;
    bool keep = false;  // keep the files of a run that passed
    bool verbose = false;
};

// Resident memory at this moment, from the kernel's status file; -1 if the process is gone or the
// line is missing. The caller takes a maximum that starts at 0, so -1 never shows.
long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Builds a script of 40 to 240 command lines. Vectors hold two of the ten cases and so come twice
// as often as any other command.
std::string script(std::mt19937_64& rng, long frist) {
    auto n = [&](long lo, long hi) {
        // The + 1 makes both ends reachable: n(-2000, 2000) takes the remainder by 4001, 0 to
        // 4000, and shifts it to -2000 to 2000.
        return lo + static_cast<long>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
    };
    std::string s = "; chaos soak\n";
    if (frist > 0) s += "!frist " + std::to_string(frist) + "\n";
    for (long lines = n(40, 240); lines > 0; --lines) {
        switch (n(0, 9)) {
            case 0:
                s += "@V\n";
                break;
            case 1:
                s += "@X\n";
                break;
            case 2:
                // The index picks one letter of "XYZ". The std::string around "@L" is needed,
                // since a bare literal plus a char would move a pointer instead of appending.
                s += std::string("@L") + "XYZ"[n(0, 2)] + "\n";
                break;
            case 3:
                s += "#S" + std::to_string(n(100, 900)) + "<EOF>\n";
                break;
            case 4:
                s += "#R" + std::to_string(n(0, 500)) + "<EOF>\n";
                break;
            case 5:
                s += "A" + std::to_string(n(1, 4)) + "," + std::to_string(n(0, 1)) + "<EOF>\n";
                break;
            case 6:
            case 7:
                s += "L1,x" + std::to_string(n(-2000, 2000)) + ",y" +
                     std::to_string(n(-2000, 2000)) + ",z0<CR>\n";
                break;
            case 8:
                s += "XYZ\n";  // rejected
                break;
            default:
                s += "#E1," + std::to_string(n(500, 2000)) + ",0<EOF>\n";
                break;
        }
    }
    return s;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: soak_varnek --sim VARNEK_SIM --cli VARNEK_CLI [--frames N] [--seed S]\n"
        "                   [--rate P] [--late MS] [--frist MS] [--dir DIR] [--keep] [-v]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Settings o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--keep") {
            o.keep = true;
            continue;
        }
        if (a == "-v") {
            o.verbose = true;
            continue;
        }
        // From here on each option takes a value, so the flags without one had to be tested
        // before. A last word with nothing after it ends in the usage text.
        if (!v) return usage();
        ++i;
        if (a == "--frames")
            o.frames = std::atol(v);
        else if (a == "--seed")
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--rate")
            o.rate = std::atof(v);
        else if (a == "--late")
            o.late = std::atol(v);
        else if (a == "--frist")
            o.frist = std::atol(v);
        else if (a == "--sim")
            o.sim = v;
        else if (a == "--cli")
            o.cli = v;
        else if (a == "--dir")
            o.dir = v;
        else
            return usage();
    }
    // atol turns text that is no number into 0, so a mistyped --frames is caught here too.
    if (o.sim.empty() || o.cli.empty() || o.frames <= 0) return usage();
    // Only a directory made here is deleted at the end; one given with --dir keeps its files even
    // after a pass.
    bool ownDir = false;
    if (o.dir.empty()) {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char t[] = "/tmp/varnek-soak-XXXXXX";
        if (!::mkdtemp(t)) return 2;
        o.dir = t;
        ownDir = true;
    }
    const std::string link = o.dir + "/ttyVARNEK", logPath = o.dir + "/sim.log";
    std::remove(logPath.c_str());

    const auto t0 = Clock::now();
    testprog::Child sim({o.sim, "--link", link, "--log", logPath, "--chaos", std::to_string(o.seed),
                         "--chaos-rate", std::to_string(o.rate), "--chaos-late",
                         std::to_string(o.late), "--buffer", "0", "--time-scale", "0"});
    if (sim.line().rfind("/dev/", 0) != 0) {
        std::printf("FAIL: the simulator did not start\n");
        return 1;
    }

    // Seeded apart from the simulator, which gets the plain seed: seed 1 gives 7936 here.
    std::mt19937_64 rng(o.seed * 7919 + 17);
    std::vector<Run> runs;
    long sent = 0;
    long simRss[2] = {0, 0}, cliRss[2] = {0, 0};
    int portAway = 0;
    while (sent < o.frames) {
        // Waits at most 300 times 10 ms, 3 s, for the device link to come back. The run starts
        // even without it; exit code 3 then counts as a port found away.
        for (int w = 0; w < 300 && !exists(link); ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Run run;
        // Numbered from 1, because the run is appended only at the end of the loop. The clean-up
        // rebuilds the same names from the number of runs.
        run.file = o.dir + "/run" + std::to_string(runs.size() + 1) + ".txt";
        std::vector<std::string> args = {o.cli, "--port", link, "--mitschnitt", run.file, "--json"};
        if (rng() % 5 < 3) {
            const std::string s = o.dir + "/script" + std::to_string(runs.size() + 1) + ".txt";
            // The temporary stream closes at the end of this statement, so the script is complete
            // on disk before the runner starts.
            std::ofstream(s) << script(rng, o.frist);
            args.insert(args.end(), {"skript", s});
        } else {
            args.insert(args.end(), {"dauerbetrieb", "--anzahl", std::to_string(50 + rng() % 400)});
        }
        // The first six arguments, 0 to 5, are the program and the options common to all runs; an
        // option added there must move this index.
        for (std::size_t k = 6; k < args.size(); ++k) run.command += args[k] + " ";
        testprog::Child cli(args);
        cli.closeInput();
        run.exit = cli.wait();
        run.json = cli.out;
        // Needs the ended runner's transcript, and fills the frames and outcomes that the total
        // and checkCounts use below.
        readRun(run);
        // Decided before this run's frames are added, so a run across the middle belongs to the
        // first half: with 3000 wanted and 1400 sent, 2800 < 3000 gives 0.
        const int half = sent * 2 < o.frames ? 0 : 1;
        sent += run.outcomes.frames;
        simRss[half] = std::max(simRss[half], rssKb(sim.pid()));
        cliRss[half] = std::max(cliRss[half], cli.maxRssKb());
        if (run.exit == 3) ++portAway;
        if (o.verbose)
            std::printf("run %zu: %s exit %d, %ld frames\n", runs.size() + 1, run.command.c_str(),
                        run.exit, run.outcomes.frames);
        checkCounts(run);
        sanitizerReport("the runner (" + run.file + ")", cli.err);
        runs.push_back(std::move(run));
        // Runs that send nothing never raise the total, and the loop would not end. More runs than
        // frames wanted stops it as a failure.
        if (runs.size() > static_cast<std::size_t>(o.frames)) {
            fail("runs send no frames");
            break;
        }
    }
    sim.closeInput();
    // The log is read only after the simulator has ended, so that its last frames are in it.
    const int simExit = sim.wait();
    if (simExit != 0) fail("the simulator ended with " + std::to_string(simExit) + ": " + sim.err);
    sanitizerReport("the simulator", sim.err);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    const SimLog log = readLog(logPath);
    long unread = 0;
    // One log spans all runs, so the runs must stand in the order in which they were made.
    checkOrder(log, runs, unread);

    Outcomes all;
    for (const Run& r : runs) {
        all.frames += r.outcomes.frames;
        all.acknowledged += r.outcomes.acknowledged;
        all.rejected += r.outcomes.rejected;
        all.timedOut += r.outcomes.timedOut;
        all.gone += r.outcomes.gone;
    }
    std::printf(
        "seed %llu: %ld frames in %zu runs (%d found the port away), %.1f s; the simulator read "
        "%zu\n",
        static_cast<unsigned long long>(o.seed), all.frames, runs.size(), portAway, seconds,
        log.frames.size());
    std::printf("faults:");
    for (const auto& f : log.faults) std::printf(" %s %ld", f.first.c_str(), f.second);
    // The four outcomes can add up to less than the frames: a silence while the buffer is full is
    // an outcome in readRun but has no counter.
    std::printf(
        "\noutcomes: acknowledged %ld, rejected %ld, timed out %ld, device gone %ld; "
        "written, never read %ld\n",
        all.acknowledged, all.rejected, all.timedOut, all.gone, unread);
    std::printf(
        "peak RSS, first half / second half: simulator %ld / %ld kB (%+ld), runners %ld / %ld kB "
        "(%+ld)\n",
        simRss[0], simRss[1], simRss[1] - simRss[0], cliRss[0], cliRss[1], cliRss[1] - cliRss[0]);
    // Counts every failure, though fail prints only the first 40. The temporary string lives until
    // printf returns.
    std::printf("%s\n", failures == 0
                            ? "PASS"
                            : ("FAILED: " + std::to_string(failures) + " checks").c_str());
    if (failures == 0 && ownDir && !o.keep) {
        for (std::size_t k = 1; k <= runs.size(); ++k) {
            std::remove((o.dir + "/run" + std::to_string(k) + ".txt").c_str());
            // A continuous run has no script file; remove then fails, and the result is ignored.
            std::remove((o.dir + "/script" + std::to_string(k) + ".txt").c_str());
        }
        std::remove(logPath.c_str());
        ::rmdir(o.dir.c_str());
    } else if (failures > 0) {
        std::printf("files kept in %s\n", o.dir.c_str());
    }
    return failures == 0 ? 0 : 1;
}
