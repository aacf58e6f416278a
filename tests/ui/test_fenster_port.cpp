// The window on real pseudo-terminals: the port at start, a change of port, the close, real
// clicks that put frames on the line to the simulated controller, and a window that stays
// live while a command waits for its reply.
#include <poll.h>
#include <termios.h>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "fenster_hilfe.h"
#include "mitschnittfenster.h"
#include "pseudoterminal.h"
#include "textwandlung.h"
#include "varnek_sim.h"

using namespace std::chrono_literals;

namespace {

void PortAuf(int nummer, const std::string& geraet) {
    qputenv(QStringLiteral("VARNEK_COM%1").arg(nummer).toLatin1(), QByteArray(geraet.c_str()));
}

void PortWeg(int nummer) {
    qputenv(QStringLiteral("VARNEK_COM%1").arg(nummer).toLatin1(),
            QByteArray("/nonexistent/varnek-com") + QByteArray::number(nummer));
}

// The console holds the device side open. The test's own handle to it is given up first, so
// that the controller's side sees the hang-up when the console closes the port.
bool KonsoleHaeltOffen(const Pty& pty) {
    pollfd p{pty.master, POLLIN, 0};
    ::poll(&p, 1, 0);
    return (p.revents & POLLHUP) == 0;
}

void EigenenZugangSchliessen(Pty& pty) {
    ::close(pty.slave);
    pty.slave = -1;
}

void ListeneintragWaehlen(QComboBox* c, int zeile) {
    c->showPopup();
    QAbstractItemView* liste = c->view();
    QVERIFY(QTest::qWaitForWindowExposed(liste->window()));
    QTest::mouseClick(liste->viewport(), Qt::LeftButton, {},
                      liste->visualRect(c->model()->index(zeile, 0)).center());
}

// Holds the controller's reply to every frame until the test lets go, so that a command runs
// exactly as long as the test needs. Called on the simulator's thread.
struct Rueckhalt {
    std::mutex mutex;
    std::condition_variable cv;
    bool frei = false;

    void Freigeben() {
        {
            std::lock_guard<std::mutex> s(mutex);
            frei = true;
        }
        cv.notify_all();
    }
    std::optional<vsim::Reply> Antwort() {
        std::unique_lock<std::mutex> s(mutex);
        cv.wait_for(s, 10s, [this] { return frei; });
        return vsim::Reply{{0ms, "0\r"}};
    }
};

const QByteArray Dauerrahmen("L1,x4000,y4000,z4000\r");

}  // namespace

class TestFensterPort : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> f;
    std::unique_ptr<vsim::Controller> sim;
    std::shared_ptr<Rueckhalt> rueckhalt;
    Portzaehler zaehler;  // hears the session until its thread has ended

    // The simulated controller on COM1. Paced, a reply takes as long as on the real line and
    // the continuous run lasts seconds.
    bool SimulatorAuf(bool paced = false) {
        vsim::Options o;
        o.timeScale = 0;
        o.paced = paced;
        sim = std::make_unique<vsim::Controller>(o);
        if (!sim->start()) return false;
        PortAuf(1, sim->devicePath());
        return true;
    }
    void AntwortenZurueckhalten() {
        rueckhalt = std::make_shared<Rueckhalt>();
        sim->setResponder([r = rueckhalt](const vsim::Frame&) { return r->Antwort(); });
    }

  private slots:
    void init() {
        f = NeuesFenster();
        zaehler.geoeffnet.clear();
    }
    void cleanup() {
        if (rueckhalt) rueckhalt->Freigeben();
        f.reset();
        sim.reset();
        rueckhalt.reset();
        for (int i = 1; i <= 4; ++i) PortWeg(i);
    }

    void startOeffnetPortUndSendetNichts() {
        Pty pty;
        QVERIFY(pty.master >= 0);
        PortAuf(1, pty.pfad);
        Kastenwaechter waechter;
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        QCOMPARE(waechter.boxen.size(), 0);
        QCOMPARE(f->Sitz().PortOffen(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(PanelSchnittstelle),
                                  QStringLiteral("COM 1"), Grenze);
        QCOMPARE(f->StatusBar1->PanelText(PanelPortzustand), QString());
        termios t{};
        QCOMPARE(::tcgetattr(pty.slave, &t), 0);
        QCOMPARE(cfgetospeed(&t), speed_t(B19200));
        QCOMPARE(cfgetispeed(&t), speed_t(B19200));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
        QTest::qWait(200);
        QCOMPARE(QByteArray::fromStdString(pty.lesen(1, 100)), QByteArray());
        EigenenZugangSchliessen(pty);
        QVERIFY(KonsoleHaeltOffen(pty));
    }

    // A choice of port opens it once and closes the open one first, also when the same one
    // is chosen again (an open port cannot be opened a second time).
    void portwechsel_data() {
        QTest::addColumn<QString>("weg");
        QTest::newRow("Eintrag der Liste") << "liste";
        QTest::newRow("Pfeil nach unten") << "pfeil";
        QTest::newRow("Mausrad") << "rad";
    }
    void portwechsel() {
        QFETCH(QString, weg);
        Pty com1, com2;
        PortAuf(1, com1.pfad);
        PortAuf(2, com2.pfad);
        f->Sitz().Anmelden(&zaehler);
        Kastenwaechter waechter;
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        EigenenZugangSchliessen(com1);
        EigenenZugangSchliessen(com2);
        QVERIFY(KonsoleHaeltOffen(com1));

        QComboBox* c = f->SeriellComboBox;
        if (weg == QLatin1String("liste")) {
            ListeneintragWaehlen(c, 1);
        } else if (weg == QLatin1String("pfeil")) {
            QTest::keyClick(c, Qt::Key_Down);
        } else {
            QWheelEvent rad(QPointF(10, 10), c->mapToGlobal(QPointF(10, 10)), {}, {0, -120},
                            Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(c, &rad);
        }
        QVERIFY(Ruhig(*f));
        QTest::qWait(100);  // nothing further comes of the same choice
        QCOMPARE(zaehler.Geoeffnet(), (std::vector<std::string>{com1.pfad, com2.pfad}));
        QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(PanelSchnittstelle),
                                  QStringLiteral("COM 2"), Grenze);
        QVERIFY(!KonsoleHaeltOffen(com1));
        QVERIFY(KonsoleHaeltOffen(com2));
        QCOMPARE(f->Sitz().PortOffen(), 1);

        ListeneintragWaehlen(c, 1);
        QVERIFY(Ruhig(*f));
        QTest::qWait(100);
        QCOMPARE(waechter.boxen.size(), 0);
        QCOMPARE(zaehler.Geoeffnet(), (std::vector<std::string>{com1.pfad, com2.pfad, com2.pfad}));
        QCOMPARE(f->Sitz().PortOffen(), 1);
        QVERIFY(KonsoleHaeltOffen(com2));
    }

    void schliessenSchliesstPort_data() {
        QTest::addColumn<QString>("weg");
        QTest::newRow("Schliessbefehl des Fensters") << "close";
        QTest::newRow("Programm beenden, Maus") << "maus";
        QTest::newRow("Programm beenden, Leertaste") << "taste";
    }
    void schliessenSchliesstPort() {
        QFETCH(QString, weg);
        Pty pty;
        PortAuf(1, pty.pfad);
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        EigenenZugangSchliessen(pty);
        QVERIFY(KonsoleHaeltOffen(pty));
        if (weg == QLatin1String("close")) {
            f->close();
        } else if (weg == QLatin1String("maus")) {
            QTest::mouseClick(f->BeendenBitBtn, Qt::LeftButton);
        } else {
            f->BeendenBitBtn->setFocus();
            QTest::keyClick(f->BeendenBitBtn, Qt::Key_Space);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), Grenze);
        // The session's thread has ended: its record may be read.
        QCOMPARE(f->Sitz().PortOffen(), 0);
        QVERIFY(!KonsoleHaeltOffen(pty));
        // The main window's close ends the application.
        QVERIFY(f->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(f->isWindow() && f->parentWidget() == nullptr);
    }

    // A real click puts the command's frames on the line to the controller, and the reply
    // reaches the panels. `ziel`: a status bar panel by number, or a result panel by name.
    void klickSendetRahmen_data() {
        QTest::addColumn<QString>("knopf");
        QTest::addColumn<QByteArrayList>("rahmen");
        QTest::addColumn<QString>("ziel");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("setzen A1")
            << "SetzeA1Button" << QByteArrayList{"A1,1\x01"} << "3" << QByteArray("0CR");
        QTest::newRow("Startgeschwindigkeit")
            << "StartgeschwButton" << QByteArrayList{"#S300\x01"} << "1"
            << QByteArray(
                   "#S300\x01"
                   "EOF");
        QTest::newRow("Referenzoffset")
            << "RefOffsetButton" << QByteArrayList{"#OX,25\r", "#OY,25\r", "#OZ,25\x01"} << "1"
            << QByteArray(
                   "#OZ,25\x01"
                   "EOF");
        QTest::newRow("Versionsabfrage, Panel 3")
            << "VersionsabfrageButton" << QByteArrayList{"@V\r"} << "3"
            << QByteArray("@V SIM 1.0\rCR");
        QTest::newRow("Versionsabfrage") << "VersionsabfrageButton" << QByteArrayList{"@V\r"}
                                         << "VersionsabfragePanel" << QByteArray("SIM 1.0\rCR");
        QTest::newRow("Statusabfrage")
            << "StatusabfrageButton" << QByteArrayList{"@X\r"} << "StatusabfragePanel"
            << QByteArray("0 - 0 - 0 - 0 - 0 - 0");
        QTest::newRow("Position") << "PositionButton" << QByteArrayList{"@LX\r"} << "PositionPanel"
                                  << QByteArray("0\rCR");
    }
    void klickSendetRahmen() {
        QFETCH(QString, knopf);
        QFETCH(QByteArrayList, rahmen);
        QFETCH(QString, ziel);
        QFETCH(QByteArray, text);
        QVERIFY(SimulatorAuf());
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        QCOMPARE(f->Sitz().PortOffen(), 1);
        auto* k = f->findChild<QPushButton*>(knopf);
        QVERIFY(k != nullptr);
        QTest::mouseClick(k, Qt::LeftButton);
        QVERIFY(sim->waitForFrames(static_cast<std::size_t>(rahmen.size()), 5s));
        bool nummer = false;
        const int panel = ziel.toInt(&nummer);
        const QString soll = AusWindows1252(text.toStdString());
        if (nummer) {
            QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(panel), soll, Grenze);
        } else {
            auto* p = f->findChild<TPanel*>(ziel);
            QVERIFY(p != nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(p->Caption(), soll, Grenze);
        }
        QVERIFY(Ruhig(*f));
        QCOMPARE(SimRahmen(*sim), rahmen);
        QCOMPARE(f->Sitz().Zustand.Belegt, 0);
    }

    // A command that waits for its reply leaves the window live: typing changes a field at
    // once, a further click is queued and shown in the title, the cursor says busy.
    void fensterLebtImBefehl() {
        QVERIFY(SimulatorAuf());
        AntwortenZurueckhalten();
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QCOMPARE(f->cursor().shape(), Qt::ArrowCursor);

        QTest::mouseClick(f->StartgeschwButton, Qt::LeftButton);
        QVERIFY(f->Beschaeftigt());
        QCOMPARE(f->cursor().shape(), Qt::BusyCursor);
        QTRY_COMPARE_WITH_TIMEOUT(sim->frameCount(), std::size_t(1), Grenze);
        QCOMPARE(f->windowTitle(), TitelImBefehl);

        QTest::keyClicks(f->WartezeitEdit, QStringLiteral("7"));
        QCOMPARE(f->WartezeitEdit->text(), QStringLiteral("07"));
        QTest::mouseClick(f->SetzeA2Button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f->windowTitle(), TitelImBefehl + QStringLiteral(", 1 wartend"),
                                  Grenze);
        QCOMPARE(f->cursor().shape(), Qt::BusyCursor);
        // Still inside the first command's wait: the second one has not gone out.
        QCOMPARE(f->Sitz().Wartend(), 1);
        QCOMPARE(sim->frameCount(), std::size_t(1));

        rueckhalt->Freigeben();
        QVERIFY(sim->waitForFrames(2, 5s));
        QVERIFY(Ruhig(*f));
        QTRY_COMPARE_WITH_TIMEOUT(f->windowTitle(), Fenstertitel, Grenze);
        QCOMPARE(f->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(SimRahmen(*sim), (QByteArrayList{"#S300\x01", "A2,1\x01"}));
    }

    // Clicks made during a command are served after it, in order, each with the fields as
    // they were at its own click.
    void klicksMitIhrenFeldern() {
        QVERIFY(SimulatorAuf());
        AntwortenZurueckhalten();
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QTest::mouseClick(f->StartgeschwButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sim->frameCount(), std::size_t(1), Grenze);
        f->StartgeschwEdit->clear();
        QTest::keyClicks(f->StartgeschwEdit, QStringLiteral("450"));
        QTest::mouseClick(f->StartgeschwButton, Qt::LeftButton);
        f->StartgeschwEdit->clear();
        QTest::keyClicks(f->StartgeschwEdit, QStringLiteral("999"));
        QCOMPARE(f->Sitz().Wartend(), 1);
        rueckhalt->Freigeben();
        QVERIFY(sim->waitForFrames(2, 5s));
        QVERIFY(Ruhig(*f));
        QTest::qWait(100);
        QCOMPARE(SimRahmen(*sim), (QByteArrayList{"#S300\x01", "#S450\x01"}));
        QCOMPARE(f->Sitz().Zustand.Startgeschwindigkeit, 450);
    }

    // The stop ends the continuous run at once: "@S" follows the frame in flight, no run
    // frame after it, the counter shows the frames sent, and clicks made during the run are
    // dropped.
    void stoppImDauerbetrieb_data() {
        QTest::addColumn<QString>("weg");
        QTest::newRow("Knopf") << "knopf";
        QTest::newRow("Esc") << "esc";
    }
    void stoppImDauerbetrieb() {
        QFETCH(QString, weg);
        QVERIFY(SimulatorAuf(true));
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
        QVERIFY(sim->waitForFrames(3, 5s));
        QTest::mouseClick(f->SetzeA1Button, Qt::LeftButton);
        QTest::mouseClick(f->VersionsabfrageButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f->windowTitle(), TitelImBefehl + QStringLiteral(", 2 wartend"),
                                  Grenze);
        if (weg == QLatin1String("knopf"))
            QTest::mouseClick(f->StoppenButton, Qt::LeftButton);
        else
            QTest::keyClick(f.get(), Qt::Key_Escape);

        QTRY_VERIFY_WITH_TIMEOUT(!SimRahmen(*sim).isEmpty() && SimRahmen(*sim).last() == "@S\r",
                                 Grenze);
        QVERIFY(Ruhig(*f));
        QTest::qWait(200);  // nothing comes after the stop
        const QByteArrayList r = SimRahmen(*sim);
        QCOMPARE(r.last(), QByteArray("@S\r"));
        const QByteArrayList lauf = r.mid(0, r.size() - 1);
        QVERIFY(lauf.size() >= 3);
        QVERIFY(lauf.size() < DauerbetriebAnzahl);
        for (const QByteArray& x : lauf) QCOMPARE(x, Dauerrahmen);
        QTRY_COMPARE_WITH_TIMEOUT(f->DauerbetriebPanel2->Caption(), QString::number(lauf.size()),
                                  Grenze);
        QVERIFY(!sim->state().outputs[0]);
        QCOMPARE(f->windowTitle(), Fenstertitel);
        QCOMPARE(f->cursor().shape(), Qt::ArrowCursor);
    }

    // The stop, by its button and by Esc, while each window that can come up during a run is
    // open and while the transcript's view or one of its fields has the focus: none of them
    // stands in the way, none takes Esc for itself (each stays open).
    void stoppNebenFenstern_data() {
        QTest::addColumn<QString>("was");
        for (const char* w :
             {"Mitschnittfehler", "SpeichernDialog", "Speicherwarnung", "DiagrammDialog",
              "Diagrammwarnung", "SkriptDialog", "Ansicht", "Sendezeile", "Suchleiste"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void stoppNebenFenstern() {
        QFETCH(QString, was);
#if defined(__SANITIZE_THREAD__)
        // Qt's file dialog reads the folder on a thread of its own, handed over under Qt's
        // futex locks that ThreadSanitizer cannot see (Qt is not built with it): reported
        // from inside Qt with no Qt function named to suppress. Run in the other builds.
        if (was.contains(QLatin1String("Dialog")) || was.endsWith(QLatin1String("warnung")))
            QSKIP("Qt's file dialog under ThreadSanitizer");
#endif
        QVERIFY(SimulatorAuf(true));
        QTemporaryDir dir;
        if (was == QLatin1String("Mitschnittfehler")) {
            QString grund;
            QVERIFY2(f->MitschnittDatei(QStringLiteral("/dev/full"), grund), qPrintable(grund));
        }
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        Mitschnittfenster* ansicht = f->Ansicht();
        auto knopf = [&](const char* name) {
            auto* k = ansicht->findChild<QPushButton*>(QLatin1String(name));
            if (k != nullptr) QTest::mouseClick(k, Qt::LeftButton);
            return k != nullptr;
        };
        // A file dialog of the view, and the warning after its choice of a file that cannot
        // be written.
        auto dialog = [&](const char* name) {
            return ansicht->findChild<QFileDialog*>(QLatin1String(name));
        };
        auto waehlen = [&](QFileDialog* d) {
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(dir.filePath(QStringLiteral("fehlt/datei")));
            QTest::keyClick(name, Qt::Key_Return);
        };
        QWidget* offen = nullptr;
        if (was == QLatin1String("Mitschnittfehler")) {
            // The first line of the transcript fails on a full disk.
            QTest::mouseClick(f->VersionsabfrageButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(
                (offen = f->findChild<QMessageBox*>(QStringLiteral("Mitschnittfehler"))), Grenze);
        } else if (was.startsWith(QLatin1String("Speicher"))) {
            f->AnsichtUmschalten();
            QVERIFY(knopf("SpeichernUnter"));
            QVERIFY((offen = dialog("SpeichernDialog")));
        } else if (was.startsWith(QLatin1String("Diagramm"))) {
            f->AnsichtUmschalten();
            Laufbericht b;
            b.name = "Dauerbetrieb";
            b.rahmen = 2;
            b.Reihe({3.0, 4.0});
            ansicht->BerichtZeigen(b);
            QVERIFY(knopf("DiagrammSpeichern"));
            QVERIFY((offen = dialog("DiagrammDialog")));
        } else if (was == QLatin1String("SkriptDialog")) {
            f->AnsichtUmschalten();
            QVERIFY(knopf("SkriptLaden"));
            QVERIFY((offen = dialog("SkriptDialog")));
        } else {
            f->AnsichtUmschalten();
            offen = ansicht;
        }
        if (was.endsWith(QLatin1String("warnung"))) {
            waehlen(static_cast<QFileDialog*>(offen));
            QTRY_VERIFY_WITH_TIMEOUT(
                (offen = ansicht->findChild<QMessageBox*>(QStringLiteral("Warnung"))), Grenze);
        }
        QVERIFY(QTest::qWaitForWindowExposed(offen));
        if (offen->isWindow()) {
            offen->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(offen));
        }
        if (was == QLatin1String("Suchleiste"))
            QTest::keyClick(ansicht, Qt::Key_F, Qt::ControlModifier);
        QWidget* feld = offen;
        if (was == QLatin1String("Sendezeile"))
            feld = ansicht->findChild<QLineEdit*>(QStringLiteral("Sendezeile"));
        else if (was == QLatin1String("Suchleiste"))
            feld = ansicht->findChild<QLineEdit*>(QStringLiteral("Suchtext"));
        else if (offen->focusWidget() != nullptr)
            feld = offen->focusWidget();
        QVERIFY(feld->isVisible());
        feld->setFocus();

        // Through the window system, where a modal window would hold them back (a click sent to
        // a widget itself would pass any modal window).
        auto klick = [](QWidget* w) {
            QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {},
                              w->mapTo(w->window(), w->rect().center()));
        };
        for (const char* weg : {"Knopf", "Esc"}) {
            sim->clearFrames();
            klick(f->DauerbetriebButton);
            QVERIFY2(sim->waitForFrames(3, 5s), weg);
            if (qstrcmp(weg, "Knopf") == 0) {
                klick(f->StoppenButton);
            } else {
                feld->setFocus();
                QTest::keyClick(feld->window()->windowHandle(), Qt::Key_Escape);
            }
            QTRY_VERIFY2_WITH_TIMEOUT(
                !SimRahmen(*sim).isEmpty() && SimRahmen(*sim).last() == "@S\r", weg, Grenze);
            QVERIFY(Ruhig(*f));
            QVERIFY2(offen->isVisible(), weg);
            QVERIFY2(feld->isVisible(), weg);
        }
    }

    // A pseudo-terminal has no modem lines: once the view is shown the session reads them and
    // its lamps say unknown, whatever they showed before.
    void lampenEinesPty() {
        Pty pty;
        QVERIFY(pty.master >= 0);
        PortAuf(1, pty.pfad);
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QCOMPARE(f->Sitz().PortOffen(), 1);
        Mitschnittfenster* ansicht = f->Ansicht();
        Modemlampen an;
        an.cts = an.dsr = an.dcd = an.ri = Lampenzustand::An;
        ansicht->LampenSetzen(an);
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(ansicht->isVisible(), Grenze);
        auto unbekannt = [&] {
            const Modemlampen l = ansicht->Lampen();
            return l.cts == Lampenzustand::Unbekannt && l.dsr == Lampenzustand::Unbekannt &&
                   l.dcd == Lampenzustand::Unbekannt && l.ri == Lampenzustand::Unbekannt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(unbekannt(), Grenze);
    }

    // A close during the continuous run stops the axes first; a close while idle sends
    // nothing. Either way the window goes once the session has closed the port.
    void schliessenImLauf_data() {
        QTest::addColumn<bool>("imLauf");
        QTest::newRow("im Dauerbetrieb") << true;
        QTest::newRow("ruhig") << false;
    }
    void schliessenImLauf() {
        QFETCH(bool, imLauf);
        QVERIFY(SimulatorAuf(true));
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        if (imLauf) {
            QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
            QVERIFY(sim->waitForFrames(3, 5s));
        }
        f->close();
        QTRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), Grenze);
        QCOMPARE(f->Sitz().PortOffen(), 0);
        QTest::qWait(100);
        const QByteArrayList r = SimRahmen(*sim);
        if (!imLauf) {
            QCOMPARE(r, QByteArrayList());
            QCOMPARE(sim->receivedBytes(), std::string());
            return;
        }
        QCOMPARE(r.last(), QByteArray("@S\r"));
        for (const QByteArray& x : r.mid(0, r.size() - 1)) QCOMPARE(x, Dauerrahmen);
        QVERIFY(r.size() - 1 < DauerbetriebAnzahl);
    }
};

QTEST_MAIN(TestFensterPort)
#include "test_fenster_port.moc"
