#include "protokoll.h"

namespace {

void VersionOderPositionZeigen(Ergebnisfeld feld) {
    const std::string& antwort = Zustand.Befehlspuffer;
    Zustand.Zahlentext.clear();
    if (antwort.size() > 3) Zustand.Zahlentext = antwort.substr(3);
    Fenster->ErgebnisSetzen(feld, Zustand.Zahlentext);
}

void StatusZeigen() {
    const std::string& antwort = Zustand.Befehlspuffer;
    Zustand.Statustext.clear();
    if (antwort.size() >= 3) Zustand.Statustext += antwort[2];
    for (std::size_t k = 4; k <= 8; ++k) {
        Zustand.Statustext += " - ";
        if (antwort.size() >= k) Zustand.Statustext += antwort[k - 1];
    }
    Fenster->ErgebnisSetzen(Ergebnisfeld::Statusabfrage, Zustand.Statustext);
}

// One query: its answer is shown raw and is not interpreted for 0x02/0x03.
void Abfragen(const std::string& befehl, char schluessel, Ergebnisfeld feld) {
    Zustand.Belegt = 1;
    Zustand.Befehlspuffer = befehl;
    BefehlSenden(Zustand.Befehlspuffer, AbschlussCR);
    if (Zustand.PortOffen == 1) {
        const bool EndeMitCR = AntwortAbwarten();
        if (Fenster != nullptr) {
            if (Zustand.Befehlspuffer.empty()) {
                Fenster->StatuspanelSetzen(3, "keine Quittierung");
            } else {
                if (EndeMitCR) Zustand.Befehlspuffer += "CR";
                Fenster->StatuspanelSetzen(3, Zustand.Befehlspuffer);
                const std::string& antwort = Zustand.Befehlspuffer;
                if (antwort.size() >= 2 && antwort[0] == '@' && antwort[1] == schluessel) {
                    if (feld == Ergebnisfeld::Statusabfrage)
                        StatusZeigen();
                    else
                        VersionOderPositionZeigen(feld);
                }
            }
            Fenster->StatusleisteNeuZeichnen();
        }
    }
    Zustand.Belegt = 0;
}

}  // namespace

namespace protokoll {

void VersionsabfrageButtonClick() {
    if (Zustand.Belegt != 0) return;
    Abfragen("@V", 'V', Ergebnisfeld::Versionsabfrage);
}

void StatusabfrageButtonClick() {
    if (Zustand.Belegt != 0 || Zustand.AbfrageLaeuft != 0) return;
    Abfragen("@X", 'X', Ergebnisfeld::Statusabfrage);
}

void PositionButtonClick() {
    if (Zustand.Belegt != 0) return;
    const int achse = Fenster != nullptr ? Fenster->GewaehlterEintrag(Auswahlgruppe::Position) : -1;
    static const char* const befehle[] = {"@LX", "@LY", "@LZ"};
    Abfragen(achse >= 0 && achse <= 2 ? befehle[achse] : "", 'L', Ergebnisfeld::Position);
}

}  // namespace protokoll
