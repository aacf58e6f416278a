// The console against a controller that misbehaves: long and bursty replies, zero bytes and
// noise, bytes dripping just under the time-out, hang-ups, and ports that cannot be opened.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cpuzeit.h"
#include "im_kind.h"
#include "pseudoterminal.h"
#include "simulator_fixture.h"

namespace {

using cpuzeit::Messung;
using std::chrono::milliseconds;

using Knopf = void (*)(Sitzung&);

// The letters the simulator's flood switch sends.
std::string Buchstaben(std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += static_cast<char>('A' + i % 26);
    return r;
}

vsim::Reply InStuecken(const std::string& text, std::size_t stueck, milliseconds pause) {
    vsim::Reply r;
    for (std::size_t i = 0; i < text.size(); i += stueck)
        r.push_back({i == 0 ? milliseconds(0) : pause, text.substr(i, stueck)});
    return r;
}

// Replies to each frame with `reply`.
std::function<void(vsim::Controller&)> Skript(vsim::Reply reply) {
    return [reply](vsim::Controller& s) {
        s.setResponder([reply](const vsim::Frame&) { return std::optional<vsim::Reply>(reply); });
    };
}

struct Antwortform {
    const char* name;
    std::function<void(vsim::Controller&)> einstellen;
    std::string panel3;
    bool endetMitCR;  // false: the wait ends on the time-out
    int pufferVoll = 0;
    double mindestens = 0;  // seconds the command takes at least
    Knopf knopf = protokoll::StoppenButtonClick;
    std::string ergebnis = {};  // the version panel, if the command is the version query
};

void PrintTo(const Antwortform& a, std::ostream* os) {
    *os << a.name;
}

const Antwortform antwortformen[] = {
    {"Lang300InTeilen", Skript(InStuecken(Buchstaben(300) + "\r", 100, milliseconds(30))),
     Buchstaben(300) + "CR", true},
    {"Versionsantwort300", Skript(InStuecken("@V " + Buchstaben(300) + "\r", 64, milliseconds(10))),
     "@V " + Buchstaben(300) + "\rCR", true, 0, 0, protokoll::VersionsabfrageButtonClick,
     Buchstaben(300) + "\rCR"},
    {"Stoss4KiBMitCR", Skript({{milliseconds(0), Buchstaben(4096) + "\r"}}),
     Buchstaben(4096) + "CR", true},
    // The controller's own reply "0" CR, then 4 KiB more without a CR in the same write.
    {"Flut4KiB", [](vsim::Controller& s) { s.setFlood(4096); }, "0CR" + Buchstaben(4096), false},
    {"Rauschen", [](vsim::Controller& s) { s.setNoise("~#\xE4\xFF\x7F\x01"); },
     "~#\xE4\xFF\x7F\x01"
     "0CR",
     true},
    {"RauschenMitVoll", [](vsim::Controller& s) { s.setNoise("\x03"); }, "30CR", true, 1},
    // A zero byte ends the text of its read: a read that starts with one brings nothing.
    {"NullbyteVorn", [](vsim::Controller& s) { s.setNoise(std::string("\0xyz", 4)); },
     "keine Quittierung", false},
    {"NullbyteInDerMitte", [](vsim::Controller& s) { s.setNoise(std::string("ab\0cd", 5)); }, "ab",
     false},
    {"NullbytesImErstenTeil",
     [](vsim::Controller& s) {
         s.setNoise(std::string("\0\0", 2));
         s.setSplit(2, milliseconds(200));
     },
     "0CR", true},
    {"ViermalGeteilt",
     [](vsim::Controller& s) {
         s.setNoise("abcdef");
         s.setSplit(4, milliseconds(300));
     },
     "abcdef0CR", true, 0, 0.85},
};

class Stoerantworten : public MitSimulator, public ::testing::WithParamInterface<Antwortform> {};

TEST_P(Stoerantworten, KommenGanzAn) {
    const Antwortform& a = GetParam();
    a.einstellen(*sim);
    const Messung m;
    a.knopf(S());
    const double dauer = SekundenSeit(m.start);
    EXPECT_EQ(fenster.Panel(PanelEmpfangen), a.panel3);
    if (a.endetMitCR) {
        EXPECT_LT(dauer, 2.5) << "ends on the CR";
    } else {
        EXPECT_GE(dauer, 2.95);
        EXPECT_LT(dauer, 6.0);
    }
    EXPECT_GE(dauer, a.mindestens);
    EXPECT_EQ(Z().PufferVoll, a.pufferVoll);
    EXPECT_EQ(fenster.Panel(PanelSpeicher), a.pufferVoll ? "voll" : "leer");
    if (!a.ergebnis.empty()) {
        EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], a.ergebnis);
    }
    EXPECT_EQ(Z().Belegt, 0);
    EXPECT_EQ(sim->frameCount(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Formen, Stoerantworten, ::testing::ValuesIn(antwortformen),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes 2.9 s apart: each restarts the silence, so the wait goes on until the CR.
TEST_F(MitSimulator, TroepfelnKnappUnterDerZeitgrenze) {
    sim->setNoise("x");
    sim->setDrip(milliseconds(2900));
    Messung m;
    protokoll::StoppenButtonClick(S());
    m.Ende();
    EXPECT_EQ(fenster.Panel(PanelEmpfangen), "x0CR");
    EXPECT_GE(m.wand, 5.75);
    EXPECT_LT(m.wand, 9.0);
    EXPECT_LT(m.prozess, 0.5 * m.wand) << m.prozess << " s CPU over " << m.wand << " s";
    EXPECT_LT(m.thread, 0.5 * m.wand) << m.thread << " s CPU over " << m.wand << " s";
}

struct Auflegen {
    const char* name;
    std::function<void(vsim::Controller&)> einstellen;
    Knopf knopf;
    std::size_t auflegenNach;  // the test hangs up 300 ms after this many frames; 0: none
    std::size_t rahmen;        // frames the controller received
    double mindestens, hoechstens;
    std::string panel3;
    int pufferVoll;
    std::string hinweis;  // the remark a run ends with; empty: none
};

void PrintTo(const Auflegen& a, std::ostream* os) {
    *os << a.name;
}

// The wait that meets the hang-up ends there, without sitting out its silence, and counts
// no time-out; a run ends with it and says so.
const Auflegen auflegen[] = {
    // Part of a reply, then the line goes dead: what came is shown.
    {"MittenImWarten", Skript({{milliseconds(0), "AB"}}), protokoll::StoppenButtonClick, 1, 1, 0.25,
     2.0, "AB", 0, ""},
    // Every reply reports the buffer full, so the closing step waits for a 0x02 that a dead
    // line can never bring: it must give up.
    {"MittenImSchlussschrittDerFolge", Skript({{milliseconds(0), "\x03K\r"}}),
     protokoll::BefehlsfolgeButtonClick, 23, 23, 0.25, 2.5, "", 1,
     "Abbruch: Ger\xE4t getrennt nach 23 Rahmen"},
    // The line closes on the 10th frame: the run stops there instead of sitting out a
    // time-out for it and for each of the remaining frames.
    {"MittenImDauerbetrieb",
     [](vsim::Controller& s) {
         s.setResponder([](const vsim::Frame&) {
             return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), "K\r"}});
         });
         s.hangUpAfter(10);
     },
     protokoll::DauerbetriebButtonClick, 0, 10, 0.0, 2.0, "", 0,
     "Abbruch: Ger\xE4t getrennt nach 10 Rahmen"},
};

class Aufgelegt : public MitSimulator, public ::testing::WithParamInterface<Auflegen> {};

TEST_P(Aufgelegt, KonsoleArbeitetWeiterOhneRechenlast) {
    const Auflegen& a = GetParam();
    a.einstellen(*sim);
    std::thread aufleger;
    if (a.auflegenNach > 0) {
        aufleger = std::thread([this, n = a.auflegenNach] {
            if (!sim->waitForFrames(n, std::chrono::seconds(30))) return;
            std::this_thread::sleep_for(milliseconds(300));
            sim->hangUp();
        });
    }
    Messung m;
    a.knopf(S());
    m.Ende();
    if (aufleger.joinable()) aufleger.join();

    EXPECT_TRUE(sim->hungUp());
    EXPECT_EQ(sim->frameCount(), a.rahmen);
    EXPECT_GE(m.wand, a.mindestens);
    EXPECT_LT(m.wand, a.hoechstens);
    // The waits sleep in the system also when the device has gone: the hang-up is seen once,
    // not polled again and again. The command ran on this thread. Only the rows that sit in a
    // wait until the hang-up are weighed: a continuous run sends its frames at full speed until
    // the line dies, which a slow build can stretch past any wall-time threshold.
    if (a.mindestens > 0) {
        EXPECT_LT(m.prozess, 0.5 * m.wand) << m.prozess << " s CPU over " << m.wand << " s";
        EXPECT_LT(m.thread, 0.5 * m.wand) << m.thread << " s CPU over " << m.wand << " s";
    }
    RecordProperty("cpu_seconds", std::to_string(m.prozess));
    RecordProperty("thread_cpu_seconds", std::to_string(m.thread));
    RecordProperty("wall_seconds", std::to_string(m.wand));
    std::printf("%s: %.3f s CPU (%.3f s this thread) over %.3f s\n", a.name, m.prozess, m.thread,
                m.wand);
    EXPECT_EQ(fenster.Panel(PanelEmpfangen), a.panel3);
    EXPECT_EQ(Z().PufferVoll, a.pufferVoll);
    EXPECT_EQ(std::count(fenster.enden.begin(), fenster.enden.end(), Warteende::Stille), 0);
    ASSERT_FALSE(fenster.enden.empty());
    EXPECT_EQ(fenster.enden.back(), Warteende::Getrennt);
    if (a.hinweis.empty())
        EXPECT_TRUE(fenster.hinweise.empty());
    else
        EXPECT_EQ(fenster.hinweise, std::vector<std::string>{a.hinweis});
    EXPECT_EQ(Z().Belegt, 0);
    EXPECT_EQ(S().PortOffen(), 1);
    EXPECT_TRUE(PortVerschwunden(S()));
    EXPECT_FALSE(PortNutzbar(S()));
    // The wait that met the hang-up marked the device gone, once.
    EXPECT_EQ(fenster.verloren, 1);
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "getrennt");

    // A command now writes nothing and shows no frame: nothing went out.
    const std::string panel1 = fenster.Panel(PanelGesendet);
    const std::size_t geschrieben = fenster.geschrieben.size();
    fenster.verlauf.clear();
    Z().Quittungszeit = 1;
    protokoll::StatusabfrageButtonClick(S());
    EXPECT_EQ(fenster.geschrieben.size(), geschrieben);
    EXPECT_EQ(fenster.Panel(PanelGesendet), panel1);
    for (const auto& e : fenster.verlauf)
        EXPECT_NE(e.panel, PanelGesendet) << "panel 1 shows \"" << e.text << "\"";
    EXPECT_EQ(sim->frameCount(), a.rahmen);
    EXPECT_EQ(fenster.verloren, 1);
    EXPECT_EQ(Z().Belegt, 0);
    Z().Quittungszeit = 3;

    // The operator chooses the port again, now with a live controller behind it.
    vsim::Controller neu(SimOptionen());
    ASSERT_TRUE(neu.start());
    ::setenv("VARNEK_COM1", neu.devicePath().c_str(), 1);
    IniSerielleSchnittstelle(S());
    ASSERT_EQ(S().PortOffen(), 1);
    EXPECT_FALSE(PortVerschwunden(S()));
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "");
    EXPECT_TRUE(fenster.boxen.empty());
    protokoll::StatusabfrageButtonClick(S());
    ASSERT_EQ(neu.frameCount(), 1U);
    EXPECT_EQ(neu.frames()[0].text, "@X");
    EXPECT_EQ(fenster.Panel(PanelGesendet), "@X\rCR");
    EXPECT_EQ(fenster.Panel(PanelEmpfangen).rfind("@X", 0), 0U) << fenster.Panel(PanelEmpfangen);
    EXPECT_EQ(Z().Belegt, 0);
    SchnittstelleSchliessen(S());
}

INSTANTIATE_TEST_SUITE_P(Faelle, Aufgelegt, ::testing::ValuesIn(auflegen),
                         [](const auto& info) { return std::string(info.param.name); });

struct Sperre {
    const char* name;
    std::string grund;  // what the error box's detail line must say
};

void PrintTo(const Sperre& s, std::ostream* os) {
    *os << s.name;
}

const Sperre sperren[] = {
    {"VonAnderemProgrammBelegt", "belegt"},
    // The system's own words for it.
    {"Verzeichnis", std::strerror(EISDIR)},
    {"OhneBerechtigung", "keine Berechtigung"},
};

class Portsperre : public MitSimulator, public ::testing::WithParamInterface<Sperre> {};

TEST_P(Portsperre, FehlerboxNenntDenGrund) {
    const Sperre& s = GetParam();
    const std::string name = s.name;
    SchnittstelleSchliessen(S());

    QSerialPort anderes;
    Pty gesperrt;
    char verzeichnis[] = "/tmp/varnek_faultsXXXXXX";
    std::string geraet = sim->devicePath();
    if (name == "VonAnderemProgrammBelegt") {
        anderes.setPortName(QString::fromStdString(geraet));
        ASSERT_TRUE(anderes.open(QIODevice::ReadWrite));
    } else if (name == "Verzeichnis") {
        ASSERT_NE(::mkdtemp(verzeichnis), nullptr);
        geraet = verzeichnis;
    } else {
        if (::geteuid() == 0) GTEST_SKIP() << "runs as root: file permissions do not stop root";
        geraet = gesperrt.pfad;
        ASSERT_EQ(::chmod(geraet.c_str(), 0), 0);
    }
    ::setenv("VARNEK_COM1", geraet.c_str(), 1);
    fenster.verlauf.clear();
    IniSerielleSchnittstelle(S());

    EXPECT_EQ(S().PortOffen(), 0);
    EXPECT_EQ(fenster.Panel(PanelSchnittstelle), "COM 1");
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "nicht offen");
    ASSERT_EQ(fenster.boxen.size(), 1U);
    EXPECT_EQ(fenster.boxen[0].titel, "F E H L E R");
    EXPECT_EQ(fenster.boxen[0].text,
              "\nSerielle Schnittstelle COM1 kann nicht ge\xF6"
              "ffnet werden !\n");
    const std::string& detail = fenster.boxen[0].detail;
    EXPECT_NE(detail.find(geraet), std::string::npos) << detail;
    EXPECT_NE(detail.find(s.grund), std::string::npos) << detail;

    // With no port a command sends and shows nothing.
    fenster.verlauf.clear();
    protokoll::StoppenButtonClick(S());
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_EQ(Z().Belegt, 0);

    // Once the obstacle is gone, choosing the port again works.
    anderes.close();
    if (name == "Verzeichnis") ::rmdir(verzeichnis);
    ::setenv("VARNEK_COM1", sim->devicePath().c_str(), 1);
    IniSerielleSchnittstelle(S());
    ASSERT_EQ(S().PortOffen(), 1);
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "");
    protokoll::StoppenButtonClick(S());
    EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@S")});
    EXPECT_EQ(fenster.Panel(PanelEmpfangen), "0CR");
}

INSTANTIATE_TEST_SUITE_P(Gruende, Portsperre, ::testing::ValuesIn(sperren),
                         [](const auto& info) { return std::string(info.param.name); });

// Panel 7 names the port it was given, whatever a query showed since: after a status query
// and an unplug it reads the port and its state.
TEST_F(MitSimulator, PortpanelNachStatusabfrageUndTrennen) {
    protokoll::StatusabfrageButtonClick(S());
    ASSERT_EQ(fenster.ergebnisse[Ergebnisfeld::Statusabfrage], "0 - 0 - 0 - 0 - 0 - 0");
    sim->hangUp();
    Z().Quittungszeit = 1;
    protokoll::VersionsabfrageButtonClick(S());
    ASSERT_EQ(fenster.verloren, 1);
    EXPECT_EQ(fenster.Panel(PanelSchnittstelle), "COM 1 getrennt");
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "getrennt");
}

// A controller that never sends CR: the reply wait ends once the reply passes its bound, as
// an overlong reply, and the console goes on.
TEST_F(MitSimulator, UeberlangeAntwortEndetDasWarten) {
    sim->setResponder([](const vsim::Frame& f) {
        if (f.text != "@V") return std::optional<vsim::Reply>();
        vsim::Reply r;
        for (int i = 0; i < 100; ++i) r.push_back({milliseconds(1), std::string(1000, 'A')});
        return std::optional<vsim::Reply>(r);
    });
    ASSERT_TRUE(BefehlSenden(S(), Rahmen{"@V", AbschlussCR}));
    const auto start = std::chrono::steady_clock::now();
    const Antwort a = AntwortAbwarten(S());
    EXPECT_LT(SekundenSeit(start), 2.5) << "the wait ran into its silence";
    EXPECT_EQ(a.ende, Warteende::Ueberlang);
    EXPECT_GT(a.bytes.size(), MaxAntwort);
    EXPECT_LE(a.bytes.size(), MaxAntwort + Port::Lesegroesse);
    ASSERT_EQ(fenster.hinweise.size(), 1U);
    EXPECT_NE(fenster.hinweise[0].find("l\xE4nger als 65536 Bytes"), std::string::npos);

    // The console goes on: once the babble is over, the next command gets its own reply.
    while (AntwortAbwarten(S(), milliseconds(300)).ende != Warteende::Stille) {
    }
    protokoll::ResetButtonClick(S());
    EXPECT_EQ(fenster.Panel(PanelEmpfangen), "0CR");
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{CR("@V"), CR("@R")}));
}

// A write that gives up in the middle of a frame: the frame counts as not sent, nothing is
// waited for, nothing completes it, and the port takes no more frames until it is opened
// again.
TEST_F(MitSimulator, AbgeschnittenerRahmenGiltAlsNichtGesendet) {
    Port& port = S().Anschluss();
    port.Schreibgrenze(300);
    int aufrufe = 0;
    port.Schreibaufruf_([&aufrufe](int fd, const char* bytes, std::size_t n) -> long {
        if (aufrufe++ == 0) return ::write(fd, bytes, std::min<std::size_t>(n, 4));
        errno = EAGAIN;
        return -1;
    });
    const auto start = std::chrono::steady_clock::now();
    protokoll::VektorButtonClick(S());
    EXPECT_LT(SekundenSeit(start), 2.0) << "an acknowledgement was waited for";
    port.Schreibaufruf_(nullptr);
    const std::string rahmen = "L1,x-2000,y-2000,z-2000\x01";
    EXPECT_EQ(fenster.Panel(PanelGesendet), rahmen + "EOF nicht gesendet");
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "Rahmen abgeschnitten");
    EXPECT_NE(fenster.Panel(PanelEmpfangen), TextKeineQuittierung);
    ASSERT_EQ(fenster.hinweise.size(), 1U);
    EXPECT_NE(fenster.hinweise[0].find("4 von 24 Bytes"), std::string::npos) << fenster.hinweise[0];
    EXPECT_NE(fenster.hinweise[0].find("Eingang des Controllers"), std::string::npos);
    EXPECT_TRUE(fenster.enden.empty()) << "a reply was waited for";

    // Nothing more goes out, also after a command that would write whole.
    protokoll::ResetButtonClick(S());
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(sim->receivedBytes(), "L1,x");
    EXPECT_FALSE(PortNutzbar(S()));

    // Opened again, the port takes frames; the controller's input still holds the cut part.
    IniSerielleSchnittstelle(S());
    ASSERT_TRUE(PortNutzbar(S()));
    EXPECT_EQ(fenster.Panel(PanelPortzustand), "");
    protokoll::ResetButtonClick(S());
    EXPECT_EQ(sim->receivedBytes(), "L1,x@R\r");
}

// Lowest descriptor number that is free: with the limit there, no descriptor can be made.
rlim_t ErsterFreierDeskriptor() {
    const int fd = ::dup(0);
    ::close(fd);
    return static_cast<rlim_t>(fd);
}

// Without the wake-ups of its waits a session opens no port, and says why.
TEST_F(MitSimulator, OhneWeckerKeinPort) {
    SchnittstelleSchliessen(S());
    const Befund gefunden = ImKind([this]() -> Befund {
        rlimit alt{};
        ::getrlimit(RLIMIT_NOFILE, &alt);
        rlimit eng = alt;
        eng.rlim_cur = ErsterFreierDeskriptor();
        ::setrlimit(RLIMIT_NOFILE, &eng);
        auto s = std::make_unique<Sitzung>();
        ::setrlimit(RLIMIT_NOFILE, &alt);
        Aufzeichner f;
        f.An(*s);
        ::setenv("VARNEK_COM1", sim->devicePath().c_str(), 1);
        IniSerielleSchnittstelle(*s);
        if (s->PortOffen() != 0) return "opened a port";
        if (f.boxen.size() != 1) return "no error box";
        if (f.boxen[0].detail.find("Weckruf") == std::string::npos) return f.boxen[0].detail;
        return "ok";
    });
    EXPECT_EQ(gefunden.text, "ok");
}

// A wait that the system refuses (not an interrupted one) ends as an error, at once.
TEST_F(MitSimulator, WartefehlerBeendetDasWarten) {
    sim->setSilent(true);
    const Befund gefunden = ImKind([this]() -> Befund {
        if (!BefehlSenden(S(), Rahmen{"@V", AbschlussCR})) return "not sent";
        // poll refuses more descriptors than the limit allows.
        rlimit eng{1, 1};
        ::getrlimit(RLIMIT_NOFILE, &eng);
        eng.rlim_cur = 1;
        ::setrlimit(RLIMIT_NOFILE, &eng);
        const auto start = std::chrono::steady_clock::now();
        const Antwort a = AntwortAbwarten(S());
        if (SekundenSeit(start) > 1.0)
            return "the wait went on for " + std::to_string(SekundenSeit(start)) + " s";
        if (a.ende != Warteende::Fehler)
            return "ended as " + std::to_string(static_cast<int>(a.ende));
        if (fenster.hinweise.empty() ||
            fenster.hinweise.back().find("fehlgeschlagen") == std::string::npos)
            return "no remark";
        return "ok";
    });
    EXPECT_EQ(gefunden.text, "ok");
}

}  // namespace
