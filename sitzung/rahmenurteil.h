// What became of one frame, and what that means: the one table that the window's panels, the
// runner's exit status and JSON, the script run, the run figures and the reports read, so
// that a silence, a "?" or a lost port counts the same everywhere.
#pragma once

#include <string>

#include "rahmen.h"

// The outcomes of a frame, from its write and its reply wait.
enum class Rahmenbefund {
    Quittiert,         // "0" CR
    QuittiertVoll,     // an acknowledgement with 0x03: the buffer is full now
    Abgelehnt,         // the first character other than 0x02/0x03 is "?"
    KeineQuittierung,  // silence, the buffer not full
    StilleVoll,        // silence while the buffer is full: the controller may not answer
    OhneCR,            // bytes other than 0x02/0x03, then silence before any CR
    Ueberlang,         // more than MaxAntwort bytes without CR
    Abgeschnitten,     // the frame's write gave up part-way
    Getrennt,          // the device went away
    Abbruch,           // the operator's stop cut the wait short
    KeinPort,          // no port open: nothing went out
    Wartefehler,       // the system refused the wait
};

// Which of the figures' counts an outcome adds to (a refusal is a reply too).
enum class Zaehlung { Keine, Antwort, Ablehnung, Zeitueberschreitung };

struct Rahmenurteil {
    Rahmenbefund befund;
    bool fehler;       // fails a run of buttons, the sequence or the continuous run
    Zaehlung zaehlt;   // in the run figures
    const char* text;  // the runner's and the reports' name of it (UTF-8)
};

const Rahmenurteil& Urteilstabelle(Rahmenbefund b);

// A reply that refuses its frame: its first character other than 0x02/0x03 is "?".
bool Ablehnung(const std::string& antwort);

// A reply wait's outcome; `pufferVoll`: the controller's buffer was full at its end.
Rahmenbefund BefundAus(const Antwort& a, bool pufferVoll);
