// What a CI reads of a script run's results: JUnit XML, TAP version 13 and a JSON list of
// lines. Plain C++, no Qt; the writers are pure, so that any names, frames and replies give
// well-formed output (they are fuzzed).
#pragma once

#include <string>
#include <vector>

#include "fallergebnis.h"
#include "klartext.h"

// The cases for a report: one line each with its verdict ("Fall NAME: bestanden"), below a
// failed or stopped one its failed line. Clean UTF-8.
std::vector<std::string> Fallzeilen(const Skriptergebnis& ergebnis);

// One document: a `testsuite` per script, a `testcase` per case; a failed case has a
// `failure` (message: the failed line) with the case's transcript lines as its text, a
// stopped one an `error`, a skipped one `skipped` with its reason.
std::string JUnitXml(const std::vector<Skriptergebnis>& skripte);

// TAP version 13: one test point per case ("Skript: Fall"), skipped ones with # SKIP, the
// failed line as a YAML block.
std::string Tap(const std::vector<Skriptergebnis>& skripte);

// A JSON array, one object per line run: fall, zeile, rahmen, erwartet, erhalten, rtt_ms
// (null without a reply), urteil; "skript" too.
std::string JsonZeilen(const std::vector<Skriptergebnis>& skripte);
