// The stored sequence, the continuous run and the buffer-full poll.
#include <thread>

#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

// The stored demonstration sequence as the controller must receive it.
const std::vector<std::string> Folgerahmen = {
    CR("A1,1"),          CR("A2,0"), CR("#S,350"), CR("#E1,700"),        CR("L1,x400,y0,z0"),
    CR("W500"),          CR("A1,0"), CR("A2,1"),   CR("L1,x-200,y0,z0"), CR("W500"),
    CR("&V1"),           CR("A1,1"), CR("A2,0"),   CR("#S,350"),         CR("#E1,350"),
    CR("L1,x200,y0,z0"), CR("W500"), CR("A1,0"),   CR("A2,1"),           CR("L1,x-200,y0,z0"),
    CR("W500"),          CR("A1,0"), EOF_("A2,0")};

// Needs no simulator: it checks the table itself. The terminator is stored as the byte that goes
// on the wire, so text plus that byte must equal the expected frame, "A2,0" plus 0x01 in the last
// row.
TEST(Befehlsfolge, ZeilenUndAbschluesse) {
    std::vector<std::string> tabelle;
    for (const auto& z : Befehlsfolge)
        tabelle.push_back(std::string(z.Text) + static_cast<char>(z.Abschluss));
    EXPECT_EQ(tabelle, Folgerahmen);
}

class Folge : public MitSimulator {};

// The simulator answers at once, so the time limit isolates the end of the run. A reply wait lasts
// 3 s when nothing comes, so one wait too many after the last reply would break the 2.5 s bound.
TEST_F(Folge, UebertragungEndetNachDerLetztenAntwort) {
    AntwortetMit("0\r");
    const auto start = std::chrono::steady_clock::now();
    protokoll::BefehlsfolgeButtonClick(S());
    EXPECT_LT(SekundenSeit(start), 2.5) << "no wait after the 23rd reply";
    EXPECT_EQ(Empfangen(), Folgerahmen);
    EXPECT_EQ(Z().Belegt, 0);
    // The panel holds the raw terminator followed by its name. The literal is split because E is a
    // hex digit: "\x01EOF" would be read with the escape \x01E.
    EXPECT_EQ(fenster.panels[PanelGesendet],
              "A2,0\x01"
              "EOF");
}

TEST_F(Folge, SpeichernSendetErstAtF) {
    // One reply carries 0x03: storing still ends with the flag clear, panel 5 stays "voll".
    sim->setResponder([](const vsim::Frame& f) {
        // Split for the same reason: in "\x030" the zero would belong to the escape.
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), f.text == "&V1" ? "\x03"
                                                                                          "0\r"
                                                                                        : "0\r"}});
    });
    protokoll::InFestwertspeicherButtonClick(S());
    auto erwartet = Folgerahmen;
    // Storing sends the same 23 rows with one frame ahead of them, 24 in all.
    erwartet.insert(erwartet.begin(), CR("@F"));
    EXPECT_EQ(Empfangen(), erwartet);
    EXPECT_EQ(Z().PufferVoll, 0);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "voll");
    EXPECT_EQ(Z().Belegt, 0);
}

// The 0x03 arrives with row 11 and nothing clears it until after row 23, so the click must keep
// polling after its last reply and return only once 0x02 is in.
TEST_F(Folge, VollerPufferHaeltDieUebertragungBisZur02) {
    sim->setResponder([](const vsim::Frame& f) {
        if (f.text == "&V1")
            return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0),
                                                           "\x03"
                                                           "0\r"}});
        if (f.terminator == '\x01')  // the last row: 0x02 comes a while after its reply
            return std::optional<vsim::Reply>(
                vsim::Reply{{milliseconds(0), "0\r"}, {milliseconds(700), "\x02\r"}});
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), "0\r"}});
    });
    const auto start = std::chrono::steady_clock::now();
    protokoll::BefehlsfolgeButtonClick(S());
    // A little under the 700 ms delay, to leave room for timer tolerance. A click that returned
    // right after the last reply would finish far sooner.
    EXPECT_GE(SekundenSeit(start), 0.6);
    EXPECT_EQ(Z().PufferVoll, 0);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "leer");
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "2CR");
    // Polling only reads: a frame sent while waiting for 0x02 would raise this count.
    EXPECT_EQ(sim->frameCount(), 23U);
    // The repetition emptied panel 3 and reported no missing reply.
    for (const auto& e : fenster.verlauf) EXPECT_NE(e.text, "keine Quittierung");
}

// With the flag set, the closing step would wait for a 0x02 that a closed port cannot deliver. It
// has to give up at once and still leave the interlock free.
TEST_F(Folge, AbschlussschrittEndetOhnePort) {
    Z().PufferVoll = 1;
    SchnittstelleSchliessen(S());
    // Cleared after the close, so that the check below sees only what the click writes.
    fenster.verlauf.clear();
    const auto start = std::chrono::steady_clock::now();
    protokoll::BefehlsfolgeButtonClick(S());
    EXPECT_LT(SekundenSeit(start), 1.0);
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_EQ(Z().Belegt, 0);
}

TEST_F(Folge, DauerbetriebTausendRahmen) {
    AntwortetMit("0\r");
    // The run looks neither at the interlock nor at the buffer state.
    Z().PufferVoll = 1;
    // Set beforehand and expected unchanged at the end: the run must neither be stopped by the
    // interlock nor release one that it did not take.
    Z().Belegt = 1;
    protokoll::DauerbetriebButtonClick(S());
    const auto rahmen = Empfangen();
    ASSERT_EQ(rahmen.size(), 1000U);
    for (const auto& r : rahmen) ASSERT_EQ(r, CR("L1,x4000,y4000,z4000"));
    EXPECT_EQ(fenster.panels[PanelGesendet], "L1,x4000,y4000,z4000\rCR");
    EXPECT_EQ(Z().Belegt, 1);
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Dauerbetrieb], "1000");
    // The count is shown after each frame, from "1" to "1000". The assertion also guards front(),
    // which is undefined on an empty container.
    ASSERT_EQ(fenster.ergebnisVerlauf.size(), 1000U);
    EXPECT_EQ(fenster.ergebnisVerlauf.front(), "1");
    ASSERT_EQ(fenster.laufenden.size(), 1U);
    EXPECT_EQ(fenster.laufenden[0].art, Ablauf::Dauerbetrieb);
    EXPECT_FALSE(fenster.laufenden[0].abgebrochen);
    EXPECT_EQ(fenster.laufenden[0].gesendet, 1000);
}

TEST_F(Folge, DauerbetriebOhnePort) {
    SchnittstelleSchliessen(S());
    fenster.verlauf.clear();
    protokoll::DauerbetriebButtonClick(S());
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_TRUE(fenster.ergebnisse.empty());
}

class Abfragetakt : public MitSimulator {
  protected:
    // Ticks every 10 ms until `bis` holds or a second passed.
    template <class Bedingung>
    void TickenBis(Bedingung bis) {
        // Running out of time is not reported here, so callers must check the condition again
        // afterwards. A condition that already holds causes no tick.
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!bis() && std::chrono::steady_clock::now() < ende) {
            S().Takt();
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
};

TEST_F(Abfragetakt, OhneVollenPufferGeschiehtNichts) {
    sim->send("x");
    // Gives the byte time to arrive, so that the ticks leave it unread because the buffer is not
    // full and not because nothing was there.
    std::this_thread::sleep_for(milliseconds(50));
    for (int i = 0; i < 5; ++i) protokoll::Timer1Timer(S());
    EXPECT_EQ(Z().AbfrageZaehler, 0);
    EXPECT_TRUE(fenster.verlauf.empty());
}

TEST_F(Abfragetakt, ZaehltLiestUndNimmtDie02) {
    Z().PufferVoll = 1;
    // A marker: ticks that read nothing must leave the earlier text standing.
    fenster.panels[PanelEmpfangen] = "alt";
    protokoll::Timer1Timer(S());
    protokoll::Timer1Timer(S());
    EXPECT_EQ(Z().AbfrageZaehler, 2);
    EXPECT_EQ(fenster.panels[PanelAbfragen], "2");
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "alt");
    // A tick that reads nothing shows only its count.
    for (const auto& e : fenster.verlauf) EXPECT_EQ(e.panel, PanelAbfragen) << e.text;

    sim->send("\x02");
    TickenBis([this] { return Z().PufferVoll == 0; });
    EXPECT_EQ(Z().PufferVoll, 0);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "2");
    EXPECT_EQ(fenster.panels[PanelSpeicher], "leer");
    ASSERT_EQ(fenster.gelesen.size(), 1U);
    EXPECT_EQ(fenster.gelesen[0].first, "\x02");
    EXPECT_EQ(fenster.gelesen[0].second, Leseart::Abfrage);
    // How many ticks the wait took depends on timing, so the count is taken here and compared.
    // With the flag clear, a further tick must not raise it.
    const int zaehler = Z().AbfrageZaehler;
    protokoll::Timer1Timer(S());
    EXPECT_EQ(Z().AbfrageZaehler, zaehler);
    EXPECT_EQ(Z().Belegt, 0);
    EXPECT_EQ(Z().AbfrageLaeuft, 0);
}

TEST_F(Abfragetakt, ErstLeerDannVollBleibtVoll) {
    Z().PufferVoll = 1;
    sim->send(
        "\x02"
        "ab\x03");
    // The flag is 1 both before and after this chunk, so only the panel can show that it was read.
    // The last state byte decides: 0x02 empties, then 0x03 fills again.
    TickenBis([this] { return fenster.panels[PanelEmpfangen] == "2ab3"; });
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "2ab3");
    EXPECT_EQ(Z().PufferVoll, 1);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "voll");
}

// A zero byte in the poll's chunk hides nothing: the 0x02 behind it empties the buffer, and
// the 0x03 after that fills it again.
TEST_F(Abfragetakt, NullbyteVerdecktKeine02) {
    Z().PufferVoll = 1;
    // The explicit length is needed, since construction from a plain literal would stop at the
    // zero byte.
    sim->send(std::string("\0\x02", 2));
    TickenBis([this] { return Z().PufferVoll == 0; });
    EXPECT_EQ(Z().PufferVoll, 0);
    // Written in two pieces because "\02" would be a single octal escape instead of a zero byte
    // and the digit 2.
    EXPECT_EQ(fenster.panels[PanelEmpfangen], std::string("\0"
                                                          "2",
                                                          2));
    EXPECT_EQ(fenster.panels[PanelSpeicher], "leer");
    // Set again because a tick reads only while the buffer counts as full.
    Z().PufferVoll = 1;
    sim->send(std::string("\x02\0\x03", 3));
    TickenBis([this] { return fenster.panels[PanelEmpfangen].size() == 3; });
    EXPECT_EQ(fenster.panels[PanelEmpfangen], std::string("2\0"
                                                          "3",
                                                          3));
    EXPECT_EQ(Z().PufferVoll, 1);
    EXPECT_EQ(fenster.panels[PanelSpeicher], "voll");
}

// Each of the three obstacles is tried alone, with the buffer full throughout, so every tick would
// count if its obstacle were ignored.
TEST_F(Abfragetakt, SperrenUndGeschlossenerPort) {
    Z().PufferVoll = 1;
    Z().Belegt = 1;
    protokoll::Timer1Timer(S());
    Z().Belegt = 0;
    Z().AbfrageLaeuft = 1;
    protokoll::Timer1Timer(S());
    Z().AbfrageLaeuft = 0;
    EXPECT_EQ(Z().AbfrageZaehler, 0);

    SchnittstelleSchliessen(S());
    protokoll::Timer1Timer(S());
    EXPECT_EQ(Z().AbfrageZaehler, 0);
    EXPECT_EQ(Z().Belegt, 0);
    EXPECT_EQ(Z().AbfrageLaeuft, 0);
    EXPECT_TRUE(fenster.verlauf.empty());
}

// A flag set by 0x03 survives a change of port, and polling goes on at the new port.
TEST_F(Abfragetakt, PollenNachPortwechsel) {
    AntwortetMit(
        "\x03"
        "0\r");
    protokoll::SetzeA1ButtonClick(S());
    ASSERT_EQ(Z().PufferVoll, 1);
    vsim::Controller zweiter(SimOptionen());
    ASSERT_TRUE(zweiter.start());
    ::setenv("VARNEK_COM2", zweiter.devicePath().c_str(), 1);
    // The number must be set before the port is initialised, which picks the device by it.
    Z().PortNummer = 2;
    IniSerielleSchnittstelle(S());
    ASSERT_EQ(S().PortOffen(), 1);
    EXPECT_EQ(Z().PufferVoll, 1);
    zweiter.send("\x02");
    TickenBis([this] { return Z().PufferVoll == 0; });
    EXPECT_EQ(Z().PufferVoll, 0);
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 2");
    // Closed here while the second simulator still exists: it is local to this test and gone
    // before the fixture's teardown runs.
    SchnittstelleSchliessen(S());
    ::unsetenv("VARNEK_COM2");
}

}  // namespace
