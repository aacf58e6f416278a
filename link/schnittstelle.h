// The serial line to the controller: 19200 baud, 8N1, raw, DTR and RTS off.
#pragma once

#include <string>
#include <vector>

#include "leitung.h"

// Status panel 7 shows the port; the port is closed, opened, configured and purged.
void IniSerielleSchnittstelle(Leitung& l);

void SchnittstelleOeffnen(Leitung& l);
void SchnittstelleSchliessen(Leitung& l);
void SchnittstelleLeeren(Leitung& l);
// Writes the frame in Zustand.Sendepuffer; returns once the bytes are handed to the line.
void ZeichenSenden(Leitung& l);
// Reads the bytes that have already arrived into Zustand.Empfangspuffer; never waits.
void ZeichenLesen(Leitung& l);

// Blocks the calling thread until bytes may be read, the device went away, a stop or the end
// was signalled, or `ms` passed.
void ZeichenWarten(Leitung& l, int ms);

// The device that the name "COM<nummer>" opens: VARNEK_COM<nummer> if set, else the
// platform's own serial device for that number.
std::string PortGeraet(int nummer);

// What the operator chose, as the status bar and the error box name it: "COM1" for a COM
// name, the device's short name ("ttyUSB0") for a device chosen by its path.
std::string Portname(const Leitung& l);

// A device path that may be opened: a terminal device (a serial port, a USB adapter, a
// pseudo-terminal), never a disk, /dev/null or a watchdog. On success `kanonisch` is the
// path with every link resolved; else `grund` says why not (Windows-1252).
bool TerminalGeraet(const std::string& pfad, std::string& kanonisch, std::string& grund);

// A serial device found on the machine, for the port list.
struct GefundenerPort {
    std::string pfad;          // its stable name under the by-id folder where it has one
    std::string kurzname;      // as the status bar names it
    std::string beschreibung;  // maker, product, serial number, USB vendor:product (UTF-8)
};
// Qt's enumeration plus the stable names of the by-id folder (/dev/serial/by-id, or the
// folder that VARNEK_BY_ID_DIR names: tests put pseudo-terminals there).
std::vector<GefundenerPort> PortsFinden();

// While the device has gone: if the same device is back (the chosen path, a link followed
// afresh, with the serial number and USB ids it had at the open), it is opened again at the
// same settings and purged, without an error box. True when the port is open again.
bool Wiederverbinden(Leitung& l);

// True while the open port's device has gone (hang-up, adapter pulled): it then reads
// nothing and writes nothing until the next change of port.
bool PortVerschwunden(const Leitung& l);
// The port is open and its device is there: frames can go out.
bool PortNutzbar(const Leitung& l);
