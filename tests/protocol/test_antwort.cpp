// Collecting, timing and interpreting the controller's replies.
#include <time.h>

#include <thread>

#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

// CPU time of this thread only: the simulator runs on a thread of its own.
double ThreadCpuSekunden() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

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
    Fenster = &fenster;
    Zustand = TZustand{};
    Zustand.PufferVoll = d.pufferVorher;
    fenster.panels[5] = "vorher";
    AntwortAuswerten(d.antwort);
    EXPECT_EQ(fenster.panels[3], d.panel3);
    EXPECT_EQ(Zustand.PufferVoll, d.pufferNachher);
    EXPECT_EQ(fenster.panels[5], d.panel5.empty() ? "vorher" : d.panel5);
    ASSERT_FALSE(fenster.verlauf.empty());
    EXPECT_EQ(fenster.verlauf.back().panel, -1) << "status bar repainted last";
    Fenster = nullptr;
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
                      // The text ends at a zero byte.
                      Deutung{std::string("AB\0\x03", 4), 0, "AB", 0, ""}));

class Antworten : public MitSimulator {};

TEST_F(Antworten, InZweiTeilenGesammelt) {
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(
            vsim::Reply{{milliseconds(0), "AB"}, {milliseconds(200), "C\r"}});
    });
    Zustand.Befehlspuffer = "@S";
    BefehlSenden(Zustand.Befehlspuffer, AbschlussCR);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AntwortAbwarten());
    EXPECT_LT(SekundenSeit(start), 2.0) << "ends on the CR, not on the time-out";
    EXPECT_EQ(Zustand.Befehlspuffer, "ABC\r");
    AntwortAuswerten(Zustand.Befehlspuffer);
    EXPECT_EQ(fenster.panels[3], "ABCCR");
}

TEST_F(Antworten, QuittungLeertPanel3VorDemWarten) {
    AntwortetMit("0\r");
    protokoll::StoppenButtonClick();
    // Frame shown with a blank, emptied when the wait starts, then the reply.
    std::vector<std::string> panel3;
    for (const auto& e : fenster.verlauf)
        if (e.panel == 3) panel3.push_back(e.text);
    EXPECT_EQ(panel3, (std::vector<std::string>{" ", "", "0CR"}));
    EXPECT_EQ(fenster.panels[1], "@S\rCR");
}

TEST_F(Antworten, NullbyteBeendetDenTextSeinesStuecks) {
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(
            vsim::Reply{{milliseconds(0), std::string("AB\0CD", 5)}, {milliseconds(200), "E\r"}});
    });
    protokoll::StoppenButtonClick();
    EXPECT_EQ(fenster.panels[3], "ABECR");
}

TEST_F(Antworten, CrMitNachfolgendemZeichenBeendetDasWartenNicht) {
    Zustand.PufferVoll = 1;
    AntwortetMit("X\r\x02");
    const auto start = std::chrono::steady_clock::now();
    protokoll::StoppenButtonClick();
    const double dauer = SekundenSeit(start);
    EXPECT_GE(dauer, 2.95);
    EXPECT_LT(dauer, 6.0);
    EXPECT_EQ(fenster.panels[3], "XCR2");
    EXPECT_EQ(Zustand.PufferVoll, 0);
    EXPECT_EQ(fenster.panels[5], "leer");
}

TEST_F(Antworten, StilleNachDreiSekunden) {
    sim->setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    const double cpuVorher = ThreadCpuSekunden();
    protokoll::ResetButtonClick();
    const double cpu = ThreadCpuSekunden() - cpuVorher;
    const double dauer = SekundenSeit(start);
    EXPECT_GE(dauer, 2.95);
    EXPECT_LT(dauer, 6.0);
    // The wait sleeps in the system; spinning would cost the whole 3 s.
    EXPECT_LT(cpu, 0.5 * dauer) << cpu << " s CPU";
    RecordProperty("wait_cpu_seconds", std::to_string(cpu));
    EXPECT_EQ(fenster.panels[3], "keine Quittierung");
    EXPECT_EQ(Zustand.Belegt, 0);
}

TEST_F(Antworten, StilleBeiVollemPufferZeigtNichts) {
    sim->setSilent(true);
    Zustand.PufferVoll = 1;
    protokoll::ResetButtonClick();
    EXPECT_EQ(fenster.panels[3], "");
    EXPECT_EQ(Zustand.PufferVoll, 1);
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
    protokoll::ResetButtonClick();
    EXPECT_GE(SekundenSeit(start), 4.4);
    EXPECT_EQ(fenster.panels[3], "abcdCR");
}

TEST_F(Antworten, SpaeteZeichenKommenInDerNaechstenAntwort) {
    AntwortetMit("0\r");
    protokoll::ResetButtonClick();
    sim->send("\x02");
    std::this_thread::sleep_for(milliseconds(100));
    protokoll::StoppenButtonClick();
    EXPECT_EQ(fenster.panels[3], "20CR");
    EXPECT_EQ(fenster.panels[5], "leer");
}

TEST_F(Antworten, OhnePortBleibtPanel3) {
    SchnittstelleSchliessen();
    fenster.panels[3] = "alt";
    QuittungLesen();
    EXPECT_EQ(fenster.panels[3], "alt");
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
        BefehlSenden(f.text, f.abschluss);
        EXPECT_EQ(fenster.panels[1], f.panel1);
        EXPECT_EQ(fenster.panels[3], " ");
        EXPECT_EQ(fenster.verlauf.back().panel, -1);
        erwartet += f.text + static_cast<char>(f.abschluss);
    }
    // A text longer than a frame holds is refused, not cut.
    BefehlSenden(std::string(31, 'L'), AbschlussCR);
    EXPECT_EQ(fenster.panels[1], "@V\rCR");
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(sim->receivedBytes(), erwartet);

    SchnittstelleSchliessen();
    fenster.panels[1] = "alt";
    BefehlSenden("@R", AbschlussCR);
    EXPECT_EQ(fenster.panels[1], "alt");
}

}  // namespace
