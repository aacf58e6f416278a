// The controller's behaviour without any I/O: command interpreter, state and the command
// buffer that runs in simulated time. Not thread-safe; the Controller guards it.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "varnek_sim.h"

namespace vsim::detail {

// Something the controller says on its own (0x02, a move's "P" report).
struct Message {
    Clock::time_point at;           // not before this
    std::chrono::milliseconds gap;  // and not sooner than this after the previous output
    std::string bytes;
};

class Model {
  public:
    explicit Model(const Options& options, Clock::time_point now);

    // Handles one frame; returns the reply, ending in CR.
    std::string handle(const std::string& text, char terminator, Clock::time_point now);
    // Runs the command buffer up to `now`.
    void advance(Clock::time_point now);
    // When the running command ends, if one runs.
    std::optional<Clock::time_point> nextEvent() const;
    void setTimeScale(double scale, Clock::time_point now);
    std::vector<Message> takeMessages();
    bool hasMessages() const { return !messages_.empty(); }
    const State& state() const { return state_; }

  private:
    enum class Kind { Move, Wait, Reference };
    struct Job {
        Kind kind = Kind::Wait;
        long from[3] = {0, 0, 0};
        long to[3] = {0, 0, 0};
        bool axes[3] = {false, false, false};  // reference run: the axes it references
        double seconds = 0;                    // simulated duration
        double done = 0;                       // simulated time already run
        bool report = false;                   // send "P" CR when done
    };

    std::string execute(const std::string& text, char terminator, Clock::time_point now);
    bool valid(const std::string& text) const;
    void enqueue(Job job, Clock::time_point now);
    void completeFront(Clock::time_point at);
    bool stopMotion(double brakeSeconds, Clock::time_point now);
    bool checkDrain(Clock::time_point at, bool inReply = false);
    void updatePositions();
    void powerOn();
    std::string ack(char status, bool drained = false) const;
    double vectorSpeed() const;
    double referenceSpeed() const;

    Options options_;
    State state_;
    std::deque<Job> jobs_;
    long planned_[3] = {0, 0, 0};  // where the axes stand once the buffer has run
    Clock::time_point last_;
    std::vector<Message> messages_;
};

}  // namespace vsim::detail
