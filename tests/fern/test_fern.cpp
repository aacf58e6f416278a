// Remote ports through a real ser2net on 127.0.0.1 over the simulator's pseudo-terminal: the
// line that the server sets, 0xFF both ways, the modem lamps, a lost connection, and the
// runner as a process (Ctrl+C, ser2net killed mid-run, a second client, open errors, the
// transcript's INFO line). What the controller received is read from the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.h"
#include "ser2net.h"
#include "simulator_fixture.h"

using namespace std::chrono_literals;

namespace {

struct Leitung {
    speed_t baud = 0;
    tcflag_t cflag = 0;
};

// The pseudo-terminal's settings as ser2net left them, read on its device side.
Leitung Lesen(const std::string& geraet) {
    Leitung l;
    const int fd = ::open(geraet.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return l;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        l.baud = ::cfgetospeed(&t);
        l.cflag = t.c_cflag;
    }
    ::close(fd);
    return l;
}

bool Ist8N1(const Leitung& l) {
    return (l.cflag & CSIZE) == CS8 && (l.cflag & PARENB) == 0 && (l.cflag & CSTOPB) == 0 &&
           (l.cflag & CRTSCTS) == 0;
}

// The session without its thread against the simulator behind a ser2net.
class Fern : public ::testing::Test {
  protected:
    Aufzeichner fenster;
    std::unique_ptr<Sitzung> sitzung;
    std::unique_ptr<vsim::Controller> sim;
    Ser2net ser2net;

    void SetUp() override {
        sitzung = std::make_unique<Sitzung>();
        fenster.Startwerte();
        fenster.An(*sitzung);
        sitzung->Eingabe = Eingaben::Startwerte();
        vsim::Options o;
        o.timeScale = 0;
        sim = std::make_unique<vsim::Controller>(o);
        ASSERT_TRUE(sim->start());
        std::string warum;
        ASSERT_TRUE(ser2net.Starten({{sim->devicePath(), true}, {sim->devicePath(), false}}, warum))
            << warum;
    }
    void TearDown() override {
        sitzung.reset();
        ser2net.Beenden();
        sim->stop();
        ::unsetenv("VARNEK_COM1");
    }
    void Oeffnen(const std::string& url) {
        ::setenv("VARNEK_COM1", url.c_str(), 1);
        IniSerielleSchnittstelle(*sitzung);
    }
    std::vector<std::string> Empfangen() const {
        std::vector<std::string> r;
        for (const auto& f : sim->frames()) r.push_back(f.text + f.terminator);
        return r;
    }
};

// ser2net's own 9600 becomes 19200 8N1 on the line while the console holds rfc2217://; over
// socket:// the server's setting stays, and the INFO line says so (checked with the runner).
TEST_F(Fern, Rfc2217SetztDieLeitungSocketNicht) {
    Oeffnen(ser2net.Url(0));
    ASSERT_EQ(sitzung->PortOffen(), 1) << (fenster.boxen.empty() ? "" : fenster.boxen[0].detail);
    const Leitung rfc = Lesen(sim->devicePath());
    EXPECT_EQ(rfc.baud, speed_t(B19200));
    EXPECT_TRUE(Ist8N1(rfc)) << std::hex << rfc.cflag;
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 1") << "a COM name stays one";
    SchnittstelleSchliessen(*sitzung);
    std::this_thread::sleep_for(200ms);  // ser2net closes the device behind the client

    // Typed, as the window's field and --port give it: the panel shows HOST:PORT.
    sitzung->Zustand.PortNummer = 0;
    sitzung->Geraetewahl = ser2net.Url(1);
    IniSerielleSchnittstelle(*sitzung);
    ASSERT_EQ(sitzung->PortOffen(), 1) << (fenster.boxen.empty() ? "" : fenster.boxen[0].detail);
    EXPECT_EQ(fenster.panels[PanelSchnittstelle],
              "127.0.0.1:" + std::to_string(ser2net.TcpPort(1)));
    EXPECT_EQ(Lesen(sim->devicePath()).baud, speed_t(B9600));
    protokoll::VersionsabfrageButtonClick(*sitzung);
    EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@V")});
}

// A 0xFF in a frame arrives once at the controller, and one from it shows once: the telnet
// layer doubles it on the wire and undoubles it, and no negotiation byte is a reply's.
TEST_F(Fern, FfGehtEinmalHinUndEinmalHer) {
    Oeffnen(ser2net.Url(0));
    ASSERT_EQ(sitzung->PortOffen(), 1);
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(vsim::Reply{{0ms,
                                                       "\xFF"
                                                       "0\xFF\xFF\r"}});
    });
    RahmenSenden(*sitzung, Rahmen{"A\xFF"
                                  "B",
                                  AbschlussCR});
    EXPECT_EQ(Empfangen(), std::vector<std::string>{"A\xFF"
                                                    "B\r"});
    EXPECT_EQ(fenster.panels[PanelEmpfangen],
              "\xFF"
              "0\xFF\xFF"
              "CR");
    std::string rx;
    for (const auto& [chunk, art] : fenster.gelesen) rx += chunk;
    EXPECT_EQ(rx,
              "\xFF"
              "0\xFF\xFF\r")
        << "every byte read is a data byte, once";
    ASSERT_FALSE(fenster.geschrieben.empty());
    EXPECT_EQ(fenster.geschrieben.back(),
              "A\xFF"
              "B\r")
        << "the data bytes, not the wire's";
}

// Zero bytes cross the telnet layer as data (binary mode) and cut no reply: the wait ends on
// the CR, with every byte.
TEST_F(Fern, NullbytesKommenGanzAn) {
    Oeffnen(ser2net.Url(0));
    ASSERT_EQ(sitzung->PortOffen(), 1);
    const std::string antwort(
        "N\0\xFF\0"
        "0\r",
        6);
    sim->setResponder([antwort](const vsim::Frame&) {
        return std::optional<vsim::Reply>(vsim::Reply{{0ms, antwort}});
    });
    const auto start = std::chrono::steady_clock::now();
    RahmenSenden(*sitzung, Rahmen{"@S", AbschlussCR});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "ends on the CR";
    EXPECT_EQ(fenster.panels[PanelEmpfangen], std::string("N\0\xFF\0"
                                                          "0CR",
                                                          7));
    std::string rx;
    for (const auto& [chunk, art] : fenster.gelesen) rx += chunk;
    EXPECT_EQ(rx, antwort);
}

// ser2net's NOTIFY-MODEMSTATE feeds the lamps; a pty's lines as ser2net reads them.
TEST_F(Fern, ModemlampenAusDemServer) {
    Oeffnen(ser2net.Url(0));
    ASSERT_EQ(sitzung->PortOffen(), 1);
    Modemleitungen m;
    for (int i = 0; i < 50 && !m.bekannt; ++i) {
        m = sitzung->Anschluss().ModemleitungenLesen();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(m.bekannt) << "ser2net sent no NOTIFY-MODEMSTATE";
    // Over socket:// nobody tells: unknown.
    Oeffnen(ser2net.Url(1));
    std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(sitzung->Anschluss().ModemleitungenLesen().bekannt);
}

// The server going mid-wait is the device gone: the wait ends at once, not after 3 s.
TEST_F(Fern, ServerWegBeendetDasWartenSofort) {
    Oeffnen(ser2net.Url(0));
    ASSERT_EQ(sitzung->PortOffen(), 1);
    sim->setSilent(true);
    std::thread toeten([&] {
        std::this_thread::sleep_for(300ms);
        ser2net.Beenden(SIGKILL);
    });
    const auto t0 = std::chrono::steady_clock::now();
    const Antwort a = QuittungLesen(*sitzung);
    const double s = SekundenSeit(t0);
    toeten.join();
    EXPECT_EQ(a.ende, Warteende::Getrennt);
    EXPECT_LT(s, 1.5) << "the wait sat out its silence";
    EXPECT_TRUE(PortVerschwunden(*sitzung));
    EXPECT_EQ(fenster.verloren, 1);
}

// Idle, the session looks at the port without reading it (bytes that wait stay for the next
// frame): a server gone is seen so, as a hang-up is.
TEST_F(Fern, ServerWegImLeerlaufGesehen) {
    Oeffnen(ser2net.Url(0));
    ASSERT_EQ(sitzung->PortOffen(), 1);
    EXPECT_EQ(sitzung->Anschluss().Warten(50), Warteergebnis::Zeit);
    ser2net.Beenden(SIGKILL);
    EXPECT_EQ(sitzung->Anschluss().Warten(1000), Warteergebnis::Aufgelegt);
    EXPECT_TRUE(PortVerschwunden(*sitzung));
    EXPECT_EQ(fenster.panels[PanelPortzustand], TextGetrennt);
}

// ser2net restarted while the session idles on its thread: the session sees the connection
// go, connects to the same URL again by itself, sets the line again and serves commands; the
// window's panels say "getrennt" meanwhile and clear again.
TEST_F(Fern, LeerlaufVerbindetNachNeustartWieder) {
    ::setenv("VARNEK_COM1", ser2net.Url(0).c_str(), 1);
    const auto bis = [&](auto bedingung) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> g(fenster.mutex);
                if (bedingung()) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    sitzung->Starten();
    sitzung->Auftragen(Auftrag::Port(1));
    ASSERT_TRUE(bis([&] { return fenster.geoeffnet == 1; }));
    ASSERT_EQ(Lesen(sim->devicePath()).baud, speed_t(B19200));

    // Killed: its device is let go and put back at ser2net's own 9600 by nobody; the new
    // ser2net opens it at 9600 again for the console's new connection, which sets 19200.
    ASSERT_TRUE(ser2net.Neustarten(SIGKILL)) << ser2net.Log();
    ASSERT_TRUE(bis([&] { return fenster.verloren == 1; })) << "the idle session never saw it go";
    ASSERT_TRUE(bis([&] { return fenster.geoeffnet == 2; })) << "not connected again";
    {
        std::lock_guard<std::mutex> g(fenster.mutex);
        EXPECT_TRUE(fenster.boxen.empty());
        EXPECT_EQ(fenster.panels[PanelPortzustand], "");
        EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 1");
    }
    EXPECT_EQ(Lesen(sim->devicePath()).baud, speed_t(B19200));
    sim->clearFrames();
    sitzung->Auftragen(
        Auftrag::Knopf(*KnopfbefehlZu("VersionsabfrageButton"), Eingaben::Startwerte()));
    ASSERT_TRUE(sim->waitForFrames(1, 5s));
    EXPECT_EQ(Empfangen(), std::vector<std::string>{CR("@V")});
    sitzung->Beenden();
}

// ----------------------------------------------------------------------------------------
// The runner as a process.

struct Aufruf {
    int status;
    std::string aus, fehler;
};

Aufruf Cli(std::vector<std::string> args) {
    args.insert(args.begin(), VARNEK_CLI_PROGRAMM);
    testprog::Child c(args);
    Aufruf l;
    l.status = c.wait();
    l.aus = c.out;
    l.fehler = c.err;
    return l;
}

std::string Datei(const std::string& pfad) {
    std::ifstream in(pfad);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "varnek_fern_" + std::to_string(::getpid()) + "_" + name;
}

class FernCli : public ::testing::Test {
  protected:
    std::unique_ptr<vsim::Controller> sim;
    Ser2net ser2net;
    void SetUp() override {
        vsim::Options o;
        o.timeScale = 0;
        sim = std::make_unique<vsim::Controller>(o);
        ASSERT_TRUE(sim->start());
        std::string warum;
        ASSERT_TRUE(ser2net.Starten({{sim->devicePath(), true}, {sim->devicePath(), false}}, warum))
            << warum;
        ASSERT_EQ(ser2net.Pidfile(), ser2net.Pid()) << "ended by its pid, so the pid must be it";
    }
    std::vector<std::string> Rahmen() const {
        std::vector<std::string> r;
        for (const auto& f : sim->frames()) r.push_back(f.text + f.terminator);
        return r;
    }
};

TEST_F(FernCli, InfoZeileNenntServerUndBestaetigtes) {
    const std::string m = Temp("info.txt");
    ::unlink(m.c_str());
    for (const std::string url :
         {ser2net.Url(0), ser2net.Url(0) + "?ign_set_control", ser2net.Url(1)}) {
        SCOPED_TRACE(url);
        const Aufruf l = Cli({"--port", url, "--mitschnitt", m, "version"});
        EXPECT_EQ(l.status, 0) << l.fehler;
        EXPECT_NE(l.aus.find("Serial Input: @V SIM 1.0<CR>CR"), std::string::npos) << l.aus;
        std::this_thread::sleep_for(200ms);
    }
    const std::string t = Datei(m);
    const std::string tcp0 = std::to_string(ser2net.TcpPort(0));
    const std::string tcp1 = std::to_string(ser2net.TcpPort(1));
    EXPECT_NE(t.find("Port 127.0.0.1:" + tcp0 + " geöffnet: " + ser2net.Url(0) +
                     ", 19200 Baud 8N1; Server 127.0.0.1 Port " + tcp0 +
                     ", Leitung bestätigt, keine Flusssteuerung bestätigt, DTR und RTS aus "
                     "unbestätigt\t"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("(nicht abgewartet: ign_set_control)"), std::string::npos) << t;
    EXPECT_NE(t.find("Server 127.0.0.1 Port " + tcp1 +
                     ", socket:// setzt keine Leitung: Einstellungen des Servers, unbestätigt"),
              std::string::npos)
        << t;
    ::unlink(m.c_str());
}

// IPv6 in brackets, on ::1.
TEST_F(FernCli, Ipv6InKlammern) {
    Ser2net sechs;
    sechs.Im("", "::1");
    std::string warum;
    ASSERT_TRUE(sechs.Starten({{sim->devicePath(), true}}, warum)) << warum;
    ASSERT_EQ(sechs.Url(0).rfind("rfc2217://[::1]:", 0), 0u) << sechs.Url(0);
    const Aufruf l = Cli({"--port", sechs.Url(0), "version"});
    EXPECT_EQ(l.status, 0) << l.fehler;
    EXPECT_NE(l.aus.find("Serial Input: @V SIM 1.0<CR>CR"), std::string::npos) << l.aus;
    EXPECT_EQ(Rahmen(), std::vector<std::string>{CR("@V")});
}

// Ctrl+C in a continuous run reaches the controller as "@S" through ser2net.
TEST_F(FernCli, CtrlCErreichtAtS) {
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(ser2net.Url(i));
        sim->clearFrames();
        testprog::Child lauf({VARNEK_CLI_PROGRAMM, "--port", ser2net.Url(i), "dauerbetrieb"});
        ASSERT_TRUE(sim->waitForFrames(30, 20s));
        ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
        EXPECT_EQ(lauf.wait(), 1) << lauf.err;
        const auto r = Rahmen();
        ASSERT_GE(r.size(), 31u);
        EXPECT_EQ(r.back(), CR("@S"));
        EXPECT_EQ(r[r.size() - 2], CR("L1,x4000,y4000,z4000"));
        EXPECT_NE(lauf.out.find("Abbruch durch Bediener nach"), std::string::npos) << lauf.out;
        std::this_thread::sleep_for(200ms);
    }
}

// ser2net killed mid-run: the device gone, exit 1 within a second of its end, not after a
// 3 s time-out.
TEST_F(FernCli, Ser2netGetoetetBeendetDenLauf) {
    sim->setReplyDelay(20ms);
    const std::string m = Temp("getoetet.txt");
    ::unlink(m.c_str());
    testprog::Child lauf(
        {VARNEK_CLI_PROGRAMM, "--port", ser2net.Url(0), "--mitschnitt", m, "dauerbetrieb"});
    ASSERT_TRUE(sim->waitForFrames(20, 20s));
    ser2net.Beenden(SIGKILL);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = lauf.wait();
    const double s = SekundenSeit(t0);
    EXPECT_EQ(status, 1) << lauf.err;
    EXPECT_LT(s, 1.0);
    EXPECT_NE(lauf.err.find("Port verloren: " + ser2net.Url(0)), std::string::npos) << lauf.err;
    const std::string t = Datei(m);
    EXPECT_NE(t.find("Abbruch: Ger\xC3\xA4t getrennt nach "), std::string::npos) << t;
    EXPECT_EQ(t.find("keine Quittierung"), std::string::npos) << t;
    EXPECT_EQ(t.find("silence="), std::string::npos) << t;
    ::unlink(m.c_str());
}

// A second client while the first holds the port: ser2net's "Port already in use" (or "Port's
// device already in use" on the other port of the same device) is the open error "belegt",
// exit 3, and nothing of the second goes to the controller.
TEST_F(FernCli, ZweiterClientIstBelegt) {
    testprog::Child erster({VARNEK_CLI_PROGRAMM, "--port", ser2net.Url(0), "dauerbetrieb"});
    ASSERT_TRUE(sim->waitForFrames(5, 20s));
    for (const std::string url : {ser2net.Url(0), ser2net.Url(1)}) {
        SCOPED_TRACE(url);
        const Aufruf l = Cli({"--port", url, "version"});
        EXPECT_EQ(l.status, 3);
        EXPECT_NE(l.fehler.find("belegt"), std::string::npos) << l.fehler;
        EXPECT_NE(l.fehler.find("in use"), std::string::npos) << l.fehler;
        EXPECT_EQ(l.aus.find("Serial Input"), std::string::npos) << l.aus;
    }
    ASSERT_EQ(::kill(erster.pid(), SIGINT), 0);
    EXPECT_EQ(erster.wait(), 1);
    for (const auto& f : sim->frames()) EXPECT_NE(f.text, "@V") << "the second client sent";
}

// Ports that cannot be opened: exit 3, the URL and the reason on standard error, nothing sent.
TEST_F(FernCli, OeffnungsfehlerMitGrund) {
    // A port of ours that nobody listens on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string frei = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    Ser2net abseits;
    Ser2netPort ohne{sim->devicePath(), true};
    ohne.ohneRfc2217 = true;
    Ser2netPort katze{"", true};
    katze.verbinder = "stdio,cat";
    std::string warum;
    ASSERT_TRUE(abseits.Starten({ohne, katze}, warum)) << warum;
    struct Fall {
        std::string url, grund;
    };
    const std::string tcp1 = std::to_string(ser2net.TcpPort(1));
    const Fall faelle[] = {
        {frei, "Server nicht erreichbar: Connection refused"},
        {ser2net.Url(0) + "?timeout=2", "unbekannte Angabe \"timeout\""},
        {"rfc2217://127.0.0.1:" + tcp1 + "/x", "keine Adresse rfc2217://HOST:PORT"},
        // Servers that cannot set a line: telnet without RFC 2217, and RFC 2217 over a
        // connector that is no serial port (ser2net leaves the settings unanswered).
        {abseits.Url(0), "der Server lehnt COM-PORT-OPTION ab"},
        {abseits.Url(1), "der Server best\xC3\xA4tigt SET-BAUDRATE 19200 nicht binnen 2 s"},
        // A raw port spoken to with telnet: no BINARY is agreed.
        {"rfc2217://127.0.0.1:" + tcp1,
         "keine bin\xC3\xA4re \xC3\x9C"
         "bertragung (BINARY)"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.url);
        const Aufruf l = Cli({"--port", f.url, "version"});
        EXPECT_EQ(l.status, 3);
        EXPECT_NE(l.fehler.find("Ger\xC3\xA4t " + f.url + ": "), std::string::npos) << l.fehler;
        EXPECT_NE(l.fehler.find(f.grund), std::string::npos) << l.fehler;
        std::this_thread::sleep_for(200ms);
    }
    ::close(s);
    EXPECT_TRUE(sim->frames().empty());
}

}  // namespace
