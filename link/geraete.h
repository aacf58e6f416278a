// Which devices there are and who they are: the names COM1..COM4 map to, the devices found on
// the machine, whether a path is a serial line at all, and a device's identity. Nothing here
// opens a device.
#pragma once

#include <QtGlobal>
#include <functional>
#include <string>
#include <vector>

#include "linkereignisse.h"

// The device that the name "COM<nummer>" opens: VARNEK_COM<nummer> if set, else the
// platform's own serial device for that number; empty for a number outside 1..4.
std::string PortGeraet(int nummer);

// A device's name as the status bar and the error box show it ("ttyUSB0", "pts/3").
std::string Kurzname(const std::string& pfad);

// A pseudo-terminal's device side (it has no serial number, no USB ids).
bool Pseudoterminal(const std::string& kanonisch);

// A device path that may be opened: a terminal device (a serial port, a USB adapter, a
// pseudo-terminal), never a disk, /dev/null or a watchdog. On success `kanonisch` is the path
// with every link resolved; else `fehler` says why not.
bool TerminalGeraet(const std::string& pfad, std::string& kanonisch, Oeffnungsfehler& fehler);

// The path with every link resolved; the path itself where that fails.
std::string Kanonisch(const std::string& pfad);

// Who a device is, so that another adapter that appears under the same path is not taken for
// the one that went.
struct Geraeteidentitaet {
    std::string seriennummer;
    quint16 hersteller = 0;
    quint16 produkt = 0;
    bool operator==(const Geraeteidentitaet& o) const {
        return seriennummer == o.seriennummer && hersteller == o.hersteller && produkt == o.produkt;
    }
    bool operator!=(const Geraeteidentitaet& o) const { return !(*this == o); }
};
// Looks a device up by its canonical path.
using Identitaetsabfrage = std::function<Geraeteidentitaet(const std::string& kanonisch)>;
// The system's answer: Qt's enumeration for a serial device; a pseudo-terminal is spared the
// lookup (it lists every port of the machine, tens of milliseconds) and has no identity.
Geraeteidentitaet IdentitaetDesSystems(const std::string& kanonisch);

// A serial device found on the machine, for the port list.
struct GefundenerPort {
    std::string pfad;          // its stable name under the by-id folder where it has one
    std::string kurzname;      // as the status bar names it
    std::string beschreibung;  // maker, product, serial number, USB vendor:product (UTF-8)
};
// Qt's enumeration plus the stable names of the by-id folder (/dev/serial/by-id, or the
// folder that VARNEK_BY_ID_DIR names: tests put pseudo-terminals there).
std::vector<GefundenerPort> PortsFinden();
