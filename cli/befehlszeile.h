// varnek_cli's command line read into a command. Reading is pure: it opens no file, reads no
// standard input and sends nothing; what a command needs from outside it takes in
// Kommando::Vorbereiten, before the port opens.
//
// The verbs of the window's buttons come from the catalogue's rows; other verbs register
// themselves from their own file with a static Verbanmeldung.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class Kommando;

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

struct Befehlszeile {
    Allgemeines allgemein;
    bool hilfe = false;  // --help: nothing else is read
    // The verb and its arguments as given, for the report.
    std::vector<std::string> woerter;
    std::shared_ptr<Kommando> kommando;  // set unless hilfe
};

// `args` without the program's name.
std::variant<Befehlszeile, Aufruffehler> BefehlszeileLesen(const std::vector<std::string>& args);

// The whole --help text, made from the same tables the reading uses.
std::string Hilfetext();

// Registering a verb -------------------------------------------------------------------

struct Verboption {
    std::string name;  // without "--"
    // The value's name in the help ("FILE"); empty for a switch.
    std::string wert;
    std::string hilfe;
};

// What a verb's reader is given.
struct Verbaufruf {
    std::string verb;
    std::vector<std::string> argumente;        // the words after the verb
    std::map<std::string, std::string> werte;  // the verb's options given ("" for a switch)
    const Allgemeines* allgemein = nullptr;    // the runner's options, for checks across

    bool Gesetzt(const std::string& option) const { return werte.count(option) != 0; }
    const std::string* Wert(const std::string& option) const {
        const auto i = werte.find(option);
        return i == werte.end() ? nullptr : &i->second;
    }
};

using Verbergebnis = std::variant<std::shared_ptr<Kommando>, Aufruffehler>;

struct Verb {
    std::string name;
    std::string aufruf;  // in the help: "skript FILE|-"
    std::string hilfe;   // in the help, after the call; may hold line breaks
    // Options of this verb only. An option's name means the same for every verb that has it
    // (with or without a value).
    std::vector<Verboption> optionen;
    // Pure, like the whole reading: no file, no standard input.
    std::function<Verbergebnis(const Verbaufruf&)> lesen;
};

// `static const Verbanmeldung anmeldung{Verb{...}};` in the verb's file. The file must be
// one of varnek_cli_lib's sources (an object library, so nothing registered is dropped).
struct Verbanmeldung {
    explicit Verbanmeldung(Verb v);
};

// The registered verbs (not those of the catalogue), by name.
const std::vector<Verb>& Verben();

// Shared by the readers: a whole decimal number in the 32-bit range, optional sign.
std::optional<long long> GanzeZahl(const std::string& text, long long min, long long max);
