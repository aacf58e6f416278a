// The console against a controller that misbehaves: long and bursty replies, zero bytes and
// noise, bytes dripping just under the time-out, hang-ups, and ports that cannot be opened.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSerialPort>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "pseudoterminal.h"
#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

// CPU time of the whole process, the simulator's thread included.
double ProzessCpuSekunden() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU time of one stretch of work.
struct Messung {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double cpuStart = ProzessCpuSekunden();
    double wand = 0, cpu = 0;
    void Ende() {
        wand = SekundenSeit(start);
        cpu = ProzessCpuSekunden() - cpuStart;
    }
};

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
    void (*knopf)() = protokoll::StoppenButtonClick;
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
    a.knopf();
    const double dauer = SekundenSeit(m.start);
    EXPECT_EQ(fenster.panels[3], a.panel3);
    if (a.endetMitCR) {
        EXPECT_LT(dauer, 2.5) << "ends on the CR";
    } else {
        EXPECT_GE(dauer, 2.95);
        EXPECT_LT(dauer, 6.0);
    }
    EXPECT_GE(dauer, a.mindestens);
    EXPECT_EQ(Zustand.PufferVoll, a.pufferVoll);
    EXPECT_EQ(fenster.panels[5], a.pufferVoll ? "voll" : "leer");
    if (!a.ergebnis.empty()) {
        EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Versionsabfrage], a.ergebnis);
    }
    EXPECT_EQ(Zustand.Belegt, 0);
    EXPECT_EQ(sim->frameCount(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Formen, Stoerantworten, ::testing::ValuesIn(antwortformen),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes 2.9 s apart: each restarts the silence, so the wait goes on until the CR.
TEST_F(MitSimulator, TroepfelnKnappUnterDerZeitgrenze) {
    sim->setNoise("x");
    sim->setDrip(milliseconds(2900));
    Messung m;
    protokoll::StoppenButtonClick();
    m.Ende();
    EXPECT_EQ(fenster.panels[3], "x0CR");
    EXPECT_GE(m.wand, 5.75);
    EXPECT_LT(m.wand, 9.0);
    EXPECT_LT(m.cpu, 0.5 * m.wand) << m.cpu << " s CPU over " << m.wand << " s";
}

struct Auflegen {
    const char* name;
    std::function<void(vsim::Controller&)> einstellen;
    void (*knopf)();
    std::size_t auflegenNach;  // the test hangs up 300 ms after this many frames; 0: none
    std::size_t rahmen;        // frames the controller received
    double mindestens, hoechstens;
    std::string panel3;
    int pufferVoll;
};

void PrintTo(const Auflegen& a, std::ostream* os) {
    *os << a.name;
}

const Auflegen auflegen[] = {
    // Part of a reply, then the line goes dead: the wait ends by its silence.
    {"MittenImWarten", Skript({{milliseconds(0), "AB"}}), protokoll::StoppenButtonClick, 1, 1, 2.95,
     6.0, "AB", 0},
    // Every reply reports the buffer full, so the closing step waits for a 0x02 that a dead
    // line can never bring: it must give up.
    {"MittenImSchlussschrittDerFolge", Skript({{milliseconds(0), "\x03K\r"}}),
     protokoll::BefehlsfolgeButtonClick, 23, 23, 2.9, 10.0, "", 1},
    // The line closes on the 10th frame: its wait ends in silence, and the run stops there
    // instead of sitting out a time-out for each of the remaining frames.
    {"MittenImDauerbetrieb",
     [](vsim::Controller& s) {
         s.setResponder([](const vsim::Frame&) {
             return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), "K\r"}});
         });
         s.hangUpAfter(10);
     },
     protokoll::DauerbetriebButtonClick, 0, 10, 2.9, 8.0, "keine Quittierung", 0},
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
    a.knopf();
    m.Ende();
    if (aufleger.joinable()) aufleger.join();

    EXPECT_TRUE(sim->hungUp());
    EXPECT_EQ(sim->frameCount(), a.rahmen);
    EXPECT_GE(m.wand, a.mindestens);
    EXPECT_LT(m.wand, a.hoechstens);
    // The waits sleep in the system also when the device has gone.
    EXPECT_LT(m.cpu, 0.5 * m.wand) << m.cpu << " s CPU over " << m.wand << " s";
    RecordProperty("cpu_seconds", std::to_string(m.cpu));
    RecordProperty("wall_seconds", std::to_string(m.wand));
    std::printf("%s: %.3f s CPU over %.3f s\n", a.name, m.cpu, m.wand);
    EXPECT_EQ(fenster.panels[3], a.panel3);
    EXPECT_EQ(Zustand.PufferVoll, a.pufferVoll);
    EXPECT_EQ(Zustand.Belegt, 0);
    EXPECT_EQ(Zustand.PortOffen, 1);
    EXPECT_TRUE(PortVerschwunden());

    // The operator chooses the port again, now with a live controller behind it.
    vsim::Controller neu(SimOptionen());
    ASSERT_TRUE(neu.start());
    ::setenv("VARNEK_COM1", neu.devicePath().c_str(), 1);
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    EXPECT_FALSE(PortVerschwunden());
    EXPECT_TRUE(fenster.boxen.empty());
    protokoll::StatusabfrageButtonClick();
    ASSERT_EQ(neu.frameCount(), 1U);
    EXPECT_EQ(neu.frames()[0].text, "@X");
    EXPECT_EQ(fenster.panels[3].rfind("@X", 0), 0U) << fenster.panels[3];
    EXPECT_EQ(Zustand.Belegt, 0);
    SchnittstelleSchliessen();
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
    SchnittstelleSchliessen();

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
    IniSerielleSchnittstelle();

    EXPECT_EQ(Zustand.PortOffen, 0);
    EXPECT_EQ(fenster.panels[7], "COM 1");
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
    protokoll::StoppenButtonClick();
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_EQ(Zustand.Belegt, 0);

    // Once the obstacle is gone, choosing the port again works.
    anderes.close();
    if (name == "Verzeichnis") ::rmdir(verzeichnis);
    ::setenv("VARNEK_COM1", sim->devicePath().c_str(), 1);
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    protokoll::StoppenButtonClick();
    EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@S")});
    EXPECT_EQ(fenster.panels[3], "0CR");
}

INSTANTIATE_TEST_SUITE_P(Gruende, Portsperre, ::testing::ValuesIn(sperren),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
