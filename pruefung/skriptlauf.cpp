/*
 * Runs a script over an open session and collects a result for each case and line.
 * SkriptAusfuehren claims the session's state, and Skriptdurchlauf then takes the cases in order,
 * sending a frame and judging its replies before the next line starts. A stop by the operator or a
 * lost port is remembered in the object, so the remaining lines and cases are recorded as skipped
 * instead of sent. Progress goes to the session's Melder along the way. SkriptAuftrag wraps the
 * same run as a plan that can be carried out later.
 */
#include "skriptlauf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "antwortpruefung.h"
#include "fallwirkung.h"
#include "maskierung.h"
#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

double Ms(Zeitpunkt von, Zeitpunkt bis) {
    return std::chrono::duration<double, std::milli>(bis - von).count();
}

std::string Zahl(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// Several expected replies are joined by TABs, the same way Rahmenzeile joins the received ones,
// so the two texts can be compared side by side in a report.
std::string Erwartungstext(const Skriptzeile& z) {
    std::string t;
    for (const Erwartung& e : z.erwartet) t += (t.empty() ? "" : "\t") + e.text;
    return t;
}

// How a wait that did not end with a reply or a silence ends the line.
std::string Warteabbruch(Warteende e) {
    // An empty result tells Rahmenzeile to go on and check the reply. A stop by the operator also
    // lands in the default branch, but Rahmenzeile deals with it before it calls this.
    switch (e) {
        case Warteende::Getrennt:
            return "Gerät getrennt";
        case Warteende::Ueberlang:
            return "Antwort länger als 64 KiB ohne CR";
        case Warteende::Fehler:
            return "Warten auf die Antwort gescheitert";
        case Warteende::KeinPort:
            return "kein Port offen";
        default:
            return {};
    }
}

class Skriptdurchlauf {
  public:
    // Session, script and options are held by reference and must outlive the object. The frame
    // count is taken here, so the object has to be made before the script's first frame goes out.
    Skriptdurchlauf(Sitzung& s, const Skript& skript, const Skriptoptionen& o)
        : s_(s), skript_(skript), o_(o), vorher_(s.GesendeteRahmen()) {}

    std::shared_ptr<const Skriptergebnis> Ausfuehren() {
        auto ergebnis = std::make_shared<Skriptergebnis>();
        ergebnis->name = skript_.name;
        const Zeitpunkt anfang = Uhr::now();
        // Goes through all cases even after a stop, so that the result has an entry for each one.
        for (const Skriptfall& fall : skript_.faelle) ergebnis->faelle.push_back(Fall(fall));
        ergebnis->sekunden = Ms(anfang, Uhr::now()) / 1000;
        return ergebnis;
    }

    bool AbbruchOderEnde() const { return abgebrochen_; }

  private:
    // Both early returns come before SkriptfallBeginn, so a case skipped as a whole is never
    // announced to the Melder, neither its start nor its end.
    Fallergebnis Fall(const Skriptfall& fall) {
        Fallergebnis f;
        f.name = fall.name;
        f.beginn = f.ende = Uhr::now();
        if (!ende_.empty()) {
            f.urteil = Urteil::Uebersprungen;
            f.grund = ende_;
            return f;
        }
        // Decided for the case as a whole before any of its frames is sent. `ende_` stays empty,
        // so later cases that change nothing still run.
        if (!o_.bewegen) {
            const std::vector<std::string> aenderungen = FallAenderungen(skript_, fall);
            if (!aenderungen.empty()) {
                f.urteil = Urteil::Uebersprungen;
                f.grund = "ändert die Steuerung, nur mit --bewegen:";
                for (std::size_t i = 0; i < aenderungen.size(); ++i)
                    f.grund += (i ? ", " : " ") + aenderungen[i];
                return f;
            }
        }
        s_.Melder->SkriptfallBeginn(f.name, f.beginn);
        // A script without cases runs every line as it always did; with cases (or told to
        // end at the first failure) a failed line ends its case.
        const bool abbrechen = skript_.mitFaellen || o_.sofortEnde;
        bool fehler = false;
        for (const Skriptzeile& z : fall.zeilen) {
            // A failed line ends the case only with `abbrechen`; a stop or a lost port does so
            // regardless. The lines left over are still recorded, as skipped.
            if ((fehler && abbrechen) || abgebrochen_ || verloren_) {
                f.zeilen.push_back(Uebersprungen(z));
                continue;
            }
            f.zeilen.push_back(Zeile(z, false));
            fehler = fehler || f.zeilen.back().urteil == Urteil::Fehlgeschlagen;
        }
        // After an operator's stop only its "@S" goes out; a lost port takes nothing.
        for (const Skriptzeile& z : fall.aufraeumen) {
            // `fehler` is not tested here: cleanup runs after a failed line too, and a failed
            // cleanup line does not hold back the next. It does make the case fail.
            if (abgebrochen_ || verloren_) {
                f.zeilen.push_back(Uebersprungen(z));
                f.zeilen.back().aufraeumen = true;
                continue;
            }
            f.zeilen.push_back(Zeile(z, true));
            fehler = fehler || f.zeilen.back().urteil == Urteil::Fehlgeschlagen;
        }
        // A stop outranks a failure: a case with a failed line that is then stopped counts as
        // stopped.
        f.urteil = abgebrochen_ ? Urteil::Abgebrochen
                   : fehler     ? Urteil::Fehlgeschlagen
                                : Urteil::Bestanden;
        // Set at most once, since the cases after it return at the top of Fall, so all of them
        // give the same reason. A lost port is asked before `sofortEnde` because it also sets
        // `fehler` and is the more exact reason.
        if (abgebrochen_)
            ende_ = "nach dem Abbruch durch den Bediener nicht gelaufen";
        else if (verloren_)
            ende_ = s_.PortOffen() == 1 ? "nach dem Verlust des Ports nicht gelaufen"
                                        : "ohne offenen Port nicht gelaufen";
        else if (fehler && o_.sofortEnde)
            ende_ = "nach dem ersten Fehler nicht gelaufen (--sofort-ende)";
        f.ende = Uhr::now();
        f.sekunden = Ms(f.beginn, f.ende) / 1000;
        s_.Melder->SkriptfallEnde(f, f.ende);
        return f;
    }

    Zeilenergebnis Uebersprungen(const Skriptzeile& z) {
        Zeilenergebnis r = Vorlage(z);
        r.urteil = Urteil::Uebersprungen;
        return r;
    }

    // Fills in what is known before a line runs, so that skipped lines show their frame or
    // directive just as run ones do, for instance "!pause 500".
    static Zeilenergebnis Vorlage(const Skriptzeile& z) {
        Zeilenergebnis r;
        r.zeile = z.zeile;
        switch (z.art) {
            case Skriptzeile::Art::Rahmen:
                r.rahmen = Maskieren(z.Rahmenbytes());
                r.erwartet = Erwartungstext(z);
                break;
            case Skriptzeile::Art::Pause:
                r.rahmen = "!pause " + std::to_string(z.ms);
                break;
            case Skriptzeile::Art::BisLeer:
                r.rahmen = "!bis-leer " + std::to_string(z.ms);
                break;
        }
        return r;
    }

    // The handlers touch the verdict only through Gestoppt and Fehlschlag; a line that meets
    // neither keeps the verdict a new Zeilenergebnis starts with.
    Zeilenergebnis Zeile(const Skriptzeile& z, bool aufraeumen) {
        Zeilenergebnis r = Vorlage(z);
        r.aufraeumen = aufraeumen;
        switch (z.art) {
            case Skriptzeile::Art::Rahmen:
                Rahmenzeile(z, r);
                break;
            case Skriptzeile::Art::Pause:
                // A stop or the end wakes the pause at once.
                if (!s_.Schlafen(z.ms)) Gestoppt(r);
                break;
            case Skriptzeile::Art::BisLeer:
                BisLeer(z, r);
                break;
        }
        // A stopped line was not judged, so it is not reported as checked; it appears only in the
        // case's result.
        if (r.urteil != Urteil::Abgebrochen) s_.Melder->SkriptzeileGeprueft(r, Uhr::now());
        return r;
    }

    // The flag is never reset, so one stop holds for the rest of the script, cleanup lines
    // included.
    void Gestoppt(Zeilenergebnis& r) {
        abgebrochen_ = true;
        r.urteil = Urteil::Abgebrochen;
        r.grund = "Abbruch durch Bediener";
    }

    void Fehlschlag(Zeilenergebnis& r, std::string grund) {
        r.urteil = Urteil::Fehlgeschlagen;
        r.grund = std::move(grund);
    }

    // Sends the frame, then reads one reply per expectation in order. The first thing to go wrong
    // ends the line, and the remaining replies are not waited for.
    void Rahmenzeile(const Skriptzeile& z, Zeilenergebnis& r) {
        if (!BefehlSenden(s_, Rahmen{z.text, z.abschluss})) {
            // Asked first, so that a send that failed during a stop counts as stopped and not as a
            // failure of the line.
            if (s_.AbbruchOderEnde()) return Gestoppt(r);
            if (!PortNutzbar(s_)) verloren_ = true;
            if (s_.PortOffen() != 1) return Fehlschlag(r, "nicht gesendet: kein Port offen");
            return Fehlschlag(r, verloren_ ? "nicht gesendet: Port verloren" : "nicht gesendet");
        }
        // Counted from the start of the script: with 40 frames sent before it and 43 by now, this
        // is number 3.
        r.rahmennummer = static_cast<int>(s_.GesendeteRahmen() - vorher_);
        // A line without an expectation still waits for one reply, which is then checked with a
        // null `e`.
        const std::size_t anzahl = std::max<std::size_t>(1, z.erwartet.size());
        for (std::size_t i = 0; i < anzahl; ++i) {
            const Erwartung* e = z.erwartet.empty() ? nullptr : &z.erwartet[i];
            // Measured as the transcript measures it; a later reply from the same write.
            if (i > 0) s_.RundlaufWeiter();
            const Antwort a = QuittungLesen(s_, std::chrono::milliseconds(z.fristMs));
            const std::optional<double> rundlauf = s_.LetzterRundlauf();
            if (!a.bytes.empty())
                r.erhalten += (r.erhalten.empty() ? "" : "\t") + Maskieren(a.bytes);
            if (a.ende == Warteende::Abbruch) return Gestoppt(r);
            // Each reply that ends with CR overwrites the value, so the last one measured is
            // reported. Silence leaves it as it was.
            if (a.ende == Warteende::MitCR && rundlauf) r.rttMs = *rundlauf;
            const std::string warum = Warteabbruch(a.ende);
            if (!warum.empty()) {
                if (a.ende == Warteende::Getrennt || a.ende == Warteende::KeinPort)
                    verloren_ = true;
                return Fehlschlag(r, warum);
            }
            std::string grund = AntwortPruefen(e, a.bytes, a.ende == Warteende::MitCR);
            // Matches the text AntwortPruefen returns word for word; if it is changed there, the
            // waiting time is lost from the message. With a limit of 500 it reads "keine Antwort
            // in 500 ms".
            if (grund == "keine Antwort")
                grund = "keine Antwort in " + std::to_string(z.fristMs) + " ms";
            if (!grund.empty()) return Fehlschlag(r, grund);
            // 0 means no limit, and a round trip exactly at the limit passes. This comes after the
            // content check, so a reply both wrong and late is reported as wrong.
            if (z.rttMaxMs > 0 && a.ende == Warteende::MitCR && rundlauf && *rundlauf > z.rttMaxMs)
                return Fehlschlag(r, "Rundlauf " + Zahl(r.rttMs) + " ms über !rtt-max " +
                                         std::to_string(z.rttMaxMs) + " ms");
        }
    }

    // Reads the line as the buffer-full poll does (its chunks are the poll's) until the
    // controller reports its buffer empty.
    void BisLeer(const Skriptzeile& z, Zeilenergebnis& r) {
        // One deadline for the whole wait: data that arrives does not extend it. It is looked at
        // only when a read brings nothing.
        const Zeitpunkt frist = Uhr::now() + std::chrono::milliseconds(z.ms);
        std::string gelesen;
        // When the buffer is not marked full to begin with, the line is done without reading
        // anything.
        while (s_.Zustand.PufferVoll == 1) {
            if (s_.AbbruchOderEnde()) return Gestoppt(r);
            if (!PortNutzbar(s_)) {
                verloren_ = true;
                return Fehlschlag(r, "Gerät getrennt");
            }
            const std::string chunk = Chunktext(s_.Anschluss().Lesen(Leseart::Abfrage));
            if (!chunk.empty()) {
                gelesen += chunk;
                // Masked again from the whole text, so the result does not depend on where the
                // chunks were cut.
                r.erhalten = Maskieren(gelesen);
                AntwortAuswerten(s_, chunk);
                continue;
            }
            // Rounded up, so that 0.4 ms left still waits 1 ms; cut to 0 it would count as run out
            // before the deadline.
            const auto bleibt =
                std::chrono::ceil<std::chrono::milliseconds>(frist - Uhr::now()).count();
            if (bleibt <= 0)
                return Fehlschlag(r, "nicht leer nach " + std::to_string(z.ms) + " ms");
            s_.Anschluss().Warten(static_cast<int>(bleibt));
        }
    }

    Sitzung& s_;
    const Skript& skript_;
    const Skriptoptionen& o_;
    const long vorher_;  // frames the session had sent before the script
    // Both flags are only ever set and last across cases: this one for the operator's stop, the
    // next for a port that can no longer be used.
    bool abgebrochen_ = false;
    bool verloren_ = false;
    std::string ende_;  // why the cases still to come do not run
};

}  // namespace

std::shared_ptr<const Skriptergebnis> SkriptAusfuehren(Sitzung& s, const Skript& skript,
                                                       const Skriptoptionen& optionen) {
    // Held until the function returns, so the claim covers the closing reports too. If it cannot
    // be had, nothing is announced or sent and the caller gets nullptr.
    Belegung b{s.Zustand};
    if (!b) return nullptr;
    s.Melder->AblaufBeginn(Ablauf::Skript, Uhr::now());
    // Taken before the first frame, as AblaufBeenden is given the difference as the number of
    // frames of this run.
    const long vorher = s.GesendeteRahmen();
    Skriptdurchlauf lauf(s, skript, optionen);
    std::shared_ptr<const Skriptergebnis> ergebnis = lauf.Ausfuehren();
    // Before the run's end, so that the run's report can carry the cases.
    s.Melder->SkriptBeendet(ergebnis);
    AblaufBeenden(s, Ablauf::Skript, static_cast<int>(s.GesendeteRahmen() - vorher));
    return ergebnis;
}

namespace {

// Shares ownership of the script and keeps its own copy of the options, so the plan can run after
// the caller's objects are gone. The returned result is dropped; whoever needs it gets it through
// the Melder's SkriptBeendet.
class Skriptplan : public Ablaufplan {
  public:
    Skriptplan(std::shared_ptr<const Skript> skript, const Skriptoptionen& optionen)
        : skript_(std::move(skript)), optionen_(optionen) {}
    void Ausfuehren(Sitzung& s) const override { SkriptAusfuehren(s, *skript_, optionen_); }

  private:
    std::shared_ptr<const Skript> skript_;
    Skriptoptionen optionen_;
};

}  // namespace

Auftrag SkriptAuftrag(std::shared_ptr<const Skript> skript, const Skriptoptionen& optionen) {
    Auftrag a;
    a.art = Auftrag::Art::Ablaufplan;
    // A null script leaves the plan unset, so Skriptplan can dereference its pointer without a
    // test.
    if (skript) a.plan = std::make_shared<const Skriptplan>(std::move(skript), optionen);
    return a;
}
