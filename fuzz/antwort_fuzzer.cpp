// Fuzz harness for the reply path. Every input is first given whole to the interpreter, then
// read as a script of steps played over a real pseudo-terminal that the link has open: bytes
// written by the controller's side, waits, acknowledgements, poll ticks and queries. A model
// predicts what each step must collect and show; any difference aborts with a report.
//
// Script: each step is one byte h, kind = h & 7, a = h >> 3 (0..31).
//   0, 1  the controller writes the next a + 1 input bytes to the line
//   2     a pause: the port fetches what has arrived (an event-loop wait); nothing is read
//   3     AntwortAbwarten         4  QuittungLesen         5  poll tick (Timer1Timer)
//   6     query: a % 3 picks version, status or position; (a / 3) % 4 - 1 the axis item
//   7     PufferVoll = a & 1
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aufzeichner.h"
#include "deutung.h"
#include "protokoll.h"
#include "pseudoterminal.h"
#include "schnittstelle.h"

namespace {

// Unread bytes on the line at the most. They all fit the pty's line buffer (4095 bytes), so a
// byte written has arrived before the console reads, and each fetch takes all that arrived.
constexpr std::size_t MaxUnterwegs = 3500;

QCoreApplication* app = nullptr;
Pty* leitung = nullptr;
Aufzeichner* fenster = nullptr;

std::string Sichtbar(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            r += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            r += hex;
        }
    }
    return r;
}

[[noreturn]] void Abweichung(const char* was, const std::string& ist, const std::string& soll) {
    std::fprintf(stderr, "reply path: %s\n  got:      \"%s\"\n  expected: \"%s\"\n", was,
                 Sichtbar(ist).c_str(), Sichtbar(soll).c_str());
    std::abort();
}

void Gleich(const char* was, const std::string& ist, const std::string& soll) {
    if (ist != soll) Abweichung(was, ist, soll);
}

void Gleich(const char* was, long ist, long soll) {
    if (ist != soll) Abweichung(was, std::to_string(ist), std::to_string(soll));
}

// A received chunk's text: up to its first zero byte.
std::string Text(const std::string& roh) {
    return roh.substr(0, roh.find('\0'));
}

// What the interpreter must show for a text.
struct Modell {
    std::string linie;   // arrived at the device, not yet fetched by the port
    std::string geholt;  // fetched by the port, not yet read by the console
    int pufferVoll = 0;
    std::string panel3, panel5;
    int zaehler = 0;
    std::string ergebnis[3];  // version, status, position

    // One ZeichenLesen: the port's buffer if it holds bytes, else all that has arrived.
    std::string Lesen() {
        if (geholt.empty()) {
            geholt = linie;
            linie.clear();
        }
        std::string roh = geholt.substr(0, EmpfangspufferGroesse);
        geholt.erase(0, roh.size());
        return roh;
    }

    // AntwortAbwarten with no time of silence: it ends at the first read that ends in CR or
    // brings nothing.
    bool Warten(std::string& gesammelt) {
        gesammelt.clear();
        for (;;) {
            const std::string t = Text(Lesen());
            if (t.empty()) return false;
            gesammelt += t;
            if (t.back() == '\r') return true;
        }
    }

    void Deuten(const std::string& text) {
        for (const char c : Text(text)) {
            if (c == '\x02') pufferVoll = 0, panel5 = "leer";
            if (c == '\x03') pufferVoll = 1, panel5 = "voll";
        }
        panel3 = Gedeutet(Text(text));
    }
};

Modell modell;

// Waits until every byte written to the line is readable at the device. The harness's own
// descriptor of the device shares its input queue with the console's.
void Angekommen() {
    for (int versuch = 0; versuch < 200000; ++versuch) {
        int da = 0;
        if (::ioctl(leitung->slave, FIONREAD, &da) != 0) break;
        if (static_cast<std::size_t>(da) == modell.linie.size()) return;
        if (static_cast<std::size_t>(da) > modell.linie.size()) break;
        ::usleep(10);
    }
    int da = -1;
    ::ioctl(leitung->slave, FIONREAD, &da);
    std::fprintf(stderr, "harness: %d bytes readable at the device, %zu expected\n", da,
                 modell.linie.size());
    std::abort();
}

// Takes away the frames the console wrote, so that its writes never block.
void RahmenAbholen() {
    char puffer[4096];
    while (::read(leitung->master, puffer, sizeof puffer) > 0) {
    }
}

void Vergleichen(const char* schritt) {
    std::string was = std::string(schritt) + ": panel 3";
    Gleich(was.c_str(), fenster->panels[3], modell.panel3);
    was = std::string(schritt) + ": panel 5";
    Gleich(was.c_str(), fenster->panels[5], modell.panel5);
    was = std::string(schritt) + ": PufferVoll";
    Gleich(was.c_str(), Zustand.PufferVoll, modell.pufferVoll);
    was = std::string(schritt) + ": Belegt";
    Gleich(was.c_str(), Zustand.Belegt, 0);
}

void Schreiben(const std::string& stueck) {
    if (modell.linie.size() + stueck.size() > MaxUnterwegs) return;
    leitung->schreiben(stueck);
    modell.linie += stueck;
}

void Holen() {
    if (modell.linie.empty()) return;  // the event-loop wait would sit out its time
    Angekommen();
    // Returns at once while the port's buffer holds bytes; else fetches what has arrived.
    ZeichenWarten(2000);
    if (modell.geholt.empty()) {
        modell.geholt = modell.linie;
        modell.linie.clear();
    }
}

void AbwartenSchritt() {
    Angekommen();
    std::string soll;
    const bool cr = modell.Warten(soll);
    const bool ist = AntwortAbwarten();
    Gleich("AntwortAbwarten: collected", Zustand.Befehlspuffer, soll);
    Gleich("AntwortAbwarten: EndeMitCR", ist, cr);
    Vergleichen("AntwortAbwarten");
}

void QuittungSchritt() {
    Angekommen();
    std::string gesammelt;
    modell.Warten(gesammelt);
    if (!gesammelt.empty())
        modell.Deuten(gesammelt);
    else
        modell.panel3 = modell.pufferVoll == 1 ? "" : "keine Quittierung";
    QuittungLesen();
    Gleich("QuittungLesen: collected", Zustand.Befehlspuffer, gesammelt);
    Vergleichen("QuittungLesen");
}

void TaktSchritt() {
    Angekommen();
    if (modell.pufferVoll == 1) {
        ++modell.zaehler;
        const std::string roh = modell.Lesen();
        if (!Text(roh).empty()) modell.Deuten(roh);
    }
    protokoll::Timer1Timer();
    Gleich("poll: count", Zustand.AbfrageZaehler, modell.zaehler);
    if (modell.zaehler > 0)
        Gleich("poll: panel 8", fenster->panels[8], std::to_string(modell.zaehler));
    Gleich("poll: AbfrageLaeuft", Zustand.AbfrageLaeuft, 0);
    Vergleichen("poll");
}

void AbfrageSchritt(int a) {
    static const char* const befehle[] = {"@V", "@X", ""};
    static const char* const achsen[] = {"", "@LX", "@LY", "@LZ"};
    static const char schluessel[] = {'V', 'X', 'L'};
    static const Ergebnisfeld felder[] = {Ergebnisfeld::Versionsabfrage,
                                          Ergebnisfeld::Statusabfrage, Ergebnisfeld::Position};
    const int art = a % 3;
    const int achse = (a / 3) % 4 - 1;
    const std::string befehl = art == 2 ? achsen[achse + 1] : befehle[art];
    fenster->auswahl[Auswahlgruppe::Position] = achse;

    Angekommen();
    // Writing the frame makes the port fetch what has arrived.
    modell.geholt += modell.linie;
    modell.linie.clear();
    std::string antwort;
    const bool cr = modell.Warten(antwort);
    if (antwort.empty()) {
        modell.panel3 = "keine Quittierung";
    } else {
        if (cr) antwort += "CR";
        modell.panel3 = antwort;
        if (antwort.size() >= 2 && antwort[0] == '@' && antwort[1] == schluessel[art]) {
            std::string& e = modell.ergebnis[art];
            e.clear();
            if (art != 1) {
                if (antwort.size() > 3) e = antwort.substr(3);
            } else {
                if (antwort.size() >= 3) e += antwort[2];
                for (std::size_t k = 4; k <= 8; ++k) {
                    e += " - ";
                    if (antwort.size() >= k) e += antwort[k - 1];
                }
            }
        }
    }

    if (art == 0) protokoll::VersionsabfrageButtonClick();
    if (art == 1) protokoll::StatusabfrageButtonClick();
    if (art == 2) protokoll::PositionButtonClick();
    RahmenAbholen();

    Gleich("query: panel 1", fenster->panels[1], befehl + "\rCR");
    for (int i = 0; i < 3; ++i) {
        auto it = fenster->ergebnisse.find(felder[i]);
        Gleich("query: result panel", it == fenster->ergebnisse.end() ? "" : it->second,
               modell.ergebnis[i]);
    }
    Vergleichen("query");
}

// The interpreter on the whole input as one text.
void Deutung(const std::string& text, int vorher) {
    Zustand.PufferVoll = vorher;
    fenster->panels[5] = "vorher";
    modell.pufferVoll = vorher;
    modell.panel5 = "vorher";
    modell.Deuten(text);
    AntwortAuswerten(text);
    Gleich("AntwortAuswerten: panel 3", fenster->panels[3], modell.panel3);
    Gleich("AntwortAuswerten: panel 5", fenster->panels[5], modell.panel5);
    Gleich("AntwortAuswerten: PufferVoll", Zustand.PufferVoll, modell.pufferVoll);
}

void Neubeginn() {
    // Everything written has arrived, so one purge takes it all.
    Angekommen();
    SchnittstelleLeeren();
    RahmenAbholen();
    modell = Modell{};
    Zustand.PufferVoll = 0;
    Zustand.Belegt = 0;
    Zustand.AbfrageLaeuft = 0;
    Zustand.AbfrageZaehler = 0;
    Zustand.Quittungszeit = 0;  // a wait ends at the first read that brings nothing
    fenster->panels = {};
    fenster->ergebnisse.clear();
    fenster->verlauf.clear();
    fenster->ergebnisVerlauf.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    app = new QCoreApplication(*argc, *argv);
    leitung = new Pty;
    if (leitung->master < 0) {
        std::fprintf(stderr, "harness: no pseudo-terminal\n");
        std::abort();
    }
    ::fcntl(leitung->master, F_SETFL, ::fcntl(leitung->master, F_GETFL) | O_NONBLOCK);
    ::setenv("VARNEK_COM1", leitung->pfad.c_str(), 1);
    fenster = new Aufzeichner;
    Fenster = fenster;
    Zustand.PortNummer = 1;
    IniSerielleSchnittstelle();
    if (Zustand.PortOffen != 1) {
        std::fprintf(stderr, "harness: the link could not open %s\n", leitung->pfad.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    Neubeginn();
    const std::string eingabe(reinterpret_cast<const char*>(daten), groesse);
    Deutung(eingabe, groesse > 0 ? daten[0] & 1 : 0);
    Neubeginn();

    std::size_t i = 0;
    while (i < groesse) {
        const unsigned h = daten[i++];
        const int a = static_cast<int>(h >> 3);
        switch (h & 7) {
            case 0:
            case 1: {
                const std::size_t n = std::min<std::size_t>(a + 1, groesse - i);
                Schreiben(eingabe.substr(i, n));
                i += n;
                break;
            }
            case 2:
                Holen();
                break;
            case 3:
                AbwartenSchritt();
                break;
            case 4:
                QuittungSchritt();
                break;
            case 5:
                TaktSchritt();
                break;
            case 6:
                AbfrageSchritt(a);
                break;
            case 7:
                Zustand.PufferVoll = modell.pufferVoll = a & 1;
                break;
        }
    }
    // Whatever the steps left unread is still there, in order, for the next readers.
    while (!modell.linie.empty() || !modell.geholt.empty()) {
        Angekommen();
        std::string rest;
        modell.Warten(rest);
        AntwortAbwarten();
        Gleich("left over", Zustand.Befehlspuffer, rest);
    }
    return 0;
}
