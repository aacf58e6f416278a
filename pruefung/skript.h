// The script format of the transcript view, the runner's `skript` and the shipped suites.
//
// One line each:
//   @V<CR><TAB>0<CR>  a frame in the frame line's spelling (rahmenzeile.h; CR when no
//                     terminator ends it), then optionally, after TABs, the replies it
//                     expects one after the other:
//                       0<CR>            exactly these bytes (the transcript's escapes)
//                       <~>@X[0-9A-F ]{6}<CR>
//                                        a regular expression over the whole reply as the
//                                        transcript writes it
//                       <->              no reply within the line's time-out (last only)
//                     Without any, one reply is awaited and anything but "?" passes.
//   ; ...             a comment (only ';' in the first column; '#' starts controller
//                     commands such as #S300)
//   !pause MS         a pause, 0..3600000 ms
//   !frist MS         the reply time-out of the following frames, 1..600000 ms (3000)
//   !rtt-max MS       every following reply must end within MS of its frame's write,
//                     0..600000 ms (0: no limit)
//   !bis-leer MS      until the controller reports its buffer empty, at most MS,
//                     1..3600000 ms; passes at once when it is not full
//   !fall NAME        starts a named case: the lines up to the next !fall belong to it
//   !aufraeumen       the case's clean-up lines follow, up to the next !fall
//   !unbekannt FRAME  the script sends FRAME knowing that the controller does not know it
//                     (it changes nothing); a frame of the catalogue cannot be named so
//   (only spaces)     ignored
// Lines end with LF; the CR of a CRLF end is dropped, and a UTF-8 byte order mark at the
// very start too. A script without !fall is one case named after it. Frames, pauses and
// waits before the first !fall of a script that has one are refused, as is anything that
// could not be sent, each with its line number, before anything is sent.
#pragma once

#include <QRegularExpression>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rahmenzeile.h"

// One expected reply.
struct Erwartung {
    enum class Art { Genau, Muster, Keine };
    Art art = Art::Genau;
    std::string bytes;          // Genau
    QRegularExpression muster;  // Muster: anchored at both ends
    std::string text;           // as written in the script, for reports
};

bool operator==(const Erwartung& a, const Erwartung& b);

struct Skriptzeile {
    enum class Art { Rahmen, Pause, BisLeer };
    Art art = Art::Rahmen;
    std::string text;                 // Rahmen: the command bytes, without terminator
    unsigned char abschluss = 0x0D;   // Rahmen: 0x0D (CR) or 0x01 (EOF); otherwise 0
    std::vector<Erwartung> erwartet;  // Rahmen: in the order they come; empty: any but "?"
    int ms = 0;                       // Pause: its length; BisLeer: its limit
    int fristMs = 3000;               // Rahmen: the reply time-out in force
    int rttMaxMs = 0;                 // Rahmen: the round-trip limit in force, 0 none
    int zeile = 0;                    // 1-based line number in the script

    // The frame's bytes as they go on the line: text and terminator.
    std::string Rahmenbytes() const { return text + static_cast<char>(abschluss); }
};

bool operator==(const Skriptzeile& a, const Skriptzeile& b);
inline bool operator!=(const Skriptzeile& a, const Skriptzeile& b) {
    return !(a == b);
}

struct Skriptfall {
    std::string name;
    int zeile = 0;  // line of its !fall; 0 for the one case of a script without !fall
    std::vector<Skriptzeile> zeilen;
    std::vector<Skriptzeile> aufraeumen;
};

struct Skript {
    std::string name;
    // Written with !fall: a failed line ends its case. Without, every line runs.
    bool mitFaellen = false;
    std::vector<Skriptfall> faelle;
    std::vector<Rahmen> unbekannt;  // the frames named by !unbekannt

    // Frames to send, clean-up included.
    std::size_t Rahmenzahl() const;
};

struct Skriptfehler {
    int zeile = 0;      // 1-based line number; 0: the file as a whole
    std::string grund;  // short, German, UTF-8, without the line number
};

// "Zeile 3: Befehl länger als 30 Zeichen"
std::string Fehlertext(const Skriptfehler& fehler);

// The longest script line, in bytes, the limits of the directives, the default time-out.
constexpr std::size_t SkriptMaxZeile = 10000;
constexpr int SkriptMaxPauseMs = 3600000;
constexpr int SkriptMaxFristMs = 600000;
constexpr int SkriptMaxBisLeerMs = 3600000;
constexpr int SkriptFristMs = 3000;

// What !frist and !rtt-max have set so far: the values the lines that follow get.
struct Skriptstand {
    int fristMs = SkriptFristMs;
    int rttMaxMs = 0;
};

// Reads a whole script. Either every line is good and the script holds its cases, or the
// first bad line is reported and nothing may be sent. `name`: the case name of a script
// without !fall, and the script's own (its file's base name).
std::variant<Skript, Skriptfehler> SkriptLesen(std::string_view inhalt, std::string name);
