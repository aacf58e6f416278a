#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

// A reply that came after its wait had ended (a long move's "P", a late 0x02) waits at the
// port. Taken in now, as the poll takes it, it can never end the next command's wait.
void VorabLesen(Sitzung& s) {
    s.Lesegrund = Leseart::Vorab;
    for (;;) {
        s.Zustand.Empfangspuffer.clear();
        ZeichenLesen(s);
        if (s.Zustand.Empfangspuffer.empty()) break;
        if (!Chunktext(s.Zustand.Empfangspuffer).empty())
            AntwortAuswerten(s, s.Zustand.Empfangspuffer);
    }
    s.Lesegrund = Leseart::Antwort;
}

}  // namespace

void BefehlSenden(Sitzung& s, const std::string& text, unsigned char Abschlusszeichen) {
    TZustand& z = s.Zustand;
    if (z.PortOffen != 1) return;
    if (!Sendbar(text) || Abschlusszeichen == 0) return;
    // A device that has gone takes nothing: showing the frame would report it as sent.
    // After a stop the running command sends no further frame.
    if (!PortNutzbar(s) || s.Abbruch) return;

    VorabLesen(s);
    if (!PortNutzbar(s)) return;

    z.Sendepuffer.clear();
    z.Sendepuffer = text;
    z.Sendepuffer.push_back(static_cast<char>(Abschlusszeichen));
    ZeichenSenden(s);
    // The device can also go during the write itself; the frame then did not go out.
    if (!PortNutzbar(s)) return;
    s.Melder->RahmenGesendet(z.Sendepuffer, Uhr::now());

    z.Zahlentext.clear();
    z.Zahlentext = z.Sendepuffer;
    switch (static_cast<unsigned char>(z.Sendepuffer.back())) {
        case AbschlussCR:
            z.Zahlentext += "CR";
            break;
        case AbschlussEOF:
            z.Zahlentext += "EOF";
            break;
        default:
            z.Zahlentext += "??";
            break;
    }
    s.Melder->PanelGesetzt(PanelGesendet, z.Zahlentext);
    s.Melder->PanelGesetzt(PanelEmpfangen, " ");
}
