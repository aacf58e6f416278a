// A script written back in the format's own spellings.
#pragma once

#include <string>

#include "skript.h"

// Writes a script back in the format's own spellings (escapes as Maskieren writes them, every
// terminator written, !frist and !rtt-max where they change): SkriptLesen of the text gives
// the same cases and lines, line numbers aside.
std::string SkriptSchreiben(const Skript& skript);
