// Ports as an operator finds them, at the session: a typed name, a device by one of its names,
// bad input refused before anything is opened, and an adapter pulled and put back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pseudoterminal.h"
#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace fs = std::filesystem;

// A folder of its own for links and files, removed with everything in it.
struct Tempordner {
    std::string pfad;
    Tempordner() {
        std::string muster = (fs::temp_directory_path() / "varnek-portwahl-XXXXXX").string();
        if (::mkdtemp(muster.data()) != nullptr) pfad = muster;
    }
    ~Tempordner() {
        std::error_code egal;
        if (!pfad.empty()) fs::remove_all(pfad, egal);
    }
    std::string Link(const std::string& name, const std::string& ziel) const {
        const std::string link = pfad + "/" + name;
        fs::create_symlink(ziel, link);
        return link;
    }
};

const Knopfbefehl& Befehl(const char* knopf) {
    return *KnopfbefehlZu(knopf);
}

bool Enthaelt(const std::string& text, const std::string& teil) {
    return text.find(teil) != std::string::npos;
}

// --- What was typed ----------------------------------------------------------------------

struct Texteingabe {
    const char* text;
    int nummer;          // COM1..COM4, or 0
    const char* geraet;  // with 0: the device text handed on
};

TEST(PortAusText, NamenUndGeraete) {
    const Texteingabe faelle[] = {
        {"COM2", 2, ""}, {"com3", 3, ""},     {" 2 ", 2, ""},
        {"4", 4, ""},    {"COM5", 0, "COM5"}, {"5", 0, "5"},
        {"0", 0, "0"},   {"", 0, ""},         {"/dev/ttyUSB0", 0, "/dev/ttyUSB0"},
    };
    for (const Texteingabe& f : faelle) {
        SCOPED_TRACE(std::string("\"") + f.text + "\"");
        const Auftrag a = Auftrag::PortAusText(f.text);
        EXPECT_EQ(a.art, Auftrag::Art::Portwahl);
        EXPECT_EQ(a.portNummer, f.nummer);
        EXPECT_EQ(a.geraet, f.geraet);
    }
}

// --- Which paths count as a terminal -----------------------------------------------------

TEST(TerminalGeraet, NurTerminals) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    Tempordner tmp;
    ASSERT_FALSE(tmp.pfad.empty());
    const std::string link = tmp.Link("ttyLINK", pty.pfad);
    const std::string datei = tmp.pfad + "/datei";
    std::ofstream(datei) << "kein Geraet\n";

    const std::string keinTerminal = "keine serielle Schnittstelle";
    const std::string fehlt = "nicht vorhanden";
    struct Fall {
        std::string pfad;
        bool terminal;
        std::string kanonisch;  // with a terminal
        std::string grund;      // without one
    };
    std::vector<Fall> faelle = {
        {pty.pfad, true, pty.pfad, ""},          {link, true, pty.pfad, ""},
        {tmp.pfad, false, "", keinTerminal},     {datei, false, "", keinTerminal},
        {"/dev/null", false, "", keinTerminal},  {"/dev/zero", false, "", keinTerminal},
        {tmp.pfad + "/fehlt", false, "", fehlt}, {"/" + std::string(10000, 'x'), false, "", fehlt},
    };
    // Decided from the device number alone: the function must never open it, and the test
    // does not either.
    struct stat st {};
    if (::stat("/dev/watchdog", &st) == 0) faelle.push_back({"/dev/watchdog", false, "", ""});

    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.pfad.substr(0, 60));
        std::string kanonisch;
        Oeffnungsfehler fehler;
        const bool terminal = TerminalGeraet(f.pfad, kanonisch, fehler);
        // As the error box says it.
        const std::string grund = Praesentator::Oeffnungsdetail(f.pfad, fehler);
        ASSERT_EQ(terminal, f.terminal) << grund;
        if (f.terminal) {
            EXPECT_EQ(kanonisch, f.kanonisch);
        } else {
            EXPECT_FALSE(grund.empty());
            EXPECT_TRUE(Enthaelt(grund, f.grund)) << grund.substr(0, 200);
        }
    }
}

// --- Opening on the test's thread ----------------------------------------------------------

class Portwahl : public MitSimulator {
  protected:
    Tempordner tmp;

    void Waehlen(Sitzung& s, const std::string& text) { s.Ausfuehren(Auftrag::PortAusText(text)); }

    // The controller answers a Versionsabfrage on the port that is open now.
    void VersionKommtAn() {
        sim->clearFrames();
        S().Ausfuehren(Auftrag::Knopf(Befehl("VersionsabfrageButton"), Eingaben::Startwerte()));
        EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@V")});
        EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "SIM 1.0\rCR");
        fenster.ergebnisse.clear();
    }
};

TEST_F(Portwahl, UeberEinenLink) {
    const std::string link = tmp.Link("ttyVARNEK", sim->devicePath());
    Auftrag a = Auftrag::Port(0);
    a.geraet = link;
    S().Ausfuehren(a);
    ASSERT_EQ(S().PortOffen(), 1);
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "ttyVARNEK");
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    EXPECT_TRUE(fenster.boxen.empty());
    VersionKommtAn();
}

// Two names of one pseudo-terminal are one device: whichever comes second is refused, as
// root too, since the lock goes by the device itself.
TEST_F(Portwahl, ZweiNamenEinGeraet) {
    const std::string link = tmp.Link("ttyVARNEK", sim->devicePath());
    const std::pair<std::string, std::string> reihenfolgen[] = {{link, sim->devicePath()},
                                                                {sim->devicePath(), link}};
    for (const auto& [erster, zweiter] : reihenfolgen) {
        SCOPED_TRACE(erster + " dann " + zweiter);
        Waehlen(S(), erster);
        ASSERT_EQ(S().PortOffen(), 1);

        Aufzeichner anderes;
        Sitzung zweite;
        anderes.An(zweite);
        Waehlen(zweite, zweiter);
        EXPECT_EQ(zweite.PortOffen(), 0);
        ASSERT_EQ(anderes.boxen.size(), 1U);
        EXPECT_TRUE(Enthaelt(anderes.boxen[0].detail, "von einem anderen Programm belegt"))
            << anderes.boxen[0].detail;
        EXPECT_EQ(anderes.panels[PanelPortzustand], TextNichtOffen);
        EXPECT_EQ(anderes.geoeffnet, 0);

        // The first holder is undisturbed.
        VersionKommtAn();
    }
}

// Whatever is typed, nothing but a terminal is opened: an error box that names the port as
// typed, with the reason, and the next good choice works.
TEST_F(Portwahl, FalscheEingabe) {
    const std::string ordner = tmp.pfad + "/ordner";
    fs::create_directory(ordner);
    const std::string datei = tmp.pfad + "/datei";
    std::ofstream(datei) << "kein Geraet\n";
    const std::string lang(10000, 'x');

    struct Fall {
        std::string text;
        std::string kurzname;
        std::string grund;
    };
    const Fall faelle[] = {
        {lang, std::string(40, 'x') + "...", "nicht vorhanden"},
        {"/dev/tty\xE4\xF6\xFC\xFF", "tty\xE4\xF6\xFC\xFF", "nicht vorhanden"},
        {ordner, "ordner", "keine serielle Schnittstelle"},
        {datei, "datei", "keine serielle Schnittstelle"},
        {"/dev/null", "null", "keine serielle Schnittstelle"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.kurzname);
        fenster.boxen.clear();
        fenster.geoeffnet = 0;
        Waehlen(S(), f.text);
        EXPECT_EQ(S().PortOffen(), 0);
        EXPECT_EQ(fenster.geoeffnet, 0);
        ASSERT_EQ(fenster.boxen.size(), 1U);
        const auto& box = fenster.boxen[0];
        EXPECT_EQ(box.text, "\nSerielle Schnittstelle " + f.kurzname +
                                " kann nicht ge\xF6"
                                "ffnet werden !\n");
        EXPECT_FALSE(Enthaelt(box.text, "COM"));
        EXPECT_TRUE(Enthaelt(box.detail, f.grund)) << box.detail.substr(0, 200);
        EXPECT_EQ(fenster.panels[PanelSchnittstelle], f.kurzname);
        EXPECT_EQ(fenster.panels[PanelPortzustand], TextNichtOffen);

        Waehlen(S(), sim->devicePath());
        ASSERT_EQ(S().PortOffen(), 1);
        EXPECT_EQ(fenster.panels[PanelPortzustand], "");
        EXPECT_EQ(fenster.boxen.size(), 1U);
        VersionKommtAn();
    }
}

// --- On the session's own thread, with an adapter that is pulled -------------------------

class Ausgesteckt : public MitSimulator {
  protected:
    Tempordner tmp;
    std::string link;
    // Who the device behind the link says it is: a USB adapter's serial number and ids.
    std::mutex identitaetSperre;
    Geraeteidentitaet identitaet{"A1B2C3", 0x0403, 0x6001};

    void IdentitaetSetzen(const Geraeteidentitaet& id) {
        std::lock_guard<std::mutex> g(identitaetSperre);
        identitaet = id;
    }

    vsim::Options SimOptionen() override {
        vsim::Options o = MitSimulator::SimOptionen();
        link = tmp.pfad + "/ttyVARNEK";
        o.linkPath = link;
        return o;
    }

    void SetUp() override {
        ASSERT_FALSE(tmp.pfad.empty());
        MitSimulator::SetUp();
        if (HasFatalFailure()) return;
        SchnittstelleSchliessen(S());
        fenster.geoeffnet = 0;
        S().Anschluss().Identitaetsquelle([this](const std::string&) {
            std::lock_guard<std::mutex> g(identitaetSperre);
            return identitaet;
        });
        S().Starten();
        S().Auftragen(Auftrag::PortAusText(link));
        ASSERT_TRUE(Bis([&] { return fenster.geoeffnet == 1 && Erledigt() == 1; }));
        ASSERT_TRUE(fenster.boxen.empty());
        std::lock_guard<std::mutex> g(fenster.mutex);
        fenster.verlauf.clear();
    }
    void TearDown() override {
        S().Beenden();
        MitSimulator::TearDown();
    }

    // Waits until `bedingung` holds on the recorder (called under its lock), `grenze` at most.
    template <class Bedingung>
    bool Bis(Bedingung bedingung, milliseconds grenze = seconds(10)) {
        const auto ende = std::chrono::steady_clock::now() + grenze;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(fenster.mutex);
                if (bedingung()) return true;
            }
            if (std::chrono::steady_clock::now() >= ende) return false;
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    // Commands finished so far; under the recorder's lock.
    int Erledigt() const {
        return static_cast<int>(std::count_if(fenster.auftragsstaende.begin(),
                                              fenster.auftragsstaende.end(),
                                              [](const auto& a) { return !a.first; }));
    }
    int ErledigtJetzt() {
        std::lock_guard<std::mutex> g(fenster.mutex);
        return Erledigt();
    }
    static Auftrag Version() {
        return Auftrag::Knopf(Befehl("VersionsabfrageButton"), Eingaben::Startwerte());
    }
    // One Versionsabfrage asked for and served; true if the controller got it.
    bool VersionGehtDurch() {
        const int vorher = ErledigtJetzt();
        sim->clearFrames();
        S().Auftragen(Version());
        if (!Bis([&] { return Erledigt() == vorher + 1; })) return false;
        return Empfangen() == std::vector<std::string>{CR("@V")};
    }
};

TEST_F(Ausgesteckt, KommtVonSelbstWieder) {
    sim->clearFrames();
    sim->replug(milliseconds(700));
    ASSERT_TRUE(Bis([&] { return fenster.verloren == 1; }, seconds(5)))
        << "the idle session never saw the device go";
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_EQ(fenster.panels[PanelSchnittstelle], "ttyVARNEK getrennt");
        EXPECT_EQ(fenster.panels[PanelPortzustand], TextGetrennt);
        EXPECT_EQ(fenster.geoeffnet, 1);
    }

    ASSERT_TRUE(sim->waitForServing(seconds(5)));
    const auto zurueck = std::chrono::steady_clock::now();
    ASSERT_TRUE(Bis([&] { return fenster.geoeffnet == 2; }, seconds(5)))
        << "not reopened after the device came back";
    const double ms = SekundenSeit(zurueck) * 1000;
    RecordProperty("wiederverbunden_ms", std::to_string(static_cast<int>(ms)));
    std::printf("reopened %.0f ms after the device came back\n", ms);
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_TRUE(fenster.boxen.empty());
        EXPECT_EQ(fenster.verloren, 1);
        EXPECT_EQ(fenster.panels[PanelSchnittstelle], "ttyVARNEK");
        EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    }
    EXPECT_TRUE(VersionGehtDurch());
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], "SIM 1.0\rCR");
}

// Another adapter that appears under the same path is not taken for the one that went: the
// port stays away until the same one is back.
TEST_F(Ausgesteckt, AnderesGeraetAmSelbenPfad) {
    sim->replug(milliseconds(300));
    ASSERT_TRUE(Bis([&] { return fenster.verloren == 1; }, seconds(5)));
    IdentitaetSetzen({"X9Y8Z7", 0x0403, 0x6001});
    ASSERT_TRUE(sim->waitForServing(seconds(5)));
    // Several searches pass.
    std::this_thread::sleep_for(milliseconds(4 * Sitzung::SuchIntervallMs));
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_EQ(fenster.geoeffnet, 1) << "opened another adapter";
        EXPECT_EQ(fenster.panels[PanelSchnittstelle], "ttyVARNEK getrennt");
    }
    IdentitaetSetzen({"A1B2C3", 0x0403, 0x6002});
    std::this_thread::sleep_for(milliseconds(4 * Sitzung::SuchIntervallMs));
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_EQ(fenster.geoeffnet, 1) << "opened an adapter of another product";
    }
    IdentitaetSetzen({"A1B2C3", 0x0403, 0x6001});
    ASSERT_TRUE(Bis([&] { return fenster.geoeffnet == 2; }, seconds(5)));
    EXPECT_TRUE(VersionGehtDurch());
}

// Asked for while the device is out, a command runs and sends nothing, neither then nor
// once the device is back.
TEST_F(Ausgesteckt, BefehlOhneGeraetSendetNichts) {
    sim->replug(milliseconds(700));
    ASSERT_TRUE(Bis([&] { return fenster.verloren == 1; }, seconds(5)));
    std::size_t geschrieben = 0;
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        geschrieben = fenster.geschrieben.size();
    }
    sim->clearFrames();
    const int vorher = ErledigtJetzt();
    S().Auftragen(Version());
    ASSERT_TRUE(Bis([&] { return Erledigt() == vorher + 1; }));
    ASSERT_TRUE(sim->waitForServing(seconds(5)));
    ASSERT_TRUE(Bis([&] { return fenster.geoeffnet == 2; }, seconds(5)));
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_EQ(fenster.geschrieben.size(), geschrieben);
        EXPECT_EQ(fenster.ergebnisse.count(Ergebnisfeld::Versionsabfrage), 0U);
        EXPECT_TRUE(fenster.boxen.empty());
    }
    EXPECT_EQ(sim->receivedBytes(), "");
    EXPECT_EQ(Empfangen(), std::vector<std::string>{});
    EXPECT_TRUE(VersionGehtDurch());
}

// An adapter with a loose plug: the run ends when it first goes, nothing hangs on the later
// comings and goings, and once it stays a command reaches the controller.
TEST_F(Ausgesteckt, WackelkontaktImDauerbetrieb) {
    sim->setPaced(true);
    S().Auftragen(Auftrag::Knopf(Befehl("DauerbetriebButton"), Eingaben::Startwerte()));
    ASSERT_TRUE(sim->waitForFrames(20, seconds(10)));
    for (int i = 0; i < 10; ++i) {
        sim->replug(milliseconds(50));
        ASSERT_TRUE(sim->waitForServing(seconds(5))) << i;
        std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_TRUE(Bis([&] { return !fenster.laufenden.empty(); }, seconds(10)));
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        ASSERT_EQ(fenster.laufenden.size(), 1U);
        EXPECT_EQ(fenster.laufenden[0].art, Ablauf::Dauerbetrieb);
        EXPECT_FALSE(fenster.laufenden[0].abgebrochen);
        EXPECT_LT(fenster.laufenden[0].gesendet, DauerbetriebAnzahl);
        EXPECT_GE(fenster.verloren, 1);
        // Ended by the line, and said so for the transcript.
        EXPECT_NE(std::find(fenster.hinweise.begin(), fenster.hinweise.end(),
                            "Abbruch: Ger\xE4t getrennt nach " +
                                std::to_string(fenster.laufenden[0].gesendet) + " Rahmen"),
                  fenster.hinweise.end());
    }
    // The run does not resume once the device is back.
    const std::size_t nachLauf = sim->frameCount();
    std::this_thread::sleep_for(milliseconds(3 * Sitzung::SuchIntervallMs));
    EXPECT_EQ(sim->frameCount(), nachLauf);
    // A command asked before the session has seen the last pull sends nothing; the test asks
    // again until one goes out, within a generous limit.
    const auto ende = std::chrono::steady_clock::now() + seconds(5);
    bool durch = false;
    while (!durch && std::chrono::steady_clock::now() < ende) {
        durch = VersionGehtDurch();
        if (!durch) std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_TRUE(durch);
    std::lock_guard<std::mutex> g(fenster.mutex);
    EXPECT_TRUE(fenster.boxen.empty());
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "ttyVARNEK");
}

}  // namespace
