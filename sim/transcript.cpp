/*
 * Reads a transcript strictly, line by line, and turns it into an index that can replay the
 * recorded replies. readTranscript() cuts the stream into lines, parseLine() checks and decodes
 * each, and a callback receives the result, so a large file need not be held as parsed lines.
 * Recording::read() uses that callback to tie received chunks to the frame sent before them.
 * Recording::next() then looks a frame up and moves its replay position on, so the order of calls
 * for the same frame decides which reply comes back.
 */
#include "transcript.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace vsim {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The caller must make sure that s reaches from + n; timeStamp() does so by testing the size
// first.
bool digits(std::string_view s, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "YYYY-MM-DD HH:MM:SS.mmm"
bool timeStamp(std::string_view s) {
    // Checks only the shape: a month of 13 passes.
    return s.size() == 23 && digits(s, 0, 4) && s[4] == '-' && digits(s, 5, 2) && s[7] == '-' &&
           digits(s, 8, 2) && s[10] == ' ' && digits(s, 11, 2) && s[13] == ':' &&
           digits(s, 14, 2) && s[16] == ':' && digits(s, 17, 2) && s[19] == '.' && digits(s, 20, 3);
}

bool seconds(std::string_view s, double& v) {
    // Refuses a sign, a leading point, "inf" and "nan", which from_chars() could otherwise take.
    // An exponent fails below: "1e3" stops at the 'e', short of the end.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool parseLine(std::string_view line, TranscriptLine& out, std::string& why) {
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    if (fields.size() < 4) {
        why = "fewer than four tab-separated fields";
        return false;
    }
    if (!timeStamp(fields[0])) {
        why = "no time stamp YYYY-MM-DD HH:MM:SS.mmm in the first field";
        return false;
    }
    const std::string_view kind = fields[1];
    if (kind == "TX")
        out.kind = TranscriptLine::Kind::Tx;
    else if (kind == "RX")
        out.kind = TranscriptLine::Kind::Rx;
    else if (kind == "POLL")
        out.kind = TranscriptLine::Kind::Poll;
    else if (kind == "INFO")
        out.kind = TranscriptLine::Kind::Info;
    else {
        why = "the second field is not TX, RX, POLL or INFO";
        return false;
    }
    // out is reused from line to line, so its bytes and flags have to be reset here. After a
    // failure it may be half filled.
    out.bytes.clear();
    if (out.kind == TranscriptLine::Kind::Info) {
        out.bytes.assign(fields[2]);
    } else if (std::string bad; !unescapeBytes(fields[2], out.bytes, bad)) {
        why = "the bytes: " + bad;
        return false;
    }
    if (fields[3].substr(0, 2) != "t=" || !seconds(fields[3].substr(2), out.t)) {
        why = "the fourth field is not t=SECONDS";
        return false;
    }
    out.replyEnd = out.late = out.silence = false;
    // The optional fields may come in any order, and unknown ones are ignored.
    for (std::size_t i = 4; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        if (f.substr(0, 4) == "rtt=")
            out.replyEnd = out.kind == TranscriptLine::Kind::Rx;
        else if (f == "late")
            out.late = true;
        else if (f.substr(0, 8) == "silence=")
            out.silence = true;
    }
    return true;
}

}  // namespace

// Appends to `bytes` without clearing it, and leaves what was decoded so far there on failure. A
// '<' opens an escape wherever it stands, so a literal one has to be written <x3C>: 3 * 16 + 12 =
// 60. A '>' outside an escape is an ordinary character.
bool unescapeBytes(std::string_view field, std::string& bytes, std::string& why) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        const std::string at = " at character " + std::to_string(i + 1);
        if (c < 0x20 || c > 0x7e) {
            why = "a raw control or non-ASCII byte" + at;
            return false;
        }
        if (c != '<') {
            bytes += static_cast<char>(c);
            continue;
        }
        const std::size_t close = field.find('>', i);
        if (close == std::string_view::npos) {
            why = "an escape without '>'" + at;
            return false;
        }
        const std::string_view name = field.substr(i + 1, close - i - 1);
        if (name == "CR")
            bytes += '\r';
        else if (name == "EOF")
            bytes += '\x01';
        else if (name == "00" || name == "02" || name == "03")
            bytes += static_cast<char>(name[1] - '0');
        else if (name.size() == 3 && name[0] == 'x' && hexValue(name[1]) >= 0 &&
                 hexValue(name[2]) >= 0)
            bytes += static_cast<char>(hexValue(name[1]) * 16 + hexValue(name[2]));
        else {
            why = "an unknown escape" + at;
            return false;
        }
        // The loop's own increment then steps past the '>'.
        i = close;
    }
    return true;
}

bool readTranscript(std::istream& in, const std::function<void(const TranscriptLine&)>& each,
                    std::string& error, std::uint64_t maxBytes) {
    std::streambuf* source = in.rdbuf();
    if (!source) {
        error = "nothing to read";
        return false;
    }
    // `line` outlives the block, because a line may begin in one block and end in the next.
    std::string line, block(64 * 1024, '\0');
    TranscriptLine entry;
    std::uint64_t total = 0;
    std::size_t number = 0;
    bool ended = false;
    // Counts the collected line, hands it on and clears it for the next. The number rises before
    // parsing, so an error names the line that failed.
    auto finish = [&]() {
        ++number;
        std::string why;
        if (!line.empty() && parseLine(line, entry, why)) {
            entry.number = number;
            each(entry);
            line.clear();
            return true;
        }
        if (line.empty()) why = "an empty line";
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (!ended) {
        const std::streamsize n =
            source->sgetn(block.data(), static_cast<std::streamsize>(block.size()));
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        // Counted while reading, so the limit also holds for a stream whose size cannot be known
        // beforehand.
        if (total > maxBytes) {
            error = "larger than " + std::to_string(maxBytes >> 20) + " MiB";
            return false;
        }
        std::string_view rest(block.data(), static_cast<std::size_t>(n));
        for (;;) {
            const std::size_t nl = rest.find('\n');
            line.append(rest.substr(0, nl));
            // Tested before the newline is looked at, so input without any newline cannot grow the
            // buffer up to maxBytes. finish() has not counted this line yet, hence number + 1 in
            // the message.
            if (line.size() > kMaxTranscriptLine) {
                error = "line " + std::to_string(number + 1) + ": longer than " +
                        std::to_string(kMaxTranscriptLine >> 20) + " MiB";
                return false;
            }
            if (nl == std::string_view::npos) break;
            if (!finish()) return false;
            rest.remove_prefix(nl + 1);
        }
    }
    if (!line.empty() && !finish()) return false;  // a last line without its newline
    if (number == 0) {
        error = "empty: not a single transcript line";
        return false;
    }
    return true;
}

ParsedTranscript parseTranscript(std::string_view text) {
    ParsedTranscript r;
    std::istringstream in{std::string(text)};
    if (!readTranscript(
            in, [&](const TranscriptLine& l) { r.lines.push_back(l); }, r.error))
        r.lines.clear();
    return r;
}

std::unique_ptr<Recording> Recording::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0);
    // tellg() gives -1 where the size cannot be found; that passes here and leaves the limit to
    // the count in readTranscript().
    if (size > 0 && static_cast<std::uint64_t>(size) > kMaxTranscriptBytes) {
        error = path + ": larger than 1 GiB, not replayed";
        return nullptr;
    }
    auto r = read(in, error);
    if (!r) error = path + ": not a transcript: " + error;
    return r;
}

std::unique_ptr<Recording> Recording::read(std::istream& in, std::string& error) {
    auto r = std::unique_ptr<Recording>(new Recording);
    std::string pending;  // written bytes after the last terminator: a frame not yet whole
    std::optional<std::uint32_t> current;  // the occurrence that chunks now belong to
    double txTime = 0, lastT = 0;
    bool tooLarge = false;
    auto each = [&](const TranscriptLine& l) {
        // A half-sent frame must not be joined to the new session's bytes, and replies before its
        // first frame belong to no frame.
        if (l.t < lastT) {  // the console started again
            pending.clear();
            current.reset();
        }
        lastT = l.t;
        switch (l.kind) {
            case TranscriptLine::Kind::Tx:
                // Split as the controller splits what it reads: at CR or EOF.
                for (char c : l.bytes) {
                    // One line may hold several frames or part of one: "W5" and then "00" with CR
                    // make the single frame W500. Until a terminator comes, received chunks still
                    // go to the frame before.
                    if (c != '\r' && c != '\x01') {
                        pending += c;
                        continue;
                    }
                    const auto index = static_cast<std::uint32_t>(r->occurrences_.size());
                    Occurrence o;
                    // Chunks are added only to the newest occurrence, so its pieces lie side by
                    // side and a start and a count are enough to find them.
                    o.first = static_cast<std::uint32_t>(r->pieces_.size());
                    r->occurrences_.push_back(o);
                    // The terminator is part of the key, so the same text ended with CR and with
                    // EOF has separate replies.
                    r->byFrame_[pending + c].occurrences.push_back(index);
                    pending.clear();
                    current = index;
                    txTime = l.t;
                }
                break;
            case TranscriptLine::Kind::Rx:
            case TranscriptLine::Kind::Poll: {
                if (!current || l.bytes.empty()) break;
                // Offsets are 32 bits wide. The callback cannot stop the reader, so it sets a flag
                // that is checked once the reading is over.
                if (r->bytes_.size() + l.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
                    tooLarge = true;
                    break;
                }
                // Sent at 12.345 and received at 12.400 gives 55000 microseconds; each delay
                // counts from the frame and not from the chunk before.
                const auto us = std::llround((l.t - txTime) * 1e6);
                r->pieces_.push_back({us < 0 ? 0 : us, static_cast<std::uint32_t>(r->bytes_.size()),
                                      static_cast<std::uint32_t>(l.bytes.size())});
                r->bytes_ += l.bytes;
                ++r->occurrences_[*current].count;
                break;
            }
            case TranscriptLine::Kind::Info:
                break;
        }
    };
    if (!readTranscript(in, each, error)) return nullptr;
    if (tooLarge) {
        error = "more than 4 GiB of replies";
        return nullptr;
    }
    r->bytes_.shrink_to_fit();
    r->pieces_.shrink_to_fit();
    return r;
}

std::optional<std::vector<Recording::Chunk>> Recording::next(const std::string& text,
                                                             char terminator) {
    const auto it = byFrame_.find(text + terminator);
    if (it == byFrame_.end()) return std::nullopt;
    Frames& f = it->second;
    // The list has at least one entry, since a key is created only together with an occurrence.
    // With three occurrences, successive calls use 0, 1, 2, 2 and so on. Each frame has its own
    // counter, so frames may be asked for in another order than recorded.
    const std::size_t i = std::min(f.used, f.occurrences.size() - 1);
    if (f.used < f.occurrences.size()) ++f.used;
    const Occurrence& o = occurrences_[f.occurrences[i]];
    std::vector<Chunk> r;
    for (std::uint32_t p = o.first; p < o.first + o.count; ++p) {
        const Piece& piece = pieces_[p];
        r.push_back(
            {std::chrono::microseconds(piece.delayUs), bytes_.substr(piece.offset, piece.length)});
    }
    return r;
}

}  // namespace vsim
