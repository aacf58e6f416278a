// The shipped suites: beside the binary in a build tree, under the installed prefix's share
// directory, or where the package puts them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "aufruf.h"

// The files of the suites named (all of them when none is), or why not.
std::optional<Aufruffehler> SuitenDateien(const std::vector<std::string>& namen,
                                          std::vector<std::string>& dateien);
