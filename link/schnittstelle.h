// The serial line to the controller: 19200 baud, 8N1, raw, DTR and RTS off.
#pragma once

#include <string>

#include "zustand.h"

// Status panel 7 shows the port; the port is closed, opened, configured and purged.
void IniSerielleSchnittstelle();

void SchnittstelleOeffnen();
void SchnittstelleSchliessen();
void SchnittstelleLeeren();
// Writes the frame in Zustand.Sendepuffer; returns once the bytes are handed to the line.
void ZeichenSenden();
// Reads the bytes that have already arrived into Zustand.Empfangspuffer; never waits.
void ZeichenLesen();

// Blocks until bytes may be read, the device went away, or `ms` passed. While it blocks the
// application's event loop keeps running (repaints), so callers must hold back input.
void ZeichenWarten(int ms);

// The device that the name "COM<nummer>" opens: VARNEK_COM<nummer> if set, else the
// platform's own serial device for that number.
std::string PortGeraet(int nummer);

// True while the open port's device has gone (hang-up, adapter pulled): it then reads
// nothing and writes nothing until the next change of port.
bool PortVerschwunden();
