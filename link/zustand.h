// The state record that every operation of one session shares.
#pragma once

#include <cstdint>
#include <string>

struct SerielleVerbindung;  // an open port; defined by the serial procedures

// Port handle: nullptr is the invalid handle.
using TPortHandle = SerielleVerbindung*;

// Bytes one read takes from the port at the most; what is beyond stays for the next read.
constexpr std::size_t EmpfangspufferGroesse = 4096;

struct TZustand {
    std::int32_t PortNummer = 1;
    std::int32_t PortOffen = 0;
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

    TPortHandle PortHandle = nullptr;

    // Single-byte (Windows-1252) texts. They grow as needed, so the long command and
    // display texts are held whole; every user clears them before use.
    std::string Empfangspuffer;  // the raw bytes of the last read
    std::string Sendepuffer;     // the last frame: command text and terminator
    std::string Befehlspuffer;   // command text, then the collected reply
    std::string Statustext;
    std::string Zahlentext;
};

// The text of a received chunk: its bytes up to the first zero byte.
std::string Chunktext(const std::string& chunk);
