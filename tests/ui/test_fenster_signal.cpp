// The console as a process: SIGTERM, SIGINT and SIGHUP end it while the port's error box is
// up (nobody confirms it), as a close would.
#include <signal.h>

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include "child.h"
#include "pseudoterminal.h"

class TestFensterSignal : public QObject {
    Q_OBJECT

  private slots:
    void signalBeiOffenerBox_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("signal");
        // "belegt": a pseudo-terminal held by this test's own serial port.
        for (const char* port : {"/dev/null", "belegt", "/nonexistent/ttyVARNEK"})
            for (int s : {SIGTERM, SIGINT, SIGHUP})
                QTest::addRow("%s %s", port, sigabbrev_np(s)) << QString::fromLatin1(port) << s;
    }
    void signalBeiOffenerBox() {
        QFETCH(QString, port);
        QFETCH(int, signal);
        const QString programm = qEnvironmentVariable("VARNEK_BEFEHLE_PROGRAMM");
        QVERIFY2(!programm.isEmpty(), "VARNEK_BEFEHLE_PROGRAMM is not set");
        Pty pty;
        QSerialPort halter;
        if (port == QLatin1String("belegt")) {
            QVERIFY(pty.master >= 0);
            halter.setPortName(QString::fromStdString(pty.pfad));
            QVERIFY2(halter.open(QIODevice::ReadWrite), qPrintable(halter.errorString()));
            port = QString::fromStdString(pty.pfad);
        }
        QTemporaryDir dir;
        const QString mitschnitt = dir.filePath(QStringLiteral("m.txt"));
        testprog::Child p({programm.toStdString(), "--port", port.toStdString(), "--mitschnitt",
                           mitschnitt.toStdString()});
        QVERIFY(p.started());
        // The box comes with the failed open, long before this; the process must still be
        // there, held by the box.
        QVERIFY(p.wait(1500) == -1);
        QElapsedTimer uhr;
        uhr.start();
        ::kill(p.pid(), signal);
        const testprog::Result r = p.finish(10000);
        if (!r.err.empty()) qInfo("its standard error: %s", r.err.c_str());
        QVERIFY2(!r.timedOut, "the console outlived the signal");
        QCOMPARE(r.signal, 0);  // it exited by itself
        QCOMPARE(r.status, 0);
        qInfo("ended %lld ms after the signal", static_cast<long long>(uhr.elapsed()));
    }
};

QTEST_MAIN(TestFensterSignal)
#include "test_fenster_signal.moc"
