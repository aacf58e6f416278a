// The version, status and position queries.
#include <thread>

#include "simulator_fixture.h"

namespace {

// Calls the version, status and position handlers against a simulated controller and checks the
// raw reply panel, the split result and the frames that were sent. A test sets the simulator's
// answer and the session state first, then calls a handler, which returns only once the reply or
// the time-out has been dealt with, so the panels can be checked at once. The table covers how
// replies are split; the single tests cover the axis choice, silence, a query already running and
// a closed port.
struct Abfragefall {
    const char* name;
    void (*knopf)(Sitzung&);
    Ergebnisfeld feld;
    std::string antwort;  // what the controller answers
    std::string panel3;
    std::string ergebnis;  // "-" = the result panel keeps its text
};

void PrintTo(const Abfragefall& f, std::ostream* os) {
    *os << f.name;
}

// The raw panel shows the reply with "CR" added after its carriage return. Version and position
// drop three characters: "@V1abc\r" leaves "abc\rCR", and "@V\r" leaves only the added "CR".
// Status drops two and joins the next six with " - "; "@X12\r" runs short, so the return, "C" and
// "R" take places three to five and the sixth stays empty.
const Abfragefall abfragen[] = {
    {"VersionAbc", protokoll::VersionsabfrageButtonClick, Ergebnisfeld::Versionsabfrage, "@V1abc\r",
     "@V1abc\rCR", "abc\rCR"},
    {"VersionNurCr", protokoll::VersionsabfrageButtonClick, Ergebnisfeld::Versionsabfrage, "@V\r",
     "@V\rCR", "CR"},
    {"StatusSechs", protokoll::StatusabfrageButtonClick, Ergebnisfeld::Statusabfrage, "@XABCDEF\r",
     "@XABCDEF\rCR", "A - B - C - D - E - F"},
    {"StatusKurz", protokoll::StatusabfrageButtonClick, Ergebnisfeld::Statusabfrage, "@X12\r",
     "@X12\rCR", "1 - 2 - \r - C - R - "},
    {"PositionX", protokoll::PositionButtonClick, Ergebnisfeld::Position, "@LX-12345\r",
     "@LX-12345\rCR", "-12345\rCR"},
    // Answers longer than the old buffers are shown whole.
    {"VersionLang", protokoll::VersionsabfrageButtonClick, Ergebnisfeld::Versionsabfrage,
     "@V Version 12.345 vom 01.02.2026\r", "@V Version 12.345 vom 01.02.2026\rCR",
     "Version 12.345 vom 01.02.2026\rCR"},
    // Unrecognised answers: shown raw, flow-control bytes not interpreted.
    {"VolleAntwortAufVersion", protokoll::VersionsabfrageButtonClick, Ergebnisfeld::Versionsabfrage,
     "\x03\r", "\x03\rCR", "-"},
    {"FalscherSchluessel", protokoll::StatusabfrageButtonClick, Ergebnisfeld::Statusabfrage,
     "@V1\r", "@V1\rCR", "-"},
    {"FlusszeichenInStatus", protokoll::StatusabfrageButtonClick, Ergebnisfeld::Statusabfrage,
     "@X\x02\x03"
     "0011\r",
     "@X\x02\x03"
     "0011\rCR",
     "\x02 - \x03 - 0 - 0 - 1 - 1"},
};

class Abfragen : public MitSimulator, public ::testing::WithParamInterface<Abfragefall> {};

TEST_P(Abfragen, ZeigtRohUndZerlegt) {
    const Abfragefall& f = GetParam();
    AntwortetMit(f.antwort);
    // A preset text tells a field left alone from one that was overwritten.
    fenster.ergebnisse[f.feld] = "alt";
    // Starts as full because a 0x02 taken as flow control would then show, by setting this to 0
    // and the panel to "leer".
    Z().PufferVoll = 1;
    fenster.panels[PanelSpeicher] = "voll";
    f.knopf(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], f.panel3);
    EXPECT_EQ(fenster.ergebnisse[f.feld], std::string(f.ergebnis) == "-" ? "alt" : f.ergebnis);
    // A query never interprets 0x02 or 0x03.
    EXPECT_EQ(Z().PufferVoll, 1);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "voll");
    EXPECT_EQ(Z().Belegt, 0);
    EXPECT_EQ(fenster.verlauf.back().panel, PanelEmpfangen);
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Antworten, Abfragen, ::testing::ValuesIn(abfragen),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MitSimulator, PositionsabfrageNachAchse) {
    AntwortetMit("@L0\r");
    // With -1 no axis is chosen and the frame is the bare carriage return.
    const std::pair<int, std::string> faelle[] = {
        {0, "@LX\r"}, {1, "@LY\r"}, {2, "@LZ\r"}, {-1, "\r"}};
    std::vector<std::string> erwartet;
    for (const auto& [achse, rahmen] : faelle) {
        S().Eingabe.Eintrag(Auswahlgruppe::Position) = achse;
        protokoll::PositionButtonClick(S());
        erwartet.push_back(rahmen);
    }
    EXPECT_EQ(Empfangen(), erwartet);
}

TEST_F(MitSimulator, NormaleAntwortenDesSimulators) {
    protokoll::VersionsabfrageButtonClick(S());
    protokoll::StatusabfrageButtonClick(S());
    protokoll::PositionButtonClick(S());
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "SIM 1.0\rCR");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Statusabfrage], "0 - 0 - 0 - 0 - 0 - 0");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Position], "0\rCR");
}

TEST_F(MitSimulator, StatusOhneCrZeigtNurTrenner) {
    AntwortetMit("@X");
    protokoll::StatusabfrageButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "@X");
    // Nothing follows "@X" and no "CR" is added, so six empty places remain with five separators
    // between them.
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Statusabfrage], " -  -  -  -  - ");
}

TEST_F(MitSimulator, AbfrageOhneAntwortAuchBeiVollemPuffer) {
    sim->setSilent(true);
    Z().PufferVoll = 1;
    fenster.ergebnisse[Ergebnisfeld::Versionsabfrage] = "alt";
    protokoll::VersionsabfrageButtonClick(S());
    // Unlike a command awaiting its acknowledgement, a query reports silence even while the buffer
    // is full.
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "keine Quittierung");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "alt");
}

TEST_F(MitSimulator, LaufendeAbfrageSperrtNurDieStatusabfrage) {
    AntwortetMit("@V1\r");
    // Set as if a query were running: the status handler then sends nothing, while the other two
    // still send their frames.
    Z().AbfrageLaeuft = 1;
    protokoll::StatusabfrageButtonClick(S());
    protokoll::VersionsabfrageButtonClick(S());
    protokoll::PositionButtonClick(S());
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{"@V\r", "@LX\r"}));
    // The handlers that did run leave a mark they did not set.
    EXPECT_EQ(Z().AbfrageLaeuft, 1);
}

TEST_F(MitSimulator, AbfrageOhnePortAendertNichts) {
    SchnittstelleSchliessen(S());
    // Cleared after closing, so that only what the handlers show is counted.
    fenster.verlauf.clear();
    protokoll::VersionsabfrageButtonClick(S());
    protokoll::StatusabfrageButtonClick(S());
    protokoll::PositionButtonClick(S());
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_TRUE(fenster.ergebnisse.empty());
    EXPECT_EQ(Z().Belegt, 0);
}

}  // namespace
