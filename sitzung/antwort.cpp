#include <chrono>
#include <cstring>

#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

// The system's name for an error number, the same in every locale.
std::string Fehlername(int nummer) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* name = ::strerrordesc_np(nummer)) return name;
#endif
    return "Fehler " + std::to_string(nummer);
}

}  // namespace

Antwort AntwortAbwarten(Sitzung& s) {
    return AntwortAbwarten(s, std::chrono::seconds(s.Zustand.Quittungszeit));
}

Antwort AntwortAbwarten(Sitzung& s, std::chrono::milliseconds stille) {
    Antwort a;
    s.UnterbrocheneAntwort.clear();
    const auto ende = [&](Warteende wie, Zeitpunkt t) {
        a.ende = wie;
        if (wie == Warteende::Abbruch)
            s.UnterbrocheneAntwort = a.bytes;
        else
            s.QuittungAusstehend = false;
        s.Melder->AntwortEnde(a, t);
        return a;
    };
    auto letzteDaten = Uhr::now();
    for (;;) {
        const std::string chunk = Chunktext(s.Anschluss().Lesen(Leseart::Antwort));
        if (!chunk.empty()) {
            a.bytes += chunk;
            letzteDaten = Uhr::now();
            // Only the newest chunk's last byte ends the wait, never a CR inside it.
            if (chunk.back() == '\r') return ende(Warteende::MitCR, letzteDaten);
            // A controller that never sends CR cannot hold the wait, nor grow the reply, for
            // as long as it babbles.
            if (a.bytes.size() > MaxAntwort) {
                s.Melder->Hinweis("Antwort l\xE4nger als " + std::to_string(MaxAntwort) +
                                      " Bytes ohne CR: Warten beendet",
                                  letzteDaten);
                return ende(Warteende::Ueberlang, letzteDaten);
            }
            continue;
        }
        // A device that has gone brings nothing more: there is no silence to sit out.
        if (PortVerschwunden(s)) return ende(Warteende::Getrennt, Uhr::now());
        if (s.AbbruchOderEnde()) return ende(Warteende::Abbruch, Uhr::now());
        const auto vergangen = Uhr::now() - letzteDaten;
        if (vergangen >= stille) return ende(Warteende::Stille, Uhr::now());
        // Sleep until data comes, the silence is complete or a stop wakes the thread.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(stille - vergangen);
        if (s.Anschluss().Warten(static_cast<int>(rest.count())) == Warteergebnis::Fehler) {
            s.Melder->Hinweis(
                "Warten auf die Antwort fehlgeschlagen: " + Fehlername(s.Anschluss().Wartefehler()),
                Uhr::now());
            return ende(Warteende::Fehler, Uhr::now());
        }
    }
}
