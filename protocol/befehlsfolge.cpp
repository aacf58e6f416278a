#include "protokoll.h"
#include "schnittstelle.h"

const std::array<Folgeeintrag, 23> Befehlsfolge = {{
    {"A1,1", AbschlussCR},
    {"A2,0", AbschlussCR},
    {"#S,350", AbschlussCR},
    {"#E1,700", AbschlussCR},
    {"L1,x400,y0,z0", AbschlussCR},
    {"W500", AbschlussCR},
    {"A1,0", AbschlussCR},
    {"A2,1", AbschlussCR},
    {"L1,x-200,y0,z0", AbschlussCR},
    {"W500", AbschlussCR},
    {"&V1", AbschlussCR},
    {"A1,1", AbschlussCR},
    {"A2,0", AbschlussCR},
    {"#S,350", AbschlussCR},
    {"#E1,350", AbschlussCR},
    {"L1,x200,y0,z0", AbschlussCR},
    {"W500", AbschlussCR},
    {"A1,0", AbschlussCR},
    {"A2,1", AbschlussCR},
    {"L1,x-200,y0,z0", AbschlussCR},
    {"W500", AbschlussCR},
    {"A1,0", AbschlussCR},
    {"A2,0", AbschlussEOF},
}};

namespace {

void Rahmen(const char* text, unsigned char abschluss) {
    Zustand.Befehlspuffer = text;
    BefehlSenden(Zustand.Befehlspuffer, abschluss);
    QuittungLesen();
}

void Folge(bool speichern) {
    if (Zustand.Belegt != 0) return;
    Zustand.Belegt = 1;
    BefehlsfolgeSenden(speichern);
    Zustand.Belegt = 0;
}

}  // namespace

void BefehlsfolgeSenden(bool speichern) {
    if (speichern) Rahmen("@F", AbschlussCR);
    for (const Folgeeintrag& zeile : Befehlsfolge) Rahmen(zeile.Text, zeile.Abschluss);
    if (speichern) {
        Zustand.PufferVoll = 0;
        return;
    }
    // Stay until the controller reports its buffer empty; a port that is closed or whose
    // device has gone can never bring that 0x02, so the wait ends there.
    while (Zustand.PufferVoll == 1 && Zustand.PortOffen == 1 && !PortVerschwunden())
        QuittungLesen();
}

namespace protokoll {

void BefehlsfolgeButtonClick() {
    Folge(false);
}
void InFestwertspeicherButtonClick() {
    Folge(true);
}

void DauerbetriebButtonClick() {
    for (int gesendet = 1; gesendet <= DauerbetriebAnzahl; ++gesendet) {
        // A device that has gone takes no further frame; sitting out the time-out of every
        // remaining one would hold the window for most of an hour.
        if (PortVerschwunden()) break;
        Zustand.Befehlspuffer = DauerbetriebBefehl;
        BefehlSenden(Zustand.Befehlspuffer, AbschlussCR);
        if (Zustand.PortOffen == 1 && Fenster != nullptr)
            Fenster->ErgebnisSetzen(Ergebnisfeld::Dauerbetrieb, ZahlZuText(gesendet));
        QuittungLesen();
    }
}

}  // namespace protokoll
