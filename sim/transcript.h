// The console's transcript as the simulator reads it: a reader of its own (the simulator does
// not link the console), and the index that a replay answers from. Plain C++17, no I/O but
// the stream it is given.
// Kept apart from the console's reader: the independent side of the soak and replay checks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vsim {

// Larger files are refused before anything is read.
constexpr std::uint64_t kMaxTranscriptBytes = std::uint64_t{1} << 30;
// No line the console writes comes near this (a 4 KiB chunk escaped is 20 KiB).
constexpr std::size_t kMaxTranscriptLine = std::size_t{1} << 20;

// One line of a transcript.
struct TranscriptLine {
    enum class Kind { Tx, Rx, Poll, Info };
    Kind kind = Kind::Info;
    std::string bytes;       // Tx/Rx/Poll: the bytes, unescaped; Info: the text as it stands
    double t = 0;            // seconds since the console's start ("t=")
    bool replyEnd = false;   // Rx with "rtt=": the chunk that ended its frame's wait
    bool late = false;       // Rx taken in before a frame
    bool silence = false;    // Info with "silence=": a wait that timed out
    std::size_t number = 0;  // 1-based line number
};

// Reads a transcript line by line and hands each line to `each`. Returns false on the first
// line that is not a transcript line, or past `maxBytes`, with `error` saying which line and
// why; lines already handed over stay handed over. A blank line, a missing field, a time
// stamp or kind of another shape, a bad escape and a missing or bad "t=" are refusals; so is
// a stream without a single line.
bool readTranscript(std::istream& in, const std::function<void(const TranscriptLine&)>& each,
                    std::string& error, std::uint64_t maxBytes = kMaxTranscriptBytes);

struct ParsedTranscript {
    std::vector<TranscriptLine> lines;
    std::string error;  // empty when it parsed
    bool ok() const { return error.empty(); }
};
// The same over a string: every line, or the refusal (and no lines).
ParsedTranscript parseTranscript(std::string_view text);

// The transcript's byte escapes back to bytes: printable ASCII as itself, <CR>, <EOF>, <00>,
// <02>, <03> and <xHH> (either case). False, with `why`, for anything else.
bool unescapeBytes(std::string_view field, std::string& bytes, std::string& why);

// A recorded controller: for every frame the console wrote, what came back after it and when,
// up to the next frame. The bytes are kept once, in one string, with the offsets beside them.
class Recording {
  public:
    struct Chunk {
        std::chrono::microseconds delay{0};  // after the frame's write
        std::string bytes;
    };

    // Refuses (nullptr, `error`) a file that cannot be read, is over 1 GiB or is not a
    // transcript.
    static std::unique_ptr<Recording> load(const std::string& path, std::string& error);
    static std::unique_ptr<Recording> read(std::istream& in, std::string& error);

    // What followed the next recorded occurrence of this frame (text without its
    // terminator); once they are used up, the last occurrence again; nullopt for a frame
    // never recorded. An empty list: nothing came (a time-out).
    std::optional<std::vector<Chunk>> next(const std::string& text, char terminator);

    std::size_t frameCount() const { return occurrences_.size(); }

  private:
    struct Piece {
        std::int64_t delayUs;
        std::uint32_t offset, length;
    };
    struct Occurrence {
        std::uint32_t first = 0, count = 0;  // its pieces
    };
    struct Frames {
        std::vector<std::uint32_t> occurrences;
        std::size_t used = 0;
    };

    std::string bytes_;
    std::vector<Piece> pieces_;
    std::vector<Occurrence> occurrences_;
    std::unordered_map<std::string, Frames> byFrame_;  // text and terminator
};

}  // namespace vsim
