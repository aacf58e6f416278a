/*
 * Turns the operator's port choice into a name and device to open, and passes the session's port
 * actions on to its link.
 */
#include "schnittstelle.h"
#include "sitzung.h"

std::string Portwahl::Name() const {
    if (geraet.empty()) return "COM" + std::to_string(nummer);
    return Kurzname(geraet);
}

void IniSerielleSchnittstelle(Sitzung& s) {
    s.Melder->PortGewaehlt(s.Wahl());
    // Closing first lets a new choice replace a port still open; the new one is emptied only if
    // its open succeeded, so the command that follows starts without old input.
    SchnittstelleSchliessen(s);
    SchnittstelleOeffnen(s);
    if (s.PortOffen() == 1) SchnittstelleLeeren(s);
}

void SchnittstelleOeffnen(Sitzung& s) {
    const Portwahl wahl = s.Wahl();
    Portziel ziel;
    ziel.name = wahl.Name();
    ziel.geraet = wahl.geraet.empty() ? PortGeraet(wahl.nummer) : wahl.geraet;
    // A path the operator typed or picked is opened only if it is a serial line.
    ziel.pruefen = !wahl.geraet.empty();
    s.Anschluss().Oeffnen(ziel);
}

void SchnittstelleSchliessen(Sitzung& s) {
    s.Anschluss().Schliessen();
}

void SchnittstelleLeeren(Sitzung& s) {
    s.Anschluss().Leeren();
}

bool PortVerschwunden(const Sitzung& s) {
    return s.Anschluss().Verschwunden();
}

bool PortNutzbar(const Sitzung& s) {
    return s.Anschluss().Nutzbar();
}
