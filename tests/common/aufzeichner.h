// A window stand-in that records what the link and the protocol show and reads what a test
// put into its controls.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "anzeige.h"

struct Aufzeichner : Anzeige {
    struct Ereignis {
        int panel;  // -1: status bar repainted
        std::string text;
    };

    std::array<std::string, 10> panels;
    std::map<Ergebnisfeld, std::string> ergebnisse;
    std::map<Eingabefeld, std::string> felder;
    std::map<Kontrollkaestchen, bool> haken;
    std::map<Auswahlgruppe, int> auswahl;
    std::vector<Ereignis> verlauf;
    std::vector<std::string> ergebnisVerlauf;  // every text set on any result panel
    struct Box {
        std::string text, titel, detail;
    };
    std::vector<Box> boxen;
    int neuZeichnen = 0;

    void StatuspanelSetzen(int panel, const std::string& text) override {
        panels.at(static_cast<std::size_t>(panel)) = text;
        verlauf.push_back({panel, text});
    }
    std::string StatuspanelText(int panel) const override {
        return panels.at(static_cast<std::size_t>(panel));
    }
    void StatusleisteNeuZeichnen() override {
        ++neuZeichnen;
        verlauf.push_back({-1, {}});
    }
    void ErgebnisSetzen(Ergebnisfeld feld, const std::string& text) override {
        ergebnisse[feld] = text;
        ergebnisVerlauf.push_back(text);
    }
    std::string FeldText(Eingabefeld feld) const override {
        auto it = felder.find(feld);
        return it == felder.end() ? std::string() : it->second;
    }
    bool Angehakt(Kontrollkaestchen k) const override {
        auto it = haken.find(k);
        return it != haken.end() && it->second;
    }
    int GewaehlterEintrag(Auswahlgruppe g) const override {
        auto it = auswahl.find(g);
        return it == auswahl.end() ? -1 : it->second;
    }
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override {
        boxen.push_back({text, titel, detail});
    }

    // The window as it stands after start: start values in the fields, all boxes ticked,
    // the first item of each group chosen.
    void Startwerte() {
        felder = {{Eingabefeld::Startgeschw, "300"}, {Eingabefeld::Rampenlaenge, "100"},
                  {Eingabefeld::Endgeschw, "1000"},  {Eingabefeld::Bremswinkel, "0"},
                  {Eingabefeld::RefOffset, "25"},    {Eingabefeld::Wartezeit, "0"},
                  {Eingabefeld::VektorX, "-2000"},   {Eingabefeld::VektorY, "-2000"},
                  {Eingabefeld::VektorZ, "-2000"}};
        for (auto k : {Kontrollkaestchen::Vektorfahrt, Kontrollkaestchen::Referenzfahrt,
                       Kontrollkaestchen::RefX, Kontrollkaestchen::RefY, Kontrollkaestchen::RefZ,
                       Kontrollkaestchen::DauerbetriebX, Kontrollkaestchen::DauerbetriebY,
                       Kontrollkaestchen::DauerbetriebZ})
            haken[k] = true;
        auswahl = {{Auswahlgruppe::RefRichtung, 0},
                   {Auswahlgruppe::Position, 0},
                   {Auswahlgruppe::Vektor, 0}};
        panels[5] = "leer";
    }
};
