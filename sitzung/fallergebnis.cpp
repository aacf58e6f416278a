/*
 * Words script results for people and counts verdicts over a script's cases.
 */
#include "fallergebnis.h"

#include <cstdio>

namespace {

std::string Millisekunden(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

}  // namespace

const char* Urteilname(Urteil u) {
    switch (u) {
        case Urteil::Bestanden:
            return "bestanden";
        case Urteil::Fehlgeschlagen:
            return "fehlgeschlagen";
        case Urteil::Uebersprungen:
            return "übersprungen";
        case Urteil::Abgebrochen:
            return "abgebrochen";
    }
    return "";
}

std::string Zeilenergebnis::Meldung() const {
    std::string m = "Zeile " + std::to_string(zeile) + ": " + rahmen;
    if (!erwartet.empty()) m += " erwartet " + erwartet;
    // The comma only parts two clauses: "@V<CR> erwartet ?<CR>, erhalten nichts", but without an
    // expectation "@V<CR> erhalten nichts".
    m += erwartet.empty() ? " erhalten " : ", erhalten ";
    m += erhalten.empty() ? "nichts" : erhalten;
    // Zero is a measured time and is shown as 0.000 ms; a negative value leaves the clause out.
    if (rttMs >= 0) m += ", Rundlauf " + Millisekunden(rttMs) + " ms";
    if (!grund.empty()) m += ": " + grund;
    return m;
}

int Skriptergebnis::Anzahl(Urteil u) const {
    int n = 0;
    for (const Fallergebnis& f : faelle) n += f.urteil == u;
    return n;
}
