/*
 * Turns a reply's flow-control characters into PufferVoll and reports each in the order received,
 * so the last one in the text decides the state that stays.
 */
#include "protokoll.h"
#include "sitzung.h"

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
