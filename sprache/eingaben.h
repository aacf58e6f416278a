// The operator's input as a command reads it: the window's fields, boxes and radio groups,
// taken at the moment of the click, so that typing on during a command changes nothing in it.
#pragma once

#include <array>
#include <string>

// Edit fields that commands read numbers from.
enum class Eingabefeld {
    Startgeschw,
    Rampenlaenge,
    Endgeschw,
    Bremswinkel,
    RefOffset,
    Wartezeit,
    VektorX,
    VektorY,
    VektorZ
};
enum class Kontrollkaestchen { Vektorfahrt, Referenzfahrt, RefX, RefY, RefZ };
enum class Auswahlgruppe { RefRichtung, Position, Vektor };

struct Eingaben {
    std::array<std::string, 9> Felder;  // Windows-1252 bytes, whole
    std::array<bool, 5> Haken{};
    std::array<int, 3> Auswahl{-1, -1, -1};  // selected item from 0, -1 for none

    std::string& Feld(Eingabefeld f) { return Felder[static_cast<std::size_t>(f)]; }
    const std::string& Feld(Eingabefeld f) const { return Felder[static_cast<std::size_t>(f)]; }
    bool& Haken_(Kontrollkaestchen k) { return Haken[static_cast<std::size_t>(k)]; }
    bool Angehakt(Kontrollkaestchen k) const { return Haken[static_cast<std::size_t>(k)]; }
    int& Eintrag(Auswahlgruppe g) { return Auswahl[static_cast<std::size_t>(g)]; }
    int Gewaehlt(Auswahlgruppe g) const { return Auswahl[static_cast<std::size_t>(g)]; }

    // The window as it stands after its start: start values in the fields, every box ticked,
    // the first item of each group chosen.
    static Eingaben Startwerte();
};
