// The chaos soak's checks: the simulator's log against the console's transcripts. Every
// frame the simulator read must be in the transcripts, in order; a frame it never read may lie
// only where the line closed (an unplug or a hang-up) between the frames it read around it; every
// frame has exactly one outcome; a runner's counts agree with its transcript. A failed check is
// printed as a line "FAIL: ..." and counted.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "transcript.h"

namespace soak {

using vsim::TranscriptLine;

inline int failures = 0;
inline void fail(const std::string& what) {
    if (++failures <= 40) std::printf("FAIL: %s\n", what.c_str());
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The simulator's log: its frames (text and terminator) and, for each, how often the line had
// closed before it (an unplug or a hang-up).
struct LogFrame {
    std::string frame;
    int epoch = 0;
};
struct SimLog {
    std::vector<LogFrame> frames;
    std::map<std::string, long> faults;
    int epochs = 0;  // the line closed so often in all
};

inline bool unescapeLog(const std::string& s, std::string& out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < s.size() && s[i + 1] == 'x') {
            out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

inline SimLog readLog(const std::string& path) {
    SimLog log;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // "YYYY-MM-DD HH:MM:SS.mmm +SECONDS TEXT"
        std::size_t b = 0;
        for (int k = 0; k < 3 && b != std::string::npos; ++k) b = line.find(' ', b + (k > 0));
        if (b == std::string::npos) {
            fail("log line without its fields: " + line);
            continue;
        }
        const std::string text = line.substr(b + 1);
        if (text.rfind("# chaos ", 0) == 0) {
            const std::string name = text.substr(8, text.find(',') - 8);
            ++log.faults[name];
            continue;
        }
        // Bytes written just before the line closed may be lost in the pseudo-terminal.
        if (text == "# line closed") {
            ++log.epochs;
            continue;
        }
        if (text.rfind("# line back", 0) == 0) continue;
        std::string frame;
        const bool cr = text.size() >= 4 && text.compare(text.size() - 4, 4, "<CR>") == 0;
        const bool eof = text.size() >= 5 && text.compare(text.size() - 5, 5, "<EOF>") == 0;
        if ((!cr && !eof) || !unescapeLog(text.substr(0, text.size() - (cr ? 4 : 5)), frame)) {
            fail("log line that is neither a frame nor a fault: " + line);
            continue;
        }
        frame += cr ? '\r' : '\x01';
        log.frames.push_back({frame, log.epochs});
    }
    return log;
}

// One run of the runner, as its transcript tells it.
struct Outcomes {
    long frames = 0, acknowledged = 0, rejected = 0, timedOut = 0, gone = 0;
};

struct Run {
    std::string file;
    std::string command;
    std::vector<std::string> frames;  // every frame written, text and terminator
    Outcomes outcomes;
    std::string json;
    int exit = -1;
};

// The outcome of the frame in hand, from the lines after it up to the next frame.
enum class Outcome { None, Acknowledged, Rejected, TimedOut, Gone, Voll };

inline void readRun(Run& run) {
    const auto parsed = vsim::parseTranscript(readFile(run.file));
    if (!parsed.ok()) {
        // A runner that could not open the port writes nothing at all.
        if (parsed.error.find("empty") == std::string::npos)
            fail(run.file + ": not a transcript: " + parsed.error);
        return;
    }
    Outcome current = Outcome::None;
    bool open = false;  // a frame waits for its outcome
    std::string reply, pending;
    std::size_t frameLine = 0;
    auto close = [&]() {
        if (!open) return;
        open = false;
        switch (current) {
            case Outcome::None:
                fail(run.file + ": line " + std::to_string(frameLine) +
                     ": a frame without an outcome");
                break;
            case Outcome::Acknowledged:
                ++run.outcomes.acknowledged;
                break;
            case Outcome::Rejected:
                ++run.outcomes.rejected;
                break;
            case Outcome::TimedOut:
                ++run.outcomes.timedOut;
                break;
            case Outcome::Gone:
                ++run.outcomes.gone;
                break;
            case Outcome::Voll:
                break;
        }
    };
    auto outcome = [&](Outcome o, std::size_t line) {
        if (!open) return;
        if (current != Outcome::None) {
            fail(run.file + ": line " + std::to_string(line) +
                 ": a second outcome for the frame of line " + std::to_string(frameLine));
            return;
        }
        current = o;
    };
    for (const TranscriptLine& l : parsed.lines) {
        switch (l.kind) {
            case TranscriptLine::Kind::Tx:
                for (char c : l.bytes) {
                    pending += c;
                    if (c != '\r' && c != '\x01') continue;
                    close();
                    run.frames.push_back(pending);
                    pending.clear();
                    ++run.outcomes.frames;
                    open = true;
                    current = Outcome::None;
                    reply.clear();
                    frameLine = l.number;
                }
                break;
            case TranscriptLine::Kind::Rx:
                if (l.late) break;
                reply += l.bytes;
                if (l.replyEnd) {
                    const auto first = reply.find_first_not_of("\x02\x03");
                    outcome(first != std::string::npos && reply[first] == '?'
                                ? Outcome::Rejected
                                : Outcome::Acknowledged,
                            l.number);
                }
                break;
            case TranscriptLine::Kind::Poll:
                break;
            case TranscriptLine::Kind::Info:
                // A silence while the buffer is full is no time-out, for the runner neither;
                // its frame has no other outcome.
                if (l.silence && l.bytes.rfind("Stille bei vollem Puffer", 0) == 0) {
                    if (current == Outcome::None) outcome(Outcome::Voll, l.number);
                } else if (l.silence) {
                    outcome(Outcome::TimedOut, l.number);
                }
                // The device gone while the frame's reply was awaited is its outcome; gone
                // after the frame had one (the idle session sees the pull after a run) is
                // the port's event, not a second outcome of that frame.
                else if (l.bytes.rfind("Ger\xC3\xA4t getrennt", 0) == 0 && current == Outcome::None)
                    outcome(Outcome::Gone, l.number);
                break;
        }
    }
    close();
}

// A whole-number field of the runner's JSON object; -1 if it is not there.
inline long jsonNumber(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const std::size_t at = json.find(k);
    if (at == std::string::npos) return -1;
    return std::strtol(json.c_str() + at + k.size(), nullptr, 10);
}

inline void checkCounts(const Run& run) {
    if (run.exit == 3) return;  // the port was away: nothing sent, nothing written
    const struct {
        const char* key;
        long want;
    } counts[] = {
        {"rahmen", run.outcomes.frames},
        {"antworten", run.outcomes.acknowledged + run.outcomes.rejected},
        {"zeitueberschreitungen", run.outcomes.timedOut},
    };
    for (const auto& c : counts) {
        const long got = jsonNumber(run.json, c.key);
        if (got != c.want)
            fail(run.file + ": the runner counts " + c.key + "=" + std::to_string(got) +
                 ", the transcript " + std::to_string(c.want) + " (" + run.command + ")");
    }
    if (const long rejected = jsonNumber(run.json, "abgelehnt");
        rejected >= 0 && rejected != run.outcomes.rejected)
        fail(run.file + ": the runner counts abgelehnt=" + std::to_string(rejected) +
             ", the transcript " + std::to_string(run.outcomes.rejected));
}

// Every frame the simulator read in the transcripts, in order; a frame it never read only
// where the line closed between the frames it read around it.
inline void checkOrder(const SimLog& log, const std::vector<Run>& runs, long& unread) {
    std::size_t i = 0;  // the next frame of the log
    unread = 0;
    std::size_t position = 0;
    for (const Run& run : runs) {
        for (const std::string& f : run.frames) {
            ++position;
            if (i < log.frames.size() && log.frames[i].frame == f) {
                ++i;
                continue;
            }
            // Not read: allowed only where the line closed.
            const int before = i > 0 ? log.frames[i - 1].epoch : 0;
            const int after = i < log.frames.size() ? log.frames[i].epoch : log.epochs;
            ++unread;
            if (after == before) {
                std::string shown;
                for (char c : f)
                    shown +=
                        (c >= 0x20 && c < 0x7f) ? std::string(1, c) : "<" + std::to_string(c) + ">";
                fail(run.file + ": frame " + shown + " (transcript frame " +
                     std::to_string(position) +
                     ") never read by the simulator, and the line did not close there; the "
                     "log's next is " +
                     (i < log.frames.size() ? log.frames[i].frame : std::string("nothing")));
                return;
            }
        }
    }
    if (i != log.frames.size())
        fail("the simulator read " + std::to_string(log.frames.size() - i) +
             " frames more than the transcripts hold, from log frame " + std::to_string(i + 1));
}

// In a sanitizer build the programs report there.
inline void sanitizerReport(const std::string& who, const std::string& err) {
    for (const char* mark :
         {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        const std::size_t at = err.find(mark);
        if (at != std::string::npos) fail(who + ": " + err.substr(at, 400));
    }
}

}  // namespace soak
