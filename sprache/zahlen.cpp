#include "zahlen.h"

#include <algorithm>
#include <limits>

#include "eingaben.h"
#include "zustand.h"

std::int32_t TextZuZahl(const std::string& text) {
    std::size_t i = 0;
    const auto leer = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && leer(text[i])) ++i;
    bool negativ = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativ = text[i++] == '-';
    // Beyond the 32-bit range the value sticks at the nearest bound.
    constexpr std::int64_t grenze = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t wert = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        wert = wert * 10 + (text[i] - '0');
        if (wert > grenze) wert = grenze;
    }
    if (negativ) return static_cast<std::int32_t>(-wert);
    return static_cast<std::int32_t>(std::min(wert, grenze - 1));
}

std::string ZahlZuText(std::int32_t zahl) {
    return std::to_string(zahl);
}

// The fields' start values are the record's: one place holds them for the window, the
// session's tests and the runner's defaults.
Eingaben Eingaben::Startwerte() {
    const TZustand z;
    Eingaben e;
    e.Feld(Eingabefeld::Startgeschw) = ZahlZuText(z.Startgeschwindigkeit);
    e.Feld(Eingabefeld::Rampenlaenge) = ZahlZuText(z.Rampenlaenge);
    e.Feld(Eingabefeld::Endgeschw) = ZahlZuText(z.Endgeschwindigkeit);
    e.Feld(Eingabefeld::Bremswinkel) = ZahlZuText(z.Bremswinkel);
    e.Feld(Eingabefeld::RefOffset) = ZahlZuText(z.Referenzoffset);
    e.Feld(Eingabefeld::Wartezeit) = ZahlZuText(z.Wartezeit);
    e.Feld(Eingabefeld::VektorX) = ZahlZuText(z.VektorX);
    e.Feld(Eingabefeld::VektorY) = ZahlZuText(z.VektorY);
    e.Feld(Eingabefeld::VektorZ) = ZahlZuText(z.VektorZ);
    e.Haken.fill(true);
    e.Auswahl = {0, 0, 0};
    return e;
}
