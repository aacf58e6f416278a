// The runner's verbs that are no button of the window: one frame, and a script.
#include <QFile>

#include "kommando.h"
#include "rahmenzeile.h"
#include "sitzung.h"
#include "skript.h"

namespace {

class Sendekommando : public Kommando {
  public:
    explicit Sendekommando(const Rahmenzeile& r) {
        auftrag_.art = Auftrag::Art::Senden;
        auftrag_.text = r.text;
        auftrag_.abschluss = r.abschluss;
    }
    int Ausfuehren(Lauf& lauf) override {
        lauf.Ausfuehren(auftrag_);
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

class Skriptkommando : public Kommando {
  public:
    explicit Skriptkommando(std::string datei) : datei_(std::move(datei)) {}
    std::optional<Aufruffehler> Vorbereiten() override {
        QFile f;
        const bool offen = datei_ == "-" ? f.open(stdin, QIODevice::ReadOnly)
                                         : (f.setFileName(QString::fromStdString(datei_)),
                                            f.open(QIODevice::ReadOnly));
        if (!offen)
            return Aufruffehler{"cannot read " + datei_ + ": " + f.errorString().toStdString()};
        const QByteArray inhalt = f.readAll();
        auto gelesen = SkriptLesen(std::string_view(inhalt.constData(), inhalt.size()));
        if (auto* fehler = std::get_if<Skriptfehler>(&gelesen))
            return Aufruffehler{Fehlertext(*fehler)};
        zeilen_ = std::move(std::get<std::vector<Skriptzeile>>(gelesen));
        return std::nullopt;
    }
    int Ausfuehren(Lauf& lauf) override {
        Auftrag a;
        a.art = Auftrag::Art::Skript;
        a.skript = zeilen_;
        lauf.Ausfuehren(a);
        return Erfolg;
    }

  private:
    std::string datei_;
    std::vector<Skriptzeile> zeilen_;
};

const Verbanmeldung skript{Verb{
    "skript",
    "skript FILE|-",
    "a script: one frame a line with <CR>/<EOF>, an expected reply after a TAB, ';' "
    "comments, '!pause MS' (see the README)",
    {},
    [](const Verbaufruf& a) -> Verbergebnis {
        if (a.argumente.size() != 1) return Aufruffehler{"usage: skript FILE|-"};
        return std::make_shared<Skriptkommando>(a.argumente[0]);
    },
}};

}  // namespace
