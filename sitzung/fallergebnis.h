// The results of a script run as its lines, cases and the whole script: what the session's
// observers hear of a run and what the reports are written from.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class Urteil { Bestanden, Fehlgeschlagen, Uebersprungen, Abgebrochen };

// "bestanden", "fehlgeschlagen", "übersprungen", "abgebrochen"
const char* Urteilname(Urteil u);

// One line of a script as it ran. Frames, expectations and replies in the transcript's
// escapes (printable ASCII; several replies joined by TAB, as the script writes them).
struct Zeilenergebnis {
    int zeile = 0;
    std::string rahmen;    // "@V<CR>"; for a directive the directive ("!bis-leer 5000")
    std::string erwartet;  // as written; empty: any reply
    std::string erhalten;  // the replies; empty: none
    double rttMs = -1;     // of the last reply, from its frame's write; negative: none
    Urteil urteil = Urteil::Bestanden;
    std::string grund;  // why it failed (German, UTF-8); empty when it passed
    bool aufraeumen = false;
    int rahmennummer = 0;  // the frame's number in its run, from 1; 0 for a directive

    // "Zeile 5: @V<CR> erwartet <~>@V .+<CR>, erhalten ?<CR>, Rundlauf 4.301 ms: ..."
    std::string Meldung() const;
};

struct Fallergebnis {
    std::string name;  // whatever the script holds (bytes, usually UTF-8)
    Urteil urteil = Urteil::Bestanden;
    // Skipped: why. Failed or stopped: the first failed line's message.
    std::string grund;
    double sekunden = 0;
    // When it began and ended, on the session's clock: a transcript's lines of the case are
    // those between.
    std::chrono::steady_clock::time_point beginn{}, ende{};
    std::vector<Zeilenergebnis> zeilen;   // the lines run, clean-up included
    std::vector<std::string> mitschnitt;  // the case's transcript lines, if gathered
};

struct Skriptergebnis {
    std::string name;  // the script's or suite's name
    std::vector<Fallergebnis> faelle;
    double sekunden = 0;

    int Anzahl(Urteil u) const;
};
