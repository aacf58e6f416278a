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
        if (s.Abgebrochen()) return ende(Warteende::Abbruch, Uhr::now());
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

void QuittungsrestLesen(Sitzung& s) {
    // A stop may cut the frame in flight before or in the middle of its acknowledgement (on a
    // real line the bytes come half a millisecond apart). Its rest is taken in before "@S"
    // goes out, so that it cannot stand for the acknowledgement of "@S". Bounded well below
    // what a stop may take.
    const std::string bisher = s.UnterbrocheneAntwort;
    const bool ausstehend = s.QuittungAusstehend;
    s.UnterbrocheneAntwort.clear();
    s.QuittungAusstehend = false;
    if (!ausstehend || (!bisher.empty() && bisher.back() == '\r') || !PortNutzbar(s)) return;
    const auto ende = Uhr::now() + std::chrono::milliseconds(Sitzung::RestGrenzeMs);
    std::string rest;
    while (Uhr::now() < ende && PortNutzbar(s)) {
        const std::string chunk = Chunktext(s.Anschluss().Lesen(Leseart::Vorab));
        if (!chunk.empty()) {
            rest += chunk;
            if (chunk.back() == '\r') break;
            continue;
        }
        const auto bleibt = std::chrono::ceil<std::chrono::milliseconds>(ende - Uhr::now());
        s.Anschluss().Warten(static_cast<int>(std::max<long long>(bleibt.count(), 1)));
    }
    if (!rest.empty()) AntwortAuswerten(s, rest);
}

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
    if (a.ende != Warteende::Stille || s.Abgebrochen()) return a;
    if (z.PufferVoll == 1) return a;
    s.Melder->QuittungFehlt(Uhr::now());
    return a;
}

void AntwortAuswerten(Sitzung& s, const std::string& text) {
    TZustand& z = s.Zustand;
    const std::string zeichen = Chunktext(text);
    for (const char c : zeichen) {
        if (c == ZeichenLeer) {
            z.PufferVoll = 0;
            s.Melder->Pufferzustand(false, Uhr::now());
        } else if (c == ZeichenVoll) {
            z.PufferVoll = 1;
            s.Melder->Pufferzustand(true, Uhr::now());
        }
    }
    s.Melder->AntwortGedeutet(zeichen, Uhr::now());
}
