// varnek_cli's command line read into a command. Reading is pure: it opens no file, reads no
// standard input and sends nothing; what a command needs from outside it takes in
// Kommando::Vorbereiten, before the port opens.
// The verbs and options it knows are in verbtabelle.h, the help made of them in hilfe.h.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "aufruf.h"
#include "hilfe.h"
#include "verbtabelle.h"

class Kommando;

struct Befehlszeile {
    Allgemeines allgemein;
    bool hilfe = false;  // --help: nothing else is read
    // The verb and its arguments as given, for the report.
    std::vector<std::string> woerter;
    std::shared_ptr<Kommando> kommando;  // set unless hilfe
};

// `args` without the program's name.
std::variant<Befehlszeile, Aufruffehler> BefehlszeileLesen(const std::vector<std::string>& args);
