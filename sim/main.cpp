// varnek_sim: the simulated controller as a program. Prints the device path as its first line
// (and each fresh device's after a replug) and serves until a signal, or until its standard
// input closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transcript.h"
#include "varnek_sim.h"

namespace {

// Goes to standard output for --help and to standard error after a wrong option.
const char* const kUsage =
    "Usage: varnek_sim [options]\n"
    "A simulated Varnek controller on a pseudo-terminal. Prints the device path as the first\n"
    "line of standard output, then serves until SIGINT, SIGTERM or SIGHUP, or until standard\n"
    "input reaches end of file when it is a pipe, a socket or the terminal in the foreground\n"
    "(so a parent ends it by closing the pipe). Any other standard input, such as /dev/null,\n"
    "is not watched. A line \"replug S\" on a watched standard input unplugs the line and\n"
    "serves a fresh device S seconds later; each fresh device path is printed as a line.\n"
    "\n"
    "  --link PATH          make PATH a symbolic link to the device (removed at the end)\n"
    "  --log PATH           append every received frame to PATH, with a time stamp\n"
    "  --buffer N           command buffer slots (default 16; 0 = never full)\n"
    "  --low-water N        send 0x02 when the buffer has drained to N (default 4)\n"
    "  --time-scale X       factor on the execution time of moves and waits; 0 = instant\n"
    "                       (default 1)\n"
    "  --message-gap MS     least pause between a reply and what the simulator sends on its\n"
    "                       own, 0x02 or a move's \"P\" (default 100)\n"
    "  --paced              pace every byte both ways at 19200 baud 8N1\n"
    "  --silent             never answer\n"
    "  --delay MS           answer every frame MS milliseconds late\n"
    "  --split N,MS         write each reply in N pieces, MS milliseconds apart\n"
    "  --noise HEX          put these bytes before each reply, e.g. 00 or 4e00ff\n"
    "  --flood N            write N extra bytes (not CR) after each reply, in the same write\n"
    "  --drip MS            write each reply byte by byte, MS milliseconds apart\n"
    "  --hang-up-after N    close the line on the N-th frame (the program goes on)\n"
    "  --replug-after N,S   on the N-th frame close the line, and S seconds later (e.g. 0.5)\n"
    "                       serve a fresh device behind the same --link (needs --link)\n"
    "  --nachspielen FILE   answer as the controller in the transcript FILE did: each frame\n"
    "                       gets what followed its next recorded occurrence, at the recorded\n"
    "                       delays (times --time-scale); an unrecorded frame gets \"?\"\n"
    "  --chaos SEED         faults at random, repeatable for a SEED: unplug and replug,\n"
    "                       hang-up, noise, drips, late replies, no CR, a full buffer\n"
    "                       (needs --link: the line comes back as a fresh device)\n"
    "  --chaos-rate P       share of frames that get a fault (default 0.02)\n"
    "  --chaos-late MS      how late a late reply comes (default 3500)\n"
    "  --chaos-faults LIST  draw only these faults, e.g. noise,drip (unplug, hang-up,\n"
    "                       noise, drip, late, no-cr, full)\n"
    "  --no-stdin           do not watch standard input\n"
    "  -h, --help           show this text\n";

// Lets a signal wake the poll in main: the handler writes to [1], main polls [0]. Both ends stay
// -1 until main opens the pipe.
int signalPipe[2] = {-1, -1};
int replugPipe[2] = {-1, -1};  // fresh device paths, from the simulator's thread to main

// Does nothing but write, which is allowed in a signal handler. The pipe does not block, so a full
// one cannot hang the handler, and a lost byte does not matter because one waiting byte is enough
// to end the loop.
void onSignal(int) {
    const char c = 0;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

bool toNumber(const char* s, long& v) {
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s, &end, 10);
    // The number must fill the whole text and not be negative: "", "12x" and "-1" fail, as does a
    // value too large for long. `v` is overwritten even then.
    return errno == 0 && end != s && *end == 0 && v >= 0;
}

// Appends to `bytes`: "4e00ff" adds three bytes, the zero included. An empty text is valid and
// adds nothing. After a failure the pairs before the bad one have already been added.
bool toHex(const std::string& s, std::string& bytes) {
    if (s.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const std::string pair = s.substr(i, 2);
        // strtol alone would accept a blank or a sign, as in "+5", so both characters are checked
        // first.
        for (char c : pair)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        bytes += static_cast<char>(std::strtol(pair.c_str(), nullptr, 16));
    }
    return true;
}

// Seconds, decimals allowed, as milliseconds.
bool toSeconds(const char* s, std::chrono::milliseconds& ms) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    // Written as !(v >= 0) so that NaN fails too. The upper limit also shuts out infinity and
    // keeps the rounding below in range; "0.5" becomes 500 ms.
    if (errno != 0 || end == s || *end != 0 || !(v >= 0) || v > 1e6) return false;
    ms = std::chrono::milliseconds(std::llround(v * 1000));
    return true;
}

// One line from standard input: "replug S".
void command(vsim::Controller& sim, std::string line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) return;
    std::chrono::milliseconds away{0};
    // rfind at position 0 tests only the beginning of the line; 7 is the length of "replug ".
    if (line.rfind("replug ", 0) == 0 && toSeconds(line.c_str() + 7, away))
        sim.replug(away);
    else
        std::fprintf(stderr, "varnek_sim: unknown command: %s (try \"replug 0.5\")\n",
                     line.c_str());
}

// Returns the exit code, so that main can report a bad option and leave in one statement.
int usage(const std::string& why) {
    std::fprintf(stderr, "varnek_sim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// A pipe or socket says EOF when the parent lets go; a terminal only in the foreground, as a
// background read would stop the process.
bool watchable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
    // A terminal counts only while this process group is its foreground group. /dev/null is no
    // terminal and fails here.
    return ::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp();
}

}  // namespace

int main(int argc, char** argv) {
    using std::chrono::milliseconds;
    vsim::Options options;
    options.keepFrames = false;  // the log is the program's record
    bool silent = false, noStdin = false;
    // These hold what was asked until the simulator exists. One part means an unsplit reply, and a
    // replugAfter of 0 means the option was not given.
    long delay = 0, splitParts = 1, splitPause = 0, flood = 0, drip = 0, hangUpAfter = 0;
    long replugAfter = 0;
    milliseconds replugAway{0};
    std::string noise, replayFile;
    // Set only by --chaos. Rate, lateness and faults are kept apart below and merged after the
    // loop, so the options may come in any order; without --chaos they have no effect.
    std::optional<vsim::ChaosOptions> chaos;
    double chaosRate = vsim::ChaosOptions{}.rate;
    long chaosLate = vsim::ChaosOptions{}.late.count();
    std::vector<vsim::Fault> chaosFaults;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves `i` past it, so the loop does not read it as an
        // option. Null when the option was the last word.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](long& v) {
            const char* s = value();
            return s && toNumber(s, v);
        };
        long n = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--link" || a == "--log") {
            const char* s = value();
            if (!s) return usage(a + " needs a path");
            (a == "--link" ? options.linkPath : options.logPath) = s;
        } else if (a == "--buffer" || a == "--low-water") {
            if (!number(n)) return usage(a + " needs a number");
            (a == "--buffer" ? options.bufferSize : options.lowWater) = static_cast<std::size_t>(n);
        } else if (a == "--time-scale") {
            const char* s = value();
            char* end = nullptr;
            options.timeScale = s ? std::strtod(s, &end) : -1;
            // `s` is tested first because `end` stays null when the value is missing.
            if (!s || *end != 0 || options.timeScale < 0)
                return usage("--time-scale needs a number >= 0");
        } else if (a == "--message-gap") {
            if (!number(n)) return usage(a + " needs milliseconds");
            options.messageGap = milliseconds(n);
        } else if (a == "--paced") {
            options.paced = true;
        } else if (a == "--silent") {
            silent = true;
        } else if (a == "--no-stdin") {
            noStdin = true;
        } else if (a == "--delay") {
            if (!number(delay)) return usage(a + " needs milliseconds");
        } else if (a == "--split") {
            const char* s = value();
            // Both numbers must be read: "3,50" means three pieces 50 ms apart, "3" alone is
            // refused.
            if (!s || std::sscanf(s, "%ld,%ld", &splitParts, &splitPause) != 2 || splitParts < 1 ||
                splitPause < 0)
                return usage("--split needs N,MS");
        } else if (a == "--noise") {
            const char* s = value();
            // A repeated --noise adds its bytes to the earlier ones, since toHex appends.
            if (!s || !toHex(s, noise)) return usage("--noise needs hex bytes");
        } else if (a == "--flood") {
            if (!number(flood)) return usage(a + " needs a number");
        } else if (a == "--drip") {
            if (!number(drip)) return usage(a + " needs milliseconds");
        } else if (a == "--hang-up-after") {
            if (!number(hangUpAfter)) return usage(a + " needs a number");
        } else if (a == "--replug-after") {
            const char* s = value();
            const char* comma = s ? std::strchr(s, ',') : nullptr;
            // "3,0.5" is cut at the comma into frame 3 and 500 ms. Frame 0 is refused, as 0 stands
            // for no replug.
            if (!comma || !toNumber(std::string(s, comma).c_str(), replugAfter) ||
                replugAfter < 1 || !toSeconds(comma + 1, replugAway))
                return usage("--replug-after needs N,S (frames, seconds)");
        } else if (a == "--nachspielen") {
            const char* s = value();
            if (!s) return usage(a + " needs a transcript file");
            replayFile = s;
        } else if (a == "--chaos") {
            const char* s = value();
            char* end = nullptr;
            errno = 0;
            const unsigned long long seed = s ? std::strtoull(s, &end, 10) : 0;
            // strtoull would accept "-1" and wrap it to a huge seed. Demanding a digit first rules
            // out signs, blanks and an empty text.
            if (!s || !std::isdigit(static_cast<unsigned char>(*s)) || *end != 0 || errno != 0)
                return usage("--chaos needs a seed, a number");
            chaos = vsim::ChaosOptions{};
            chaos->seed = seed;
        } else if (a == "--chaos-rate") {
            const char* s = value();
            char* end = nullptr;
            chaosRate = s ? std::strtod(s, &end) : -1;
            // The negated range also refuses NaN, for which both comparisons are false.
            if (!s || *end != 0 || !(chaosRate >= 0 && chaosRate <= 1))
                return usage("--chaos-rate needs a number from 0 to 1");
        } else if (a == "--chaos-faults") {
            const char* s = value();
            if (!s) return usage(a + " needs a list of faults");
            std::string list = s;
            // Without a further comma the piece runs to the end of the list. "noise,drip" is read
            // from 0 and from 6, then `from` becomes 11, past the size of 10, and the loop ends.
            // The <= means that a trailing comma leaves an empty name to look up.
            for (std::size_t from = 0; from <= list.size();) {
                const std::size_t comma = std::min(list.find(',', from), list.size());
                const auto f = vsim::faultNamed(list.substr(from, comma - from));
                if (!f)
                    return usage("unknown fault in --chaos-faults: " +
                                 list.substr(from, comma - from));
                chaosFaults.push_back(*f);
                from = comma + 1;
            }
        } else if (a == "--chaos-late") {
            if (!number(chaosLate)) return usage(a + " needs milliseconds");
        } else {
            return usage("unknown option " + a);
        }
    }

    // Combinations can be judged only now that every option has been read.
    if (replugAfter > 0 && options.linkPath.empty())
        return usage("--replug-after needs --link: the device path changes");
    if (replugAfter > 0 && hangUpAfter > 0)
        return usage("--hang-up-after and --replug-after exclude each other");
    if (chaos && options.linkPath.empty())
        return usage("--chaos needs --link: the device path changes at each replug");
    if (chaos && !replayFile.empty()) return usage("--chaos and --nachspielen exclude each other");
    if (chaos) {
        chaos->rate = chaosRate;
        chaos->late = milliseconds(chaosLate);
        chaos->faults = chaosFaults;
    }
    // Stays null without --nachspielen and is handed to the simulator like that. A transcript that
    // cannot be loaded ends the program before any device exists.
    std::shared_ptr<vsim::Recording> recording;
    if (!replayFile.empty()) {
        std::string error;
        recording = vsim::Recording::load(replayFile, error);
        if (!recording) {
            std::fprintf(stderr, "varnek_sim: %s\n", error.c_str());
            return 2;
        }
    }

    ::signal(SIGPIPE, SIG_IGN);
    // Both pipes must exist before the handlers and the replug callback that write to them.
    // O_NONBLOCK also matters for reading: the loop that drains replugPipe ends only because an
    // empty pipe returns an error at once.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    if (::pipe2(replugPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigemptyset(&sa.sa_mask);
    // Installed before the simulator starts, so a signal during the start waits in the pipe and
    // ends the loop at its first poll.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);

    vsim::Controller sim(options);
    // All settings and the replug callback are in place before start(), so they apply from the
    // first frame on.
    sim.setSilent(silent);
    sim.setReplyDelay(milliseconds(delay));
    sim.setSplit(static_cast<int>(splitParts), milliseconds(splitPause));
    sim.setNoise(noise);
    sim.setFlood(static_cast<std::size_t>(flood));
    sim.setDrip(milliseconds(drip));
    sim.setReplay(recording);
    sim.setChaos(chaos);
    if (replugAfter > 0)
        sim.replugAfter(static_cast<std::size_t>(replugAfter), replugAway);
    else
        sim.hangUpAfter(static_cast<std::size_t>(hangUpAfter));
    // Printed by main, after the first line: one write of a path is atomic on a pipe.
    sim.setOnReplug([](const std::string& device) {
        // Path and newline go out in a single write, so main never forwards half a line. The
        // callback uses only the global pipe and captures nothing.
        const std::string line = device + "\n";
        [[maybe_unused]] ssize_t n = ::write(replugPipe[1], line.data(), line.size());
    });
    if (!sim.start()) {
        std::fprintf(stderr, "varnek_sim: %s\n", sim.lastError().c_str());
        return 1;
    }
    std::printf("%s\n", sim.devicePath().c_str());
    // On a pipe stdout is buffered in full; without the flush a parent waiting for the device path
    // would not get it.
    std::fflush(stdout);

    // Decided once at the start; a later change of the terminal's foreground group is not noticed.
    const bool watchStdin = !noStdin && watchable(STDIN_FILENO);
    // Standard input comes last, so leaving it unwatched only takes passing 2 instead of 3 to
    // poll.
    pollfd fds[3] = {
        {signalPipe[0], POLLIN, 0}, {replugPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string input;  // standard input up to the next newline
    for (;;) {
        const int r = ::poll(fds, watchStdin ? 3 : 2, -1);
        // An interrupted poll is no failure: the handler has written its byte, and the next poll
        // returns at once because of it.
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            char buf[512];
            ssize_t n;
            // Empties the pipe, so several paths that arrived together are printed in one go.
            while ((n = ::read(replugPipe[0], buf, sizeof buf)) > 0)
                std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
            std::fflush(stdout);
        }
        // A closed pipe may report POLLHUP without POLLIN. The read has to happen then as well,
        // since its 0 is what ends the program.
        if (watchStdin && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            // An interrupted read returns -1; max makes that 0 before the cast, which would
            // otherwise turn it into a huge length.
            input.append(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            // One read may bring several lines or only part of one. Complete lines are run in
            // order and the rest waits for more; a last line without its newline is not run when
            // the input closes.
            for (std::size_t nl; (nl = input.find('\n')) != std::string::npos;) {
                command(sim, input.substr(0, nl));
                input.erase(0, nl + 1);
            }
            if (input.size() > 4096) input.clear();  // no line of ours is that long
        }
    }
    // Every way out of the loop leads here, so a signal, a closed input and a failed poll all stop
    // the simulator and exit with 0.
    sim.stop();
    return 0;
}
