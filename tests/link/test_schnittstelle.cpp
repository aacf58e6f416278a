// The serial link on real pseudo-terminals.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "aufzeichner.h"
#include "pseudoterminal.h"
#include "schnittstelle.h"

namespace {

double CpuSekunden() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

class Schnittstelle : public ::testing::Test {
  protected:
    Aufzeichner fenster;
    Pty pty;

    void SetUp() override {
        ASSERT_GE(pty.master, 0);
        Zustand = TZustand{};
        Fenster = &fenster;
        ::setenv("VARNEK_COM1", pty.pfad.c_str(), 1);
    }
    void TearDown() override {
        SchnittstelleSchliessen();
        Fenster = nullptr;
        for (const char* n : {"VARNEK_COM1", "VARNEK_COM2", "VARNEK_COM3"}) ::unsetenv(n);
    }

    // Reads until `anzahl` bytes came or a second passed.
    std::string Empfangen(std::size_t anzahl) {
        std::string alles;
        const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (alles.size() < anzahl && std::chrono::steady_clock::now() < ende) {
            Zustand.Empfangspuffer.clear();
            ZeichenLesen();
            EXPECT_LE(Zustand.Empfangspuffer.size(), EmpfangspufferGroesse);
            alles += Zustand.Empfangspuffer;
            if (Zustand.Empfangspuffer.empty()) ZeichenWarten(50);
        }
        return alles;
    }
};

TEST_F(Schnittstelle, OeffnetMitDenLeitungseinstellungen) {
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    ASSERT_NE(Zustand.PortHandle, nullptr);
    EXPECT_EQ(fenster.panels[7], "COM 1");
    EXPECT_TRUE(fenster.boxen.empty());

    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B19200);
    EXPECT_EQ(::cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    // Binary: no line editing, echo, signals, software flow control or byte translation.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0U);
    EXPECT_EQ(t.c_oflag & OPOST, 0U);

    // Nothing goes out on opening.
    EXPECT_EQ(pty.lesen(1, 200), "");
}

TEST_F(Schnittstelle, LeertBeimOeffnenUndBeimWiederoeffnen) {
    pty.schreiben("vorher");
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    EXPECT_EQ(Empfangen(1), "");

    pty.schreiben("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    IniSerielleSchnittstelle();  // the same port again: closed, opened, purged
    ASSERT_EQ(Zustand.PortOffen, 1);
    EXPECT_EQ(Empfangen(1), "");
    pty.schreiben("neu");
    EXPECT_EQ(Empfangen(3), "neu");
}

TEST_F(Schnittstelle, LiestGenauWasAngekommenIst) {
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);

    Zustand.Empfangspuffer.clear();
    ZeichenLesen();
    EXPECT_EQ(Zustand.Empfangspuffer, "");

    pty.schreiben(std::string("ab\0c\x03", 5));
    EXPECT_EQ(Empfangen(5), std::string("ab\0c\x03", 5));

    // More than one read takes: the rest waits for the next read, nothing is lost.
    std::string viel;
    for (int i = 0; i < 3 * static_cast<int>(EmpfangspufferGroesse) + 17; ++i)
        viel += static_cast<char>('A' + i % 26);
    std::thread schreiber([&] { pty.schreiben(viel); });
    std::string angekommen;
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (angekommen.size() < viel.size() && std::chrono::steady_clock::now() < ende)
        angekommen += Empfangen(viel.size() - angekommen.size());
    schreiber.join();
    EXPECT_EQ(angekommen, viel);
}

TEST_F(Schnittstelle, SchreibtGenauDenRahmen) {
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    Zustand.Sendepuffer = "@X\r";
    ZeichenSenden();
    EXPECT_EQ(pty.lesen(3), "@X\r");
    EXPECT_EQ(pty.lesen(1, 100), "");

    // Closing right after a write still puts the bytes on the line.
    Zustand.Sendepuffer = std::string("A1,1\x01", 5);
    ZeichenSenden();
    SchnittstelleSchliessen();
    EXPECT_EQ(pty.lesen(5), std::string("A1,1\x01", 5));
}

TEST_F(Schnittstelle, OhneOffenenPortGeschiehtNichts) {
    Zustand.Sendepuffer = "@X\r";
    ZeichenSenden();
    Zustand.Empfangspuffer.clear();
    pty.schreiben("x");
    ZeichenLesen();
    SchnittstelleLeeren();
    SchnittstelleSchliessen();
    EXPECT_EQ(Zustand.Empfangspuffer, "");
    EXPECT_EQ(Zustand.PortHandle, nullptr);
    EXPECT_EQ(Zustand.PortOffen, 0);
    EXPECT_EQ(pty.lesen(1, 100), "");
}

struct Fehlschlag {
    int nummer;
    const char* geraet;  // nullptr: no device set for the name
    const char* imDetail;
};

class NichtZuOeffnen : public Schnittstelle, public ::testing::WithParamInterface<Fehlschlag> {};

TEST_P(NichtZuOeffnen, ZeigtDieFehlerbox) {
    const Fehlschlag& f = GetParam();
    if (f.geraet != nullptr)
        ::setenv(("VARNEK_COM" + std::to_string(f.nummer)).c_str(), f.geraet, 1);
    Zustand.PortNummer = f.nummer;
    IniSerielleSchnittstelle();

    EXPECT_EQ(Zustand.PortOffen, 0);
    EXPECT_EQ(Zustand.PortHandle, nullptr);
    EXPECT_EQ(fenster.panels[7], "COM " + std::to_string(f.nummer));
    ASSERT_EQ(fenster.boxen.size(), 1U);
    EXPECT_EQ(fenster.boxen[0].titel, "F E H L E R");
    EXPECT_EQ(fenster.boxen[0].text, "\nSerielle Schnittstelle COM" + std::to_string(f.nummer) +
                                         " kann nicht ge\xF6"
                                         "ffnet werden !\n");
    EXPECT_NE(fenster.boxen[0].detail.find(f.imDetail), std::string::npos)
        << fenster.boxen[0].detail;
}

INSTANTIATE_TEST_SUITE_P(Gruende, NichtZuOeffnen,
                         ::testing::Values(Fehlschlag{0, nullptr, "Kein Anschluss"},
                                           Fehlschlag{2, "/nonexistent/ttyVARNEK",
                                                      "nicht vorhanden"},
                                           Fehlschlag{3, "/", "Ger\xE4t /:"}));

TEST_F(Schnittstelle, BelegterPortIstNichtZuOeffnen) {
    QSerialPort anderes;
    anderes.setPortName(QString::fromStdString(pty.pfad));
    ASSERT_TRUE(anderes.open(QIODevice::ReadWrite));
    IniSerielleSchnittstelle();
    EXPECT_EQ(Zustand.PortOffen, 0);
    ASSERT_EQ(fenster.boxen.size(), 1U);
    EXPECT_NE(fenster.boxen[0].detail.find("belegt"), std::string::npos) << fenster.boxen[0].detail;
    anderes.close();

    IniSerielleSchnittstelle();
    EXPECT_EQ(Zustand.PortOffen, 1);
}

TEST_F(Schnittstelle, VerschwundenesGeraetIstStilleOhneRechenlast) {
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    pty.schliessen();  // the controller's side hangs up

    const auto start = std::chrono::steady_clock::now();
    const double cpuVorher = CpuSekunden();
    for (int i = 0; i < 10; ++i) {
        Zustand.Empfangspuffer.clear();
        ZeichenLesen();
        EXPECT_EQ(Zustand.Empfangspuffer, "");
        ZeichenWarten(100);
    }
    const double wand =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSekunden() - cpuVorher;
    // The record keeps the port open; the waits sleep instead of spinning on read errors.
    EXPECT_EQ(Zustand.PortOffen, 1);
    EXPECT_TRUE(PortVerschwunden());
    EXPECT_GE(wand, 0.9);
    EXPECT_LT(cpu, 0.5 * wand) << "cpu " << cpu << " s over " << wand << " s";
    Zustand.Sendepuffer = "@X\r";
    ZeichenSenden();  // must neither crash nor block

    // A new port works again.
    Pty neu;
    ::setenv("VARNEK_COM1", neu.pfad.c_str(), 1);
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    EXPECT_FALSE(PortVerschwunden());
    ZeichenSenden();
    EXPECT_EQ(neu.lesen(3), "@X\r");
}

TEST_F(Schnittstelle, VerschwundenesGeraetBelastetDieEreignisschleifeNicht) {
    IniSerielleSchnittstelle();
    ASSERT_EQ(Zustand.PortOffen, 1);
    pty.schliessen();

    // Between commands only the event loop runs: Qt's read errors must not keep it busy.
    const auto start = std::chrono::steady_clock::now();
    const double cpuVorher = CpuSekunden();
    QEventLoop schleife;
    QTimer::singleShot(1000, &schleife, &QEventLoop::quit);
    schleife.exec();
    const double wand =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSekunden() - cpuVorher;
    EXPECT_TRUE(PortVerschwunden());
    EXPECT_EQ(Zustand.PortOffen, 1);
    EXPECT_LT(cpu, 0.5 * wand) << "cpu " << cpu << " s over " << wand << " s";
}

}  // namespace
