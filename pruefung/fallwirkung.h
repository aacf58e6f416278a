// What a script's case changes in the controller.
#pragma once

#include <string>
#include <vector>

#include "skript.h"

// What a case does to the controller, derived from its frames (clean-up included) against the
// catalogue: one text per distinct effect, in the order first sent ("Ausgang A1 setzen",
// "Achse X um 5000 (relativ)", "unbekannter Befehl XY"). Empty when it only queries, or sends
// a frame that the script names with !unbekannt.
std::vector<std::string> FallAenderungen(const Skript& skript, const Skriptfall& fall);
