#include <chrono>

#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

Antwort QuittungLesen(Sitzung& s) {
    return QuittungLesen(s, std::chrono::seconds(s.Zustand.Quittungszeit));
}

Antwort QuittungLesen(Sitzung& s, std::chrono::milliseconds stille) {
    TZustand& z = s.Zustand;
    if (s.PortOffen() != 1) return {{}, Warteende::KeinPort};
    // No frame went out to a device that has gone: there is nothing to wait for.
    if (PortVerschwunden(s)) return {{}, Warteende::Getrennt};
    s.Melder->QuittungErwartet(Uhr::now());
    const Antwort a = AntwortAbwarten(s, stille);
    if (!a.bytes.empty()) {
        AntwortAuswerten(s, a.bytes);
        return a;
    }
    // Only silence is a missing acknowledgement, never a wait that a stop cut short.
    if (a.ende != Warteende::Stille || s.AbbruchOderEnde()) return a;
    if (z.PufferVoll == 1) return a;
    s.Melder->QuittungFehlt(Uhr::now());
    return a;
}
