// The session's serial port as the procedures use it: the choice of port, its open, purge
// and close, and whether frames can go out. The port object does the work.
#pragma once

#include "geraete.h"

class Sitzung;

// Panel 7 shows the port; the port is closed, opened, configured and purged.
void IniSerielleSchnittstelle(Sitzung& s);
void SchnittstelleOeffnen(Sitzung& s);
void SchnittstelleSchliessen(Sitzung& s);
void SchnittstelleLeeren(Sitzung& s);

// True while the open port's device has gone (hang-up, adapter pulled): it then reads nothing
// and writes nothing until it returns or the port is chosen again.
bool PortVerschwunden(const Sitzung& s);
// The port is open and its device is there: frames can go out.
bool PortNutzbar(const Sitzung& s);
