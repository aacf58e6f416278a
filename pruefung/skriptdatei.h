// A script's file: read within a limit, and the name it gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The largest script read; /dev/zero and the like end there instead of filling memory.
constexpr std::size_t SkriptMaxBytes = 16u * 1024 * 1024;

// A script file ("-": standard input) with the limit above; nullopt and the reason
// (German, UTF-8) when it cannot be read or is larger.
std::optional<std::string> SkriptDateiLesen(const std::string& pfad, std::string& grund);
// The name a script gets from its path: the base name without ".txt"/".skript";
// "-" is "stdin".
std::string SkriptName(const std::string& pfad);
