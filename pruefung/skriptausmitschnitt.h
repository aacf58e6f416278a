// A recording made a regression test: the frames of a transcript in their order, each with
// the reply the controller gave as its expected reply, in the script format. Plain C++.
#pragma once

#include <istream>
#include <ostream>
#include <string>

struct Skriptumsetzung {
    // Position and status replies as patterns of their layout, 0x02/0x03 optional in every
    // reply (before it and before its CR); a rejection "?" stays exact, as only an exact
    // expectation lets it pass: for a controller whose positions and timing differ from the
    // recording's.
    bool muster = false;
    // Where it came from, for the first lines (the file's name).
    std::string quelle;
};

// Writes the script of the transcript `ein` to `aus`. `ein` is read twice (it must be able
// to seek back), never held whole; the first reading checks it, so nothing is written for a
// file that is no transcript: false and `fehler` then.
bool SkriptAusMitschnitt(std::istream& ein, const Skriptumsetzung& wie, std::ostream& aus,
                         std::string* fehler);

// The regular expression (over the transcript's escapes) that a reply written so matches,
// with 0x02/0x03 optional before it and before each CR, where the controller puts them. The reply
// to `frage` "@X" (status) or "@LX".."@LZ" (position) is written as the query's layout when it has
// it, else as its characters.
std::string AntwortMuster(const std::string& antwort, const std::string& frage);
