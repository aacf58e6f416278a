// An observer that records what a session shows, in order, for the tests.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "anzeige.h"
#include "beobachter.h"
#include "praesentator.h"
#include "sitzung.h"

// Hears a session's events and, through the window's own presenter, what the window shows.
struct Aufzeichner : Beobachter, Anzeigeziel {
    Praesentator texte{*this};

    void An(Sitzung& s) {
        s.Anmelden(this);
        s.Anmelden(&texte);
    }
    void Ab(Sitzung& s) {
        s.Abmelden(this);
        s.Abmelden(&texte);
    }

    struct Ereignis {
        int panel;
        std::string text;
    };
    struct Box {
        std::string text, titel, detail;
    };

    std::array<std::string, PanelAnzahl> panels;
    std::map<Ergebnisfeld, std::string> ergebnisse;
    std::vector<Ereignis> verlauf;             // every panel text set, in order
    std::vector<std::string> ergebnisVerlauf;  // every text set on any result panel
    std::vector<Box> boxen;
    std::vector<std::string> geschrieben;  // every write, as it went out
    std::vector<std::string> hinweise;
    int verloren = 0;
    int beendet = 0;
    std::vector<std::pair<std::string, Leseart>> gelesen;  // every chunk read, and why
    int geoeffnet = 0;                                     // ports opened
    struct Laufende {
        Ablauf art;
        bool abgebrochen;
        int gesendet;
    };
    std::vector<Laufende> laufenden;                    // every run that ended
    std::vector<std::pair<bool, int>> auftragsstaende;  // running?, waiting behind
    std::vector<Warteende> enden;                       // how every reply wait ended
    std::vector<Modemleitungen> modem;                  // every modem-line state told

    // A session on its own thread reports from there; tests read after it has settled.
    mutable std::mutex mutex;

    void PanelGesetzt(int panel, const std::string& text) override {
        std::lock_guard<std::mutex> s(mutex);
        panels.at(static_cast<std::size_t>(panel)) = text;
        verlauf.push_back({panel, text});
    }
    void ErgebnisGesetzt(Ergebnisfeld feld, const std::string& text) override {
        std::lock_guard<std::mutex> s(mutex);
        ergebnisse[feld] = text;
        ergebnisVerlauf.push_back(text);
    }
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override {
        std::lock_guard<std::mutex> s(mutex);
        boxen.push_back({text, titel, detail});
    }
    void Geschrieben(const std::string& bytes, Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        geschrieben.push_back(bytes);
    }
    void PortVerloren(Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        ++verloren;
    }
    void Hinweis(const std::string& text, Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        hinweise.push_back(text);
    }
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        gelesen.emplace_back(bytes, art);
    }
    void PortGeoeffnet(const std::string&, const std::string&, const Leitungsparameter&,
                       Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        ++geoeffnet;
    }
    void AblaufEnde(Ablauf art, bool abgebrochen, int gesendet, Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        laufenden.push_back({art, abgebrochen, gesendet});
    }
    void Modemzustand(const Modemleitungen& m, Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        modem.push_back(m);
    }
    void AntwortEnde(const Antwort& a, Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        enden.push_back(a.ende);
    }
    void Auftragsstand(bool laeuft, int wartend) override {
        std::lock_guard<std::mutex> s(mutex);
        auftragsstaende.emplace_back(laeuft, wartend);
    }
    void Beendet() override {
        std::lock_guard<std::mutex> s(mutex);
        ++beendet;
    }

    std::string Panel(int nummer) const {
        std::lock_guard<std::mutex> s(mutex);
        return panels.at(static_cast<std::size_t>(nummer));
    }
    // The panels as the window shows them after its start.
    void Startwerte() { panels[PanelSpeicher] = TextLeer; }
};
