// The session on its own thread against the simulated controller: the queue, snapshots, stop
// and close, the error box and the idle thread.
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cpuzeit.h"
#include "pseudoterminal.h"
#include "simulator_fixture.h"
#include "skriptlauf.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string Dauerlaufrahmen = CR("L1,x4000,y4000,z4000");

// Stops the session from its own thread, right after it read `stueck` in a reply wait, or
// right after it wrote the frame `rahmen`.
struct StoppBeimStueck : Beobachter {
    Sitzung* sitzung = nullptr;
    std::string stueck, rahmen;
    std::atomic<bool> scharf{false};
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt) override {
        if (art == Leseart::Antwort && bytes == stueck && scharf.exchange(false))
            sitzung->Stoppen();
    }
    void RahmenGesendet(const Rahmen& r, Zeitpunkt) override {
        if (r.Bytes() == rahmen && scharf.exchange(false)) sitzung->Stoppen();
    }
    // Asks for the close at the start of the stop's sequence (its first remark).
    std::atomic<bool> schliessenImStopp{false};
    void Hinweis(const std::string& text, Zeitpunkt) override {
        if (text.rfind("Abbruch durch Bediener", 0) == 0 && schliessenImStopp.exchange(false))
            sitzung->Schliessen();
    }
};

class ImFaden : public MitSimulator {
  protected:
    StoppBeimStueck stopper;

    void SetUp() override {
        MitSimulator::SetUp();
        if (HasFatalFailure()) return;
        stopper.sitzung = &S();
        S().Anmelden(&stopper);
        // The port belongs to the session's thread: closed here, opened there, as the window
        // has it opened at its start.
        SchnittstelleSchliessen(S());
        fenster.geoeffnet = 0;
        S().BoxBestaetigungAbwarten(true);
        S().Starten();
        S().Auftragen(Auftrag::Port(1));
        ASSERT_TRUE(Bis([&] { return fenster.geoeffnet == 1 && Erledigt() == 1; }));
        std::lock_guard<std::mutex> g(fenster.mutex);
        fenster.verlauf.clear();
    }
    void TearDown() override {
        S().Beenden();
        MitSimulator::TearDown();
        ::unsetenv("VARNEK_COM2");
    }

    // Waits until `bedingung` holds on the recorder (called under its lock), 10 s at most.
    template <class Bedingung>
    bool Bis(Bedingung bedingung) {
        const auto ende = std::chrono::steady_clock::now() + seconds(10);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(fenster.mutex);
                if (bedingung()) return true;
            }
            if (std::chrono::steady_clock::now() >= ende) return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    // Commands (and stops) finished so far; under the recorder's lock.
    int Erledigt() const {
        return static_cast<int>(std::count_if(fenster.auftragsstaende.begin(),
                                              fenster.auftragsstaende.end(),
                                              [](const auto& a) { return !a.first; }));
    }
    // A remark beginning with `anfang` was reported.
    bool Hinweis(const std::string& anfang) const {
        return std::any_of(fenster.hinweise.begin(), fenster.hinweise.end(),
                           [&](const std::string& h) { return h.rfind(anfang, 0) == 0; });
    }
    bool KeineQuittierungGezeigt() const {
        return std::any_of(fenster.verlauf.begin(), fenster.verlauf.end(),
                           [](const auto& e) { return e.text == TextKeineQuittierung; });
    }

    static Auftrag Knopf(const char* name, const Eingaben& e = Eingaben::Startwerte()) {
        return Auftrag::Knopf(*KnopfbefehlZu(name), e);
    }
};

// Commands asked for while one runs wait for it and are served in the order asked.
TEST_F(ImFaden, WartendeBefehleDerReiheNach) {
    sim->setReplyDelay(milliseconds(100));
    Eingaben e = Eingaben::Startwerte();
    e.Feld(Eingabefeld::Wartezeit) = "250";
    for (const char* knopf : {"VersionsabfrageButton", "StatusabfrageButton", "SetzeA1Button",
                              "WartezeitButton", "ResetButton"})
        S().Auftragen(Knopf(knopf, e));
    ASSERT_TRUE(Bis([&] { return Erledigt() == 6; }));
    EXPECT_EQ(Empfangen(),
              (std::vector<std::string>{CR("@V"), CR("@X"), EOF_("A1,1"), EOF_("W250"), CR("@R")}));
    std::lock_guard<std::mutex> g(fenster.mutex);
    // The last four began with 3, 2, 1 and 0 behind them: they had waited.
    std::vector<int> wartendBeimBeginn;
    for (const auto& [laeuft, wartend] : fenster.auftragsstaende)
        if (laeuft) wartendBeimBeginn.push_back(wartend);
    ASSERT_GE(wartendBeimBeginn.size(), 4U);
    EXPECT_EQ(std::vector<int>(wartendBeimBeginn.end() - 4, wartendBeimBeginn.end()),
              (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
}

// A command runs with the fields as they were when it was asked for.
TEST_F(ImFaden, BefehlNimmtDieEingabenSeinesAuftrags) {
    sim->setReplyDelay(milliseconds(300));
    S().Auftragen(Knopf("VersionsabfrageButton"));  // keeps the two below waiting
    Eingaben e = Eingaben::Startwerte();
    e.Feld(Eingabefeld::Startgeschw) = "111";
    S().Auftragen(Knopf("StartgeschwButton", e));
    e.Feld(Eingabefeld::Startgeschw) = "222";
    S().Auftragen(Knopf("StartgeschwButton", e));
    e.Feld(Eingabefeld::Startgeschw) = "333";
    ASSERT_TRUE(Bis([&] { return Erledigt() == 4; }));
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{CR("@V"), EOF_("#S111"), EOF_("#S222")}));
}

// A stop during the continuous run: the frame in flight, then "@S"; the run's count is what
// went out; the commands queued behind it are gone, a port choice is kept.
TEST_F(ImFaden, StoppImDauerbetrieb) {
    sim->setPaced(true);  // about 12 ms a frame: the run takes seconds
    ::setenv("VARNEK_COM2", sim->devicePath().c_str(), 1);
    S().Auftragen(Knopf("DauerbetriebButton"));
    ASSERT_TRUE(sim->waitForFrames(200, seconds(10)));
    S().Auftragen(Knopf("VersionsabfrageButton"));
    S().Auftragen(Auftrag::Port(2));
    S().Auftragen(Knopf("ResetButton"));
    S().Stoppen();
    // The run, the stop, the port choice.
    ASSERT_TRUE(Bis([&] { return Erledigt() == 4 && fenster.geoeffnet == 2; }));

    const auto rahmen = Empfangen();
    ASSERT_GE(rahmen.size(), 201U);
    EXPECT_EQ(rahmen.back(), CR("@S"));
    const auto laeufe = std::count(rahmen.begin(), rahmen.end(), Dauerlaufrahmen);
    EXPECT_EQ(laeufe, static_cast<long>(rahmen.size()) - 1) << "only run frames before the @S";
    EXPECT_LT(laeufe, DauerbetriebAnzahl);

    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Dauerbetrieb], std::to_string(laeufe));
    ASSERT_EQ(fenster.laufenden.size(), 1U);
    EXPECT_EQ(fenster.laufenden[0].art, Ablauf::Dauerbetrieb);
    EXPECT_TRUE(fenster.laufenden[0].abgebrochen);
    EXPECT_EQ(fenster.laufenden[0].gesendet, laeufe);
    EXPECT_FALSE(KeineQuittierungGezeigt());
    EXPECT_TRUE(Hinweis("Abbruch durch Bediener"));
    EXPECT_TRUE(Hinweis("2 wartende Befehle verworfen"));
    EXPECT_EQ(fenster.panels[PanelGesendet], "@S\rCR");
    // "@S" got its acknowledgement: "0" CR. On a loaded machine (a sanitizer build) the paced
    // simulator may hold the CR of the frame in flight longer than the session waits for it
    // before "@S": that CR then comes first, alone or with the "0" CR in one read, and can
    // not be told from the acknowledgement of "@S".
    const std::string panel3 = fenster.panels[PanelEmpfangen];
    EXPECT_TRUE(panel3 == "0CR" || panel3 == "CR0CR") << panel3;
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 2");
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
}

// A close while the stop's sequence runs (the runner's Ctrl+C is a stop, then the end) keeps
// the stop's "@S"; the close follows it. The close is asked for from the session's thread at
// the start of the sequence, so that moment is forced.
TEST_F(ImFaden, SchliessenImStoppBehaeltAtS) {
    sim->setPaced(true);
    stopper.schliessenImStopp = true;
    S().Auftragen(Knopf("DauerbetriebButton"));
    ASSERT_TRUE(sim->waitForFrames(20, seconds(10)));
    S().Stoppen();
    ASSERT_TRUE(Bis([&] { return fenster.beendet == 1; }));
    EXPECT_FALSE(stopper.schliessenImStopp) << "the stop's sequence did not run";
    const auto rahmen = Empfangen();
    ASSERT_FALSE(rahmen.empty());
    EXPECT_EQ(rahmen.back(), CR("@S"));
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.panels[PanelGesendet], "@S\rCR");
}

// A stop that comes between the first and the last piece of an acknowledgement: the rest is
// taken in before "@S", so that "@S" is paired with its own acknowledgement.
TEST_F(ImFaden, StoppMittenInDerQuittung) {
    sim->setResponder([](const vsim::Frame& f) {
        if (f.text != "@R") return std::optional<vsim::Reply>();
        return std::optional<vsim::Reply>(
            vsim::Reply{{milliseconds(0), "0"}, {milliseconds(30), "\r"}});
    });
    stopper.stueck = "0";
    stopper.scharf = true;
    S().Auftragen(Knopf("ResetButton"));
    ASSERT_TRUE(Bis([&] { return Erledigt() == 3; }));
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{CR("@R"), CR("@S")}));
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
    // The rest came as a late read before "@S" went out.
    std::vector<std::pair<std::string, Leseart>> gelesen = fenster.gelesen;
    ASSERT_GE(gelesen.size(), 3U);
    EXPECT_EQ(gelesen[gelesen.size() - 2], std::make_pair(std::string("\r"), Leseart::Vorab));
    EXPECT_EQ(gelesen.back(), std::make_pair(std::string("0\r"), Leseart::Antwort));
    EXPECT_FALSE(KeineQuittierungGezeigt());
}

// A stop right after a frame went out, before any of its acknowledgement came: that
// acknowledgement is taken in before "@S" too.
TEST_F(ImFaden, StoppVorDerQuittung) {
    sim->setResponder([](const vsim::Frame& f) {
        if (f.text != "@R") return std::optional<vsim::Reply>();
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(30), "0\r"}});
    });
    stopper.rahmen = CR("@R");
    stopper.scharf = true;
    S().Auftragen(Knopf("ResetButton"));
    ASSERT_TRUE(Bis([&] { return Erledigt() == 3; }));
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{CR("@R"), CR("@S")}));
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
    const auto& gelesen = fenster.gelesen;
    ASSERT_EQ(gelesen.size(), 2U);
    EXPECT_EQ(gelesen[0], std::make_pair(std::string("0\r"), Leseart::Vorab));
    EXPECT_EQ(gelesen[1], std::make_pair(std::string("0\r"), Leseart::Antwort));
}

// A stop asked for just as a command ends is taken whole: the session goes on serving. The
// hook holds the moment between asking for the stop and its taking effect open.
TEST_F(ImFaden, StoppAmEndeEinesBefehlsGehtNichtVerloren) {
    sim->setReplyDelay(milliseconds(100));
    S().TesthakenNachStopp([] { std::this_thread::sleep_for(milliseconds(400)); });
    S().Auftragen(Knopf("VersionsabfrageButton"));
    ASSERT_TRUE(sim->waitForFrames(1, seconds(5)));
    S().Stoppen();
    S().TesthakenNachStopp(nullptr);
    // The query and the stop have ended; a command asked for now is served.
    ASSERT_TRUE(Bis([&] { return Erledigt() == 3; }));
    S().Auftragen(Knopf("ResetButton"));
    ASSERT_TRUE(sim->waitForFrames(3, seconds(5))) << "a command after the stop was not sent";
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{CR("@V"), CR("@S"), CR("@R")}));
    ASSERT_TRUE(Bis([&] { return Erledigt() == 4; }));
    EXPECT_FALSE(S().AbbruchOderEnde());
}

// A stop while the sequence waits for the controller's 0x02 ends that wait at once.
TEST_F(ImFaden, StoppImAbschlussDerFolge) {
    sim->setResponder([](const vsim::Frame& f) {
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), f.text == "&V1" ? "\x03"
                                                                                          "0\r"
                                                                                        : "0\r"}});
    });
    S().Auftragen(Knopf("BefehlsfolgeButton"));
    ASSERT_TRUE(sim->waitForFrames(23, seconds(10)));
    std::this_thread::sleep_for(milliseconds(300));  // in the closing wait now
    const auto start = std::chrono::steady_clock::now();
    S().Stoppen();
    ASSERT_TRUE(sim->waitForFrames(24, seconds(10)));
    EXPECT_LT(SekundenSeit(start), 1.5) << "the stop waited for the end of a 3 s wait";
    ASSERT_TRUE(Bis([&] { return Erledigt() == 3; }));

    const auto rahmen = Empfangen();
    ASSERT_EQ(rahmen.size(), 24U);
    EXPECT_EQ(rahmen.back(), CR("@S"));
    std::lock_guard<std::mutex> g(fenster.mutex);
    ASSERT_EQ(fenster.laufenden.size(), 1U);
    EXPECT_EQ(fenster.laufenden[0].art, Ablauf::Befehlsfolge);
    EXPECT_TRUE(fenster.laufenden[0].abgebrochen);
    EXPECT_EQ(fenster.laufenden[0].gesendet, 23);
    EXPECT_FALSE(KeineQuittierungGezeigt());
}

TEST_F(ImFaden, StoppImLeerlauf) {
    S().Stoppen();
    ASSERT_TRUE(Bis([&] { return Erledigt() == 2; }));
    EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@S")});
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
}

// The device gone during a run: the run ends, and the stop sends nothing more.
TEST_F(ImFaden, StoppOhneGeraet) {
    sim->setPaced(true);
    S().Auftragen(Knopf("DauerbetriebButton"));
    ASSERT_TRUE(sim->waitForFrames(50, seconds(10)));
    sim->hangUp();
    S().Stoppen();
    ASSERT_TRUE(Bis([&] { return Erledigt() == 3; }));
    std::size_t geschrieben = 0;
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        geschrieben = fenster.geschrieben.size();
        ASSERT_EQ(fenster.laufenden.size(), 1U);
        EXPECT_LT(fenster.laufenden[0].gesendet, DauerbetriebAnzahl);
        EXPECT_EQ(fenster.verloren, 1);
        EXPECT_EQ(fenster.panels[PanelPortzustand], "getrennt");
        EXPECT_TRUE(Hinweis("Abbruch durch Bediener"));
        for (const auto& w : fenster.geschrieben) EXPECT_EQ(w, Dauerlaufrahmen);
    }
    std::this_thread::sleep_for(milliseconds(300));
    const auto rahmen = Empfangen();
    EXPECT_EQ(std::count(rahmen.begin(), rahmen.end(), Dauerlaufrahmen), static_cast<long>(rahmen.size()));
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.geschrieben.size(), geschrieben);
}

// Closing: a run is stopped first, a single command's wait is cut short without "@S", and an
// idle session sends nothing. Each ends with Beendet and the port closed.
struct Schluss {
    const char* name;
    const char* knopf;      // nullptr: idle, or the script below
    bool still;             // the controller answers nothing
    std::size_t vorherBis;  // frames received before the close is asked for
    bool mitStopp;          // "@S" goes out
    bool skript = false;    // a script of run frames instead of a button
};

void PrintTo(const Schluss& f, std::ostream* os) {
    *os << f.name;
}

class Schliessen : public ImFaden, public ::testing::WithParamInterface<Schluss> {};

TEST_P(Schliessen, EndetMitBeendet) {
    const Schluss& f = GetParam();
    sim->setPaced(true);
    sim->setSilent(f.still);
    if (f.knopf != nullptr) S().Auftragen(Knopf(f.knopf));
    if (f.skript) {
        Skript skript;
        skript.faelle.resize(1);
        Skriptzeile z;
        z.text = DauerbetriebBefehl;
        skript.faelle[0].zeilen.assign(500, z);
        S().Auftragen(SkriptAuftrag(std::make_shared<const Skript>(std::move(skript)), {}));
    }
    ASSERT_TRUE(sim->waitForFrames(f.vorherBis, seconds(10)));
    const auto vorher = sim->frameCount();
    const auto start = std::chrono::steady_clock::now();
    S().Schliessen();
    ASSERT_TRUE(Bis([&] { return fenster.beendet == 1; }));
    EXPECT_LT(SekundenSeit(start), 2.0) << "a 3 s wait ran to its end";
    std::this_thread::sleep_for(milliseconds(200));

    auto rahmen = Empfangen();
    ASSERT_GE(rahmen.size(), vorher);
    if (f.mitStopp) {
        ASSERT_FALSE(rahmen.empty());
        EXPECT_EQ(rahmen.back(), CR("@S"));
        rahmen.pop_back();
    }
    // Nothing else after the close was asked for than the frame in flight.
    EXPECT_LE(rahmen.size(), vorher + 1);
    for (std::size_t i = f.vorherBis; i < rahmen.size(); ++i) EXPECT_EQ(rahmen[i], Dauerlaufrahmen);
    S().Beenden();
    EXPECT_EQ(S().PortOffen(), 0);
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_FALSE(KeineQuittierungGezeigt());
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, Schliessen,
    ::testing::Values(Schluss{"ImDauerbetrieb", "DauerbetriebButton", false, 100, true},
                      Schluss{"WaehrendDesWartens", "ResetButton", true, 1, false},
                      Schluss{"ImLeerlauf", nullptr, false, 0, false},
                      Schluss{"ImSkript", nullptr, false, 20, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that cannot be opened holds the queue until the operator confirms the box.
TEST_F(ImFaden, FehlerboxHaeltDieWarteschlange) {
    ::setenv("VARNEK_COM2", "/nonexistent/ttyVARNEK", 1);
    S().Auftragen(Auftrag::Port(2));
    S().Auftragen(Auftrag::Port(1));
    S().Auftragen(Knopf("VersionsabfrageButton"));
    ASSERT_TRUE(Bis([&] { return fenster.boxen.size() == 1 && Erledigt() == 2; }));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(S().Wartend(), 2);
    EXPECT_EQ(sim->frameCount(), 0U);
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 2");
        EXPECT_EQ(fenster.panels[PanelPortzustand], "nicht offen");
    }

    S().FehlerboxBestaetigt();
    ASSERT_TRUE(Bis([&] { return Erledigt() == 4; }));
    EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@V")});
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 1");
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "SIM 1.0\rCR");
}

// The modem lines are read only while asked for, and told once while they stay as they are;
// a pseudo-terminal has none.
TEST_F(ImFaden, ModemleitungenNurWennGefragt) {
    std::this_thread::sleep_for(milliseconds(3 * Sitzung::ModemIntervallMs));
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_TRUE(fenster.modem.empty()) << "read without being asked";
    }
    S().ModemleitungenBeobachten(true);
    ASSERT_TRUE(Bis([&] { return !fenster.modem.empty(); }));
    S().Auftragen(Knopf("VersionsabfrageButton"));
    std::this_thread::sleep_for(milliseconds(3 * Sitzung::ModemIntervallMs));
    S().ModemleitungenBeobachten(false);
    std::lock_guard<std::mutex> g(fenster.mutex);
    ASSERT_EQ(fenster.modem.size(), 1U);
    EXPECT_FALSE(fenster.modem[0].bekannt);
}

// An idle session sleeps: its thread waits in the system until there is work.
TEST_F(ImFaden, LeerlaufKostetKeineRechenzeit) {
    const double vorher = cpuzeit::ProzessSekunden();
    std::this_thread::sleep_for(seconds(1));
    const double cpu = cpuzeit::ProzessSekunden() - vorher;
    EXPECT_LT(cpu, 0.1) << cpu << " s CPU in 1 s idle";
    EXPECT_EQ(sim->frameCount(), 0U);
}

// A write that the line does not take: the end gives it up at once, a stop lets the frame
// finish before "@S". The line is a pseudo-terminal whose other side reads nothing until the
// test drains it.
class VolleLeitung : public ::testing::TestWithParam<bool> {
  protected:
    Pty pty;
    Aufzeichner fenster;
    Sitzung s;

    void SetUp() override {
        ASSERT_GE(pty.master, 0);
        ::setenv("VARNEK_COM1", pty.pfad.c_str(), 1);
        fenster.An(s);
        s.Starten();
        s.Auftragen(Auftrag::Port(1));
        ASSERT_TRUE(Warten([&] { return fenster.geoeffnet == 1; }));
        // Fills the line: the console's next write finds no room.
        ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
        // The kernel moves bytes on to the other side's buffer a moment later: full is when a
        // pause frees no more room.
        const std::string block(512, 'f');
        for (bool mehr = true; mehr;) {
            mehr = false;
            while (::write(pty.slave, block.data(), block.size()) > 0) mehr = true;
            while (::write(pty.slave, "f", 1) > 0) mehr = true;
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    void TearDown() override {
        s.Beenden();
        ::unsetenv("VARNEK_COM1");
    }
    template <class Bedingung>
    bool Warten(Bedingung bedingung, std::chrono::milliseconds grenze = seconds(10)) {
        const auto ende = std::chrono::steady_clock::now() + grenze;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(fenster.mutex);
                if (bedingung()) return true;
            }
            if (std::chrono::steady_clock::now() >= ende) return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
};

TEST_P(VolleLeitung, EndeGibtAufStoppLaesstDenRahmenFertig) {
    const bool ende = GetParam();
    s.Auftragen(Auftrag::Knopf(*KnopfbefehlZu("ResetButton"), Eingaben::Startwerte()));
    std::this_thread::sleep_for(milliseconds(300));  // in the write now
    const auto start = std::chrono::steady_clock::now();
    if (ende) {
        s.Schliessen();
        ASSERT_TRUE(Warten([&] { return fenster.beendet == 1; }, seconds(4)));
        EXPECT_LT(SekundenSeit(start), 2.0) << "the close waited for the stalled write";
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_TRUE(fenster.geschrieben.empty());
        return;
    }
    s.Stoppen();
    std::this_thread::sleep_for(milliseconds(300));
    // The line takes bytes again: the frame goes out whole, then "@S".
    std::string gelesen;
    const auto grenze = std::chrono::steady_clock::now() + seconds(4);
    while (gelesen.find("@S\r") == std::string::npos && std::chrono::steady_clock::now() < grenze)
        gelesen += pty.lesen(1 << 20, 100);
    const std::size_t f = gelesen.find_first_not_of('f');
    ASSERT_NE(f, std::string::npos) << "nothing but the filling arrived";
    EXPECT_EQ(gelesen.substr(f), "@R\r@S\r");
}

INSTANTIATE_TEST_SUITE_P(Wege, VolleLeitung, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ende" : "Stopp"; });

}  // namespace
