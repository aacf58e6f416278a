// The script format of the send view and the command-line runner. Plain C++, no Qt.
//
// One line each:
//   @V<CR>\t0<CR>    a frame: its text in Maskieren's escapes, its terminator written at
//                    the end as <CR> or <EOF> (CR when neither ends the text), then
//                    optionally a TAB and the expected reply bytes in the same escapes
//   ; ...            a comment (only ';' in the first column; '#' starts controller
//                    commands such as #S300)
//   !pause MS        a pause of MS milliseconds, 0..3600000
//   (only spaces)    ignored
// Lines end with LF; the CR of a CRLF end is dropped. A UTF-8 byte order mark at the very
// start is dropped too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protokoll.h"

struct Skriptzeile {
    enum class Art { Rahmen, Pause };
    Art art = Art::Rahmen;
    std::string text;                     // Rahmen: the command bytes, without terminator
    unsigned char abschluss = 0x0D;       // Rahmen: 0x0D (CR) or 0x01 (EOF); Pause: 0
    std::optional<std::string> erwartet;  // Rahmen: expected reply bytes, if given
    int pauseMs = 0;                      // Pause: milliseconds
    int zeile = 0;                        // 1-based line number in the script
};

bool operator==(const Skriptzeile& a, const Skriptzeile& b);
inline bool operator!=(const Skriptzeile& a, const Skriptzeile& b) {
    return !(a == b);
}

struct Skriptfehler {
    int zeile = 0;      // 1-based line number
    std::string grund;  // short, German, UTF-8, without the line number
};

// "Zeile 3: Befehl länger als 30 Zeichen"
std::string Fehlertext(const Skriptfehler& fehler);

// The longest command text of a frame (the protocol's own limit) and the longest script
// line, in bytes.
constexpr std::size_t SkriptMaxBefehl = MaxBefehlstext;
constexpr std::size_t SkriptMaxZeile = 10000;
constexpr int SkriptMaxPauseMs = 3600000;

// Reads a whole script. Either every line is good and the list holds its frames and
// pauses in order, or the first bad line is reported and nothing may be sent.
std::variant<std::vector<Skriptzeile>, Skriptfehler> SkriptLesen(std::string_view inhalt);
