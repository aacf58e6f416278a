// The runner's exit status from a session's events: which outcome fails a run, and what it is
// called in the output and the JSON.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "endstatus.h"
#include "laufstatistik.h"
#include "rahmenurteil.h"

namespace {

using Ereignisse = std::function<void(Beobachter&)>;

const Zeitpunkt t0{};

void Offen(Beobachter& b) {
    b.PortGewaehlt({0, "/dev/pts/9"});
    b.PortGeoeffnet("pts/9", "/dev/pts/9", {}, t0);
}

void Frage(Beobachter& b, const std::string& antwort, Warteende ende) {
    b.RahmenGesendet({"@V", AbschlussCR}, t0);
    b.QuittungErwartet(t0);
    b.AntwortEnde({antwort, ende}, t0);
}

struct Fall {
    const char* name;
    Ereignisse ereignisse;
    int status;
    std::vector<std::string> arten;  // the failures' names, in order
};

TEST(Endstatus, StatusUndFehlerAusEreignissen) {
    const Fall faelle[] = {
        {"acknowledged", [](Beobachter& b) { Offen(b), Frage(b, "0\r", Warteende::MitCR); }, 0, {}},
        {"full buffer acknowledged",
         [](Beobachter& b) { Offen(b), Frage(b, "0\x03\r", Warteende::MitCR); },
         0,
         {}},
        {"time-out",
         [](Beobachter& b) { Offen(b), Frage(b, "", Warteende::Stille); },
         1,
         {"keine Quittierung"}},
        {"rejected",
         [](Beobachter& b) { Offen(b), Frage(b, "?\r", Warteende::MitCR); },
         1,
         {"abgelehnt"}},
        {"rejected with full buffer",
         [](Beobachter& b) { Offen(b), Frage(b, "\x03?\r", Warteende::MitCR); },
         1,
         {"abgelehnt"}},
        {"a reply that only has a question mark later",
         [](Beobachter& b) { Offen(b), Frage(b, "@V ?\r", Warteende::MitCR); },
         0,
         {}},
        {"rejected in a script, which judges its own lines",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Skript, t0);
             Frage(b, "?\r", Warteende::MitCR);
             b.AblaufEnde(Ablauf::Skript, false, 1, t0);
         },
         0,
         {}},
        {"rejected after a script",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Skript, t0);
             b.AblaufEnde(Ablauf::Skript, false, 0, t0);
             Frage(b, "?\r", Warteende::MitCR);
         },
         1,
         {"abgelehnt"}},
        {"a script's failed line",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Skript, t0);
             Frage(b, "?\r", Warteende::MitCR);
             Zeilenergebnis z;
             z.zeile = 3, z.urteil = Urteil::Fehlgeschlagen, z.grund = "abgelehnt";
             b.SkriptzeileGeprueft(z, t0);
             b.AblaufEnde(Ablauf::Skript, false, 1, t0);
         },
         1,
         {"Abweichung"}},
        {"a script's silence that its line expects",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Skript, t0);
             Frage(b, "", Warteende::Stille);
             b.AblaufEnde(Ablauf::Skript, false, 1, t0);
         },
         0,
         {}},
        {"a script whose port went",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Skript, t0);
             b.PortVerloren(t0);
             b.AblaufEnde(Ablauf::Skript, false, 0, t0);
         },
         1,
         {"Port verloren"}},
        {"device gone in the wait",
         [](Beobachter& b) { Offen(b), Frage(b, "", Warteende::Getrennt), b.PortVerloren(t0); },
         1,
         {"Gerät getrennt", "Port verloren"}},
        {"overlong reply",
         [](Beobachter& b) { Offen(b), Frage(b, std::string(70000, 'x'), Warteende::Ueberlang); },
         1,
         {"überlange Antwort"}},
        {"wait error",
         [](Beobachter& b) { Offen(b), Frage(b, "", Warteende::Fehler); },
         1,
         {"Wartefehler"}},
        {"frame cut short",
         [](Beobachter& b) {
             Offen(b), b.RahmenNichtGesendet({"@V", AbschlussCR}, 1, t0);
         },
         1,
         {"Rahmen abgeschnitten"}},
        // While the controller's buffer is full it may keep silent: no missing acknowledgement.
        {"silence while the buffer is full",
         [](Beobachter& b) {
             Offen(b), b.Pufferzustand(true, t0), Frage(b, "", Warteende::Stille);
         },
         0,
         {}},
        {"silence after the buffer emptied",
         [](Beobachter& b) {
             Offen(b), b.Pufferzustand(true, t0), b.Pufferzustand(false, t0);
             Frage(b, "", Warteende::Stille);
         },
         1,
         {"keine Quittierung"}},
        {"a refusal with a code after it",
         [](Beobachter& b) { Offen(b), Frage(b, "?1\r", Warteende::MitCR); },
         1,
         {"abgelehnt"}},
        {"stopped wait alone",
         [](Beobachter& b) { Offen(b), Frage(b, "", Warteende::Abbruch); },
         0,
         {}},
        {"run cut short",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Dauerbetrieb, t0);
             b.AblaufEnde(Ablauf::Dauerbetrieb, true, 7, t0);
         },
         1,
         {}},
        {"no port at the start",
         [](Beobachter& b) {
             b.PortGewaehlt({1, ""});
             b.PortNichtGeoeffnet("COM1", "/dev/ttyS0", {}, t0);
         },
         3,
         {}},
        {"lost, and not reopened",
         [](Beobachter& b) {
             Offen(b);
             b.PortVerloren(t0);
             b.PortNichtGeoeffnet("pts/9", "/dev/pts/9", {}, t0);
         },
         1,
         {"Port verloren"}},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Endstatus a;
        std::vector<std::string> gemeldet;
        a.BeiFehler([&](const Fehlschlagsmeldung& m) { gemeldet.push_back(m.art); });
        fall.ereignisse(a);
        EXPECT_EQ(a.Status(false), fall.status);
        std::vector<std::string> arten;
        for (const auto& f : a.Ergebnis().fehler) arten.push_back(f.art);
        EXPECT_EQ(arten, fall.arten);
        EXPECT_EQ(gemeldet, fall.arten);
        // The operator's stop fails a run that had nothing else, and never hides a missing port.
        EXPECT_EQ(a.Status(true), fall.status == 3 ? 3 : 1);
    }
}

TEST(Endstatus, ZaehltUndNenntDenRahmen) {
    Endstatus a;
    Offen(a);
    Frage(a, "0\r", Warteende::MitCR);
    a.RahmenGesendet({"A1,1", AbschlussEOF}, t0);
    a.AntwortEnde({"", Warteende::Stille}, t0);
    a.RahmenGesendet({"XYZ", AbschlussCR}, t0);
    a.AntwortEnde({"?\r", Warteende::MitCR}, t0);
    const Endstatus::Stand s = a.Ergebnis();
    EXPECT_EQ(s.rahmen, 3);
    EXPECT_EQ(s.antworten, 2);
    EXPECT_EQ(s.zeitueberschreitungen, 1);
    EXPECT_EQ(s.abgelehnt, 1);
    ASSERT_EQ(s.fehler.size(), 2u);
    EXPECT_EQ(s.fehler[0].text, "A1,1<EOF>");
    EXPECT_EQ(s.fehler[1].text, "XYZ<CR>");

    // In a script the script judges the replies, but the line's counts are the same: a
    // time-out and a "?" are counted there too, and fail nothing by themselves.
    Endstatus b;
    Offen(b);
    b.AblaufBeginn(Ablauf::Skript, t0);
    b.RahmenGesendet({"A1,1", AbschlussEOF}, t0);
    b.AntwortEnde({"", Warteende::Stille}, t0);
    b.RahmenGesendet({"XYZ", AbschlussCR}, t0);
    b.AntwortEnde({"?\r", Warteende::MitCR}, t0);
    b.AblaufEnde(Ablauf::Skript, false, 2, t0);
    const Endstatus::Stand k = b.Ergebnis();
    EXPECT_EQ(k.rahmen, 2);
    EXPECT_EQ(k.antworten, 1);
    EXPECT_EQ(k.zeitueberschreitungen, 1);
    EXPECT_EQ(k.abgelehnt, 1);
    EXPECT_TRUE(k.fehler.empty());
}

// One list of events per outcome, fed to the runner's exit status and to the run figures:
// both give what the verdict table says, and the table's rows are the outcomes the
// classification gives.
TEST(Urteilstabelle, EinUrteilFuerStatusUndZahlen) {
    using B = Rahmenbefund;
    struct Zeile {
        B befund;
        bool voll;  // the buffer full before the wait
        Antwort antwort;
    };
    const Zeile zeilen[] = {
        {B::Quittiert, false, {"0\r", Warteende::MitCR}},
        {B::QuittiertVoll, false, {"0\x03\r", Warteende::MitCR}},
        {B::Abgelehnt, false, {"\x03?\r", Warteende::MitCR}},
        {B::Abgelehnt, true, {"?7\r", Warteende::MitCR}},
        {B::KeineQuittierung, false, {"", Warteende::Stille}},
        {B::StilleVoll, true, {"", Warteende::Stille}},
        {B::OhneCR, true, {"0", Warteende::Stille}},
        {B::StilleVoll, true, {"\x02", Warteende::Stille}},
        {B::KeineQuittierung, false, {"\x02", Warteende::Stille}},
        {B::StilleVoll, false, {"\x03", Warteende::Stille}},
        {B::Ueberlang, false, {std::string(10, 'x'), Warteende::Ueberlang}},
        {B::Getrennt, false, {"", Warteende::Getrennt}},
        {B::Abbruch, false, {"", Warteende::Abbruch}},
        {B::KeinPort, false, {"", Warteende::KeinPort}},
        {B::Wartefehler, false, {"", Warteende::Fehler}},
    };
    for (const Zeile& z : zeilen) {
        SCOPED_TRACE(Urteilstabelle(z.befund).text);
        ASSERT_EQ(BefundAus(z.antwort, z.voll), z.befund);
        const Rahmenurteil& u = Urteilstabelle(z.befund);
        EXPECT_EQ(u.befund, z.befund);
        Endstatus e;
        Laufstatistik l;
        for (Beobachter* b : {static_cast<Beobachter*>(&e), static_cast<Beobachter*>(&l)}) {
            Offen(*b);
            if (z.voll) b->Pufferzustand(true, t0);
            b->RahmenGesendet({"@V", AbschlussCR}, t0);
            b->QuittungErwartet(t0);
            b->AntwortEnde(z.antwort, t0);
        }
        const Endstatus::Stand s = e.Ergebnis();
        EXPECT_EQ(e.Status(false), u.fehler ? 1 : 0);
        if (u.fehler) {
            ASSERT_EQ(s.fehler.size(), 1u);
            EXPECT_EQ(s.fehler[0].art, u.text);
        }
        const Laufbericht g = l.Gesamt();
        const bool antwort = u.zaehlt == Zaehlung::Antwort || u.zaehlt == Zaehlung::Ablehnung;
        EXPECT_EQ(s.antworten, antwort ? 1 : 0);
        EXPECT_EQ(g.antworten, s.antworten);
        EXPECT_EQ(s.abgelehnt, u.zaehlt == Zaehlung::Ablehnung ? 1 : 0);
        EXPECT_EQ(g.abgelehnt, s.abgelehnt);
        EXPECT_EQ(s.zeitueberschreitungen, u.zaehlt == Zaehlung::Zeitueberschreitung ? 1 : 0);
        EXPECT_EQ(g.zeitueberschreitungen, s.zeitueberschreitungen);
    }
    // The frame cut short comes from its write, not from a wait.
    Endstatus e;
    Offen(e);
    e.RahmenNichtGesendet({"@V", AbschlussCR}, 1, t0);
    ASSERT_EQ(e.Ergebnis().fehler.size(), 1u);
    EXPECT_EQ(e.Ergebnis().fehler[0].art, Urteilstabelle(Rahmenbefund::Abgeschnitten).text);
}

// A run of many failures keeps the first and the last few and counts the rest.
TEST(Endstatus, BehaeltErsteUndLetzteFehler) {
    Endstatus e;
    Offen(e);
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        e.RahmenGesendet({"@V" + std::to_string(i), AbschlussCR}, t0);
        e.AntwortEnde({"?\r", Warteende::MitCR}, t0);
    }
    const Endstatus::Stand s = e.Ergebnis();
    EXPECT_EQ(s.abgelehnt, n);
    EXPECT_EQ(s.fehlerAnzahl, n);
    ASSERT_EQ(s.fehler.size(), 2 * Endstatus::Behalten);
    EXPECT_EQ(s.ausgelassen, n - static_cast<long>(2 * Endstatus::Behalten));
    EXPECT_EQ(s.fehler.front().text, "@V0<CR>");
    EXPECT_EQ(s.fehler[Endstatus::Behalten - 1].text,
              "@V" + std::to_string(Endstatus::Behalten - 1) + "<CR>");
    EXPECT_EQ(s.fehler[Endstatus::Behalten].text,
              "@V" + std::to_string(n - Endstatus::Behalten) + "<CR>");
    EXPECT_EQ(s.fehler.back().text, "@V" + std::to_string(n - 1) + "<CR>");
    EXPECT_EQ(e.Status(false), 1);
}

}  // namespace
