// What every verb of the runner shares: its own options and a usage error.
#pragma once

#include <optional>
#include <string>

// A usage error: exit status 2, nothing sent.
struct Aufruffehler {
    std::string text;  // English, one line, without "varnek_cli: "
};

// The runner's own options, which every verb takes.
struct Allgemeines {
    std::string port = "COM1";
    std::optional<std::string> mitschnitt;  // "-": standard output
    bool json = false;
};
