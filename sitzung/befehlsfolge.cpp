#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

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

void Folge(Sitzung& s, bool speichern) {
    if (Belegung b{s.Zustand}) {
        const Ablauf art = speichern ? Ablauf::Festwertspeicher : Ablauf::Befehlsfolge;
        s.Melder->AblaufBeginn(art, Uhr::now());
        const long vorher = s.GesendeteRahmen();
        BefehlsfolgeSenden(s, speichern);
        AblaufBeenden(s, art, static_cast<int>(s.GesendeteRahmen() - vorher));
        if (speichern && s.AbbruchOderEnde())
            s.Melder->Hinweis(
                "Warnung: der Controller bleibt im Speichermodus, bis ein Rahmen mit EOF kommt",
                Uhr::now());
    }
}

}  // namespace

void BefehlsfolgeSenden(Sitzung& s, bool speichern) {
    TZustand& z = s.Zustand;
    if (speichern) RahmenSenden(s, {"@F", AbschlussCR});
    for (const Folgeeintrag& zeile : Befehlsfolge) {
        // A stop ends it, and so does a line that takes no more frames.
        if (s.AbbruchOderEnde() || (s.PortOffen() == 1 && !PortNutzbar(s))) break;
        RahmenSenden(s, {zeile.Text, zeile.Abschluss});
    }
    if (speichern) {
        z.PufferVoll = 0;
        return;
    }
    LeerAbwarten(s);
}

void LeerAbwarten(Sitzung& s) {
    // A port that is closed or whose device has gone can never bring that 0x02, so the wait
    // ends there, as at a stop. Each wait shows what came as an acknowledgement's does.
    while (s.Zustand.PufferVoll == 1 && PortNutzbar(s) && !s.AbbruchOderEnde()) {
        s.Melder->QuittungErwartet(Uhr::now());
        const Antwort a = AntwortAbwarten(s);
        if (!a.bytes.empty()) AntwortAuswerten(s, a.bytes);
    }
}

namespace protokoll {

void BefehlsfolgeButtonClick(Sitzung& s) {
    Folge(s, false);
}
void InFestwertspeicherButtonClick(Sitzung& s) {
    Folge(s, true);
}

// The continuous run neither tests nor sets Belegt, as operators know it; it never overlaps
// another command all the same, since the session runs one command at a time.
void DauerbetriebButtonClick(Sitzung& s) {
    s.Melder->AblaufBeginn(Ablauf::Dauerbetrieb, Uhr::now());
    int gesendet = 0;
    for (int nummer = 1; nummer <= s.Laufanzahl; ++nummer) {
        // A device that has gone takes no further frame; sitting out the time-out of every
        // remaining one would hold the session for most of an hour. A stop ends it too.
        if (!PortNutzbar(s) || s.AbbruchOderEnde()) break;
        if (BefehlSenden(s, {DauerbetriebBefehl, AbschlussCR})) {
            gesendet = nummer;
            s.Melder->Dauerbetriebsstand(nummer);
        }
        QuittungLesen(s);
    }
    AblaufBeenden(s, Ablauf::Dauerbetrieb, gesendet);
}

}  // namespace protokoll
