// A script run by the session: its cases one after another, each line checked against what
// it expects, each case's clean-up after it, the results reported as they come and as a
// whole at the end.
#pragma once

#include <memory>

#include "fallergebnis.h"
#include "sitzung.h"
#include "skript.h"

struct Skriptoptionen {
    // The first failure ends the whole script (its case's clean-up still runs).
    bool sofortEnde = false;
    // False: a case whose frames change the controller is skipped and sends nothing.
    bool bewegen = true;
};

// Runs while the interlock is free; nullptr when it is not (nothing ran). A stop ends the
// script at once: no clean-up, the session's stop then sends "@S".
std::shared_ptr<const Skriptergebnis> SkriptAusfuehren(Sitzung& s, const Skript& skript,
                                                       const Skriptoptionen& optionen);

// The session's command that runs the script as SkriptAusfuehren does.
Auftrag SkriptAuftrag(std::shared_ptr<const Skript> skript, const Skriptoptionen& optionen);
