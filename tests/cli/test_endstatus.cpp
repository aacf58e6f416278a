// The runner's exit status from a session's events: which outcome fails a run, and what it is
// called in the output and the JSON.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "endstatus.h"

namespace {

using Ereignisse = std::function<void(Beobachter&)>;

// Every event carries this one value-initialised time, so a case's result comes from the kind and
// order of its events, not from time passing.
const Zeitpunkt t0{};

// Plays the choice and the successful opening of a port. A case that starts without it has never
// had an open port, which changes the status expected when an opening fails.
void Offen(Beobachter& b) {
    b.PortGewaehlt({0, "/dev/pts/9"});
    b.PortGeoeffnet("pts/9", "/dev/pts/9", {}, t0);
}

// Plays one whole exchange in its order: frame sent, wait begun, wait ended. The reply holds what
// had arrived when the wait ended, so a time-out passes "" with Stille.
void Frage(Beobachter& b, const std::string& antwort, Warteende ende) {
    b.RahmenGesendet({"@V", AbschlussCR}, t0);
    b.QuittungErwartet(t0);
    b.AntwortEnde({antwort, ende}, t0);
}

struct Fall {
    const char* name;
    Ereignisse ereignisse;
    // Checked apart from the list of failures, because a status other than 0 need not have a named
    // failure: a run cut short gives 1 and a missing port 3, both with an empty list.
    int status;
    std::vector<std::string> arten;  // the failures' names, in order
};

TEST(Endstatus, StatusUndFehlerAusEreignissen) {
    // A "?" is a rejection when it opens the reply, also behind a leading \x03: "?\r" and
    // "\x03?\r" give 1, while "@V ?\r" gives 0 because other text comes first.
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
             // The same exchange gives 1 outside a script. Between AblaufBeginn and AblaufEnde it
             // records nothing, so the order of these calls decides the result.
             Frage(b, "?\r", Warteende::MitCR);
             b.AblaufEnde(Ablauf::Skript, false, 1, t0);
         },
         0,
         {}},
        {"rejected after a script",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Skript, t0);
             // The script has to end before the question is played; this checks that the leniency
             // towards a "?" stops with the script.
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
             // The failure is listed under the name "Abweichung", not under the reason given here,
             // and the "?" before it adds no second entry: one failed line, one failure.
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
             // Only the judging of replies is left to the script. A lost port fails the run even
             // while a script is running.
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
         {"Rahmen nicht gesendet"}},
        {"stopped wait alone",
         [](Beobachter& b) { Offen(b), Frage(b, "", Warteende::Abbruch); },
         0,
         {}},
        {"run cut short",
         [](Beobachter& b) {
             Offen(b);
             b.AblaufBeginn(Ablauf::Dauerbetrieb, t0);
             // The flag true marks the run as cut short, which alone makes the status 1. The
             // scripts above pass false and get no failure from their end.
             b.AblaufEnde(Ablauf::Dauerbetrieb, true, 7, t0);
         },
         1,
         {}},
        {"no port at the start",
         [](Beobachter& b) {
             b.PortGewaehlt({1, ""});
             // No opening came before this, hence 3. In the next case the port had been open once,
             // so the same event leaves the status at 1 and adds no failure to "Port verloren".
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
        // Registered before the events are played, so that the callback sees each failure as it
        // occurs; its list must then equal the one kept in the result, in number and order.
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

// Three frames end in an acknowledgement, a silence and a "?". The rejection counts as a reply
// too, so there are 2 replies and 1 time-out for 3 frames.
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
    // Stops the test here when the size is wrong, since the next lines index the list.
    ASSERT_EQ(s.fehler.size(), 2u);
    // AntwortEnde is not told the frame; the text comes from the RahmenGesendet before it, with
    // the terminator written out.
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

}  // namespace
