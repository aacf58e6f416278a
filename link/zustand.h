// The controller-facing state of one session and its interlock flags. The port itself is the
// port object's (whether one is open is asked there); texts travel as values, never here.
#pragma once

#include <cstdint>

struct TZustand {
    std::int32_t PortNummer = 1;
    std::int32_t PufferVoll = 0;
    std::int32_t Belegt = 0;
    std::int32_t AbfrageLaeuft = 0;
    std::int32_t AbfrageZaehler = 0;
    std::int32_t Quittungszeit = 3;  // seconds of silence that end a reply wait
    std::int32_t Startgeschwindigkeit = 300;
    std::int32_t Bremswinkel = 0;
    std::int32_t Endgeschwindigkeit = 1000;
    std::int32_t Rampenlaenge = 100;
    std::int32_t Referenzrichtung = 0;
    std::int32_t Referenzparameter = 2;
    std::int32_t Referenzoffset = 25;
    std::int32_t Wartezeit = 0;
    std::int32_t Vektormodus = 0;
    std::int32_t VektorX = -2000;
    std::int32_t VektorY = -2000;
    std::int32_t VektorZ = -2000;
};
