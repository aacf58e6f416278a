#include "protokoll.h"
#include "sitzung.h"

void AntwortAuswerten(Sitzung& s, const std::string& text) {
    TZustand& z = s.Zustand;
    // Every byte counts, in the order received: a 0x02 behind a zero byte too.
    for (const char c : text) {
        if (c == ZeichenLeer) {
            z.PufferVoll = 0;
            s.Melder->Pufferzustand(false, Uhr::now());
        } else if (c == ZeichenVoll) {
            z.PufferVoll = 1;
            s.Melder->Pufferzustand(true, Uhr::now());
        }
    }
    s.Melder->AntwortGedeutet(text, Uhr::now());
}
