// The stored sequence, the continuous run and the buffer-full poll.
#include <thread>

#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

std::vector<std::string> Folgerahmen() {
    std::vector<std::string> r;
    for (const auto& z : Befehlsfolge)
        r.push_back(std::string(z.Text) + static_cast<char>(z.Abschluss));
    return r;
}

TEST(Befehlsfolge, ZeilenUndAbschluesse) {
    const std::vector<std::string> erwartet = {
        CR("A1,1"),          CR("A2,0"), CR("#S,350"), CR("#E1,700"),        CR("L1,x400,y0,z0"),
        CR("W500"),          CR("A1,0"), CR("A2,1"),   CR("L1,x-200,y0,z0"), CR("W500"),
        CR("&V1"),           CR("A1,1"), CR("A2,0"),   CR("#S,350"),         CR("#E1,350"),
        CR("L1,x200,y0,z0"), CR("W500"), CR("A1,0"),   CR("A2,1"),           CR("L1,x-200,y0,z0"),
        CR("W500"),          CR("A1,0"), EOF_("A2,0")};
    EXPECT_EQ(Folgerahmen(), erwartet);
}

class Folge : public MitSimulator {};

TEST_F(Folge, UebertragungEndetNachDerLetztenAntwort) {
    AntwortetMit("0\r");
    const auto start = std::chrono::steady_clock::now();
    protokoll::BefehlsfolgeButtonClick();
    EXPECT_LT(SekundenSeit(start), 2.5) << "no wait after the 23rd reply";
    EXPECT_EQ(Empfangen(), Folgerahmen());
    EXPECT_EQ(Zustand.Belegt, 0);
    EXPECT_EQ(fenster.panels[1],
              "A2,0\x01"
              "EOF");
}

TEST_F(Folge, SpeichernSendetErstAtF) {
    // One reply carries 0x03: storing still ends with the flag clear, panel 5 stays "voll".
    sim->setResponder([](const vsim::Frame& f) {
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), f.text == "&V1" ? "\x03"
                                                                                          "0\r"
                                                                                        : "0\r"}});
    });
    protokoll::InFestwertspeicherButtonClick();
    auto erwartet = Folgerahmen();
    erwartet.insert(erwartet.begin(), CR("@F"));
    EXPECT_EQ(Empfangen(), erwartet);
    EXPECT_EQ(Zustand.PufferVoll, 0);
    EXPECT_EQ(fenster.panels[5], "voll");
    EXPECT_EQ(Zustand.Belegt, 0);
}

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
    protokoll::BefehlsfolgeButtonClick();
    EXPECT_GE(SekundenSeit(start), 0.6);
    EXPECT_EQ(Zustand.PufferVoll, 0);
    EXPECT_EQ(fenster.panels[5], "leer");
    EXPECT_EQ(fenster.panels[3], "2CR");
    EXPECT_EQ(sim->frameCount(), 23U);
    // The repetition emptied panel 3 and reported no missing reply.
    for (const auto& e : fenster.verlauf) EXPECT_NE(e.text, "keine Quittierung");
}

TEST_F(Folge, AbschlussschrittEndetOhnePort) {
    Zustand.PufferVoll = 1;
    SchnittstelleSchliessen();
    fenster.verlauf.clear();
    const auto start = std::chrono::steady_clock::now();
    protokoll::BefehlsfolgeButtonClick();
    EXPECT_LT(SekundenSeit(start), 1.0);
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_EQ(Zustand.Belegt, 0);
}

TEST_F(Folge, DauerbetriebTausendRahmen) {
    AntwortetMit("0\r");
    // The run looks neither at the interlock nor at the buffer state nor at its check boxes.
    Zustand.PufferVoll = 1;
    Zustand.Belegt = 1;
    for (auto k : {Kontrollkaestchen::DauerbetriebX, Kontrollkaestchen::DauerbetriebY,
                   Kontrollkaestchen::DauerbetriebZ})
        fenster.haken[k] = false;
    protokoll::DauerbetriebButtonClick();
    const auto rahmen = Empfangen();
    ASSERT_EQ(rahmen.size(), 1000U);
    for (const auto& r : rahmen) ASSERT_EQ(r, CR("L1,x4000,y4000,z4000"));
    EXPECT_EQ(fenster.panels[1], "L1,x4000,y4000,z4000\rCR");
    EXPECT_EQ(Zustand.Belegt, 1);
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Dauerbetrieb], "1000");
    ASSERT_EQ(fenster.ergebnisVerlauf.size(), 1000U);
    EXPECT_EQ(fenster.ergebnisVerlauf.front(), "1");
}

TEST_F(Folge, DauerbetriebOhnePort) {
    SchnittstelleSchliessen();
    fenster.verlauf.clear();
    protokoll::DauerbetriebButtonClick();
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_TRUE(fenster.ergebnisse.empty());
}

class Abfragetakt : public MitSimulator {
  protected:
    // Ticks every 10 ms until `bis` holds or a second passed.
    template <class Bedingung>
    void TickenBis(Bedingung bis) {
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!bis() && std::chrono::steady_clock::now() < ende) {
            protokoll::Timer1Timer();
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
};

TEST_F(Abfragetakt, OhneVollenPufferGeschiehtNichts) {
    sim->send("x");
    std::this_thread::sleep_for(milliseconds(50));
    for (int i = 0; i < 5; ++i) protokoll::Timer1Timer();
    EXPECT_EQ(Zustand.AbfrageZaehler, 0);
    EXPECT_TRUE(fenster.verlauf.empty());
}

TEST_F(Abfragetakt, ZaehltLiestUndNimmtDie02) {
    Zustand.PufferVoll = 1;
    fenster.panels[3] = "alt";
    protokoll::Timer1Timer();
    protokoll::Timer1Timer();
    EXPECT_EQ(Zustand.AbfrageZaehler, 2);
    EXPECT_EQ(fenster.panels[8], "2");
    EXPECT_EQ(fenster.panels[3], "alt");
    EXPECT_EQ(fenster.neuZeichnen, 0) << "a tick that reads nothing does not repaint";

    sim->send("\x02");
    TickenBis([] { return Zustand.PufferVoll == 0; });
    EXPECT_EQ(Zustand.PufferVoll, 0);
    EXPECT_EQ(fenster.panels[3], "2");
    EXPECT_EQ(fenster.panels[5], "leer");
    const int zaehler = Zustand.AbfrageZaehler;
    protokoll::Timer1Timer();
    EXPECT_EQ(Zustand.AbfrageZaehler, zaehler);
    EXPECT_EQ(Zustand.Belegt, 0);
    EXPECT_EQ(Zustand.AbfrageLaeuft, 0);
}

TEST_F(Abfragetakt, ErstLeerDannVollBleibtVoll) {
    Zustand.PufferVoll = 1;
    sim->send(
        "\x02"
        "ab\x03");
    TickenBis([this] { return fenster.panels[3] == "2ab3"; });
    EXPECT_EQ(fenster.panels[3], "2ab3");
    EXPECT_EQ(Zustand.PufferVoll, 1);
    EXPECT_EQ(fenster.panels[5], "voll");
}

TEST_F(Abfragetakt, SperrenUndGeschlossenerPort) {
    Zustand.PufferVoll = 1;
    Zustand.Belegt = 1;
    protokoll::Timer1Timer();
    Zustand.Belegt = 0;
    Zustand.AbfrageLaeuft = 1;
    protokoll::Timer1Timer();
    Zustand.AbfrageLaeuft = 0;
    EXPECT_EQ(Zustand.AbfrageZaehler, 0);

    SchnittstelleSchliessen();
    protokoll::Timer1Timer();
    EXPECT_EQ(Zustand.AbfrageZaehler, 0);
    EXPECT_EQ(Zustand.Belegt, 0);
    EXPECT_EQ(Zustand.AbfrageLaeuft, 0);
    EXPECT_TRUE(fenster.verlauf.empty());
}

// A flag set by 0x03 survives a change of port, and polling goes on at the new port.
TEST_F(Abfragetakt, PollenNachPortwechsel) {
    AntwortetMit(
        "\x03"
        "0\r");
    protokoll::SetzeA1ButtonClick();
    ASSERT_EQ(Zustand.PufferVoll, 1);
    vsim::Controller zweiter(SimOptionen());
    ASSERT_TRUE(zweiter.start());
    ::setenv("VARNEK_COM2", zweiter.devicePath().c_str(), 1);
    Zustand.PortNummer = 2;
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    EXPECT_EQ(Zustand.PufferVoll, 1);
    zweiter.send("\x02");
    TickenBis([] { return Zustand.PufferVoll == 0; });
    EXPECT_EQ(Zustand.PufferVoll, 0);
    EXPECT_EQ(fenster.panels[7], "COM 2");
    SchnittstelleSchliessen();
    ::unsetenv("VARNEK_COM2");
}

}  // namespace
