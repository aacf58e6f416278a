// The runner's scripts, read before anything is sent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aufruf.h"
#include "skript.h"

// Every script of `dateien`; the first that cannot be read is the error.
std::optional<Aufruffehler> SkripteLesen(const std::vector<std::string>& dateien,
                                         std::vector<std::shared_ptr<const Skript>>& skripte);
