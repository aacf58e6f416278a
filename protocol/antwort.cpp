#include <chrono>

#include "protokoll.h"
#include "schnittstelle.h"

namespace {
using Uhr = std::chrono::steady_clock;
}

bool AntwortAbwarten() {
    const auto stille = std::chrono::seconds(Zustand.Quittungszeit);
    Zustand.Befehlspuffer.clear();
    auto letzteDaten = Uhr::now();
    for (;;) {
        Zustand.Empfangspuffer.clear();
        ZeichenLesen();
        const std::string chunk = Chunktext(Zustand.Empfangspuffer);
        if (!chunk.empty()) {
            Zustand.Befehlspuffer += chunk;
            letzteDaten = Uhr::now();
        }
        const auto jetzt = Uhr::now();
        if (!chunk.empty()) {
            // Only the newest chunk's last byte ends the wait, never a CR inside it.
            if (chunk.back() == '\r') return true;
            continue;
        }
        const auto vergangen = jetzt - letzteDaten;
        if (vergangen >= stille) return false;
        // Sleep until data comes or the silence is complete, instead of spinning.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(stille - vergangen);
        ZeichenWarten(static_cast<int>(rest.count()));
    }
}

void QuittungLesen() {
    if (Zustand.PortOffen != 1) return;
    if (Fenster != nullptr) Fenster->StatuspanelSetzen(3, "");
    AntwortAbwarten();
    if (!Zustand.Befehlspuffer.empty()) {
        AntwortAuswerten(Zustand.Befehlspuffer);
        return;
    }
    if (Zustand.PufferVoll == 1) return;
    if (Fenster == nullptr) return;
    Fenster->StatuspanelSetzen(3, "keine Quittierung");
    Fenster->StatusleisteNeuZeichnen();
}

void AntwortAuswerten(const std::string& text) {
    // Held apart from the caller's text: the poll passes the receive buffer itself.
    const std::string zeichen = Chunktext(text);
    Zustand.Zahlentext.clear();
    for (const char c : zeichen) {
        switch (c) {
            case ZeichenLeer:
                Zustand.Zahlentext += '2';
                Zustand.PufferVoll = 0;
                if (Fenster != nullptr) Fenster->StatuspanelSetzen(5, "leer");
                break;
            case ZeichenVoll:
                Zustand.Zahlentext += '3';
                Zustand.PufferVoll = 1;
                if (Fenster != nullptr) Fenster->StatuspanelSetzen(5, "voll");
                break;
            case '\r':
                Zustand.Zahlentext += "CR";
                break;
            default:
                Zustand.Zahlentext += c;
                break;
        }
    }
    if (Fenster == nullptr) return;
    Fenster->StatuspanelSetzen(3, Zustand.Zahlentext);
    Fenster->StatusleisteNeuZeichnen();
}
