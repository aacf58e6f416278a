// A reply judged against what a script line expects of it.
#pragma once

#include <string>

#include "skript.h"

// Why a reply does not pass what a line expects of it; empty when it passes. `erwartung`:
// nullptr when the line expects any reply. `mitCR`: its wait ended with CR (else after the
// silence). A reply "?" passes only an exact expectation of it, an empty one only <->.
std::string AntwortPruefen(const Erwartung* erwartung, const std::string& bytes, bool mitCR);
