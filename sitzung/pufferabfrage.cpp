/*
 * One tick of the buffer-full poll: while no command holds the state and PufferVoll is 1, it reads
 * the port once and hands any text to AntwortAuswerten.
 */
#include <cstdint>

#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace protokoll {

void Timer1Timer(Sitzung& s) {
    TZustand& z = s.Zustand;
    if (z.AbfrageLaeuft != 0 || z.Belegt != 0 || z.PufferVoll != 1) return;
    z.AbfrageLaeuft = 1;
    {
        // The inner scope destroys b before AbfrageLaeuft goes back to 0.
        Belegung b{z};
        if (s.PortOffen() == 1) {
            // Wraps instead of overflowing after years of polling.
            z.AbfrageZaehler =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(z.AbfrageZaehler) + 1U);
            s.Melder->Abfragetakt(z.AbfrageZaehler);
            const std::string chunk = Chunktext(s.Anschluss().Lesen(Leseart::Abfrage));
            if (!chunk.empty()) AntwortAuswerten(s, chunk);
        }
    }
    z.AbfrageLaeuft = 0;
}

}  // namespace protokoll
