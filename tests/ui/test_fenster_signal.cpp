// The console as a process: SIGTERM, SIGINT and SIGHUP end it while the port's error box is
// up (nobody confirms it), as a close would.
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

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
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(programm,
                {QStringLiteral("--port"), port, QStringLiteral("--mitschnitt"), mitschnitt});
        QVERIFY(p.waitForStarted());
        // The box comes with the failed open, long before this; the process must still be
        // there, held by the box.
        QVERIFY(!p.waitForFinished(1500));
        QElapsedTimer uhr;
        uhr.start();
        ::kill(static_cast<pid_t>(p.processId()), signal);
        const bool geendet = p.waitForFinished(10000);
        if (!geendet) {
            p.kill();
            p.waitForFinished();
        }
        QVERIFY2(geendet, "the console outlived the signal");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        qInfo("ended %lld ms after the signal", static_cast<long long>(uhr.elapsed()));
    }
};

QTEST_MAIN(TestFensterSignal)
#include "test_fenster_signal.moc"
