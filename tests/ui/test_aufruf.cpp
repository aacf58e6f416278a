// The console's programs as a user starts them without a display: the window's --help and
// --version, and scripts/run.sh, which then shows the runner at work instead of the window.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "child.h"

namespace {

// The environment of a shell without any display, not even Qt's offscreen one.
QProcessEnvironment OhneDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go along with the two display variables: a test run that sets it to
    // offscreen would hand it down, and the child could then bring up a QApplication where a
    // user's shell could not.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
    return env;
}

// A status of -1 means that no exit status was taken over, as after a timeout. A check against 0
// then fails, and fehler carries the reason.
struct Aufruf {
    int status = -1;
    QString aus, fehler;
};

// Runs the program to its end and collects both output streams. The program is the first word of
// the command line, followed by the arguments; ms bounds the whole run.
Aufruf Starten(const QString& programm, const QStringList& argumente, const QProcessEnvironment& env,
             int ms = 30000) {
    std::vector<std::string> woerter{programm.toStdString()};
    for (const QString& a : argumente) woerter.push_back(a.toStdString());
    testprog::Options o;
    // The optional has to hold a list before the loop can push into it. Each entry then has the
    // form NAME=value, as toStringList gives it.
    o.env.emplace();
    for (const QString& v : env.toStringList()) o.env->push_back(v.toStdString());
    const testprog::Result r = testprog::run(woerter, {}, ms, o);
    Aufruf l;
    if (r.timedOut) {
        l.fehler = QStringLiteral("timed out");
        return l;
    }
    l.status = r.status;
    l.aus = QString::fromStdString(r.out);
    l.fehler = QString::fromStdString(r.err);
    return l;
}

}  // namespace

class TestAufruf : public QObject {
    Q_OBJECT
  private slots:
    void HilfeOhneDisplay_data() {
        QTest::addColumn<QStringList>("argumente");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        QTest::newRow("after another option") << QStringList{"--port", "COM2", "--help"};
        // The option -style and its value belong to QApplication, not to the program's own list,
        // so help has to be found with such arguments still in front of it.
        QTest::newRow("beside one of Qt's options") << QStringList{"-style", "fusion", "--help"};
    }
    void HilfeOhneDisplay() {
        QFETCH(QStringList, argumente);
        const Aufruf l = Starten(QStringLiteral(VARNEK_BEFEHLE), argumente, OhneDisplay());
        QVERIFY2(l.status == 0, qPrintable(QString::number(l.status) + ": " + l.fehler));
        for (const char* zeile : {"Usage: ", "--port <PORT>", "--mitschnitt <FILE>", "--version"})
            QVERIFY2(l.aus.contains(QLatin1String(zeile)), qPrintable(l.aus));
    }

    void VersionOhneDisplay_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--version") << "--version";
        QTest::newRow("-v") << "-v";
    }
    void VersionOhneDisplay() {
        QFETCH(QString, option);
        const Aufruf l = Starten(QStringLiteral(VARNEK_BEFEHLE), {option}, OhneDisplay());
        QCOMPARE(l.status, 0);
        // Both streams are compared whole, so even one extra warning on stderr fails the case.
        QCOMPARE(l.aus, QStringLiteral("varnek_befehle " VARNEK_VERSION "\n"));
        QCOMPARE(l.fehler, QString());
    }

    // Without a display run.sh runs the runner against the simulator and says how to see the
    // window. It must not set up or build anything: stand-ins for the tools that would fail.
    void RunShOhneDisplay() {
        QTemporaryDir werkzeuge;
        QVERIFY(werkzeuge.isValid());
        const QString spur = werkzeuge.filePath(QStringLiteral("aufgerufen"));
        // Each fake tool appends its own name to the file spur and fails with status 1. A call
        // therefore leaves a trace even if the script ignores the failure.
        for (const char* name : {"cmake", "apt-get", "dpkg-query", "sudo", "make"}) {
            QFile f(werkzeuge.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(
                QStringLiteral("#!/bin/sh\necho %1 >> '%2'\nexit 1\n").arg(name, spur).toUtf8());
            // Closing writes out the buffered text, and Linux refuses to execute a file that is
            // still open for writing.
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        QProcessEnvironment env = OhneDisplay();
        // The directory goes in front of the old PATH, so a lookup by name finds the fakes before
        // the installed tools, while everything else the script needs is still found behind them.
        env.insert(QStringLiteral("PATH"), werkzeuge.path() + ':' + env.value("PATH"));
        env.insert(QStringLiteral("VARNEK_NO_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("VARNEK_BUILD_DIR"), QStringLiteral(VARNEK_BUILD_DIR));

        const Aufruf l = Starten(QStringLiteral("bash"), {QStringLiteral(VARNEK_RUN_SH)}, env, 60000);
        QVERIFY2(l.status == 0, qPrintable(QString::number(l.status) + ": " + l.fehler + l.aus));
        QVERIFY2(!QFile::exists(spur), "run.sh set up or built the tree");
        for (const char* text : {"No display", "Version: SIM", "Status: ",
                                 "Bericht Dauerbetrieb: 100 Rahmen, 100 Antworten", "ssh -X"})
            QVERIFY2(l.aus.contains(QString::fromUtf8(text)), qPrintable(text + (": " + l.aus)));
    }
};

QTEST_GUILESS_MAIN(TestAufruf)
#include "test_aufruf.moc"
