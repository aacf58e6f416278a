// The simulated controller's line: a pseudo-terminal served by one thread. All shared state is
// guarded by one mutex; the thread drops it only while it polls and while a responder or the
// replug callback runs.
#include "varnek_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "model.h"
#include "transcript.h"

namespace vsim {
namespace {

using std::chrono::milliseconds;

// 19200 baud, 8N1: ten bit times a byte.
constexpr auto kByteTime = std::chrono::nanoseconds(520833);

// Turns off echo, line editing and character translation, so that bytes cross unchanged. A
// pseudo-terminal does not slow down to the speed set here; the pacing is done by readInput() and
// pump(). On failure errno is left for openLine() to report.
bool makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// Takes the descriptor by reference and leaves -1 in it, so closing twice is harmless and "no
// line" can be tested as a negative number.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string escaped(const std::string& s) {
    std::string r;
    // Read as unsigned: a signed byte of 0x80 or more would widen to a negative int and print as
    // eight hex digits.
    for (unsigned char c : s) {
        // The backslash itself is doubled, so that a received backslash cannot be taken for the
        // start of an escape: the byte 0x03 gives \x03, while the four typed characters give
        // \\x03.
        if (c == '\\') {
            r += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            r += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the closing null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            r += hex;
        }
    }
    return r;
}

// A well-mixed 64-bit value of the seed and a frame's number: the chaos of a frame does not
// depend on what happened before it.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Random draws for one frame. The same seed and frame number give the same sequence, so adding,
// dropping or reordering draws in drawFault() or pushChaos() changes what a given seed produces.
class Dice {
  public:
    Dice(std::uint64_t seed, std::uint64_t frame) : state_(mix(seed) ^ mix(frame + 1)) {}
    std::uint64_t next() { return mix(state_++); }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53: the result is
    // at least 0 and below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // Needs lo <= hi. For 5..25 there are 21 values, so a remainder of 0 to 20 is added to 5.
    long range(long lo, long hi) {  // lo..hi, both included
        return lo + static_cast<long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }

  private:
    std::uint64_t state_;
};

}  // namespace

const char* faultName(Fault f) {
    switch (f) {
        case Fault::Unplug:
            return "unplug";
        case Fault::HangUp:
            return "hang-up";
        case Fault::Noise:
            return "noise";
        case Fault::Drip:
            return "drip";
        case Fault::Late:
            return "late";
        case Fault::NoCr:
            return "no-cr";
        case Fault::Full:
            return "full";
    }
    return "?";
}

// Tries the values from 0 up to Full against faultName(), so the two cannot disagree on spelling.
// A fault numbered above Full would not be found.
std::optional<Fault> faultNamed(const std::string& name) {
    for (int i = 0; i <= static_cast<int>(Fault::Full); ++i)
        if (name == faultName(static_cast<Fault>(i))) return static_cast<Fault>(i);
    return std::nullopt;
}

// Bytes read by readInput() become frames that wait in `arriving` until their time comes;
// process() answers them into `out`, and pump() writes `out` to the line. Writes with their own
// time wait in `timed` until due. run() drives these steps on the one thread, while the public
// methods change fields under `mu` and wake the thread where it must act at once.
struct Controller::Impl {
    // One write to the line, in order: not before `anchor`, and not sooner than `gap` after
    // the previous write ended.
    struct Item {
        // A default anchor is the clock's epoch, long past, so such an item is held back by `gap`
        // alone. That is how the later pieces of a reply follow one another.
        Clock::time_point anchor;
        Clock::duration gap{0};
        std::string bytes;
        bool hangUp = false;
        std::optional<milliseconds> replug;  // with hangUp: serve a fresh line this much later
        std::uint64_t id = 0;                // send() waits for it
    };

    // The model is built from the member `options`, not the moved-from argument, so `options` must
    // stay declared before `model`.
    explicit Impl(Options o) : options(std::move(o)), model(options, Clock::now()) {
        paced = options.paced;
        scale = options.timeScale;
    }

    Options options;
    mutable std::mutex mu;
    // Shared by everyone who waits, for frames, writes, hang-ups or a fresh line, so a wake-up may
    // be meant for another waiter and each wait needs its own condition.
    mutable std::condition_variable cv;
    std::thread thread;
    // Lets send(), hangUp() and replug() notice that they were called from a responder or the
    // replug callback. Waiting there would block the very thread they wait for.
    std::thread::id simThread;
    int master = -1, slave = -1;
    // A pipe, since the thread sleeps in ppoll() and a condition variable could not wake it.
    int wake[2] = {-1, -1};
    std::string path, error;
    // `started` and `stopping` are not reset once set: a stopped controller cannot be started
    // again.
    bool started = false, stopping = false, hungUp = false, hangUpRequest = false;
    bool closing = false;  // a hang-up is on its way: take no more frames

    std::vector<Frame> frames;
    // `partial` holds the bytes since the last terminator, so a frame may be spread over several
    // reads.
    std::string received, partial;
    std::deque<Frame> arriving;  // frames still crossing a paced line
    // `totalFrames` counts on when frames are cleared or not kept. A `hangUpAt` of 0 means no
    // hang-up is planned.
    std::size_t totalFrames = 0, hangUpAt = 0;
    std::optional<milliseconds> replugAtHangUp;  // the frame hangUpAt replugs the line

    // Unplugged, and to be plugged in again at replugAt.
    bool replugPending = false;
    // Has a meaning only while `replugPending` is set.
    Clock::time_point replugAt;
    std::size_t replugs = 0;  // fresh lines served
    std::size_t hangUps = 0;  // lines closed: what hangUp() and replug() wait for
    std::function<void(const std::string&)> onReplug;
    std::FILE* log = nullptr;
    Clock::time_point t0 = Clock::now();

    bool silent = false;
    milliseconds replyDelay{0}, splitPause{0}, drip{0};
    int splitParts = 1;
    std::string noise;
    std::size_t flood = 0;
    bool paced = false;
    std::function<std::optional<Reply>(const Frame&)> responder;
    std::shared_ptr<Recording> replay;
    double scale = 1.0;  // the time scale, for a replay's delays
    std::optional<ChaosOptions> chaos;
    std::vector<FaultRecord> faults;

    // Strictly first in, first out: a head that is not due yet also holds back what is queued
    // behind it.
    std::deque<Item> out;
    std::multimap<Clock::time_point, std::string> timed;  // see later()
    bool headStarted = false;
    std::size_t headPos = 0;
    // `headLine` is when the head item began crossing the line, and `lastOut` when the previous
    // item was finished. `txFree` and `rxFree` tell when the paced line is free again in each
    // direction. Until `quietUntil` the line is left out of the poll.
    Clock::time_point headLine, lastOut, txFree, rxFree, quietUntil;
    // Ids start at 1, so the 0 of items not queued by send() does not move `writtenId`.
    std::uint64_t nextId = 1, writtenId = 0;

    detail::Model model;

    // Gives back the line, the wake-up pipe and the log.
    void release() {
        closeFd(master);
        closeFd(slave);
        closeFd(wake[0]);
        closeFd(wake[1]);
        if (log) std::fclose(log);
        log = nullptr;
    }

    // Does nothing before start() has made the pipe. The result of the write is ignored: the pipe
    // is non-blocking, and if it is full the thread already has a wake-up waiting.
    void wakeUp() const {
        if (wake[1] < 0) return;
        const char c = 0;
        [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
    }

    // Opens a fresh pseudo-terminal, raw on both sides, and points the link at it; on failure
    // nothing is kept and `error` tells why.
    bool openLine() {
        int m = -1, s = -1;
        // The message is built before the descriptors are closed, since close() may overwrite
        // errno.
        auto fail = [&](const std::string& what) {
            error = what + ": " + std::strerror(errno);
            closeFd(m);
            closeFd(s);
            return false;
        };
        if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return fail("openpty");
        // Raw on both sides: otherwise the tty layer takes 0x03 as interrupt and 0x11/0x13 as
        // flow control.
        if (!makeRaw(m) || !makeRaw(s)) return fail("raw mode");
        ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
        ::fcntl(m, F_SETFD, FD_CLOEXEC);
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
        char name[256];
        // ttyname_r() returns its error number, so it is copied to errno for fail() to print.
        if (const int e = ::ttyname_r(s, name, sizeof name); e != 0) {
            errno = e;
            return fail("ttyname");
        }
        if (!options.linkPath.empty()) {
            // Replaces a link already there, never another file.
            struct stat st {};
            // lstat() looks at the link itself; stat() would follow it to the device and the check
            // below would refuse our own old link.
            if (::lstat(options.linkPath.c_str(), &st) == 0) {
                if (!S_ISLNK(st.st_mode)) {
                    errno = EEXIST;
                    return fail(options.linkPath);
                }
                ::unlink(options.linkPath.c_str());
            }
            if (::symlink(name, options.linkPath.c_str()) != 0) return fail(options.linkPath);
        }
        // Stored only once all steps have worked, so a failed attempt during a replug leaves
        // `master` at -1 and the old path in place.
        master = m;
        slave = s;
        path = name;
        return true;
    }

    // Removes the link if it still points at our device.
    void removeLink() const {
        if (options.linkPath.empty()) return;
        char target[256];
        // readlink() adds no closing null, so the text is built from the returned length. If the
        // link now points at another device, it is left alone.
        const ssize_t n = ::readlink(options.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
            ::unlink(options.linkPath.c_str());
    }

    // Runs with the mutex held. Queued output, frames still arriving and a half-received frame are
    // lost, but the model keeps its state: after a replug it is the same controller.
    void doHangUp() {
        closeFd(master);
        closeFd(slave);
        logEvent(Clock::now(), "line closed");
        hungUp = true;
        closing = true;
        hangUpRequest = false;
        // Waiters compare this count with the one they saw before, so it must rise with every
        // closing.
        ++hangUps;
        out.clear();
        timed.clear();
        headStarted = false;
        arriving.clear();
        partial.clear();
        if (replugPending) removeLink();  // unplugged: the device and its link are gone
        cv.notify_all();
    }

    // The line comes back `away` from now, or later if a replug is already waiting longer.
    void scheduleReplug(milliseconds away) {
        // A negative `away` counts as zero. If the line is due back in 500 ms and 200 ms is asked
        // for, 500 ms stands; asking for 800 ms moves it out.
        const Clock::time_point at = Clock::now() + std::max(away, milliseconds(0));
        replugAt = replugPending ? std::max(replugAt, at) : at;
        replugPending = true;
        if (hungUp) removeLink();  // closed for good before: now it is unplugged
    }

    // Plugged in again: a fresh line, the same controller.
    void plugIn(std::unique_lock<std::mutex>& lk) {
        // On failure `replugPending` stays set, so run() comes back here at the new time.
        if (!openLine()) {
            replugAt = Clock::now() + milliseconds(100);  // try again, as a slow enumeration
            return;
        }
        replugPending = false;
        hungUp = false;
        closing = false;
        quietUntil = Clock::time_point{};
        txFree = rxFree = Clock::now();
        ++replugs;
        logEvent(Clock::now(), "line back: " + path);
        cv.notify_all();
        if (onReplug) {
            // The callback and the path are copied because both may be changed by other threads
            // while the mutex is released.
            auto callback = onReplug;
            const std::string device = path;
            lk.unlock();
            callback(device);
            lk.lock();
        }
    }

    void logFrame(const Frame& f) {
        if (!log) return;
        const char* term = f.terminator == '\r' ? "<CR>" : "<EOF>";
        logLine(f.time, escaped(f.text) + term);
    }

    // A line of the log that is not a frame: it never ends in <CR> or <EOF>.
    void logEvent(Clock::time_point at, const std::string& what) {
        if (log) logLine(at, "# " + what);
    }

    void logLine(Clock::time_point at, const std::string& text) {
        // Log times come from `at`, not from the moment of writing: an event 20 ms old gets the
        // wall-clock time of 20 ms ago.
        const auto wall =
            std::chrono::system_clock::now() -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() - at);
        const std::time_t secs = std::chrono::system_clock::to_time_t(wall);
        const long ms = static_cast<long>(
            std::chrono::duration_cast<milliseconds>(wall.time_since_epoch()).count() % 1000);
        std::tm tm{};
        ::localtime_r(&secs, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        // Seconds since this object was built. They come from the program's own clock values, so
        // the difference between two lines does not depend on changes of the wall clock.
        const double since = std::chrono::duration<double>(at - t0).count();
        std::fprintf(log, "%s.%03ld +%.6f %s\n", stamp, ms, since, text.c_str());
        // Flushed line by line, so the log can be followed live and is not lost in a buffer if the
        // program dies.
        std::fflush(log);
    }

    void push(Clock::time_point anchor, Clock::duration gap, std::string bytes) {
        Item it;
        it.anchor = anchor;
        it.gap = gap;
        it.bytes = std::move(bytes);
        out.push_back(std::move(it));
    }

    // A write at its own time, queued only when due: it keeps nothing written before it
    // waiting (a replay's chunks interleave with those of the frames after them).
    void later(Clock::time_point at, std::string bytes) { timed.emplace(at, std::move(bytes)); }

    // `closing` is set at once, though the line closes later: writes already in `out` still go out
    // first, while new frames get no answer and entries in `timed` are no longer queued.
    void pushHangUp(Clock::time_point at, std::optional<milliseconds> replug) {
        closing = true;
        Item it;
        it.anchor = at;
        it.hangUp = true;
        it.replug = replug;
        out.push_back(std::move(it));
    }

    // Draws this frame's fault, if it gets one, and records it.
    std::optional<FaultRecord> drawFault(const Frame& f, Dice& dice) {
        // With a rate of 0.25 a draw of 0.1 gives a fault and 0.3 gives none; a rate of 0 gives no
        // faults and a rate of 1 gives one for each frame that gets here.
        if (!chaos || replay || dice.unit() >= chaos->rate)
            return std::nullopt;  // a replay plays as recorded
        FaultRecord r;
        r.frame = totalFrames;
        // Without a list of faults the draw covers the values 0 to 6. This bound is written out,
        // so a fault with a higher number would be drawn only if listed.
        r.fault = chaos->faults.empty() ? static_cast<Fault>(dice.range(0, 6))
                                        : chaos->faults[static_cast<std::size_t>(dice.range(
                                              0, static_cast<long>(chaos->faults.size()) - 1))];
        std::string what = std::string("chaos ") + faultName(r.fault);
        if (r.fault == Fault::Unplug || r.fault == Fault::HangUp) {
            // If the maximum is below the minimum, the minimum is used for both ends, which keeps
            // the range valid.
            r.away = milliseconds(dice.range(chaos->awayMin.count(),
                                             std::max(chaos->awayMin, chaos->awayMax).count()));
            what += ", back in " + std::to_string(r.away.count()) + " ms";
        }
        faults.push_back(r);
        logEvent(f.time, what);
        return r;
    }

    // The normal reply with this frame's fault on it.
    void pushChaos(std::string reply, const FaultRecord& r, Dice& dice, Clock::time_point t) {
        switch (r.fault) {
            case Fault::Unplug: {
                // At least one byte is always held back: a reply of 4 bytes is cut to between 0
                // and 3 before the line closes.
                const auto keep =
                    static_cast<std::size_t>(dice.range(0, static_cast<long>(reply.size()) - 1));
                if (keep > 0) push(t, Clock::duration{0}, reply.substr(0, keep));
                pushHangUp(t, r.away);
                return;
            }
            case Fault::HangUp:
                return;  // handled before the frame runs
            case Fault::Noise: {
                static const char kNoise[] = {'N', 'x', 'Z', '#', '~', '\0', '\x80', '\xff', 'k'};
                std::string noise;
                // One to six junk bytes go before the reply. The table is a plain list without a
                // closing null, so its size is the number of choices.
                for (long i = dice.range(1, 6); i > 0; --i)
                    noise += kNoise[dice.range(0, sizeof kNoise - 1)];
                push(t, Clock::duration{0}, noise + reply);
                return;
            }
            case Fault::Drip: {
                // The gap is drawn once per reply. Ten bytes have nine gaps, so they take from 45
                // to 225 ms.
                const milliseconds gap(dice.range(5, 25));
                for (std::size_t i = 0; i < reply.size(); ++i)
                    push(i == 0 ? t : Clock::time_point{}, i == 0 ? Clock::duration{0} : gap,
                         reply.substr(i, 1));
                return;
            }
            case Fault::Late:
                push(t + chaos->late, Clock::duration{0}, reply);
                return;
            case Fault::NoCr:
                if (!reply.empty() && reply.back() == '\r') reply.pop_back();
                push(t, Clock::duration{0}, reply);
                return;
            case Fault::Full:
                if (reply.find('\x03') == std::string::npos)
                    reply.insert(reply.size() - 1, 1, '\x03');
                push(t, Clock::duration{0}, reply);
                // Goes through later(), so replies to the next frames are not held up for these
                // 150 to 600 ms.
                later(t + milliseconds(dice.range(150, 600)), "\x02");
                return;
        }
    }

    // The normal reply, shaped by the misbehaviour switches.
    void pushReply(const std::string& reply, Clock::time_point t) {
        std::string text = noise + reply;
        // The flood repeats the alphabet after the reply: 28 bytes are A to Z, then A and B.
        for (std::size_t i = 0; i < flood; ++i) text += static_cast<char>('A' + i % 26);
        const Clock::time_point first = t + replyDelay;
        // Drip wins over split when both are set. Only the first byte is tied to the frame's time;
        // the others follow the byte before them.
        if (drip.count() > 0) {
            for (std::size_t i = 0; i < text.size(); ++i)
                push(i == 0 ? first : Clock::time_point{}, i == 0 ? Clock::duration{0} : drip,
                     text.substr(i, 1));
        } else if (splitParts > 1 && text.size() > 1) {
            const std::size_t n = std::min(static_cast<std::size_t>(splitParts), text.size());
            std::size_t pos = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // The remainder goes to the first pieces, one byte each: 10 bytes in 4 parts give
                // 3, 3, 2 and 2.
                const std::size_t len = text.size() / n + (i < text.size() % n ? 1 : 0);
                push(i == 0 ? first : Clock::time_point{}, i == 0 ? Clock::duration{0} : splitPause,
                     text.substr(pos, len));
                pos += len;
            }
        } else {
            push(first, Clock::duration{0}, text);
        }
    }

    // Messages that come up while the line is silent or closing are taken from the model and
    // dropped, not kept for later.
    void drainMessages() {
        for (auto& m : model.takeMessages())
            if (!silent && !closing) push(m.at, m.gap, std::move(m.bytes));
    }

    // The choice goes in a fixed order: a planned hang-up, a chaos hang-up, the responder, the
    // replay, and last the model. The caller must hand over a frame of its own, as the mutex is
    // released while the responder runs.
    void process(const Frame& f, std::unique_lock<std::mutex>& lk) {
        if (options.keepFrames) frames.push_back(f);
        ++totalFrames;
        logFrame(f);
        cv.notify_all();
        if (closing) return;  // received, but the line is about to close
        // The frame has already been counted, so the one that reaches the limit is received and
        // logged but not answered.
        if (hangUpAt > 0 && totalFrames >= hangUpAt) {
            hangUpAt = 0;
            pushHangUp(f.time, replugAtHangUp);
            replugAtHangUp.reset();
            return;
        }
        Dice dice(chaos ? chaos->seed : 0, totalFrames);
        const std::optional<FaultRecord> fault = drawFault(f, dice);
        // Taken before the model runs, so the frame's command has no effect on the controller's
        // state.
        if (fault && fault->fault == Fault::HangUp) return pushHangUp(f.time, fault->away);
        // Brings the model up to the frame's time first, so messages due before the frame are
        // queued ahead of its reply.
        model.advance(f.time);
        drainMessages();
        std::optional<Reply> scripted;
        if (responder) {
            // A copy, since setResponder() may replace the original while the mutex is released.
            auto r = responder;
            lk.unlock();
            scripted = r(f);
            lk.lock();
        }
        // Checked again because the responder, or another thread meanwhile, may have asked for a
        // hang-up or a stop.
        if (stopping || closing) return;
        if (scripted) {
            // A scripted reply stands for the controller's whole reaction: nothing is executed.
            bool firstPiece = true;
            for (const auto& p : *scripted) {
                // The first delay counts from the frame, the later ones from the end of the piece
                // before. With delays of 10 and 5 ms the second piece goes out 5 ms after the
                // first is written, not 5 ms after the frame.
                if (firstPiece)
                    push(f.time + p.delay, Clock::duration{0}, p.bytes);
                else
                    push(Clock::time_point{}, p.delay, p.bytes);
                firstPiece = false;
            }
            return;
        }
        if (replay) {
            if (silent) return;
            const auto chunks = replay->next(f.text, f.terminator);
            if (!chunks) return later(f.time, "?\r");
            // Here each delay counts from the frame's time, not from the previous chunk. With a
            // scale of 0.5 a chunk recorded at 40 ms is played at 20 ms.
            for (const auto& c : *chunks)
                later(f.time + std::chrono::duration_cast<Clock::duration>(c.delay * scale),
                      c.bytes);
            return;
        }
        // The model handles the frame even when silent: the command takes effect and only the
        // answer is missing.
        const std::string reply = model.handle(f.text, f.terminator, f.time);
        if (!silent) {
            if (fault)
                pushChaos(reply, *fault, dice, f.time);
            else
                pushReply(reply, f.time);
        }
        // Messages caused by this frame come after its reply. If the fault was an unplug,
        // `closing` is now set and they are dropped.
        drainMessages();
    }

    // Reads until the line has nothing more to give, then cuts the bytes into frames. These are
    // only queued here; run() processes them on its next round.
    void readInput(Clock::time_point now) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // EIO: no one holds the device side. Our own slave prevents that, but never spin.
                if (n == 0 || errno != EAGAIN) quietUntil = now + milliseconds(50);
                return;
            }
            if (options.keepFrames) received.append(buf, static_cast<std::size_t>(n));
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[i];
                Clock::time_point at = now;
                if (paced) {
                    // Each byte ends one byte time after the previous one, or after now if the
                    // line was idle. Ten bytes read at once put the last about 5.2 ms ahead, and a
                    // frame it ends waits until then.
                    rxFree = std::max(rxFree, now) + kByteTime;
                    at = rxFree;
                }
                // Either byte ends a frame. It is kept in `terminator` and not in the text; the
                // swap below leaves `partial` empty for the next frame.
                if (c == '\r' || c == '\x01') {
                    Frame f;
                    f.text.swap(partial);
                    f.terminator = c;
                    f.time = at;
                    arriving.push_back(std::move(f));
                } else {
                    partial += c;
                }
            }
        }
    }

    // Writes what is due; tells when to come back, or that the line must drain first.
    void pump(Clock::time_point now, std::optional<Clock::time_point>& wakeAt, bool& wantOut) {
        auto soon = [&](Clock::time_point t) { wakeAt = wakeAt ? std::min(*wakeAt, t) : t; };
        while (!out.empty() && master >= 0) {
            Item& it = out.front();
            if (!headStarted) {
                // The later of the two limits wins: an item anchored 10 ms from now with no gap
                // waits for its anchor, one with a default anchor for its gap.
                const Clock::time_point start = std::max(it.anchor, lastOut + it.gap);
                if (now < start) return soon(start);
                if (it.hangUp) {
                    // The replug is scheduled before the line closes for two reasons: doHangUp()
                    // removes the link only if a replug is pending, and it clears `out`, which
                    // destroys this item.
                    if (it.replug) scheduleReplug(*it.replug);
                    return doHangUp();
                }
                headStarted = true;
                headPos = 0;
                headLine = paced ? std::max(start, txFree) : start;
            }
            std::size_t due = it.bytes.size();
            if (paced) {
                // Each byte goes out when it would have fully crossed the line.
                const auto line = (now - headLine) / kByteTime;
                // Counts the byte times passed since the head started: after 1.2 ms two bytes are
                // due. Before the start the count is negative and is raised to 0, as it would turn
                // into a huge size.
                due = std::min(due, static_cast<std::size_t>(std::max<decltype(line)>(line, 0)));
                if (due <= headPos) return soon(headLine + kByteTime * (headPos + 1));
            }
            if (due > headPos) {
                const ssize_t n = ::write(master, it.bytes.data() + headPos, due - headPos);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        // The line's buffer is full or the call was interrupted. `headPos` keeps
                        // the place, and run() polls for room to write.
                        wantOut = true;
                        return;
                    }
                    out.clear();  // the line is gone
                    headStarted = false;
                    cv.notify_all();
                    return;
                }
                headPos += static_cast<std::size_t>(n);
                if (headPos < due) {
                    wantOut = true;
                    return;
                }
            }
            if (headPos < it.bytes.size()) return soon(headLine + kByteTime * (headPos + 1));
            // Worked out from the planned start, not from now, so that waking a little late does
            // not slow the line down bit by bit.
            if (paced) txFree = headLine + kByteTime * it.bytes.size();
            // Gaps count from the real end of the write, so a delayed piece pushes back those that
            // follow it.
            lastOut = Clock::now();
            writtenId = std::max(writtenId, it.id);
            out.pop_front();
            headStarted = false;
            cv.notify_all();
        }
    }

    // Holds the mutex except while polling and inside callbacks. Each round does the work that is
    // due, then sleeps until the earliest next event, until input arrives, or until wakeUp().
    void run() {
        std::unique_lock<std::mutex> lk(mu);
        simThread = std::this_thread::get_id();
        while (!stopping) {
            Clock::time_point now = Clock::now();
            if (hangUpRequest && !hungUp) doHangUp();
            if (replugPending && hungUp && now >= replugAt) plugIn(lk);
            if (stopping) break;
            while (!stopping && !arriving.empty() && arriving.front().time <= now) {
                // Moved out of the queue first: process() can release the mutex, and the queue may
                // be cleared meanwhile.
                const Frame f = std::move(arriving.front());
                arriving.pop_front();
                process(f, lk);
            }
            if (stopping) break;
            // Read again, as a responder may have taken a while.
            now = Clock::now();
            model.advance(now);
            drainMessages();

            // Entries come out in order of time, those with equal times in the order they were
            // added. They join the end of `out` and are then written like other output.
            while (!timed.empty() && timed.begin()->first <= now && !closing) {
                push(timed.begin()->first, Clock::duration{0}, std::move(timed.begin()->second));
                timed.erase(timed.begin());
            }

            // Stays empty when nothing is planned, and the poll then waits without a time limit.
            std::optional<Clock::time_point> wakeAt;
            bool wantOut = false;
            pump(now, wakeAt, wantOut);
            auto soon = [&](Clock::time_point t) { wakeAt = wakeAt ? std::min(*wakeAt, t) : t; };
            if (!timed.empty() && !closing) soon(timed.begin()->first);
            if (!arriving.empty()) soon(arriving.front().time);
            if (auto e = model.nextEvent()) soon(*e);
            // Has to come after pump(), which may just have closed the line and scheduled its
            // return.
            if (replugPending && hungUp) soon(replugAt);

            pollfd fds[2] = {{wake[0], POLLIN, 0}, {master, POLLIN, 0}};
            if (wantOut) fds[1].events |= POLLOUT;
            nfds_t count = 1;
            if (master >= 0) {
                // During the quiet time only the pipe is polled. A line that keeps reporting an
                // error would otherwise end each poll at once and keep the thread busy.
                if (now >= quietUntil)
                    count = 2;
                else
                    soon(quietUntil);
            }
            // ppoll() takes nanoseconds. The whole milliseconds of poll() would be too coarse for
            // a byte time of about half a millisecond.
            timespec ts{};
            timespec* timeout = nullptr;
            if (wakeAt) {
                // A moment already past gives a zero timeout. 1.5 s is split into 1 second and
                // 500000000 nanoseconds.
                const auto d = std::max(Clock::duration{0}, *wakeAt - now);
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
                ts.tv_sec = static_cast<time_t>(ns / 1000000000);
                ts.tv_nsec = static_cast<long>(ns % 1000000000);
                timeout = &ts;
            }
            lk.unlock();
            ::ppoll(fds, count, timeout, nullptr);
            lk.lock();
            if (fds[0].revents & POLLIN) {
                char drain[64];
                // Empties the pipe, so that many wake-ups cost one round. The read end is
                // non-blocking, which ends the loop.
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
            }
            // Tested again, because hangUp() may have closed the line while the mutex was
            // released.
            if (count == 2 && master >= 0) {
                if (fds[1].revents & POLLIN)
                    readInput(Clock::now());
                else if (fds[1].revents & (POLLHUP | POLLERR))
                    quietUntil = Clock::now() + milliseconds(50);
            }
        }
    }
};

Controller::Controller(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Controller::~Controller() {
    stop();
}

// After a failed start `started` is still false, so the call can be repeated; lastError() tells
// what went wrong.
bool Controller::start() {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lk(d.mu);
    if (d.started) {
        d.error = "already started";
        return false;
    }
    auto fail = [&](const std::string& what) {
        d.error = what + ": " + std::strerror(errno);
        d.release();
        return false;
    };
    if (::pipe2(d.wake, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe");
    if (!d.options.logPath.empty()) {
        // Appends to an existing log, and the file is not passed on to programs this process
        // starts.
        d.log = std::fopen(d.options.logPath.c_str(), "ae");
        if (!d.log) return fail(d.options.logPath);
    }
    if (!d.openLine()) {
        // openLine() has already set the error; going through fail() would overwrite it.
        d.release();
        return false;
    }
    d.txFree = d.rxFree = Clock::now();
    d.started = true;
    d.thread = std::thread([&d] { d.run(); });
    return true;
}

// Does nothing if the thread was not started or has already been joined, so the destructor can
// follow an explicit stop(). Must not be called from a responder or the replug callback, as the
// thread cannot join itself.
void Controller::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lk(d.mu);
        if (!d.thread.joinable()) return;
        d.stopping = true;
        d.cv.notify_all();
    }
    // The mutex is free here: the thread needs it to see `stopping` and leave its loop.
    d.wakeUp();
    d.thread.join();
    std::lock_guard<std::mutex> lk(d.mu);
    d.release();
    d.removeLink();
}

std::string Controller::devicePath() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->path;
}

std::vector<Frame> Controller::frames() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->frames;
}

// Counts the frames kept, so it stays 0 when `keepFrames` is off and goes back to 0 with
// clearFrames().
std::size_t Controller::frameCount() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->frames.size();
}

// Waits for the number of kept frames, not for n new ones: with 3 already kept, waiting for 3
// returns at once.
bool Controller::waitForFrames(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lk(impl_->mu);
    return impl_->cv.wait_for(lk, timeout, [&] { return impl_->frames.size() >= n; });
}

void Controller::clearFrames() {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->frames.clear();
}

std::string Controller::receivedBytes() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->received;
}

void Controller::setResponder(std::function<std::optional<Reply>(const Frame&)> responder) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->responder = std::move(responder);
}

// Returns without sending when the line is down or closing. Otherwise it waits until the bytes are
// written, unless it is called on the simulator's own thread, where it only queues them.
void Controller::send(const std::string& bytes) {
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lk(d.mu);
    if (!d.started || d.stopping || d.closing || d.master < 0) return;
    Impl::Item it;
    it.anchor = Clock::now();
    it.bytes = bytes;
    it.id = d.nextId++;
    const std::uint64_t id = it.id;
    const std::size_t hangUps = d.hangUps;
    d.out.push_back(std::move(it));
    d.wakeUp();
    if (std::this_thread::get_id() == d.simThread) return;
    // Counted, not the flag: a replug may have brought the line back before this wakes.
    d.cv.wait(lk, [&] {
        return d.writtenId >= id || d.stopping || d.hangUps != hangUps || d.out.empty();
    });
    if (d.writtenId < id || d.slave < 0) return;
    // The pty hands written bytes over a moment later; return once they can be read.
    const int fd = ::fcntl(d.slave, F_DUPFD_CLOEXEC, 0);
    lk.unlock();
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 20);
    ::close(fd);
}

void Controller::setSilent(bool silent) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->silent = silent;
}

void Controller::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->replyDelay = delay;
}

void Controller::setSplit(int parts, std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->splitParts = std::max(1, parts);
    impl_->splitPause = pause;
}

void Controller::setNoise(const std::string& bytes) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->noise = bytes;
}

void Controller::setFlood(std::size_t bytes) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->flood = bytes;
}

void Controller::setDrip(std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->drip = interval;
}

void Controller::hangUpAfter(std::size_t frames) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    // Counted from the frames received so far: after 3 frames, hangUpAfter(2) closes the line at
    // the fifth. Zero cancels the plan.
    impl_->hangUpAt = frames > 0 ? impl_->totalFrames + frames : 0;
    // Drops the return planned by an earlier replugAfter(), so this hang-up is for good.
    impl_->replugAtHangUp.reset();
}

void Controller::hangUp() {
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lk(d.mu);
    d.replugPending = false;  // closed for good
    if (d.hungUp) return;
    // With no thread to serve the request, the line is closed right here.
    if (d.stopping || !d.thread.joinable()) {
        d.doHangUp();
        return;
    }
    const std::size_t hangUps = d.hangUps;
    d.hangUpRequest = true;
    // Set now and not when the thread gets to it, so frames and send() calls in between are
    // already refused.
    d.closing = true;
    d.wakeUp();
    if (std::this_thread::get_id() == d.simThread) return;
    d.cv.wait(lk, [&] { return d.hangUps != hangUps || d.stopping; });
}

void Controller::replug(std::chrono::milliseconds away) {
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lk(d.mu);
    if (d.stopping || !d.thread.joinable()) return;
    d.scheduleReplug(away);
    // The thread may wake before the request below is set, but it needs the mutex to go on, and
    // that is held until the wait or the return.
    d.wakeUp();
    if (d.hungUp) return;  // already unplugged: it only stays away longer
    const std::size_t hangUps = d.hangUps;
    d.hangUpRequest = true;
    d.closing = true;
    if (std::this_thread::get_id() == d.simThread) return;
    // Counted, not the flag: with a short `away` the line may be back before this wakes.
    d.cv.wait(lk, [&] { return d.hangUps != hangUps || d.stopping; });
}

void Controller::replugAfter(std::size_t frames, std::chrono::milliseconds away) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    // Shares its counter with hangUpAfter(), so the later of the two calls replaces the earlier
    // one.
    impl_->hangUpAt = frames > 0 ? impl_->totalFrames + frames : 0;
    impl_->replugAtHangUp = frames > 0 ? std::optional<milliseconds>(away) : std::nullopt;
}

void Controller::setOnReplug(std::function<void(const std::string& device)> onReplug) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->onReplug = std::move(onReplug);
}

// A stop ends the wait early and gives false, the same as a timeout.
bool Controller::waitForServing(std::chrono::milliseconds timeout) const {
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lk(d.mu);
    return d.cv.wait_for(lk, timeout, [&] {
        return d.stopping || (!d.replugPending && !d.hungUp && d.master >= 0);
    }) && !d.stopping;
}

std::size_t Controller::replugCount() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->replugs;
}

void Controller::setPaced(bool paced) {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lk(d.mu);
    // Reset only on switching from off to on. Doing it on a repeated call would forget bytes still
    // crossing the line.
    if (paced && !d.paced) d.txFree = d.rxFree = Clock::now();
    d.paced = paced;
    d.wakeUp();
}

void Controller::setTimeScale(double scale) {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lk(d.mu);
    // Kept here for the delays of a replay and passed to the model for its own times. The wake-up
    // makes the thread work out its next event again.
    d.scale = scale;
    d.model.setTimeScale(scale, Clock::now());
    d.wakeUp();
}

// A null recording ends the replay, and the model answers again.
void Controller::setReplay(std::shared_ptr<Recording> recording) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->replay = std::move(recording);
}

void Controller::setChaos(std::optional<ChaosOptions> chaos) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    // Takes effect from the next frame processed. The list of faults and the frame count go on, so
    // setting the same seed again does not repeat the earlier draws.
    impl_->chaos = chaos;
}

std::vector<FaultRecord> Controller::faults() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->faults;
}

State Controller::state() const {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lk(d.mu);
    // Brings the model up to now, so the state does not lag behind while the thread sleeps.
    // Messages that come due here are left for the thread to send, hence the wake-up.
    d.model.advance(Clock::now());
    if (d.model.hasMessages()) d.wakeUp();
    return d.model.state();
}

bool Controller::hungUp() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->hungUp;
}

std::string Controller::lastError() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->error;
}

}  // namespace vsim
