// The runner's --json report: one object with the command, the exit status, the counts, the
// round trips and the failures.
#pragma once

#include <string>

#include "befehlszeile.h"
#include "endstatus.h"
#include "laufstatistik.h"

// `portdetail`: the error box's detail line when the port could not be opened.
std::string JsonBericht(const Befehlszeile& b, int status, const Endstatus::Stand& e,
                        const Laufbericht::Quantile& q, bool unterbrochen,
                        const std::string& portdetail);
