/*
 * Turns a text frame into a Command, applies it to state_ or queues it as a Job, and plays the
 * queue in simulated time. There is no clock in here: time enters as the `now` that callers pass
 * in. handle() first runs the queue up to `now`, so that a command sees current positions, then
 * executes it and returns the reply. advance() finishes the jobs at the front of jobs_; what they
 * say unasked collects in messages_ until takeMessages() fetches it.
 */
#include "model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vsim::detail {
namespace {

constexpr char kEot = 0x01;
constexpr double kDefaultSpeed = 1000;  // Hz, until a speed has been set
constexpr const char* kVersion = "SIM 1.0";

enum class Op {
    Version,
    Status,
    Position,
    Reset,
    StopNow,
    Halt,
    Pause,
    Continue,
    Erase,
    Store,
    StartSpeed,
    Ramp,
    EndSpeed,
    RefOffset,
    RefDirection,
    Wait,
    Output,
    Reference,
    Vector,
    PathMode,
};

struct Command {
    Op op = Op::Version;
    int index = 0;  // axis 0..2, output 0..3, end speed 1 (vector) or 2 (reference)
    long a = 0, b = 0;
    bool hasB = false;
    bool given[3] = {false, false, false};
    bool relative[3] = {false, false, false};
    long values[3] = {0, 0, 0};
};

class Reader {
  public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool lit(std::string_view t) {
        if (s_.substr(i_, t.size()) != t) return false;
        i_ += t.size();
        return true;
    }
    // Signed decimal within 32 bits, as the console writes it.
    bool number(long& v) {
        std::size_t j = i_;
        bool negative = false;
        if (j < s_.size() && s_[j] == '-') {
            negative = true;
            ++j;
        }
        const std::size_t digits = j;
        long long n = 0;
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
            n = n * 10 + (s_[j] - '0');
            // Checked on every digit, so n cannot overflow however long the digit string is. The
            // bound is one above INT_MAX to let -2147483648 through; the test after the sign is
            // applied turns away +2147483648.
            if (n > 2147483648LL) return false;
            ++j;
        }
        if (j == digits) return false;
        if (negative) n = -n;
        if (n > INT_MAX) return false;
        v = static_cast<long>(n);
        i_ = j;
        return true;
    }
    bool end() const { return i_ == s_.size(); }
    bool next(char& c) {
        if (end()) return false;
        c = s_[i_++];
        return true;
    }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
};

int axisOf(char c) {
    switch (c) {
        case 'x':
        case 'X':
            return 0;
        case 'y':
        case 'Y':
            return 1;
        case 'z':
        case 'Z':
            return 2;
        default:
            return -1;
    }
}

// Returns nullopt unless the whole text is one well-formed command, so nothing of a bad command is
// ever applied. Fixed commands must match exactly; the others go by prefix and are then read field
// by field.
std::optional<Command> parse(const std::string& text) {
    struct Fixed {
        const char* text;
        Op op;
        int index;
    };
    static const Fixed fixed[] = {
        {"@V", Op::Version, 0},   {"@X", Op::Status, 0},    {"@LX", Op::Position, 0},
        {"@LY", Op::Position, 1}, {"@LZ", Op::Position, 2}, {"@R", Op::Reset, 0},
        {"@S", Op::StopNow, 0},   {"@B", Op::Halt, 0},      {"@A", Op::Pause, 0},
        {"@C", Op::Continue, 0},  {"@E", Op::Erase, 0},     {"@F", Op::Store, 0},
    };
    Command c;
    for (const auto& f : fixed) {
        if (text == f.text) {
            c.op = f.op;
            c.index = f.index;
            return c;
        }
    }

    Reader r(text);
    // The argument is evaluated before the body, so the number has been read when end() is checked
    // and c is copied: "W500" parses, "W500x" does not.
    auto done = [&](bool ok) { return ok && r.end() ? std::optional<Command>(c) : std::nullopt; };
    if (r.lit("#S") || r.lit("#R")) {
        c.op = text[1] == 'S' ? Op::StartSpeed : Op::Ramp;
        r.lit(",");
        return done(r.number(c.a) && c.a >= 0);
    }
    if (r.lit("#E1,") || r.lit("#E2,")) {
        c.op = Op::EndSpeed;
        c.index = text[2] - '0';
        if (!r.number(c.a) || c.a < 0) return std::nullopt;
        if (r.lit(",")) {
            if (!r.number(c.b)) return std::nullopt;
            c.hasB = true;
        }
        return done(true);
    }
    if (r.lit("#O") || r.lit("#D")) {
        c.op = text[1] == 'O' ? Op::RefOffset : Op::RefDirection;
        char axis = 0;
        // axisOf() takes both cases, so axis > 'Z' is what refuses lower-case letters here.
        if (!r.next(axis) || (c.index = axisOf(axis)) < 0 || axis > 'Z' || !r.lit(","))
            return std::nullopt;
        if (!r.number(c.a)) return std::nullopt;
        if (c.op == Op::RefOffset) return done(true);
        if (c.a != 0 && c.a != 1) return std::nullopt;
        // The reference parameters that follow are taken and not used.
        long p = 0;
        while (r.lit(","))
            if (!r.number(p)) return std::nullopt;
        return done(true);
    }
    if (r.lit("W")) {
        c.op = Op::Wait;
        return done(r.number(c.a) && c.a >= 0);
    }
    if (r.lit("A")) {
        c.op = Op::Output;
        char n = 0;
        if (!r.next(n) || n < '1' || n > '4' || !r.lit(",")) return std::nullopt;
        c.index = n - '1';
        return done(r.number(c.a) && (c.a == 0 || c.a == 1));
    }
    if (r.lit("$H")) {
        c.op = Op::Reference;
        char axis = 0;
        while (r.next(axis)) {
            const int i = axisOf(axis);
            if (i < 0) return std::nullopt;
            c.given[i] = true;
        }
        return done(c.given[0] || c.given[1] || c.given[2]);
    }
    if (r.lit("L1")) {
        c.op = Op::Vector;
        // "L1,X100,y-50" sends X to 100 and shifts Y by -50. An axis named twice keeps its last
        // value, and "L1" alone is a valid move of no distance.
        while (r.lit(",")) {
            char axis = 0;
            int i = -1;
            if (!r.next(axis) || (i = axisOf(axis)) < 0 || !r.number(c.values[i]))
                return std::nullopt;
            c.given[i] = true;
            c.relative[i] = axis >= 'a';
        }
        return done(true);
    }
    if (r.lit("&V")) {
        c.op = Op::PathMode;
        return done(r.number(c.a));
    }
    return std::nullopt;
}

Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Model::Model(const Options& options, Clock::time_point now) : options_(options), last_(now) {
    if (options_.timeScale < 0) options_.timeScale = 0;
    powerOn();
}

// Carries the stored sequence across the reset. messages_ and last_ are left alone, so output
// already due is still delivered and time runs on.
void Model::powerOn() {
    std::vector<std::string> stored = std::move(state_.stored);
    state_ = State{};
    state_.stored = std::move(stored);
    jobs_.clear();
    std::fill(planned_, planned_ + 3, 0);
}

// Reads state_.full at the time of the call, so callers must finish changing the queue first. A
// move that fills the buffer is answered with '0', 0x03 and CR.
std::string Model::ack(char status, bool drained) const {
    std::string r(1, status);
    if (drained) r += '\x02';
    if (state_.full) r += '\x03';
    r += '\r';
    return r;
}

double Model::vectorSpeed() const {
    const double v = static_cast<double>(std::max(state_.endSpeed, state_.startSpeed));
    // The fallback covers both speeds being zero and keeps the divisor of the duration above zero.
    return v > 0 ? v : kDefaultSpeed;
}

double Model::referenceSpeed() const {
    const double v = static_cast<double>(std::max(state_.refEndSpeed, state_.startSpeed));
    return v > 0 ? v : kDefaultSpeed;
}

std::string Model::handle(const std::string& text, char terminator, Clock::time_point now) {
    advance(now);
    std::string reply = execute(text, terminator, now);
    updatePositions();
    return reply;
}

std::string Model::execute(const std::string& text, char terminator, Clock::time_point now) {
    const std::optional<Command> parsed = parse(text);
    // While storing, everything but the immediate "@" commands goes into the store unexecuted;
    // the frame that ends with EOF is the last of the stored sequence.
    if (state_.storing && (text.empty() || text[0] != '@')) {
        // A frame that does not parse is answered '?' and left out, but its EOF still ends
        // storing.
        if (parsed) state_.stored.push_back(text);
        if (terminator == kEot) state_.storing = false;
        return ack(parsed ? '0' : '?');
    }
    if (!parsed) return ack('?');
    const Command& c = *parsed;
    switch (c.op) {
        case Op::Version:
            return std::string("@V ") + kVersion + '\r';
        case Op::Status: {
            std::string r = "@X";
            for (bool o : state_.outputs) r += o ? '1' : '0';
            r += state_.moving ? '1' : '0';
            const bool all = state_.referenced[0] && state_.referenced[1] && state_.referenced[2];
            r += all ? '1' : '0';
            return r + '\r';
        }
        case Op::Position:
            return std::string("@L") + "XYZ"[c.index] + std::to_string(state_.position[c.index]) +
                   '\r';
        // A stop that empties a full buffer says so in its acknowledgement: a lone 0x02 right
        // behind it could reach the console in the same read.
        case Op::Reset: {
            // Must come before powerOn(), which wipes the queue and the full flag that this answer
            // is worked out from.
            const bool drained = stopMotion(0, now);
            powerOn();
            return ack('0', drained);
        }
        case Op::StopNow:
            return ack('0', stopMotion(0, now));
        case Op::Halt:
            // The ramp is in milliseconds; with a ramp of 0 this stops at once, as StopNow does.
            return ack('0', stopMotion(static_cast<double>(state_.ramp) / 1000.0, now));
        case Op::Pause:
            state_.paused = true;
            break;
        case Op::Continue:
            state_.paused = false;
            break;
        case Op::Erase:
            state_.stored.clear();
            state_.storing = false;
            break;
        case Op::Store:
            state_.stored.clear();
            state_.storing = true;
            break;
        case Op::StartSpeed:
            state_.startSpeed = c.a;
            break;
        case Op::Ramp:
            state_.ramp = c.a;
            break;
        case Op::EndSpeed:
            (c.index == 1 ? state_.endSpeed : state_.refEndSpeed) = c.a;
            // Without a second number the earlier brake angle is kept.
            if (c.hasB) (c.index == 1 ? state_.brakeAngle : state_.refBrakeAngle) = c.b;
            break;
        case Op::RefOffset:
            state_.refOffset[c.index] = c.a;
            break;
        case Op::RefDirection:
            state_.refDirection[c.index] = c.a;
            break;
        case Op::Output:
            state_.outputs[c.index] = c.a != 0;
            break;
        case Op::PathMode:
            state_.pathMode = c.a;
            break;
        case Op::Wait: {
            state_.wait = c.a;
            Job j;
            j.kind = Kind::Wait;
            j.seconds = static_cast<double>(c.a) / 1000.0;
            enqueue(j, now);
            break;
        }
        // The chosen axes end at 0, and the one with the longest way sets the time. With X planned
        // at -3000, an offset of 500, speed 1000 and a ramp of 100 ms that is 3500 / 1000 + 0.1 =
        // 3.6 s.
        case Op::Reference: {
            Job j;
            j.kind = Kind::Reference;
            double distance = 0;
            for (int i = 0; i < 3; ++i) {
                j.from[i] = j.to[i] = planned_[i];
                if (!c.given[i]) continue;
                j.axes[i] = true;
                j.to[i] = 0;
                distance =
                    std::max(distance, std::fabs(static_cast<double>(planned_[i])) +
                                           std::fabs(static_cast<double>(state_.refOffset[i])));
            }
            j.seconds = distance / referenceSpeed() + static_cast<double>(state_.ramp) / 1000.0;
            enqueue(j, now);
            break;
        }
        case Op::Vector: {
            Job j;
            j.kind = Kind::Move;
            double distance = 0;
            for (int i = 0; i < 3; ++i) {
                j.from[i] = planned_[i];
                // Relative values add to planned_, not to the current position: directly behind a
                // queued move to X 5000, x-200 aims at 4800.
                j.to[i] = !c.given[i]     ? planned_[i]
                          : c.relative[i] ? planned_[i] + c.values[i]
                                          : c.values[i];
                // The longest axis sets the duration and the others are spread over the same time:
                // 3000 in X with 4000 in Y at speed 1000 takes 4 s before any ramp.
                distance = std::max(distance, std::fabs(static_cast<double>(j.to[i] - j.from[i])));
            }
            j.seconds = distance / vectorSpeed();
            // Path mode blends moves into one another: no ramp of their own.
            if (distance > 0 && state_.pathMode == 0)
                j.seconds += static_cast<double>(state_.ramp) / 1000.0;
            // A move sent on its own (ended with EOF) reports when it is done.
            j.report = terminator == kEot;
            enqueue(j, now);
            break;
        }
    }
    return ack('0');
}

void Model::enqueue(Job job, Clock::time_point now) {
    std::copy(job.to, job.to + 3, planned_);
    jobs_.push_back(job);
    advance(now);  // an instant buffer runs it at once
    // Tested after advance(), so a job that completed on the spot does not count. The job is kept
    // even when the buffer is full; the sender learns of it from the 0x03 in the reply.
    if (options_.bufferSize > 0 && jobs_.size() >= options_.bufferSize) state_.full = true;
    updatePositions();
}

bool Model::stopMotion(double brakeSeconds, Clock::time_point now) {
    state_.paused = false;
    if (!jobs_.empty()) {
        Job j = jobs_.front();
        jobs_.clear();
        if (j.kind != Kind::Wait && brakeSeconds > 0 && j.seconds > j.done) {
            // Halting brakes for the ramp time: the run ends short of its target, as a plain
            // move that references nothing and reports nothing.
            const double end = std::min(j.seconds, j.done + brakeSeconds);
            // A move from 0 to 1000 over 2 s, halted at 0.5 s with a 0.2 s ramp, gets end = 0.7
            // and the target 350. done stays at 0.5, so the position is still 350 * 0.5 / 0.7 =
            // 250 and the axis does not jump.
            for (int i = 0; i < 3; ++i)
                j.to[i] = j.from[i] +
                          std::lround(static_cast<double>(j.to[i] - j.from[i]) * end / j.seconds);
            j.seconds = end;
            j.kind = Kind::Move;
            j.report = false;
            jobs_.push_back(j);
            std::copy(j.to, j.to + 3, planned_);
        } else {
            // The axes stay where they are, so later moves must be planned from there and not from
            // the dropped target.
            std::copy(state_.position, state_.position + 3, planned_);
        }
    }
    // A braking job still counts: with a lowWater of 0 the buffer stays full, and the 0x02 follows
    // as a message when that job ends.
    const bool drained = checkDrain(now, true);
    updatePositions();
    return drained;
}

void Model::completeFront(Clock::time_point at) {
    // Copied, because pop_front() destroys the job.
    const Job j = jobs_.front();
    jobs_.pop_front();
    // Sets the exact target in place of the last interpolated value; a wait must not touch the
    // position.
    if (j.kind != Kind::Wait) std::copy(j.to, j.to + 3, state_.position);
    if (j.kind == Kind::Reference)
        for (int i = 0; i < 3; ++i) state_.referenced[i] = state_.referenced[i] || j.axes[i];
    if (j.report) messages_.push_back({at, options_.messageGap, "P\r"});
    checkDrain(at);
}

// The flag has two thresholds: enqueue() sets it at bufferSize, and it is cleared only once the
// count is down to lowWater. With 10 and 3 it comes on at the tenth job and goes off when three
// are left, so there is one 0x02 per filling and not one per job.
bool Model::checkDrain(Clock::time_point at, bool inReply) {
    if (!state_.full || jobs_.size() > options_.lowWater) return false;
    state_.full = false;
    if (!inReply) messages_.push_back({at, options_.messageGap, "\x02"});
    return true;
}

void Model::advance(Clock::time_point now) {
    if (now < last_) now = last_;
    double real = std::chrono::duration<double>(now - last_).count();
    // Moved on even while paused, so the length of a pause is not made up for afterwards.
    last_ = now;
    if (!state_.paused) {
        const double scale = options_.timeScale;
        while (!jobs_.empty()) {
            Job& j = jobs_.front();
            const double rest = (j.seconds - j.done) * scale;
            // The tolerance absorbs rounding that would leave a job with a sliver to run; rest can
            // then exceed real slightly, hence the max() below. A scale of 0 empties the whole
            // queue in this loop.
            if (scale <= 0 || rest <= real + 1e-9) {
                real = std::max(0.0, real - rest);
                completeFront(now - toDuration(real));
            } else {
                j.done += real / scale;
                break;
            }
        }
    }
    updatePositions();
}

void Model::updatePositions() {
    state_.moving = false;
    if (!jobs_.empty() && jobs_.front().kind != Kind::Wait) {
        const Job& j = jobs_.front();
        // A job of zero length counts as complete, which also avoids a division by zero.
        const double f = j.seconds > 0 ? std::min(1.0, j.done / j.seconds) : 1.0;
        for (int i = 0; i < 3; ++i)
            state_.position[i] =
                j.from[i] + std::lround(static_cast<double>(j.to[i] - j.from[i]) * f);
        state_.moving = !state_.paused;
    }
    state_.buffered = jobs_.size();
}

std::optional<Clock::time_point> Model::nextEvent() const {
    if (state_.paused || jobs_.empty()) return std::nullopt;
    const Job& j = jobs_.front();
    const double rest = std::max(0.0, (j.seconds - j.done) * options_.timeScale);
    // The extra microsecond makes up for the truncation in toDuration(), so that an advance() at
    // this time finds the job finished and not just short of it.
    return last_ + toDuration(rest) + std::chrono::microseconds(1);
}

void Model::setTimeScale(double scale, Clock::time_point now) {
    // Charges the time so far at the old scale; the second advance() completes at once what a new
    // scale of 0 makes instant.
    advance(now);
    options_.timeScale = scale < 0 ? 0 : scale;
    advance(now);
}

std::vector<Message> Model::takeMessages() {
    std::vector<Message> m;
    m.swap(messages_);
    return m;
}

}  // namespace vsim::detail
