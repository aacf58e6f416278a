// The window on real pseudo-terminals: the port at start, a change of port, the close, clicks
// that put frames on the line, and input held back while a command waits for its reply.
#include <poll.h>
#include <termios.h>

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "fenster_hilfe.h"
#include "pseudoterminal.h"

namespace {

// COM<nummer> opens this pseudo-terminal for the rest of the test.
void PortAuf(int nummer, const Pty& pty) {
    qputenv(QStringLiteral("VARNEK_COM%1").arg(nummer).toLatin1(), QByteArray(pty.pfad.c_str()));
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

}  // namespace

class TestFensterPort : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> f;

  private slots:
    void cleanup() {
        f.reset();
        ZustandNeu();
        for (int i = 1; i <= 4; ++i) PortWeg(i);
    }

    void startOeffnetPortUndSendetNichts() {
        Pty pty;
        QVERIFY(pty.master >= 0);
        PortAuf(1, pty);
        Kastenwaechter waechter;
        f = NeuesFenster();
        f->OnCreate();
        QCOMPARE(waechter.boxen.size(), 0);
        QCOMPARE(Zustand.PortOffen, 1);
        QCOMPARE(f->StatusBar1->PanelText(7), QStringLiteral("COM 1"));
        termios t{};
        QCOMPARE(::tcgetattr(pty.slave, &t), 0);
        QCOMPARE(cfgetospeed(&t), speed_t(B19200));
        QCOMPARE(cfgetispeed(&t), speed_t(B19200));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QTest::qWait(200);
        QCOMPARE(QByteArray::fromStdString(pty.lesen(1, 100)), QByteArray());
        EigenenZugangSchliessen(pty);
        QVERIFY(KonsoleHaeltOffen(pty));
    }

    // A choice of port closes the open one first, also when the same one is chosen again
    // (an open port cannot be opened a second time).
    void portwechsel() {
        Pty com1, com3;
        PortAuf(1, com1);
        PortAuf(3, com3);
        Kastenwaechter waechter;
        f = NeuesFenster();
        f->OnCreate();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        EigenenZugangSchliessen(com1);
        EigenenZugangSchliessen(com3);
        QVERIFY(KonsoleHaeltOffen(com1));

        ListeneintragWaehlen(f->SeriellComboBox, 2);
        QTRY_COMPARE(f->StatusBar1->PanelText(7), QStringLiteral("COM 3"));
        QVERIFY(!KonsoleHaeltOffen(com1));
        QVERIFY(KonsoleHaeltOffen(com3));
        QCOMPARE(Zustand.PortOffen, 1);

        ListeneintragWaehlen(f->SeriellComboBox, 2);
        QTest::qWait(50);
        QCOMPARE(waechter.boxen.size(), 0);
        QCOMPARE(Zustand.PortOffen, 1);
        QVERIFY(KonsoleHaeltOffen(com3));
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
        PortAuf(1, pty);
        f = NeuesFenster();
        f->OnCreate();
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        EigenenZugangSchliessen(pty);
        QVERIFY(KonsoleHaeltOffen(pty));
        if (weg == QLatin1String("close")) {
            QVERIFY(f->close());
        } else if (weg == QLatin1String("maus")) {
            QTest::mouseClick(f->BeendenBitBtn, Qt::LeftButton);
        } else {
            f->BeendenBitBtn->setFocus();
            QTest::keyClick(f->BeendenBitBtn, Qt::Key_Space);
        }
        QVERIFY(!f->isVisible());
        QCOMPARE(Zustand.PortOffen, 0);
        QVERIFY(!KonsoleHaeltOffen(pty));
        // The main window's close ends the application.
        QVERIFY(f->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(f->isWindow() && f->parentWidget() == nullptr);
    }

    // A real click puts the command's frame on the line; the reply that waits there already
    // ends the command's wait at once.
    void klickSendetRahmen_data() {
        QTest::addColumn<QString>("knopf");
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<QByteArray>("rahmen");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QByteArray>("panelText");
        QTest::newRow("setzen A1") << "SetzeA1Button" << QByteArray("0\r") << QByteArray("A1,1\x01")
                                   << 3 << QByteArray("0CR");
        QTest::newRow("Startgeschwindigkeit")
            << "StartgeschwButton" << QByteArray("0\r") << QByteArray("#S300\x01") << 1
            << QByteArray(
                   "#S300\x01"
                   "EOF");
        QTest::newRow("Statusabfrage")
            << "StatusabfrageButton" << QByteArray("@X123456\r") << QByteArray("@X\r") << -1
            << QByteArray("1 - 2 - 3 - 4 - 5 - 6");
    }
    void klickSendetRahmen() {
        QFETCH(QString, knopf);
        QFETCH(QByteArray, antwort);
        QFETCH(QByteArray, rahmen);
        QFETCH(int, panel);
        QFETCH(QByteArray, panelText);
        Pty pty;
        PortAuf(1, pty);
        f = NeuesFenster();
        f->OnCreate();
        QCOMPARE(Zustand.PortOffen, 1);
        pty.schreiben(antwort.toStdString());
        QTest::mouseClick(f->findChild<QPushButton*>(knopf), Qt::LeftButton);
        QCOMPARE(QByteArray::fromStdString(pty.lesen(rahmen.size(), 1000)), rahmen);
        const QString soll = QString::fromLatin1(panelText);
        if (panel >= 0)
            QCOMPARE(f->StatusBar1->PanelText(panel), soll);
        else
            QCOMPARE(f->StatusabfragePanel->Caption(), soll);
        QCOMPARE(f->Befehlstiefe(), 0);
        QCOMPARE(Zustand.Belegt, 0);
    }

    // While a command waits for its reply the event loop turns, but a click and a close made
    // then take effect only after the command, in their order.
    void befehlHaeltEingabeZurueck() {
        Pty pty;
        PortAuf(1, pty);
        f = NeuesFenster();
        f->OnCreate();
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));

        // The controller's side: every frame is acknowledged, the first one only once the
        // test has acted inside the wait.
        std::atomic<bool> weiter{false};
        std::atomic<bool> ende{false};
        std::string empfangen;
        std::thread steuerung([&] {
            int rahmen = 0;
            while (!ende) {
                const std::string teil = pty.lesen(1, 20);
                for (const char c : teil) {
                    empfangen.push_back(c);
                    if (c != '\x01' && c != '\r') continue;
                    if (rahmen++ == 0)
                        while (!weiter && !ende)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    pty.schreiben("0\r");
                }
            }
        });

        int tiefeImBefehl = -1;
        bool sichtbarNachClose = false;
        int gehalten = -1;
        QString sendepufferImBefehl;
        QTimer::singleShot(0, this, [&] {
            tiefeImBefehl = f->Befehlstiefe();
            QTest::mouseClick(f->SetzeA2Button, Qt::LeftButton);
            f->close();
            sichtbarNachClose = f->isVisible();
            gehalten = f->Sperre().Zurueckgehalten();
            sendepufferImBefehl = QString::fromLatin1(Zustand.Sendepuffer.c_str());
            weiter = true;
        });
        QTest::mouseClick(f->SetzeA1Button, Qt::LeftButton);
        QCOMPARE(tiefeImBefehl, 1);
        QVERIFY(sichtbarNachClose);
        QCOMPARE(gehalten, 3);  // press, release, close
        QCOMPARE(sendepufferImBefehl, QStringLiteral("A1,1\x01"));
        QVERIFY(f->isVisible());

        QTRY_VERIFY(!f->isVisible());
        QCOMPARE(Zustand.PortOffen, 0);
        ende = true;
        steuerung.join();
        // The second frame went out before the close closed the port.
        QCOMPARE(QByteArray::fromStdString(empfangen), QByteArray("A1,1\x01"
                                                                  "A2,1\x01"));
    }

    // The buffer-full poll never reads inside a command.
    void pollRuhtImBefehl() {
        Pty pty;
        PortAuf(1, pty);
        f = NeuesFenster();
        f->OnCreate();
        f->Timer1->stop();
        Zustand.PufferVoll = 1;
        f->StatuspanelSetzen(5, "voll");
        pty.schreiben("\x02");
        QTest::qWait(20);

        f->Sperre().Betreten();
        f->Timer1Timer();
        QCOMPARE(Zustand.AbfrageZaehler, 0);
        QCOMPARE(Zustand.PufferVoll, 1);
        QCOMPARE(f->StatusBar1->PanelText(5), QStringLiteral("voll"));
        f->Sperre().Verlassen();

        f->Timer1Timer();
        QCOMPARE(Zustand.AbfrageZaehler, 1);
        QCOMPARE(f->StatusBar1->PanelText(8), QStringLiteral("1"));
        QCOMPARE(Zustand.PufferVoll, 0);
        QCOMPARE(f->StatusBar1->PanelText(5), QStringLiteral("leer"));
        QCOMPARE(f->StatusBar1->PanelText(3), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestFensterPort)
#include "test_fenster_port.moc"
