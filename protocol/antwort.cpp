#include <chrono>

#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

bool AntwortAbwarten(Sitzung& s) {
    TZustand& z = s.Zustand;
    const auto stille = std::chrono::seconds(z.Quittungszeit);
    z.Befehlspuffer.clear();
    auto letzteDaten = Uhr::now();
    for (;;) {
        z.Empfangspuffer.clear();
        ZeichenLesen(s);
        const std::string chunk = Chunktext(z.Empfangspuffer);
        if (!chunk.empty()) {
            z.Befehlspuffer += chunk;
            letzteDaten = Uhr::now();
            // Only the newest chunk's last byte ends the wait, never a CR inside it.
            if (chunk.back() == '\r') {
                s.Melder->AntwortEnde(z.Befehlspuffer, Beobachter::Warteende::MitCR, letzteDaten);
                return true;
            }
            continue;
        }
        if (s.Abbruch) {
            s.Melder->AntwortEnde(z.Befehlspuffer, Beobachter::Warteende::Abbruch, Uhr::now());
            return false;
        }
        const auto vergangen = Uhr::now() - letzteDaten;
        if (vergangen >= stille) {
            s.Melder->AntwortEnde(z.Befehlspuffer, Beobachter::Warteende::Stille, Uhr::now());
            return false;
        }
        // Sleep until data comes, the silence is complete or a stop wakes the thread.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(stille - vergangen);
        ZeichenWarten(s, static_cast<int>(rest.count()));
    }
}

void QuittungsrestLesen(Sitzung& s) {
    // A stop may cut the frame in flight in the middle of its acknowledgement (on a real line
    // the bytes come half a millisecond apart). Its rest is taken in before "@S" goes out, so
    // that it cannot stand for the acknowledgement of "@S". Bounded well below what a stop
    // may take.
    const std::string& bisher = s.Zustand.Befehlspuffer;
    if (bisher.empty() || bisher.back() == '\r' || !PortNutzbar(s)) return;
    const auto ende = Uhr::now() + std::chrono::milliseconds(30);
    std::string rest;
    s.Lesegrund = Leseart::Vorab;
    while (Uhr::now() < ende && PortNutzbar(s)) {
        s.Zustand.Empfangspuffer.clear();
        ZeichenLesen(s);
        const std::string chunk = Chunktext(s.Zustand.Empfangspuffer);
        if (!chunk.empty()) {
            rest += chunk;
            if (chunk.back() == '\r') break;
            continue;
        }
        ZeichenWarten(s, 5);
    }
    s.Lesegrund = Leseart::Antwort;
    if (!rest.empty()) AntwortAuswerten(s, rest);
}

void QuittungLesen(Sitzung& s) {
    TZustand& z = s.Zustand;
    if (z.PortOffen != 1) return;
    // No frame went out to a device that has gone: there is nothing to wait for.
    if (PortVerschwunden(s)) return;
    s.Melder->PanelGesetzt(PanelEmpfangen, "");
    AntwortAbwarten(s);
    if (!z.Befehlspuffer.empty()) {
        AntwortAuswerten(s, z.Befehlspuffer);
        return;
    }
    // A wait that a stop cut short is no missing acknowledgement.
    if (s.Abbruch) return;
    if (z.PufferVoll == 1) return;
    s.Melder->PanelGesetzt(PanelEmpfangen, TextKeineQuittierung);
}

void AntwortAuswerten(Sitzung& s, const std::string& text) {
    TZustand& z = s.Zustand;
    // Held apart from the caller's text: the poll passes the receive buffer itself.
    const std::string zeichen = Chunktext(text);
    z.Zahlentext.clear();
    for (const char c : zeichen) {
        switch (c) {
            case ZeichenLeer:
                z.Zahlentext += '2';
                z.PufferVoll = 0;
                s.Melder->PanelGesetzt(PanelSpeicher, TextLeer);
                s.Melder->Pufferzustand(false, Uhr::now());
                break;
            case ZeichenVoll:
                z.Zahlentext += '3';
                z.PufferVoll = 1;
                s.Melder->PanelGesetzt(PanelSpeicher, TextVoll);
                s.Melder->Pufferzustand(true, Uhr::now());
                break;
            case '\r':
                z.Zahlentext += "CR";
                break;
            default:
                z.Zahlentext += c;
                break;
        }
    }
    s.Melder->PanelGesetzt(PanelEmpfangen, z.Zahlentext);
}
