// What a CI reads of the runner's script results: the JUnit file and TAP on standard output.
#pragma once

#include <string>
#include <vector>

#include "fallergebnis.h"

// Writes the whole file at once (a reader never sees half of it); false and the reason
// when it cannot.
bool JUnitSchreiben(const std::string& pfad, const std::vector<Skriptergebnis>& ergebnisse,
                    std::string& grund);
// The TAP document, then `nachsatz` (its comment lines).
void TapAusgeben(const std::vector<Skriptergebnis>& ergebnisse, const std::string& nachsatz);
