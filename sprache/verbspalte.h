// How the command-line runner reaches a row of the catalogue: the verb, the words after it
// that pick the row among the verb's rows, and the arguments and options that fill the
// operator's input the row's command reads. Plain data, no Qt.
#pragma once

#include <array>
#include <cstddef>

#include "eingaben.h"

struct Verbargument {
    // In the help: "HZ", "x|y|z". Null: no argument.
    const char* Name = nullptr;
    // A number for this edit field ...
    Eingabefeld Feld = Eingabefeld::Startgeschw;
    // ... or, with words ("x|y|z"), one of them: its place picks the item of the group.
    const char* Woerter = nullptr;
    Auswahlgruppe Gruppe = Auswahlgruppe::RefRichtung;
};

constexpr Verbargument VerbZahl(const char* name, Eingabefeld feld) {
    return {name, feld, nullptr, Auswahlgruppe::RefRichtung};
}
constexpr Verbargument VerbWort(const char* woerter, Auswahlgruppe gruppe) {
    return {woerter, Eingabefeld::Startgeschw, woerter, gruppe};
}

// Options a row takes, besides the runner's own (the bits of Verbspalte::Optionen).
enum Verbschalter : unsigned {
    VerbAbsolut = 1u << 0,      // --absolut: the vector group's second item ("Absolut")
    VerbNurVektor = 1u << 1,    // --nur-vektor: the box "Referenzfahrt" unticked
    VerbNurReferenz = 1u << 2,  // --nur-referenz: the box "Vektorfahrt" unticked
    VerbAchsen = 1u << 3,       // --achsen XYZ: the reference run's axis boxes
    VerbAnzahl = 1u << 4,       // --anzahl N: frames of the continuous run
};

struct Verbspalte {
    const char* Verb = nullptr;  // null: the runner does not reach the row
    // Words after the verb that pick this row among the rows of the same verb ("A1 setzen").
    const char* Woerter = "";
    // Optional arguments after those words, in this order.
    std::array<Verbargument, 3> Argumente{};
    // All arguments or none (the vector's three components).
    bool AlleOderKeines = false;
    unsigned Optionen = 0;
    // The help line; for a verb of several rows the first row's.
    const char* Hilfe = "";
};
