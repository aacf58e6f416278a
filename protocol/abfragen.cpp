/*
 * Sends the version, status and position queries and shows their answers. Each button holds the
 * Belegung for the whole exchange, Abfragen sends and waits, and a reply that echoes the expected
 * key is cut into display text. Befehlspuffer carries the command out and then collects the reply,
 * so the command is gone once the wait begins.
 */
#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

void Zeigen(Sitzung& s, Ergebnisfeld feld, const std::string& text) {
    s.Melder->ErgebnisGesetzt(feld, text);
    s.Melder->Abfrageergebnis(feld, text);
}

void VersionOderPositionZeigen(Sitzung& s, Ergebnisfeld feld) {
    TZustand& z = s.Zustand;
    const std::string& antwort = z.Befehlspuffer;
    z.Zahlentext.clear();
    // "@LX250" becomes "250"; three characters or fewer leave the text empty.
    if (antwort.size() > 3) z.Zahlentext = antwort.substr(3);
    Zeigen(s, feld, z.Zahlentext);
}

void StatusZeigen(Sitzung& s) {
    TZustand& z = s.Zustand;
    const std::string& antwort = z.Befehlspuffer;
    z.Statustext.clear();
    if (antwort.size() >= 3) z.Statustext += antwort[2];
    // "@X012345" becomes "0 - 1 - 2 - 3 - 4 - 5". A short reply keeps all five separators, with
    // gaps between them.
    for (std::size_t k = 4; k <= 8; ++k) {
        z.Statustext += " - ";
        if (antwort.size() >= k) z.Statustext += antwort[k - 1];
    }
    Zeigen(s, Ergebnisfeld::Statusabfrage, z.Statustext);
}

// One query: its answer is shown raw and is not interpreted for 0x02/0x03.
void Abfragen(Sitzung& s, const std::string& befehl, char schluessel, Ergebnisfeld feld) {
    TZustand& z = s.Zustand;
    z.Befehlspuffer = befehl;
    BefehlSenden(s, z.Befehlspuffer, AbschlussCR);
    // Nothing went out to a device that has gone: there is no reply to wait for.
    if (z.PortOffen != 1 || PortVerschwunden(s)) return;
    const bool EndeMitCR = AntwortAbwarten(s);
    if (z.Befehlspuffer.empty()) {
        if (!s.Abbruch) s.Melder->PanelGesetzt(PanelEmpfangen, TextKeineQuittierung);
        return;
    }
    if (EndeMitCR) z.Befehlspuffer += "CR";
    s.Melder->PanelGesetzt(PanelEmpfangen, z.Befehlspuffer);
    const std::string& antwort = z.Befehlspuffer;
    // A reply that starts differently shows up only in the receive panel.
    if (antwort.size() >= 2 && antwort[0] == '@' && antwort[1] == schluessel) {
        if (feld == Ergebnisfeld::Statusabfrage)
            StatusZeigen(s);
        else
            VersionOderPositionZeigen(s, feld);
    }
}

}  // namespace

namespace protokoll {

void VersionsabfrageButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) Abfragen(s, "@V", 'V', Ergebnisfeld::Versionsabfrage);
}

void StatusabfrageButtonClick(Sitzung& s) {
    // The second argument also refuses the click while AbfrageLaeuft is not 0.
    if (Belegung b{s.Zustand, true}) Abfragen(s, "@X", 'X', Ergebnisfeld::Statusabfrage);
}

void PositionButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        const int achse = s.Eingabe.Gewaehlt(Auswahlgruppe::Position);
        static const char* const befehle[] = {"@LX", "@LY", "@LZ"};
        // Without a valid choice the range test keeps the index inside the array, and an empty
        // command is passed on.
        Abfragen(s, achse >= 0 && achse <= 2 ? befehle[achse] : "", 'L', Ergebnisfeld::Position);
    }
}

}  // namespace protokoll
