// The runner's verbs and options: those of the catalogue's rows and those that register
// themselves from their own file with a static Verbanmeldung. The reading, the help and the
// catalogue's command read them from here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "aufruf.h"
#include "protokoll.h"

class Kommando;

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

// The runner's own options, which every verb takes.
extern const Verboption AllgemeineOptionen[4];

// The options a catalogue row may take (its Verbschalter bits).
struct Zeilenoption {
    unsigned bit;
    Verboption option;
};
extern const Zeilenoption Zeilenoptionen[5];

constexpr long long HoechsteLaufanzahl = 1000000000;

// The catalogue's rows of one verb, in the catalogue's order.
std::vector<const Knopfbefehl*> ZeilenZu(const std::string& verb);
// Every verb of the catalogue once, in the order of its first row.
std::vector<std::string> Katalogverben();
// The options the rows take together.
unsigned OptionenDer(const std::vector<const Knopfbefehl*>& zeilen);
// An option's name known to the reading, and whether it takes a value; nullptr if none.
const Verboption* OptionZu(const std::string& name);

// Shared by the readers: a whole decimal number in the 32-bit range, optional sign.
std::optional<long long> GanzeZahl(const std::string& text, long long min, long long max);

// Words and lists as the reading and the help take them apart and put them together.
std::string Klein(std::string s);
std::vector<std::string> Teilen(const std::string& text, char zeichen);
std::string Verbinden(const std::vector<std::string>& teile, const char* zwischen);
