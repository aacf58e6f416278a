// The runner's verbs that are no button of the window: one frame (the scripts are in
// pruefen.cpp).
#include "kommando.h"
#include "rahmenzeile.h"
#include "sitzung.h"
#include "verbtabelle.h"

namespace {

class Sendekommando : public Kommando {
  public:
    explicit Sendekommando(const Rahmenzeile& r) {
        auftrag_.art = Auftrag::Art::Senden;
        auftrag_.text = r.text;
        auftrag_.abschluss = r.abschluss;
    }
    int Ausfuehren(Sitzungsfuehrung& fuehrung) override {
        fuehrung.Ausfuehren(auftrag_);
        return Erfolg;
    }
    const Auftrag* Einzelauftrag() const override { return &auftrag_; }

  private:
    Auftrag auftrag_;
};

Verbergebnis SendenLesen(const Verbaufruf& a) {
    if (a.argumente.size() != 1) return Aufruffehler{"usage: senden TEXT [--eof]"};
    // An empty argument is almost always a slip (an unset shell variable).
    if (a.argumente[0].empty())
        return Aufruffehler{"senden: empty text; the empty frame is written '<CR>'"};
    // The argument's own bytes (UTF-8 from the shell): anything past printable ASCII is
    // refused by the frame line's rules, with the escape to write instead.
    auto r = RahmenzeileLesen(a.argumente[0], a.Gesetzt("eof") ? AbschlussEOF : AbschlussCR);
    if (auto* f = std::get_if<Zeilenfehler>(&r)) return Aufruffehler{"senden: " + Fehlertext(*f)};
    return std::make_shared<Sendekommando>(std::get<Rahmenzeile>(r));
}

const Verbanmeldung senden{Verb{
    "senden",
    "senden TEXT [--eof]",
    "any single frame, in the transcript's escapes (<CR>, <EOF>, <xHH>, ...); CR ends it "
    "unless --eof or a written terminator says otherwise",
    {{"eof", "", "end the frame with EOF (0x01) instead of CR"}},
    SendenLesen,
}};

}  // namespace
