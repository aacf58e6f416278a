// skript-aus-mitschnitt: a recorded transcript printed as a script that sends its frames
// again and expects the replies the controller gave. It opens no port.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "kommando.h"
#include "skriptausmitschnitt.h"
#include "verbtabelle.h"

namespace {

// Opens the transcript in Vorbereiten and converts it in Ausfuehren, without the session being
// started in between.
class SkriptAusMitschnittKommando : public Kommando {
  public:
    SkriptAusMitschnittKommando(std::string datei, bool muster)
        : datei_(std::move(datei)), muster_(muster) {}

    std::optional<Aufruffehler> Vorbereiten() override {
        // Binary mode hands over the transcript's bytes unchanged. The stream stays open for
        // Ausfuehren, so a missing file is reported as a usage error before anything runs.
        ein_ = std::make_unique<std::ifstream>(datei_, std::ios::binary);
        if (!*ein_) return Aufruffehler{"cannot read " + datei_ + ": " + std::strerror(errno)};
        return std::nullopt;
    }
    bool BrauchtPort() const override { return false; }
    int Ausfuehren(Sitzungsfuehrung& fuehrung) override {
        Skriptumsetzung wie;
        wie.muster = muster_;
        wie.quelle = datei_;
        std::string fehler;
        // Nothing is printed for a file that is no transcript: it is checked first.
        if (!SkriptAusMitschnitt(*ein_, wie, std::cout, &fehler)) {
            // A file that opens but is no transcript ends with the same status as one that cannot
            // be opened.
            fuehrung.Meldung(datei_ + ": " + fehler);
            return Aufruffehlerstatus;
        }
        // Flushed before the test, because a failed write may show only when the buffer is
        // emptied; a full disk then gives Fehlschlag instead of Erfolg.
        std::cout.flush();
        return std::cout ? Erfolg : Fehlschlag;
    }

  private:
    std::string datei_;
    bool muster_;
    // Null until Vorbereiten has succeeded; Ausfuehren dereferences it without a test.
    std::unique_ptr<std::ifstream> ein_;
};

const Verbanmeldung anmeldung{Verb{
    "skript-aus-mitschnitt",
    "skript-aus-mitschnitt FILE [--muster]",
    "prints a script from a transcript: its frames in order, each with its recorded reply "
    "expected (<-> for a time-out), a case per start and per run; opens no port.\n"
    "--muster: position and status replies as patterns, 0x02/0x03 optional",
    {{"muster", "", "position and status replies as patterns, 0x02/0x03 optional"}},
    [](const Verbaufruf& a) -> Verbergebnis {
        if (a.argumente.size() != 1 || a.argumente[0].empty())
            return Aufruffehler{"usage: skript-aus-mitschnitt FILE [--muster]"};
        // Refused for a transcript to a file as well, not just for standard output: without a port
        // there are no bytes to record.
        if (a.allgemein != nullptr && (a.allgemein->json || a.allgemein->mitschnitt))
            return Aufruffehler{
                "skript-aus-mitschnitt prints a script: --json and --mitschnitt do not apply"};
        return std::make_shared<SkriptAusMitschnittKommando>(a.argumente[0], a.Gesetzt("muster"));
    },
}};

}  // namespace
