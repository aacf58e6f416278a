// The presenter: events in, the window's panel texts, result fields and error box out.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "praesentator.h"

namespace {

// Feeds the presenter one event sequence per case and compares all it put out with texts written
// by hand. Each case's function calls a fresh presenter, which answers through the recording
// display target. The recorder keeps just the last text for a panel or result field, but every
// error box in order. The test body then compares the three containers whole, so an output the
// case does not list fails as surely as a missing one.
struct Schirm : Anzeigeziel {
    std::map<int, std::string> panels;
    std::map<Ergebnisfeld, std::string> ergebnisse;
    std::vector<std::string> boxen;  // text | titel | detail
    void PanelGesetzt(int panel, const std::string& text) override { panels[panel] = text; }
    void ErgebnisGesetzt(Ergebnisfeld f, const std::string& text) override { ergebnisse[f] = text; }
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override {
        // Joins the three parts so that one string comparison covers them; a box with an empty
        // detail would still end in "|".
        boxen.push_back(text + "|" + titel + "|" + detail);
    }
};

// One fixed time serves for all events, so no expected text here can depend on time passing
// between them.
const Zeitpunkt t0{};
const Leitungsparameter p;
std::string CR(const std::string& s) {
    return s + '\r';
}

// Trailing members a case leaves out are empty containers, which the test reads as "nothing may
// appear there". An entry with empty text is different: {3, ""} demands that panel 3 was set, and
// set to nothing.
struct Fall {
    const char* name;
    std::function<void(Praesentator&)> ereignisse;
    std::map<int, std::string> panels;
    std::map<Ergebnisfeld, std::string> ergebnisse;
    std::vector<std::string> boxen;
};

// GoogleTest finds this by argument lookup and prints the case name for a parameter instead of a
// dump of its bytes.
void PrintTo(const Fall& f, std::ostream* os) {
    *os << f.name;
}

using Art = Oeffnungsfehler::Art;
// The literal is split after \xF6 because a hex escape takes every hex digit that follows, and the
// "ff" of the next part would be swallowed. It ends after the title's "|", so a case only appends
// the detail. It must stay above the table, whose initialisation uses it.
const std::string Box1 =
    "\nSerielle Schnittstelle COM1 kann nicht ge\xF6"
    "ffnet werden !\n|F E H L E R|";

const Fall faelle[] = {
    {"RahmenMitCR",
     [](Praesentator& x) {
         // The terminator appears twice in panel 1, as the raw byte and then by name, and sending
         // resets panel 3 to a single space.
         x.RahmenGesendet({"@X", 0x0D}, t0);
     },
     {{1, "@X\rCR"}, {3, " "}}},
    {"RahmenMitEOF",
     [](Praesentator& x) {
         // Written in one piece, "\x01EOF" would start with the byte 0x1E, since E is a hex digit.
         x.RahmenGesendet({"A1,1", 0x01}, t0);
     },
     {{1,
       "A1,1\x01"
       "EOF"},
      {3, " "}}},
    {"LeererRahmen",
     [](Praesentator& x) {
         x.RahmenGesendet({"", 0x0D}, t0);
     },
     {{1, "\rCR"}, {3, " "}}},
    {"FremderAbschluss",
     [](Praesentator& x) {
         x.RahmenGesendet({"Q", 0x04}, t0);
     },
     {{1, "Q\x04??"}, {3, " "}}},
    {"QuittungGedeutet",
     [](Praesentator& x) {
         x.QuittungErwartet(t0);
         // Here control bytes are replaced, not kept raw: 0x03 becomes "3", "0" stays, CR becomes
         // "CR" and 0x02 becomes "2", giving "30CR2".
         x.AntwortGedeutet(
             "\x03"
             "0\r\x02",
             t0);
     },
     {{3, "30CR2"}}},
    {"QuittungFehlt",
     [](Praesentator& x) {
         x.QuittungErwartet(t0);
         x.QuittungFehlt(t0);
     },
     {{3, "keine Quittierung"}}},
    {"WartenOhneErgebnis", [](Praesentator& x) { x.QuittungErwartet(t0); }, {{3, ""}}},
    {"Puffer", [](Praesentator& x) { x.Pufferzustand(true, t0); }, {{5, "voll"}}},
    {"PufferLeer",
     [](Praesentator& x) {
         x.Pufferzustand(true, t0);
         // The recorder overwrites "voll", so this checks that the second state replaces the
         // first.
         x.Pufferzustand(false, t0);
     },
     {{5, "leer"}}},
    {"AbfrageMitCR",
     [](Praesentator& x) {
         // Unlike an acknowledgement, a query reply keeps its raw CR, with "CR" added behind it
         // because the wait ended with one.
         x.Abfrageantwort({CR("@X000000"), Warteende::MitCR}, t0);
         x.Abfrageergebnis(Ergebnisfeld::Statusabfrage, "0 - 0 - 0 - 0 - 0 - 0");
     },
     {{3, "@X000000\rCR"}},
     {{Ergebnisfeld::Statusabfrage, "0 - 0 - 0 - 0 - 0 - 0"}}},
    // A reply whose wait ended in silence is shown without "CR", flow bytes raw.
    {"AbfrageOhneCR",
     [](Praesentator& x) {
         x.Abfrageantwort({"@V\x03", Warteende::Stille}, t0);
     },
     {{3, "@V\x03"}}},
    {"Abfragetakt", [](Praesentator& x) { x.Abfragetakt(17); }, {{8, "17"}}},
    {"Dauerbetrieb",
     [](Praesentator& x) { x.Dauerbetriebsstand(1000); },
     {},
     {{Ergebnisfeld::Dauerbetrieb, "1000"}}},
    {"PortGewaehltUndOffen",
     [](Praesentator& x) {
         x.PortGewaehlt({2, ""});
         x.PortGeoeffnet("COM2", "/dev/ttyS1", p, t0);
     },
     {{7, "COM 2"}, {9, ""}}},
    {"GeraetNachKurzname",
     [](Praesentator& x) {
         // Without a COM number the name comes from the path, here its last component.
         x.PortGewaehlt({0, "/dev/serial/by-id/usb-Varnek_Adapter"});
     },
     {{7, "usb-Varnek_Adapter"}}},
    {"PseudoterminalNachNummer",
     [](Praesentator& x) {
         // The last component alone would be a bare "7", so the directory stays in the name.
         x.PortGewaehlt({0, "/dev/pts/7"});
     },
     {{7, "pts/7"}}},
    // Panel 7 names the chosen port, whatever was shown in between.
    {"GetrenntNachAbfrage",
     [](Praesentator& x) {
         x.PortGewaehlt({1, ""});
         x.PortGeoeffnet("COM1", "/dev/ttyS0", p, t0);
         x.Abfrageergebnis(Ergebnisfeld::Statusabfrage, "0 - 0 - 0 - 0 - 0 - 0");
         x.PortVerloren(t0);
     },
     {{7, "COM 1 getrennt"}, {9, "getrennt"}},
     {{Ergebnisfeld::Statusabfrage, "0 - 0 - 0 - 0 - 0 - 0"}}},
    {"Zurueck",
     [](Praesentator& x) {
         x.PortGewaehlt({0, "/dev/ttyUSB0"});
         x.PortVerloren(t0);
         // Coming back clears both traces of the loss: the "getrennt" suffix in panel 7 and the
         // text in panel 9.
         x.PortZurueck("ttyUSB0", "/dev/ttyUSB0", p, t0);
     },
     {{7, "ttyUSB0"}, {9, ""}}},
    {"KeinGeraet",
     [](Praesentator& x) {
         // With an empty device path the detail has no "Gerät ...:" prefix.
         x.PortNichtGeoeffnet("COM1", "", {Art::KeinGeraet, {}, {}}, t0);
     },
     {{9, "nicht offen"}},
     {},
     {Box1 + "Kein Anschluss gew\xE4hlt"}},
    {"NichtVorhanden",
     [](Praesentator& x) {
         x.PortNichtGeoeffnet("COM1", "/dev/x", {Art::NichtVorhanden, {}, {}}, t0);
     },
     {{9, "nicht offen"}},
     {},
     {Box1 + "Ger\xE4t /dev/x: Ger\xE4t nicht vorhanden"}},
    {"KeinTerminal",
     [](Praesentator& x) {
         x.PortNichtGeoeffnet("COM1", "/dev/null", {Art::KeinTerminal, {}, {}}, t0);
     },
     {{9, "nicht offen"}},
     {},
     {Box1 + "Ger\xE4t /dev/null: keine serielle Schnittstelle"}},
    {"BerechtigungMitGruppe",
     [](Praesentator& x) {
         x.PortNichtGeoeffnet("COM1", "/dev/x", {Art::KeineBerechtigung, "dialout", {}}, t0);
     },
     {{9, "nicht offen"}},
     {},
     {Box1 + "Ger\xE4t /dev/x: keine Berechtigung (der Benutzer muss Mitglied der Gruppe "
             "\"dialout\" sein)"}},
    {"Belegt",
     [](Praesentator& x) {
         x.PortNichtGeoeffnet("COM1", "/dev/x", {Art::Belegt, {}, {}}, t0);
     },
     {{9, "nicht offen"}},
     {},
     {Box1 + "Ger\xE4t /dev/x: von einem anderen Programm belegt"}},
    {"Systemgrund",
     [](Praesentator& x) {
         // For this kind the reason text is passed through as it is, including its single-byte
         // \xE4.
         x.PortNichtGeoeffnet("COM1", "/dev/x", {Art::Sonstiges, {}, "Ein Fehler \xE4"}, t0);
     },
     {{9, "nicht offen"}},
     {},
     {Box1 + "Ger\xE4t /dev/x: Ein Fehler \xE4"}},
    // What the window does not show stays off the panels.
    {"Unsichtbar",
     [](Praesentator& x) {
         x.Geschrieben("@V\r", t0);
         x.Gelesen("@V", Leseart::Antwort, t0);
         x.AntwortEnde({"@V", Warteende::Abbruch}, t0);
         x.Hinweis("Abbruch", t0);
         x.AblaufBeginn(Ablauf::Dauerbetrieb, t0);
         // The count of 3 must not reach the result field; that is filled by Dauerbetriebsstand.
         x.AblaufEnde(Ablauf::Dauerbetrieb, true, 3, t0);
         x.PortGeschlossen(t0);
     },
     {}},
};

class Praesentation : public ::testing::TestWithParam<Fall> {};

TEST_P(Praesentation, ZeigtWasDasFensterZeigt) {
    const Fall& f = GetParam();
    Schirm schirm;
    Praesentator x(schirm);
    f.ereignisse(x);
    EXPECT_EQ(schirm.panels, f.panels);
    EXPECT_EQ(schirm.ergebnisse, f.ergebnisse);
    EXPECT_EQ(schirm.boxen, f.boxen);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ereignisse, Praesentation, ::testing::ValuesIn(faelle),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
