// Fuzzes the reply interpreter alone, in memory: a session without a port interprets replies
// (AntwortAuswerten), its presenter maps the events to the panels. The reply-path fuzzer's
// own oracle says what panel 3 and panel 5 must show and what the buffer state is.
//
// Input: byte 0 sets the buffer state before (bit 0) and whether panel 5 was already shown
// (bit 1); the whole input is then interpreted as one reply, and after that read as steps:
// a byte h, then (h >> 2) bytes of data for step h & 3:
//   0, 1  AntwortAuswerten of the data
//   2     a query's reply shown raw (its wait ended on CR when h >> 2 is odd)
//   3     the buffer state set to (h >> 2) & 1, as a poll's caller finds it
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "antwortorakel.h"
#include "anzeige.h"
#include "maskierung.h"
#include "praesentator.h"
#include "protokoll.h"
#include "sitzung.h"

namespace {

std::string eingabe;

[[noreturn]] void Verletzt(const char* was, const std::string& ist, const std::string& soll) {
    std::fprintf(stderr, "Deutung: %s\n  got:      \"%s\"\n  expected: \"%s\"\n  input: \"%s\"\n",
                 was, Maskieren(ist).c_str(), Maskieren(soll).c_str(), Maskieren(eingabe).c_str());
    std::abort();
}

void Gleich(const char* was, const std::string& ist, const std::string& soll) {
    if (ist != soll) Verletzt(was, ist, soll);
}

void Gleich(const char* was, long ist, long soll) {
    if (ist != soll) Verletzt(was, std::to_string(ist), std::to_string(soll));
}

struct Panels : Anzeigeziel {
    std::string panel[PanelAnzahl];
    int ergebnisse = 0;
    void PanelGesetzt(int p, const std::string& text) override {
        if (p < 0 || p >= PanelAnzahl) Verletzt("panel out of range", std::to_string(p), "0..9");
        panel[p] = text;
    }
    void ErgebnisGesetzt(Ergebnisfeld, const std::string&) override { ++ergebnisse; }
};

// The interpreter's own events: each buffer-state byte once, in order.
struct Ereignisse : Beobachter {
    std::string zustaende;  // '1' full, '0' empty
    int gedeutet = 0;
    void Pufferzustand(bool voll, Zeitpunkt) override { zustaende += voll ? '1' : '0'; }
    void AntwortGedeutet(const std::string&, Zeitpunkt) override { ++gedeutet; }
};

Sitzung* sitzung = nullptr;
Panels* panels = nullptr;
Praesentator* praesentator = nullptr;
Ereignisse* ereignisse = nullptr;

// What the model holds: the buffer state and panel 5.
int pufferVoll = 0;
std::string panel5;

void Deuten(const std::string& text) {
    ereignisse->zustaende.clear();
    ereignisse->gedeutet = 0;
    std::string soll;
    for (const char c : text)
        if (c == '\x02' || c == '\x03') soll += c == '\x03' ? '1' : '0';
    pufferVoll = Pufferstand(text, pufferVoll);
    if (!soll.empty()) panel5 = soll.back() == '1' ? TextVoll : TextLeer;

    AntwortAuswerten(*sitzung, text);
    Gleich("AntwortAuswerten: panel 3", panels->panel[PanelEmpfangen], Gezeigt(text));
    Gleich("AntwortAuswerten: panel 5", panels->panel[PanelSpeicher], panel5);
    Gleich("AntwortAuswerten: PufferVoll", sitzung->Zustand.PufferVoll, pufferVoll);
    Gleich("AntwortAuswerten: buffer events", ereignisse->zustaende, soll);
    Gleich("AntwortAuswerten: one interpretation", ereignisse->gedeutet, 1);
}

void Abfrage(const std::string& bytes, bool cr) {
    const Antwort a{bytes, cr ? Warteende::MitCR : Warteende::Stille};
    const std::string soll = cr ? bytes + "CR" : bytes;
    Gleich("query: the presenter's panel 3 text", Praesentator::Abfrageanzeige(a), soll);
    sitzung->Melder->Abfrageantwort(a, Uhr::now());
    // Shown raw, never interpreted: 0x02 and 0x03 change nothing.
    Gleich("query: panel 3", panels->panel[PanelEmpfangen], soll);
    Gleich("query: panel 5", panels->panel[PanelSpeicher], panel5);
    Gleich("query: PufferVoll", sitzung->Zustand.PufferVoll, pufferVoll);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sitzung = new Sitzung;
    panels = new Panels;
    praesentator = new Praesentator(*panels);
    ereignisse = new Ereignisse;
    sitzung->Anmelden(ereignisse);
    sitzung->Anmelden(praesentator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    eingabe.assign(reinterpret_cast<const char*>(daten), groesse);
    const unsigned vorher = groesse > 0 ? daten[0] : 0;
    pufferVoll = vorher & 1;
    sitzung->Zustand.PufferVoll = pufferVoll;
    panel5 = (vorher & 2) ? (pufferVoll ? TextVoll : TextLeer) : "";
    panels->panel[PanelSpeicher] = panel5;
    panels->ergebnisse = 0;

    Deuten(eingabe);
    std::size_t i = 1;
    while (i < groesse) {
        const unsigned h = daten[i++];
        const std::size_t n = std::min<std::size_t>(h >> 2, groesse - i);
        const std::string stueck = eingabe.substr(i, n);
        i += n;
        switch (h & 3) {
            case 0:
            case 1:
                Deuten(stueck);
                break;
            case 2:
                Abfrage(stueck, (h >> 2) & 1);
                break;
            case 3:
                pufferVoll = (h >> 2) & 1;
                sitzung->Zustand.PufferVoll = pufferVoll;
                break;
        }
    }
    if (panels->ergebnisse != 0)
        Verletzt("the interpreter set a result field", std::to_string(panels->ergebnisse), "0");
    return 0;
}
