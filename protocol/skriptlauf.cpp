/*
 * Runs a parsed script line by line: a frame is sent and its reply read before the next line
 * starts. A reply that differs from the expected one is reported, but the run goes on.
 */
#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "skript.h"

void SkriptAusfuehren(Sitzung& s, const std::vector<Skriptzeile>& skript) {
    Belegung b{s.Zustand};
    if (!b) return;
    s.Melder->AblaufBeginn(Ablauf::Skript, Uhr::now());
    const long vorher = s.GesendeteRahmen();
    for (const Skriptzeile& zeile : skript) {
        if (s.Abgebrochen() || (s.PortOffen() == 1 && !PortNutzbar(s))) break;
        if (zeile.art == Skriptzeile::Art::Pause) {
            // A stop or the end wakes the pause.
            s.Schlafen(zeile.pauseMs);
            continue;
        }
        BefehlSenden(s, zeile.text, zeile.abschluss);
        if (s.PortOffen() != 1) break;
        const Antwort a = QuittungLesen(s);
        // After an abort the reply may be incomplete, so it is not compared.
        if (zeile.erwartet && !s.Abgebrochen() && a.bytes != *zeile.erwartet)
            s.Melder->Abweichung(zeile.zeile, *zeile.erwartet, a.bytes);
    }
    // Counts this run only: 12 frames before and 15 after give 3.
    AblaufBeenden(s, Ablauf::Skript, static_cast<int>(s.GesendeteRahmen() - vorher));
}
