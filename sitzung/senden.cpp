#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

// A reply that came after its wait had ended (a long move's "P", a late 0x02) waits at the
// port. Taken in now, as the poll takes it, it can never end the next command's wait.
void VorabLesen(Sitzung& s) {
    for (;;) {
        const std::string chunk = s.Anschluss().Lesen(Leseart::Vorab);
        if (chunk.empty()) break;
        const std::string text = Chunktext(chunk);
        if (!text.empty()) AntwortAuswerten(s, text);
    }
}

}  // namespace

bool BefehlSenden(Sitzung& s, const Rahmen& rahmen) {
    if (s.PortOffen() != 1) return false;
    if (!Sendbar(rahmen.text) || rahmen.abschluss == 0) return false;
    // A device that has gone takes nothing: showing the frame would report it as sent.
    // After a stop the running command sends no further frame.
    if (!PortNutzbar(s) || s.AbbruchOderEnde()) return false;

    VorabLesen(s);
    if (!PortNutzbar(s)) return false;
    s.ModemleitungenPruefen();

    const std::string bytes = rahmen.Bytes();
    const std::size_t geschrieben = s.Anschluss().Schreiben(bytes);
    // The device can go during the write, or the write give up: the frame did not go out
    // whole. It is never completed with a terminator: a cut command plus CR can be another
    // valid command.
    if (geschrieben < bytes.size() || !PortNutzbar(s)) {
        s.Melder->RahmenNichtGesendet(rahmen, geschrieben, Uhr::now());
        if (geschrieben > 0 && geschrieben < bytes.size())
            s.Melder->Hinweis("Rahmen nicht gesendet: " + std::to_string(geschrieben) + " von " +
                                  std::to_string(bytes.size()) +
                                  " Bytes geschrieben; der abgeschnittene Rahmen kann noch im "
                                  "Eingang des Controllers stehen",
                              Uhr::now());
        return false;
    }
    s.QuittungAusstehend = true;
    s.Melder->RahmenGesendet(rahmen, Uhr::now());
    return true;
}
