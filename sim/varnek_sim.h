// A simulated Varnek controller on a pseudo-terminal: the console's partner without hardware
// and the tests' and benchmarks' controller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vsim {

using Clock = std::chrono::steady_clock;

// One frame the controller received: the text before the terminator, and the terminator
// (0x0D or 0x01).
struct Frame {
    std::string text;
    char terminator = 0;
    Clock::time_point time;
};

// One piece of a reply: wait `delay`, then write `bytes` in one write.
struct Piece {
    std::chrono::milliseconds delay{0};
    std::string bytes;
};
using Reply = std::vector<Piece>;

class Recording;

// Faults the chaos switch puts on the line at random.
enum class Fault {
    Unplug,  // part of the reply, then the adapter is pulled; back after a while
    HangUp,  // no reply; the line closes once earlier output is out; back after a while
    Noise,   // a few bytes (zero bytes too, never CR, 0x01, 0x02, 0x03 or '?') before the reply
    Drip,    // the reply byte by byte, a few milliseconds apart
    Late,    // the reply after ChaosOptions::late, past the console's time-out
    NoCr,    // the reply without its CR
    Full,    // 0x03 in the reply, a lone 0x02 a little later
};
const char* faultName(Fault f);
std::optional<Fault> faultNamed(const std::string& name);

struct ChaosOptions {
    std::uint64_t seed = 1;
    double rate = 0.02;                                   // share of frames that get a fault
    std::chrono::milliseconds late{3500};                 // the delay of a Late reply
    std::chrono::milliseconds awayMin{50}, awayMax{300};  // an unplugged line's time away
    std::vector<Fault> faults;  // the faults drawn from; empty: all of them
};

// A fault, and the frame it fell on (1-based, counted over all frames read).
struct FaultRecord {
    std::size_t frame = 0;
    Fault fault = Fault::Noise;
    std::chrono::milliseconds away{0};  // Unplug, HangUp: the time until the fresh line
};

struct Options {
    std::size_t bufferSize = 16;  // command buffer slots for commands that take time
    std::size_t lowWater = 4;     // 0x02 is sent when the buffer has drained to this
    double timeScale = 1.0;       // factor on simulated execution time; 0 = instant
    bool paced = false;           // pace every byte both ways at 19200 baud 8N1
    std::string linkPath;         // if set, a symbolic link to the device side
    std::string logPath;          // if set, every received frame is logged there
    // Least pause between a reply and what the controller sends on its own (0x02, a move's
    // "P"), so that the two do not reach the console in one read.
    std::chrono::milliseconds messageGap{100};
    // Keep every frame and byte received for frames() and receivedBytes(); the program,
    // which has no one to ask for them, does not, so a long run does not grow it.
    bool keepFrames = true;
};

// The controller's visible state.
struct State {
    bool outputs[4] = {false, false, false, false};
    long startSpeed = 0, endSpeed = 0, brakeAngle = 0, ramp = 0, wait = 0;
    long refOffset[3] = {0, 0, 0};
    long refDirection[3] = {0, 0, 0};
    long position[3] = {0, 0, 0};
    bool paused = false;
    bool storing = false;
    std::vector<std::string> stored;          // the non-volatile store
    std::size_t buffered = 0;                 // commands waiting in the command buffer
    bool full = false;                        // 0x03 sent and no 0x02 since
    long refEndSpeed = 0, refBrakeAngle = 0;  // "#E2," (reference travel)
    long pathMode = 0;                        // "&V"
    bool referenced[3] = {false, false, false};
    bool moving = false;  // a move or reference run is under way (not paused)
};

class Controller {
  public:
    explicit Controller(Options options = {});
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    bool start();  // opens the pty (raw) and serves it on a thread of its own
    void stop();
    std::string devicePath() const;  // the latest device; the old one while a replug waits

    std::vector<Frame> frames() const;
    std::size_t frameCount() const;
    bool waitForFrames(std::size_t n, std::chrono::milliseconds timeout) const;
    void clearFrames();
    // Every byte received, in order, terminators included.
    std::string receivedBytes() const;

    // A scripted reply for the frames that follow; std::nullopt keeps the normal reply.
    void setResponder(std::function<std::optional<Reply>(const Frame&)> responder);
    // Unsolicited bytes, written now.
    void send(const std::string& bytes);

    // Misbehaviour, settable while it runs.
    void setSilent(bool silent);
    void setReplyDelay(std::chrono::milliseconds delay);
    void setSplit(int parts, std::chrono::milliseconds pause);  // each reply in parts
    void setNoise(const std::string& bytes);                    // put before each reply
    void setFlood(std::size_t bytes);                           // extra bytes after each reply
    void setDrip(std::chrono::milliseconds interval);           // reply byte by byte
    void hangUpAfter(std::size_t frames);                       // 0 = never
    void hangUp();  // also ends a replug still waiting: the line stays closed

    // Unplugging and plugging back the USB serial adapter. replug() closes the line now (as
    // hangUp() does, and returns once it is closed), removes the link, and `away` later the
    // simulator's thread serves a fresh pseudo-terminal (raw) and makes the link point at it.
    // The controller's state and the recorded frames stay. A replug asked for while one is
    // still waiting keeps the line away until the later of the two ends.
    void replug(std::chrono::milliseconds away);
    // The same on the frame that hangUpAfter() would close the line on; the two share that
    // one pending frame (the later call wins).
    void replugAfter(std::size_t frames, std::chrono::milliseconds away);
    // Called on the simulator's thread with the new device path, once the fresh device and
    // the link are in place.
    void setOnReplug(std::function<void(const std::string& device)> onReplug);
    // True once no replug is waiting and the line is open (at once if it is).
    bool waitForServing(std::chrono::milliseconds timeout) const;
    std::size_t replugCount() const;  // fresh devices served so far

    void setPaced(bool paced);
    void setTimeScale(double scale);  // on execution times, and on a replay's delays

    // Answers as the recorded controller did (see Recording) instead of simulating: each
    // frame gets what followed the next recorded occurrence of the same frame, at its
    // recorded delays times the time scale; a frame never recorded gets "?" CR. nullptr ends
    // the replay. The shaping switches and the chaos do not touch a replay.
    void setReplay(std::shared_ptr<Recording> recording);

    // Faults at random, repeatable: whether and which fault a frame gets depends only on the
    // seed and the frame's number. std::nullopt ends it. A line that is pulled or hung up
    // always comes back (as after replug()), so a long run goes on.
    void setChaos(std::optional<ChaosOptions> chaos);
    std::vector<FaultRecord> faults() const;

    State state() const;

    // The line was closed by hangUp(), hangUpAfter() or a replug (until the fresh device is
    // served).
    bool hungUp() const;
    std::string lastError() const;  // why start() (or the latest replug attempt) failed

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vsim
