/*
 * One poll tick: while the buffer counts as full and nothing else is running, it reads the port
 * and evaluates what came.
 */
#include <cstdint>

#include "protokoll.h"
#include "schnittstelle.h"

namespace protokoll {

void Timer1Timer() {
    // Both flags are held until the end, so a tick cannot start inside another.
    if (Zustand.AbfrageLaeuft != 0 || Zustand.Belegt != 0 || Zustand.PufferVoll != 1) return;
    Zustand.AbfrageLaeuft = 1;
    Zustand.Belegt = 1;
    if (Zustand.PortOffen == 1) {
        // Wraps instead of overflowing after years of polling.
        Zustand.AbfrageZaehler =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(Zustand.AbfrageZaehler) + 1U);
        Zustand.Zahlentext = ZahlZuText(Zustand.AbfrageZaehler);
        if (Fenster != nullptr) Fenster->StatuspanelSetzen(8, Zustand.Zahlentext);
        // Cleared so that no earlier chunk is evaluated again.
        Zustand.Empfangspuffer.clear();
        ZeichenLesen();
        if (!Chunktext(Zustand.Empfangspuffer).empty()) AntwortAuswerten(Zustand.Empfangspuffer);
    }
    Zustand.Belegt = 0;
    Zustand.AbfrageLaeuft = 0;
}

}  // namespace protokoll
