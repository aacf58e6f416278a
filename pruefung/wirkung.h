// What a frame does to the controller, read from its text against the command catalogue:
// the suites derive from it whether a case may run without --bewegen, and `pruefen --liste`
// says what each case changes. Plain C++, no Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Wirkung {
    enum class Art {
        Keine,        // the version, status and position queries
        Einstellung,  // speeds, ramp, brake angle, reference offset and direction, wait, mode
        Ausgang,      // A1..A4 set or reset
        Fahrt,        // a vector move, a reference run
        Steuerung,    // reset, stop, halt, pause, continue, the non-volatile store
        Unbekannt,    // no command of the catalogue: the controller may do anything
    };
    Art art = Art::Unbekannt;
    // German, UTF-8: "Ausgang A1 setzen", "Achse X um 5000 (relativ)",
    // "Startgeschwindigkeit 300 Hz"; empty for the queries.
    std::string text;
};

// `text`: the frame's command bytes, without its terminator.
Wirkung RahmenWirkung(std::string_view text);

// Whether the text begins like a command of the controller (a query included), so that it
// cannot be declared a harmless unknown frame.
bool RahmenBekannt(std::string_view text);
