#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "skript.h"

void SkriptAusfuehren(Sitzung& s, const std::vector<Skriptzeile>& skript) {
    Belegung b{s.Zustand};
    if (!b) return;
    TZustand& z = s.Zustand;
    s.Melder->AblaufBeginn(Ablauf::Skript, Uhr::now());
    const long vorher = s.GesendeteRahmen();
    for (const Skriptzeile& zeile : skript) {
        if (s.Abbruch || PortVerschwunden(s)) break;
        if (zeile.art == Skriptzeile::Art::Pause) {
            // A stop or the end wakes the pause.
            Warten(-1, false, {&s.Abbruchwecker}, zeile.pauseMs);
            continue;
        }
        z.Befehlspuffer = zeile.text;
        BefehlSenden(s, z.Befehlspuffer, zeile.abschluss);
        if (z.PortOffen != 1) break;
        QuittungLesen(s);
        if (zeile.erwartet && !s.Abbruch && z.Befehlspuffer != *zeile.erwartet)
            s.Melder->Abweichung(zeile.zeile, *zeile.erwartet, z.Befehlspuffer);
    }
    s.Melder->AblaufEnde(Ablauf::Skript, s.Abbruch.load(),
                         static_cast<int>(s.GesendeteRahmen() - vorher), Uhr::now());
}
