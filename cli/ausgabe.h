// What varnek_cli prints from a session's events: the lines of the status bar's panels, the
// queries' results and the error box, as the window shows them.
#pragma once

#include <mutex>
#include <string>

#include "anzeige.h"
#include "drucker.h"
#include "endstatus.h"
#include "laufstatistik.h"
#include "maskierung.h"
#include "praesentator.h"
#include "sitzung.h"
#include "textwandlung.h"

// What the status bar shows, one line per frame once its reply is in, and the queries'
// results; on the session's thread. The panels come from the window's own presenter.
class Ausgabe : public Beobachter, public Anzeigeziel {
  public:
    explicit Ausgabe(Drucker& d) : drucker_(d), praesentator_(*this) {}
    // The presenter first, so that the panels stand when the others hear of an event.
    void Anmelden(Sitzung& s) {
        s.Anmelden(&praesentator_);
        s.Anmelden(this);
    }
    bool leise = false;  // the JSON report or the transcript owns standard output
    bool json = false;

    // The line of the last frame, if not printed yet.
    void Zeile() {
        std::string zeile;
        {
            std::lock_guard<std::mutex> s(mutex_);
            if (!offen_) return;
            offen_ = false;
            zeile = "Serial Output: " + Maskieren(gesendet_) +
                    "\tSerial Input: " + Maskieren(empfangen_) + "\tSpeicher: " + speicher_;
        }
        if (!leise) drucker_.Aus(zeile);
    }
    // The error box's text and its detail line, in UTF-8.
    std::pair<std::string, std::string> Box() const {
        std::lock_guard<std::mutex> s(mutex_);
        return {box_, boxDetail_};
    }

    void PanelGesetzt(int panel, const std::string& text) override {
        if (panel == PanelGesendet) Zeile();
        if (panel == PanelSchnittstelle) {
            // The port's name stands in the lines' context; a change (its device gone or
            // back) gets a line of its own.
            bool zeigen = false;
            {
                std::lock_guard<std::mutex> s(mutex_);
                zeigen = !port_.empty() && text != port_;
                port_ = text;
            }
            if (zeigen && !leise) drucker_.Aus("Schnittstelle: " + Utf8(text));
            return;
        }
        std::lock_guard<std::mutex> s(mutex_);
        if (panel == PanelGesendet) {
            gesendet_ = text;
            offen_ = true;
        }
        if (panel == PanelEmpfangen) empfangen_ = text;
        if (panel == PanelSpeicher) speicher_ = text;
    }
    void Fehlerbox(const std::string& text, const std::string&,
                   const std::string& detail) override {
        std::string t = Utf8(text);
        while (!t.empty() && t.front() == '\n') t.erase(t.begin());
        while (!t.empty() && t.back() == '\n') t.pop_back();
        std::lock_guard<std::mutex> s(mutex_);
        box_ = t;
        boxDetail_ = Utf8(detail);
    }

    void Abfrageergebnis(Ergebnisfeld f, const std::string& text) override {
        Zeile();
        if (!leise) drucker_.Aus(std::string(Ergebnisname(f)) + ": " + Maskieren(text));
    }
    void AblaufEnde(Ablauf, bool abgebrochen, int gesendet, Zeitpunkt) override {
        Zeile();
        if (!leise && abgebrochen)
            drucker_.Aus("Abbruch durch Bediener nach " + std::to_string(gesendet) + " Rahmen");
    }
    void SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt) override {
        if (!json && z.urteil == Urteil::Fehlgeschlagen)
            drucker_.Fehler("Zeile " + std::to_string(z.zeile) + ": " + Abweichungstext(z));
    }
    void Hinweis(const std::string& text, Zeitpunkt) override {
        // A warning is for the operator, not only for the transcript.
        if (text.rfind("Warnung", 0) == 0) drucker_.Fehler(Utf8(text));
    }
    void Auftragsstand(bool laeuft, int) override {
        if (!laeuft) Zeile();
    }

  private:
    Drucker& drucker_;
    Praesentator praesentator_;
    mutable std::mutex mutex_;
    std::string gesendet_, empfangen_, speicher_ = TextLeer, port_;
    bool offen_ = false;
    std::string box_, boxDetail_;
};
