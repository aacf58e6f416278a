// The serial link on real pseudo-terminals.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QSerialPort>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "aufzeichner.h"
#include "cpuzeit.h"
#include "im_kind.h"
#include "pseudoterminal.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "textwandlung.h"

namespace {

// The steady clock does not jump when the system time is set, so the bounds in the tests hold.
double SekundenSeit(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// TearDown removes all four, so that no test hands its device on to a later one in the same
// process.
const char* const Portvariablen[] = {"VARNEK_COM1", "VARNEK_COM2", "VARNEK_COM3", "VARNEK_COM4"};

// Gives each test a new session, recorder and pseudo-terminal and leads COM 1 to that terminal
// through the environment. Opening is left to the test, since the variable must be set before
// IniSerielleSchnittstelle looks up the device.
class Schnittstelle : public ::testing::Test {
  protected:
    // Declared before the session and therefore destroyed after it: the session reports to this
    // recorder.
    Aufzeichner fenster;
    Sitzung l;
    // This reference and the next lead into l and must stay declared after it.
    TZustand& z = l.Zustand;
    Port& port = l.Anschluss();
    Pty pty;

    void SetUp() override {
        // A fatal failure here keeps the test body from running without a terminal; TearDown still
        // runs.
        ASSERT_GE(pty.master, 0);
        fenster.An(l);
        ::setenv("VARNEK_COM1", pty.pfad.c_str(), 1);
    }
    void TearDown() override {
        // Also right for a test that never opened the port or has closed it already: closing then
        // does nothing.
        SchnittstelleSchliessen(l);
        for (const char* n : Portvariablen) ::unsetenv(n);
    }

    // Reads until `anzahl` bytes came or a second passed.
    std::string Empfangen(std::size_t anzahl) {
        // Bytes may come in several pieces, so reads are strung together, with a wait only after
        // an empty one. The result can be longer than asked for, since a read takes what is there
        // up to Lesegroesse. On a silent line the call lasts the whole second, which is how tests
        // show that nothing came.
        std::string alles;
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (alles.size() < anzahl && std::chrono::steady_clock::now() < ende) {
            const std::string chunk = port.Lesen(Leseart::Antwort);
            EXPECT_LE(chunk.size(), Port::Lesegroesse);
            alles += chunk;
            if (chunk.empty()) port.Warten(50);
        }
        return alles;
    }
};

TEST_F(Schnittstelle, OeffnetMitDenLeitungseinstellungen) {
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);
    ASSERT_TRUE(port.Offen());
    EXPECT_TRUE(PortNutzbar(l));
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM 1");
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    EXPECT_EQ(fenster.geoeffnet, 1);
    EXPECT_TRUE(fenster.boxen.empty());

    termios t{};
    // The settings belong to the terminal and not to a descriptor, so what the port has set can be
    // read back through pty.slave.
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B19200);
    EXPECT_EQ(::cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity, one stop bit and no RTS/CTS handshake.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    // Binary: no line editing, echo, signals, software flow control or byte translation.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    // With ICRNL the CR that ends a reply would be read as LF, and with IXON the bytes 0x11 and
    // 0x13 would be swallowed.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0U);
    EXPECT_EQ(t.c_oflag & OPOST, 0U);

    // Nothing goes out on opening.
    EXPECT_EQ(pty.lesen(1, 200), "");
}

TEST_F(Schnittstelle, LeertBeimOeffnenUndBeimWiederoeffnen) {
    // Written before the port is opened, these bytes wait in the terminal and would pass for the
    // first reply if opening did not purge them.
    pty.schreiben("vorher");
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);
    EXPECT_EQ(Empfangen(1), "");

    pty.schreiben("alt");
    // Lets the bytes reach the port before it is reopened; arriving after the purge they would be
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    IniSerielleSchnittstelle(l);  // the same port again: closed, opened, purged
    ASSERT_EQ(l.PortOffen(), 1);
    EXPECT_EQ(Empfangen(1), "");
    pty.schreiben("neu");
    EXPECT_EQ(Empfangen(3), "neu");
}

TEST_F(Schnittstelle, LiestGenauWasAngekommenIst) {
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);

    EXPECT_EQ(port.Lesen(Leseart::Antwort), "");
    EXPECT_TRUE(fenster.gelesen.empty()) << "an empty read reports nothing";

    // The length is given because of the zero byte: without it the string would end after "ab".
    // The 0x03 would raise an interrupt if ISIG were on.
    pty.schreiben(std::string("ab\0c\x03", 5));
    EXPECT_EQ(Empfangen(5), std::string("ab\0c\x03", 5));

    // More than one read takes: the rest waits for the next read, nothing is lost.
    std::string viel;
    // Three full reads and 17 bytes more, so that one read must be partial; the running alphabet
    // shows a lost or swapped piece.
    for (int i = 0; i < 3 * static_cast<int>(Port::Lesegroesse) + 17; ++i)
        viel += static_cast<char>('A' + i % 26);
    // Written from a second thread because a terminal's buffer is limited: the write may block
    // until the reader has made room.
    std::thread schreiber([&] { pty.schreiben(viel); });
    std::string angekommen;
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Empfangen gives up after a second, so it is called again until all bytes are there or five
    // seconds are over.
    while (angekommen.size() < viel.size() && std::chrono::steady_clock::now() < ende)
        angekommen += Empfangen(viel.size() - angekommen.size());
    schreiber.join();
    EXPECT_EQ(angekommen, viel);

    // Every chunk went to the observer as read, with the line's reason for reading.
    std::string gemeldet;
    for (const auto& [bytes, art] : fenster.gelesen) {
        gemeldet += bytes;
        EXPECT_EQ(art, Leseart::Antwort);
    }
    EXPECT_EQ(gemeldet, std::string("ab\0c\x03", 5) + viel);
}

TEST_F(Schnittstelle, SchreibtGenauDenRahmen) {
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);
    EXPECT_EQ(port.Schreiben("@X\r"), 3U);
    EXPECT_EQ(pty.lesen(3), "@X\r");
    EXPECT_EQ(pty.lesen(1, 100), "");

    // Closing right after a write still puts the bytes on the line.
    port.Schreiben(std::string("A1,1\x01", 5));
    SchnittstelleSchliessen(l);
    EXPECT_EQ(pty.lesen(5), std::string("A1,1\x01", 5));
    EXPECT_EQ(fenster.geschrieben, (std::vector<std::string>{"@X\r", std::string("A1,1\x01", 5)}));
}

TEST_F(Schnittstelle, OhneOffenenPortGeschiehtNichts) {
    EXPECT_EQ(port.Schreiben("@X\r"), 0U);
    pty.schreiben("x");
    const std::string chunk = port.Lesen(Leseart::Antwort);
    SchnittstelleLeeren(l);
    SchnittstelleSchliessen(l);
    EXPECT_EQ(chunk, "");
    EXPECT_FALSE(port.Offen());
    EXPECT_EQ(l.PortOffen(), 0);
    EXPECT_FALSE(PortNutzbar(l));
    // A port that was never opened is not a lost one: the two states must stay apart.
    EXPECT_FALSE(PortVerschwunden(l));
    EXPECT_EQ(pty.lesen(1, 100), "");
    EXPECT_TRUE(fenster.geschrieben.empty());
}

// The platform's own device for each number when no variable names one.
TEST(PortGeraet, OhneVariablenDieSeriellenGeraete) {
    for (const char* n : Portvariablen) ::unsetenv(n);
    const std::pair<int, const char*> tabelle[] = {
        {1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {3, "/dev/ttyS2"}, {4, "/dev/ttyS3"}, {0, ""}};
    for (const auto& [nummer, geraet] : tabelle) EXPECT_EQ(PortGeraet(nummer), geraet) << nummer;

    // A variable that is set but empty names nothing.
    ::setenv("VARNEK_COM2", "", 1);
    EXPECT_EQ(PortGeraet(2), "/dev/ttyS1");
    ::setenv("VARNEK_COM2", "/dev/ttyUSB7", 1);
    // The environment is read at each call, so the new value counts at once, and only for its own
    // number.
    EXPECT_EQ(PortGeraet(2), "/dev/ttyUSB7");
    EXPECT_EQ(PortGeraet(1), "/dev/ttyS0");
    ::unsetenv("VARNEK_COM2");
}

struct Fehlschlag {
    int nummer;
    const char* geraet;  // nullptr: no device set for the name
    const char* imDetail;
};

// Takes WithParamInterface and not TestWithParam, which would bring in a second ::testing::Test
// base beside the fixture's.
class NichtZuOeffnen : public Schnittstelle, public ::testing::WithParamInterface<Fehlschlag> {};

TEST_P(NichtZuOeffnen, ZeigtDieFehlerbox) {
    const Fehlschlag& f = GetParam();
    if (f.geraet != nullptr)
        ::setenv(("VARNEK_COM" + std::to_string(f.nummer)).c_str(), f.geraet, 1);
    // Must be set before the call below, which chooses the device by this number.
    z.PortNummer = f.nummer;
    IniSerielleSchnittstelle(l);

    EXPECT_EQ(l.PortOffen(), 0);
    EXPECT_FALSE(port.Offen());
    EXPECT_EQ(fenster.panels[PanelSchnittstelle], "COM " + std::to_string(f.nummer));
    EXPECT_EQ(fenster.panels[PanelPortzustand], "nicht offen");
    EXPECT_EQ(fenster.geoeffnet, 0);
    ASSERT_EQ(fenster.boxen.size(), 1U);
    EXPECT_EQ(fenster.boxen[0].titel, "F E H L E R");
    // The literal is split after \xF6 because the letters that follow are hex digits too and would
    // be drawn into the escape.
    EXPECT_EQ(fenster.boxen[0].text, "\nSerielle Schnittstelle COM" + std::to_string(f.nummer) +
                                         " kann nicht ge\xF6"
                                         "ffnet werden !\n");
    EXPECT_NE(fenster.boxen[0].detail.find(f.imDetail), std::string::npos)
        << fenster.boxen[0].detail;
}

// Three ways to fail: a number without a device, a path that does not exist, and a directory. For
// the last only the beginning is compared, as the rest is the system's own text.
INSTANTIATE_TEST_SUITE_P(Gruende, NichtZuOeffnen,
                         ::testing::Values(Fehlschlag{0, nullptr, "Kein Anschluss"},
                                           Fehlschlag{2, "/nonexistent/ttyVARNEK",
                                                      "nicht vorhanden"},
                                           Fehlschlag{3, "/", "Ger\xE4t /:"}));

// The system's own words reach the window as Windows-1252 bytes, whatever the locale: shown,
// they read as the port's error text.
TEST_F(Schnittstelle, SystemtextKommtAlsWindows1252) {
    // A second port object fails on the same path first and supplies the expected text in whatever
    // language the system uses.
    QSerialPort vergleich;
    vergleich.setPortName(QStringLiteral("/"));
    ASSERT_FALSE(vergleich.open(QIODevice::ReadWrite));
    const QString systemtext = vergleich.errorString();
    ASSERT_FALSE(systemtext.isEmpty());

    ::setenv("VARNEK_COM1", "/", 1);
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(fenster.boxen.size(), 1U);
    EXPECT_EQ(AusWindows1252(fenster.boxen[0].detail), QStringLiteral(u"Gerät /: ") + systemtext);
}

TEST_F(Schnittstelle, BelegterPortIstNichtZuOeffnen) {
    QSerialPort anderes;
    anderes.setPortName(QString::fromStdString(pty.pfad));
    // QSerialPort opens a device exclusively, so while this one holds it the session's own attempt
    // must fail.
    ASSERT_TRUE(anderes.open(QIODevice::ReadWrite));
    IniSerielleSchnittstelle(l);
    EXPECT_EQ(l.PortOffen(), 0);
    EXPECT_EQ(fenster.panels[PanelPortzustand], "nicht offen");
    ASSERT_EQ(fenster.boxen.size(), 1U);
    EXPECT_EQ(fenster.boxen[0].detail,
              "Ger\xE4t " + pty.pfad + ": von einem anderen Programm belegt");
    anderes.close();

    // The same session can try again after a failure, and success clears the panel.
    IniSerielleSchnittstelle(l);
    EXPECT_EQ(l.PortOffen(), 1);
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
}

// Without the right to the device the box names the group to join, where joining it helps.
// Root may open anything, so the open runs in a child that has become "nobody".
struct Rechte {
    const char* name;
    mode_t modus;
    bool gruppeGenannt;
};

// Without this gtest would print the parameter's raw bytes, including pointers that change from
// run to run.
void PrintTo(const Rechte& f, std::ostream* os) {
    *os << f.name;
}

class OhneBerechtigung : public ::testing::TestWithParam<Rechte> {};

TEST_P(OhneBerechtigung, DetailNenntDieGruppe) {
    const Rechte& r = GetParam();
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const group* g = ::getgrnam("dialout");
    if (g == nullptr) GTEST_SKIP() << "no group \"dialout\" on this machine";
    // Copied at once, since getgrnam returns static storage that a later call may overwrite.
    const gid_t gruppe = g->gr_gid;
    if (::chown(pty.pfad.c_str(), static_cast<uid_t>(-1), gruppe) != 0)
        GTEST_SKIP() << "cannot give the device to group dialout: " << std::strerror(errno);
    ASSERT_EQ(::chmod(pty.pfad.c_str(), r.modus), 0);

    // The child: only plain calls, its result in the report; code 2 = could not become
    // nobody (the text says why).
    const Befund b = ImKind([&]() -> Befund {
        const gid_t niemandsgruppe = 65534;
        // The order matters: after setuid the process may no longer change its groups. The
        // supplementary groups go first, because an inherited membership in dialout would grant
        // the access that must be missing here.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return {2, std::string("cannot become nobody: ") + std::strerror(errno)};
        if (::getuid() == 0 || ::getgid() != niemandsgruppe)
            return {2, "still privileged after the drop"};
        ::setenv("VARNEK_COM1", pty.pfad.c_str(), 1);
        Aufzeichner fenster;
        Sitzung l;
        fenster.An(l);
        IniSerielleSchnittstelle(l);
        if (l.PortOffen() != 0) return {3, "opened without the right to"};
        if (fenster.boxen.size() != 1) return {3, "no error box"};
        // The child only reports the text; the comparison is left to the parent, where a failed
        // expectation counts for the test.
        return {0, fenster.boxen[0].detail};
    });
    ASSERT_NE(b.code, -1) << b.text;
    // Only code 2 skips; the codes -1 and 3 are failures.
    if (b.code == 2) GTEST_SKIP() << b.text;
    ASSERT_EQ(b.code, 0) << b.text;
    const std::string& text = b.text;
    EXPECT_EQ(
        text,
        "Ger\xE4t " + pty.pfad + ": keine Berechtigung" +
            (r.gruppeGenannt ? " (der Benutzer muss Mitglied der Gruppe \"dialout\" sein)" : ""));
}

// The user nobody is neither owner nor member, and the last digit 0 shuts it out in all three
// modes. The group's digit decides on the hint: 6 allows reading and writing, so joining helps;
// with 4 or 0 the port could still not be opened.
INSTANTIATE_TEST_SUITE_P(Modi, OhneBerechtigung,
                         ::testing::Values(Rechte{"GruppeDarfLesenUndSchreiben", 0660, true},
                                           Rechte{"GruppeDarfNichts", 0600, false},
                                           Rechte{"GruppeDarfNurLesen", 0640, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Schnittstelle, VerschwundenesGeraetIstStilleOhneRechenlast) {
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);
    pty.schliessen();  // the controller's side hangs up

    const auto start = std::chrono::steady_clock::now();
    const double cpuVorher = cpuzeit::ProzessSekunden();
    // Ten waits of 100 ms make about one second, hence the lower bound of 0.9 s below. A wait that
    // returned at once on the dead device would fall short of it.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(port.Lesen(Leseart::Antwort), "");
        port.Warten(100);
    }
    const double wand = SekundenSeit(start);
    const double cpu = cpuzeit::ProzessSekunden() - cpuVorher;
    // The record keeps the port open; the waits sleep instead of spinning on read errors.
    EXPECT_EQ(l.PortOffen(), 1);
    EXPECT_TRUE(PortVerschwunden(l));
    EXPECT_FALSE(PortNutzbar(l));
    // One report, although ten reads met the lost device.
    EXPECT_EQ(fenster.verloren, 1);
    EXPECT_EQ(fenster.panels[PanelPortzustand], "getrennt");
    EXPECT_GE(wand, 0.9);
    EXPECT_LT(cpu, 0.5 * wand) << "cpu " << cpu << " s over " << wand << " s";
    EXPECT_EQ(port.Schreiben("@X\r"), 0U);  // must neither crash nor block
    EXPECT_TRUE(fenster.geschrieben.empty());

    // A new port works again.
    Pty neu;
    ::setenv("VARNEK_COM1", neu.pfad.c_str(), 1);
    // Opening anew ends the lost state without a new session; the device is looked up again under
    // the same number.
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);
    EXPECT_FALSE(PortVerschwunden(l));
    EXPECT_EQ(fenster.panels[PanelPortzustand], "");
    port.Schreiben("@X\r");
    EXPECT_EQ(neu.lesen(3), "@X\r");
}

// A wait with nothing to read sleeps in the system for its whole time.
TEST_F(Schnittstelle, StillesWartenSchlaeft) {
    IniSerielleSchnittstelle(l);
    ASSERT_EQ(l.PortOffen(), 1);
    const auto start = std::chrono::steady_clock::now();
    const double cpuVorher = cpuzeit::ProzessSekunden();
    port.Warten(1000);
    const double wand = SekundenSeit(start);
    const double cpu = cpuzeit::ProzessSekunden() - cpuVorher;
    EXPECT_GE(wand, 0.95);
    EXPECT_LT(cpu, 0.5 * wand) << "cpu " << cpu << " s over " << wand << " s";

    // Bytes end it at once, and stay for the read.
    std::thread schreiber([&] {
        // The delay lets the wait begin first, so that the bytes must end a wait already running.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.schreiben("0\r");
    });
    const auto start2 = std::chrono::steady_clock::now();
    port.Warten(5000);
    const double bisDaten = SekundenSeit(start2);
    schreiber.join();
    // Half the limit of 5 s: far above the 100 ms expected, yet clearly short of a wait that ran
    // out.
    EXPECT_LT(bisDaten, 2.5);
    EXPECT_EQ(Empfangen(2), "0\r");
}

// A stop from another thread ends a wait long before its limit, with the port open or not.
class Abbruch : public Schnittstelle, public ::testing::WithParamInterface<bool> {};

TEST_P(Abbruch, BeendetDasWartenVonAussen) {
    const bool offen = GetParam();
    if (offen) {
        IniSerielleSchnittstelle(l);
        ASSERT_TRUE(PortNutzbar(l));
    }
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        port.Wecken();
    });
    const auto start = std::chrono::steady_clock::now();
    port.Warten(5000);
    const double dauer = SekundenSeit(start);
    stopper.join();
    // The wake comes after 200 ms, so a shorter wait would mean that something else had ended it.
    EXPECT_GE(dauer, 0.15);
    EXPECT_LT(dauer, 2.5) << "the wait ran towards its limit of 5 s";

    // While the stop stands, a wait returns at once.
    const auto start2 = std::chrono::steady_clock::now();
    port.Warten(5000);
    EXPECT_LT(SekundenSeit(start2), 1.0);
    // Waking ends the wait only; it neither closes an open port nor makes a closed one usable.
    EXPECT_EQ(PortNutzbar(l), offen);
}

INSTANTIATE_TEST_SUITE_P(Port, Abbruch, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Offen" : "NichtOffen"; });

}  // namespace
