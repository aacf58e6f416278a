#include "protokoll.h"
#include "schnittstelle.h"

void BefehlSenden(const std::string& text, unsigned char Abschlusszeichen) {
    if (Zustand.PortOffen != 1) return;
    // A frame carries at most MaxBefehlstext characters and never a zero byte, which would
    // end it early on the line; no command of the console builds such a text.
    if (text.size() > MaxBefehlstext || text.find('\0') != std::string::npos ||
        Abschlusszeichen == 0)
        return;

    Zustand.Sendepuffer.clear();
    Zustand.Sendepuffer = text;
    Zustand.Sendepuffer.push_back(static_cast<char>(Abschlusszeichen));
    ZeichenSenden();

    Zustand.Zahlentext.clear();
    Zustand.Zahlentext = Zustand.Sendepuffer;
    switch (static_cast<unsigned char>(Zustand.Sendepuffer.back())) {
        case AbschlussCR:
            Zustand.Zahlentext += "CR";
            break;
        case AbschlussEOF:
            Zustand.Zahlentext += "EOF";
            break;
        default:
            Zustand.Zahlentext += "??";
            break;
    }
    if (Fenster == nullptr) return;
    Fenster->StatuspanelSetzen(1, Zustand.Zahlentext);
    Fenster->StatuspanelSetzen(3, " ");
    Fenster->StatusleisteNeuZeichnen();
}
