// Reads a transcript file back, line by line, as the writer made it (mitschnittformat.h).
// A file is read as a stream: it is never held in memory whole. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Mitschnittzeile {
    enum class Art { TX, RX, Poll, Info };
    Art art = Art::Info;
    std::string wand;        // field 1 as written: local time
    std::string inhalt;      // TX/RX/POLL: the bytes; INFO: the text (UTF-8), unescaped
    double t = 0;            // seconds since the console's start
    double rttMs = -1;       // RX: rtt= (the chunk ends a reply), else negative
    double stilleS = -1;     // INFO: silence= (a time-out), else negative
    bool spaet = false;      // RX: late
    std::size_t nummer = 0;  // 1-based line number in the file
};

// The longest line taken (a chunk of 4096 bytes escaped is at most 20 KiB).
constexpr std::size_t MitschnittMaxZeile = std::size_t{1} << 20;

// One line without its line end; nullopt and the reason (German, UTF-8, without the line
// number) when it is no transcript line.
std::optional<Mitschnittzeile> MitschnittzeileLesen(std::string_view zeile, std::string* grund);

// Every line of `ein` in order to `jede` (which may stop the reading by returning false).
// False and `fehler` ("Zeile 3: ...") at the first line that is not one; an empty stream is
// refused too. A last line without line end that does not read (a killed writer of old) is
// left out and said in `abgeschnitten`.
bool MitschnittLesen(std::istream& ein, const std::function<bool(const Mitschnittzeile&)>& jede,
                     std::string* fehler, bool* abgeschnitten = nullptr);

// The same from a text: the lines, or none and the refusal.
struct Mitschnittinhalt {
    std::vector<Mitschnittzeile> zeilen;
    std::string fehler;  // empty when read
    bool abgeschnitten = false;
    bool Gelesen() const { return fehler.empty(); }
};
Mitschnittinhalt MitschnittAusText(std::string_view text);
