// Collecting, timing and interpreting the controller's replies.
#include <time.h>

#include <algorithm>
#include <thread>

#include "cpuzeit.h"
#include "maskierung.h"
#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

// CPU time of this thread only: the simulator runs on a thread of its own.
struct Deutung {
    std::string antwort;
    int pufferVorher;
    std::string panel3;
    int pufferNachher;
    std::string panel5;  // "" = unchanged from before
};

class Auswerten : public ::testing::TestWithParam<Deutung> {};

TEST_P(Auswerten, ZeigtUndFolgtDemPufferzustand) {
    const Deutung& d = GetParam();
    Aufzeichner fenster;
    Sitzung s;  // no port: the interpretation alone
    fenster.An(s);
    s.Zustand.PufferVoll = d.pufferVorher;
    fenster.panels[PanelSpeicher] = "vorher";
    AntwortAuswerten(s, d.antwort);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], d.panel3);
    EXPECT_EQ(s.Zustand.PufferVoll, d.pufferNachher);
    EXPECT_EQ(fenster.panels[PanelSpeicher], d.panel5.empty() ? "vorher" : d.panel5);
    ASSERT_FALSE(fenster.verlauf.empty());
    EXPECT_EQ(fenster.verlauf.back().panel, PanelEmpfangen) << "panel 3 is set last";
}

INSTANTIATE_TEST_SUITE_P(
    Texte, Auswerten,
    ::testing::Values(Deutung{"0\r", 0, "0CR", 0, ""}, Deutung{"\x03\r", 0, "3CR", 1, "voll"},
                      Deutung{"\x03\x02", 0, "32", 0, "leer"},
                      Deutung{"\x02\x03", 1, "23", 1, "voll"},
                      Deutung{"A\rB\r\x02", 1, "ACRBCR2", 0, "leer"},
                      // Everything else is shown as it came, whatever its length.
                      Deutung{std::string(60, 'x') + "\r", 0, std::string(60, 'x') + "CR", 0, ""},
                      Deutung{"\x01\x7f\xe4", 0, "\x01\x7f\xe4", 0, ""},
                      // A zero byte is a byte like any other: what follows it counts, and
                      // every 0x02 / 0x03 takes effect in the order received.
                      Deutung{std::string("AB\0\x03", 4), 0,
                              std::string("AB\0"
                                          "3",
                                          4),
                              1, "voll"},
                      Deutung{std::string("\x03\0\x02\0", 4), 1,
                              std::string("3\0"
                                          "2\0",
                                          4),
                              0, "leer"}));

class Antworten : public MitSimulator {
  protected:
    // The texts panel 3 showed, in order.
    std::vector<std::string> Panel3Verlauf() const {
        std::vector<std::string> r;
        for (const auto& e : fenster.verlauf)
            if (e.panel == PanelEmpfangen) r.push_back(e.text);
        return r;
    }
    // The chunks that were read as late replies, before a frame.
    std::vector<std::string> VorabGelesen() const {
        std::vector<std::string> r;
        for (const auto& [bytes, art] : fenster.gelesen)
            if (art == Leseart::Vorab) r.push_back(bytes);
        return r;
    }
};

TEST_F(Antworten, InZweiTeilenGesammelt) {
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(
            vsim::Reply{{milliseconds(0), "AB"}, {milliseconds(200), "C\r"}});
    });
    BefehlSenden(S(), Rahmen{"@S", AbschlussCR});
    const auto start = std::chrono::steady_clock::now();
    const Antwort a = AntwortAbwarten(S());
    EXPECT_TRUE(a.EndeMitCR());
    EXPECT_LT(SekundenSeit(start), 2.0) << "ends on the CR, not on the time-out";
    EXPECT_EQ(a.bytes, "ABC\r");
    AntwortAuswerten(S(), a.bytes);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "ABCCR");
}

TEST_F(Antworten, QuittungLeertPanel3VorDemWarten) {
    AntwortetMit("0\r");
    protokoll::StoppenButtonClick(S());
    // Frame shown with a blank, emptied when the wait starts, then the reply.
    EXPECT_EQ(Panel3Verlauf(), (std::vector<std::string>{" ", "", "0CR"}));
    EXPECT_EQ(fenster.panels[PanelGesendet], "@S\rCR");
}

TEST_F(Antworten, NullbyteIstEinZeichenDerAntwort) {
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(
            vsim::Reply{{milliseconds(0), std::string("AB\0CD", 5)}, {milliseconds(200), "E\r"}});
    });
    protokoll::StoppenButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], std::string("AB\0"
                                                          "CDECR",
                                                          8));
}

// A chunk whose last byte is CR ends the wait, whatever came before it in the same read; one
// that ends with a zero byte after its CR does not.
TEST_F(Antworten, NullbyteVorDemCrEndetDasWartenAmCr) {
    AntwortetMit(
        std::string("\0\x03"
                    "0\0\r",
                    5));
    const auto start = std::chrono::steady_clock::now();
    BefehlSenden(S(), Rahmen{"@S", AbschlussCR});
    const Antwort a = AntwortAbwarten(S());
    EXPECT_LT(SekundenSeit(start), 2.0) << "ends on the CR, not on the time-out";
    EXPECT_TRUE(a.EndeMitCR());
    EXPECT_EQ(a.bytes, std::string("\0\x03"
                                   "0\0\r",
                                   5));
}

TEST_F(Antworten, CrMitNachfolgendemZeichenBeendetDasWartenNicht) {
    Z().PufferVoll = 1;
    AntwortetMit("X\r\x02");
    const auto start = std::chrono::steady_clock::now();
    protokoll::StoppenButtonClick(S());
    const double dauer = SekundenSeit(start);
    EXPECT_GE(dauer, 2.95);
    EXPECT_LT(dauer, 6.0);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "XCR2");
    EXPECT_EQ(Z().PufferVoll, 0);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "leer");
}

TEST_F(Antworten, StilleNachDreiSekunden) {
    sim->setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    const double cpuVorher = cpuzeit::ThreadSekunden();
    protokoll::ResetButtonClick(S());
    const double cpu = cpuzeit::ThreadSekunden() - cpuVorher;
    const double dauer = SekundenSeit(start);
    EXPECT_GE(dauer, 2.95);
    EXPECT_LT(dauer, 6.0);
    // The wait sleeps in the system; spinning would cost the whole 3 s.
    EXPECT_LT(cpu, 0.5 * dauer) << cpu << " s CPU";
    RecordProperty("wait_cpu_seconds", std::to_string(cpu));
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "keine Quittierung");
    EXPECT_EQ(Z().Belegt, 0);
}

TEST_F(Antworten, StilleBeiVollemPufferZeigtNichts) {
    sim->setSilent(true);
    Z().PufferVoll = 1;
    protokoll::ResetButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "");
    EXPECT_EQ(Z().PufferVoll, 1);
}

// Data that keeps coming under the time-out keeps the wait going.
TEST_F(Antworten, TroepfelndeZeichenVerlaengernDasWarten) {
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), "a"},
                                                      {milliseconds(1500), "b"},
                                                      {milliseconds(1500), "c"},
                                                      {milliseconds(1500), "d\r"}});
    });
    const auto start = std::chrono::steady_clock::now();
    protokoll::ResetButtonClick(S());
    EXPECT_GE(SekundenSeit(start), 4.4);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "abcdCR");
}

// A 0x02 that came after the wait is taken in before the next frame: the buffer state
// follows it, and the next reply shows alone.
TEST_F(Antworten, SpaeteZeichenVorDemNaechstenRahmen) {
    AntwortetMit("0\r");
    protokoll::ResetButtonClick(S());
    Z().PufferVoll = 1;  // as if a 0x03 had come meanwhile
    fenster.panels[PanelSpeicher] = "voll";
    sim->send("\x02");
    fenster.verlauf.clear();
    protokoll::StoppenButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
    EXPECT_EQ(Panel3Verlauf(), (std::vector<std::string>{"2", " ", "", "0CR"}));
    EXPECT_EQ(Z().PufferVoll, 0);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "leer");
    EXPECT_EQ(VorabGelesen(), std::vector<std::string>{"\x02"});
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{CR("@R"), CR("@S")}));
}

// A reply that comes after its wait ended never stands for the next command's reply.
TEST_F(Antworten, SpaeteAntwortGehoertNichtZumNaechstenBefehl) {
    sim->setResponder([](const vsim::Frame& f) {
        if (f.text == "@R")
            return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(3200), "0\r"}});
        return std::optional<vsim::Reply>();
    });
    protokoll::ResetButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "keine Quittierung");
    std::this_thread::sleep_for(milliseconds(600));  // the late "0" CR is at the port now

    protokoll::VersionsabfrageButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "@V SIM 1.0\rCR");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "SIM 1.0\rCR");
    EXPECT_EQ(VorabGelesen(), std::vector<std::string>{"0\r"});
}

// The send line's job (the window's send line and the runner's senden): a vector move ended
// with EOF waits for both of its replies, as the button does; any other frame for one.
TEST_F(Antworten, SendezeileWartetWieDerKnopfAufDieFertigmeldung) {
    struct Fall {
        std::string text;
        unsigned char abschluss;
        std::vector<std::string> antworten;  // the chunks read in reply waits
        std::string panel3;
    };
    const Fall faelle[] = {
        {"L1,x5,y0,z0", AbschlussEOF, {"0\r", "P\r"}, "PCR"},
        {"L1", AbschlussEOF, {"0\r", "P\r"}, "PCR"},
        {"L1,x5", AbschlussCR, {"0\r"}, "0CR"},
        {"A1,1", AbschlussEOF, {"0\r"}, "0CR"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(Maskieren(Rahmen{f.text, f.abschluss}.Bytes()));
        fenster.gelesen.clear();
        Auftrag a;
        a.art = Auftrag::Art::Senden;
        a.text = f.text;
        a.abschluss = f.abschluss;
        S().Ausfuehren(a);
        std::vector<std::string> antworten;
        for (const auto& [bytes, art] : fenster.gelesen)
            if (art == Leseart::Antwort) antworten.push_back(bytes);
        EXPECT_EQ(antworten, f.antworten);
        EXPECT_EQ(fenster.panels[PanelEmpfangen], f.panel3);
        // A report still to come would be at the port after the move's wait.
        std::this_thread::sleep_for(milliseconds(250));
        protokoll::ResetButtonClick(S());
        EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR") << "no report left for the next frame";
    }
}

// "Vektor fahren" with a move that outlasts its second wait: the "P" comes in the status
// query's wait, is taken as the move's report, and the query shows its own reply.
TEST_F(Antworten, FertigmeldungNachDerFristGehoertDerFahrt) {
    sim->setResponder([](const vsim::Frame& f) -> std::optional<vsim::Reply> {
        if (f.text.rfind("L1", 0) == 0)
            return vsim::Reply{{milliseconds(0), "0\r"}, {milliseconds(3300), "P\r"}};
        if (f.text == "@X") return vsim::Reply{{milliseconds(500), "@X100000\r"}};
        return std::nullopt;
    });
    protokoll::VektorButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "keine Quittierung");
    protokoll::StatusabfrageButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "@X100000\rCR");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Statusabfrage], "1 - 0 - 0 - 0 - 0 - 0");
    // The "P" was read in the query's wait, and none of it went into the query's reply.
    int pGelesen = 0;
    for (const auto& [bytes, art] : fenster.gelesen) pGelesen += bytes == "P\r";
    EXPECT_EQ(pGelesen, 1);
}

TEST_F(Antworten, OhnePortBleibtPanel3) {
    SchnittstelleSchliessen(S());
    fenster.panels[PanelEmpfangen] = "alt";
    QuittungLesen(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "alt");
}

TEST_F(Antworten, BefehlSendenZeigtDenRahmen) {
    struct Fall {
        std::string text;
        unsigned char abschluss;
        std::string panel1;
    };
    const Fall faelle[] = {
        {"@X", AbschlussCR, "@X\rCR"},
        {"A1,1", AbschlussEOF,
         "A1,1\x01"
         "EOF"},
        {"", AbschlussCR, "\rCR"},
        {"Z", 0x07, "Z\x07??"},
        {std::string(30, 'L'), AbschlussCR, std::string(30, 'L') + "\rCR"},
        {"@V", AbschlussCR, "@V\rCR"},  // shorter after longer: nothing of the old frame
    };
    std::string erwartet;
    for (const auto& f : faelle) {
        BefehlSenden(S(), f.text, f.abschluss);
        EXPECT_EQ(fenster.panels[PanelGesendet], f.panel1);
        EXPECT_EQ(fenster.panels[PanelEmpfangen], " ");
        EXPECT_EQ(fenster.verlauf.back().panel, PanelEmpfangen);
        erwartet += f.text + static_cast<char>(f.abschluss);
    }
    // A text longer than a frame holds is refused, not cut.
    BefehlSenden(S(), std::string(31, 'L'), AbschlussCR);
    EXPECT_EQ(fenster.panels[PanelGesendet], "@V\rCR");
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(sim->receivedBytes(), erwartet);

    SchnittstelleSchliessen(S());
    fenster.panels[PanelGesendet] = "alt";
    BefehlSenden(S(), "@R", AbschlussCR);
    EXPECT_EQ(fenster.panels[PanelGesendet], "alt");
}

// A port that failed to open, or whose device has gone, takes no frame: panel 1 keeps its
// text, and panel 9 says why. With the record still holding the gone device open, the
// command waits for its acknowledgement as it always did.
struct OhneLeitung {
    const char* name;
    bool geraetWeg;  // false: the open failed
    const char* panel3;
    const char* panel9;
};

void PrintTo(const OhneLeitung& f, std::ostream* os) {
    *os << f.name;
}

class KeinRahmen : public MitSimulator, public ::testing::WithParamInterface<OhneLeitung> {};

TEST_P(KeinRahmen, OhneNutzbarenPort) {
    const OhneLeitung& f = GetParam();
    if (f.geraetWeg) {
        AntwortetMit("0\r");
        protokoll::ResetButtonClick(S());
        ASSERT_EQ(fenster.panels[PanelEmpfangen], "0CR");
        sim->hangUp();
    } else {
        ::setenv("VARNEK_COM1", "/nonexistent/ttyVARNEK", 1);
        IniSerielleSchnittstelle(S());
        ASSERT_EQ(S().PortOffen(), 0);
    }
    const auto vorher = sim->frameCount();
    fenster.geschrieben.clear();
    fenster.panels[PanelGesendet] = "alt";
    fenster.panels[PanelEmpfangen] = "alt";
    protokoll::StoppenButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelGesendet], "alt");
    EXPECT_EQ(fenster.panels[PanelEmpfangen], f.panel3);
    // A query neither: it waits for no reply and shows no "keine Quittierung".
    protokoll::VersionsabfrageButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelGesendet], "alt");
    EXPECT_EQ(fenster.panels[PanelEmpfangen], f.panel3);
    EXPECT_TRUE(fenster.geschrieben.empty());
    EXPECT_EQ(fenster.panels[PanelPortzustand], f.panel9);
    EXPECT_EQ(sim->frameCount(), vorher);
    EXPECT_EQ(Z().Belegt, 0);

    // Once the port opens again, panel 9 is empty and frames go out.
    vsim::Controller neu(SimOptionen());
    ASSERT_TRUE(neu.start());
    ::setenv("VARNEK_COM1", neu.devicePath().c_str(), 1);
    IniSerielleSchnittstelle(S());
    ASSERT_EQ(S().PortOffen(), 1);
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    protokoll::StoppenButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelGesendet], "@S\rCR");
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
    SchnittstelleSchliessen(S());
}

INSTANTIATE_TEST_SUITE_P(Gruende, KeinRahmen,
                         ::testing::Values(OhneLeitung{"NichtGeoeffnet", false, "alt",
                                                       "nicht offen"},
                                           OhneLeitung{"GeraetWeg", true, "alt", "getrennt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The controller's own slow move: its "P" comes after the console stopped waiting for it, and
// is taken in before the next frame instead of standing for that frame's reply.
class LangsameFahrt : public Antworten {
  protected:
    vsim::Options SimOptionen() override {
        vsim::Options o;
        o.timeScale = 1;  // 5000 steps at 1000 Hz: five seconds
        return o;
    }
};

TEST_F(LangsameFahrt, SpaetesPGehoertZuKeinerAbfrage) {
    S().Eingabe.Feld(Eingabefeld::VektorX) = "-5000";
    S().Eingabe.Feld(Eingabefeld::VektorY) = "0";
    S().Eingabe.Feld(Eingabefeld::VektorZ) = "0";
    const auto start = std::chrono::steady_clock::now();
    protokoll::VektorButtonClick(S());
    ASSERT_EQ(Empfangen(), std::vector<std::string>{EOF_("L1,x-5000")});
    EXPECT_EQ(Panel3Verlauf(),
              (std::vector<std::string>{" ", "", "0CR", "", TextKeineQuittierung}));
    // The move ends five seconds after its frame; its "P" then waits at the port.
    std::this_thread::sleep_until(start + milliseconds(5600));

    protokoll::StatusabfrageButtonClick(S());
    const std::string status = fenster.panels[PanelEmpfangen];
    EXPECT_EQ(status.rfind("@X", 0), 0U) << status;
    EXPECT_EQ(status.size(), 11U) << status;  // "@X", six flags, CR shown as "CR"
    protokoll::VersionsabfrageButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "@V SIM 1.0\rCR");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "SIM 1.0\rCR");
    for (const auto& e : fenster.ergebnisVerlauf) EXPECT_EQ(e.find('P'), std::string::npos) << e;
    // Taken in before the query's frame, as the report its move still owed.
    EXPECT_TRUE(VorabGelesen().empty());
    const std::pair<std::string, Leseart> meldung{"P\r", Leseart::Meldung};
    EXPECT_EQ(std::count(fenster.gelesen.begin(), fenster.gelesen.end(), meldung), 1);
}

}  // namespace
