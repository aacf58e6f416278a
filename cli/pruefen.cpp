// The runner's scripts as tests: the verbs `skript FILE` and `pruefen [SUITE...]`.
#include <cstdio>
#include <mutex>

#include "berichtausgabe.h"
#include "fallmitschnitt.h"
#include "fallwirkung.h"
#include "kommando.h"
#include "sitzung.h"
#include "skript.h"
#include "skriptbericht.h"
#include "skriptelesen.h"
#include "skriptlauf.h"
#include "suiten.h"
#include "verbtabelle.h"

namespace {

// The end of each script run, from the session's thread.
struct Ergebnisablage : Beobachter {
    // Guards `letztes`, which is written on the session's thread and taken on the runner's.
    std::mutex mutex;
    std::shared_ptr<const Skriptergebnis> letztes;
    void SkriptBeendet(std::shared_ptr<const Skriptergebnis> e) override {
        std::lock_guard<std::mutex> s(mutex);
        letztes = std::move(e);
    }
    // Moves the result out and leaves null behind, so a script that brings no result is seen as
    // null and not as the result of the script before it.
    std::shared_ptr<const Skriptergebnis> Nehmen() {
        std::lock_guard<std::mutex> s(mutex);
        return std::exchange(letztes, nullptr);
    }
};

// What the options shared by both verbs ask for. `junit` without a value means no report file; an
// empty name does not get in, because AusgabenLesen refuses it.
struct Ausgaben {
    std::optional<std::string> junit;
    bool tap = false;
    Skriptoptionen optionen;
};

// Runs scripts one after the other and reports them together. Vorbereiten fills `skripte_`,
// Anmelden puts the observers into the session, Ausfuehren fills `ergebnisse_` and JsonZusatz
// reads them afterwards, so the calls must come in that order.
class Skriptpruefung : public Kommando {
  public:
    // `datei`: a script's file; else the suites named (all without names).
    Skriptpruefung(std::optional<std::string> datei, std::vector<std::string> suiten, Ausgaben a)
        : datei_(std::move(datei)), suiten_(std::move(suiten)), a_(std::move(a)) {}

    // Reads and parses all scripts before the port opens, so a mistake in the last file is
    // reported before the first script has sent a frame. With `datei_` set, `suiten_` is not
    // looked at.
    std::optional<Aufruffehler> Vorbereiten() override {
        std::vector<std::string> dateien;
        if (datei_)
            dateien.push_back(*datei_);
        else if (auto f = SuitenDateien(suiten_, dateien))
            return f;
        return SkripteLesen(dateien, skripte_);
    }

    // Hands the session pointers to observers this object owns, so it must outlive the session's
    // calls to them. The recorder exists just for --junit; otherwise its pointer stays null and
    // Ausfuehren has nothing to distribute.
    void Anmelden(Sitzung& s) override {
        s.Anmelden(&ablage_);
        if (a_.junit) {
            mitschnitt_ = std::make_unique<Fallmitschnitt>(Uhr::now());
            s.Anmelden(&mitschnitt_->M());
        }
    }

    bool EigeneAusgabe() const override { return a_.tap; }

    // Returns Fehlschlag for a failed or aborted case or an unwritten report. ergebnisse_[i]
    // belongs to skripte_[i], because a pass of the first loop either adds one result or leaves
    // the loop.
    int Ausfuehren(Sitzungsfuehrung& fuehrung) override {
        for (const auto& skript : skripte_) {
            if (fuehrung.Unterbrochen()) break;
            fuehrung.Ausfuehren(SkriptAuftrag(skript, a_.optionen));
            std::shared_ptr<const Skriptergebnis> e = ablage_.Nehmen();
            if (!e) break;  // the port went before it could start
            ergebnisse_.push_back(*e);
            // With three scripts and an abort in the second, `ergebnisse_` holds two entries when
            // the loop ends; the filling up then starts at i = 2 and adds the third script.
            if (EndeNachFehler(*e)) break;
        }
        // Scripts that never ran are still reported: their cases skipped.
        for (std::size_t i = ergebnisse_.size(); i < skripte_.size(); ++i)
            ergebnisse_.push_back(NichtGelaufen(*skripte_[i]));
        // Must follow the filling up, so that the recorder is given one entry per script, run or
        // not.
        if (mitschnitt_) mitschnitt_->Verteilen(ergebnisse_);

        // Skipped cases do not count against the run: without --bewegen a suite can still give
        // Erfolg. A stop is not judged here either; the runner adds it to the exit status.
        int status = Erfolg;
        for (const Skriptergebnis& e : ergebnisse_) {
            if (e.Anzahl(Urteil::Fehlgeschlagen) + e.Anzahl(Urteil::Abgebrochen) > 0)
                status = Fehlschlag;
            const std::string summe = Zusammenfassung(e);
            // With --tap the runner keeps Zeile quiet, so the summaries are collected as "#" lines
            // and go out together with the TAP text.
            if (a_.tap)
                tapZusammenfassung_ += "# " + summe + "\n";
            else
                fuehrung.Zeile(summe);
        }
        if (a_.tap) TapAusgeben(ergebnisse_, tapZusammenfassung_);
        if (a_.junit) {
            std::string grund;
            // A report that cannot be written fails the run even when all cases passed, so the
            // exit status shows that the file is missing.
            if (!JUnitSchreiben(*a_.junit, ergebnisse_, grund)) {
                fuehrung.Meldung("cannot write " + *a_.junit + ": " + grund);
                status = Fehlschlag;
            }
        }
        return status;
    }

    // Meaningful after Ausfuehren has returned; before that the list of results is still empty.
    std::string JsonZusatz() const override { return ",\"zeilen\":" + JsonZeilen(ergebnisse_); }

  private:
    // An abort ends the whole run with or without --sofort-ende. A plain failure ends it with that
    // option; otherwise the next script still runs.
    bool EndeNachFehler(const Skriptergebnis& e) const {
        if (e.Anzahl(Urteil::Abgebrochen) > 0) return true;
        return a_.optionen.sofortEnde && e.Anzahl(Urteil::Fehlgeschlagen) > 0;
    }

    // Built from the script's case names alone, so the totals in the reports also cover cases that
    // were never started.
    Skriptergebnis NichtGelaufen(const Skript& s) const {
        Skriptergebnis e;
        e.name = s.name;
        for (const Skriptfall& f : s.faelle) {
            Fallergebnis r;
            r.name = f.name;
            r.urteil = Urteil::Uebersprungen;
            r.grund = "nicht gelaufen: der Lauf endete vorher";
            e.faelle.push_back(r);
        }
        return e;
    }

    // Five passed and two skipped cases of a script named x give "x: 5 bestanden, 0
    // fehlgeschlagen, 2 übersprungen"; the aborted count is appended when it is not zero.
    static std::string Zusammenfassung(const Skriptergebnis& e) {
        std::string s = e.name + ": " + std::to_string(e.Anzahl(Urteil::Bestanden)) +
                        " bestanden, " + std::to_string(e.Anzahl(Urteil::Fehlgeschlagen)) +
                        " fehlgeschlagen, " + std::to_string(e.Anzahl(Urteil::Uebersprungen)) +
                        " übersprungen";
        if (const int n = e.Anzahl(Urteil::Abgebrochen))
            s += ", " + std::to_string(n) + " abgebrochen";
        return s;
    }

    std::optional<std::string> datei_;
    std::vector<std::string> suiten_;
    Ausgaben a_;
    std::vector<std::shared_ptr<const Skript>> skripte_;
    std::vector<Skriptergebnis> ergebnisse_;
    Ergebnisablage ablage_;
    std::unique_ptr<Fallmitschnitt> mitschnitt_;
    std::string tapZusammenfassung_;
};

// --liste: the suites, their cases and what each changes; no port.
class Suitenliste : public Kommando {
  public:
    explicit Suitenliste(std::vector<std::string> suiten) : suiten_(std::move(suiten)) {}
    // The whole text is built here and not in Ausfuehren, so an unknown suite or a broken script
    // is a usage error and no partial list is printed.
    std::optional<Aufruffehler> Vorbereiten() override {
        std::vector<std::string> dateien;
        std::vector<std::shared_ptr<const Skript>> skripte;
        if (auto f = SuitenDateien(suiten_, dateien)) return f;
        if (auto f = SkripteLesen(dateien, skripte)) return f;
        for (const auto& s : skripte) {
            text_ += s->name + "\n";
            for (const Skriptfall& f : s->faelle) {
                // Two changes A and B give "ändert (nur mit --bewegen): A, B": the first is joined
                // with a space, the later ones with a comma.
                const std::vector<std::string> a = FallAenderungen(*s, f);
                std::string was = a.empty() ? "ändert nichts" : "ändert (nur mit --bewegen):";
                for (std::size_t i = 0; i < a.size(); ++i) was += (i ? ", " : " ") + a[i];
                text_ += "  " + f.name + ": " + was + "\n";
            }
        }
        return std::nullopt;
    }
    bool BrauchtPort() const override { return false; }
    int Ausfuehren(Sitzungsfuehrung&) override {
        std::fputs(text_.c_str(), stdout);
        std::fflush(stdout);
        return Erfolg;
    }

  private:
    std::vector<std::string> suiten_;
    std::string text_;
};

// Fills `aus` from the options both verbs share; after an error it may be partly filled, and both
// callers drop it. `bewegen` is left alone, as skript does not offer it.
std::optional<Aufruffehler> AusgabenLesen(const Verbaufruf& a, Ausgaben& aus) {
    aus.tap = a.Gesetzt("tap");
    aus.optionen.sofortEnde = a.Gesetzt("sofort-ende");
    if (const std::string* j = a.Wert("junit")) {
        if (j->empty()) return Aufruffehler{a.verb + ": --junit needs a file"};
        aus.junit = *j;
    }
    // Each of them owns standard output.
    int besitzer = aus.tap;
    // Counts the claims on standard output; a null `allgemein` claims nothing. --json with
    // --mitschnitt - gives 0 + 1 + 1 = 2 and is refused, while --tap with a transcript to a named
    // file gives 1 and passes.
    besitzer += a.allgemein != nullptr && a.allgemein->json;
    besitzer +=
        a.allgemein != nullptr && a.allgemein->mitschnitt && *a.allgemein->mitschnitt == "-";
    if (besitzer > 1)
        return Aufruffehler{a.verb +
                            ": --tap, --json and --mitschnitt - each own standard "
                            "output; give one of them"};
    return std::nullopt;
}

// Must stay above both registrations: the objects of one file are built from top to bottom, and
// `skript` and PruefOptionen copy this list at program start.
const std::vector<Verboption> Ausgabeoptionen = {
    {"junit", "FILE", "write the results as JUnit XML to FILE"},
    {"tap", "", "TAP version 13 on standard output instead of the per-frame lines"},
    {"sofort-ende", "", "end the whole script at the first failure (clean-up still runs)"},
};

// Constructing this object enters the verb in the table, so no other code has to name it.
const Verbanmeldung skript{Verb{
    "skript",
    "skript FILE|- [--junit FILE] [--tap] [--sofort-ende]",
    "a script: frames with their expected replies (exact, <~> patterns, <->), cases "
    "(!fall), time limits (!frist, !rtt-max), !bis-leer, !pause, clean-up (!aufraeumen); "
    "see the README",
    Ausgabeoptionen,
    [](const Verbaufruf& a) -> Verbergebnis {
        if (a.argumente.size() != 1) return Aufruffehler{"usage: skript FILE|-"};
        Ausgaben aus;
        if (auto f = AusgabenLesen(a, aus)) return *f;
        // The file name goes on unopened, "-" included; reading it is left to Vorbereiten.
        return std::make_shared<Skriptpruefung>(a.argumente[0], std::vector<std::string>{}, aus);
    },
}};

std::vector<Verboption> PruefOptionen() {
    std::vector<Verboption> o = Ausgabeoptionen;
    o.push_back({"bewegen", "",
                 "also run the cases that move axes, switch outputs or change "
                 "settings (skipped without it)"});
    o.push_back({"liste", "", "list the suites, their cases and what each changes; opens no port"});
    return o;
}

const Verbanmeldung pruefen{Verb{
    "pruefen",
    "pruefen [--bewegen] [--junit FILE] [--tap] [--sofort-ende] [--liste] [SUITE...]",
    "the shipped conformance suites (all of them without SUITE); a case that changes the "
    "controller runs only with --bewegen",
    PruefOptionen(),
    [](const Verbaufruf& a) -> Verbergebnis {
        // Which suites there are is looked up before the port opens, not here.
        if (a.Gesetzt("liste")) {
            // --liste makes a different command that runs no script, so options that steer a run
            // are refused instead of being silently ignored.
            if (a.Gesetzt("bewegen") || a.Gesetzt("junit") || a.Gesetzt("tap") ||
                a.Gesetzt("sofort-ende"))
                return Aufruffehler{"pruefen --liste runs nothing: it takes only suite names"};
            return std::make_shared<Suitenliste>(a.argumente);
        }
        Ausgaben aus;
        if (auto f = AusgabenLesen(a, aus)) return *f;
        aus.optionen.bewegen = a.Gesetzt("bewegen");
        return std::make_shared<Skriptpruefung>(std::nullopt, a.argumente, aus);
    },
}};

}  // namespace
