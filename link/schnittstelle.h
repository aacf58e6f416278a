// The serial line to the controller: 19200 baud, 8N1, raw, DTR and RTS off.
#pragma once

#include <string>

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

// True while the open port's device has gone (hang-up, adapter pulled): it then reads
// nothing and writes nothing until the next change of port.
bool PortVerschwunden(const Leitung& l);
// The port is open and its device is there: frames can go out.
bool PortNutzbar(const Leitung& l);
