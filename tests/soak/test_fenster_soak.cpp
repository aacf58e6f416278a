// The window in the chaos soak: continuous runs and queries clicked against the simulator's
// seeded faults, with the transcript on; the file is then checked against the simulator's log
// as the runner's transcripts are.
#include <QTemporaryDir>
#include <QTest>

#include "fenster_hilfe.h"
#include "pruefung.h"
#include "varnek_sim.h"

class TestFensterSoak : public QObject {
    Q_OBJECT

  private slots:
    void fensterUnterChaos() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string link = dir.filePath("ttyVARNEK").toStdString();
        const std::string log = dir.filePath("sim.log").toStdString();
        const QString datei = dir.filePath("mitschnitt.txt");
        vsim::Options o;
        o.timeScale = 0;
        o.bufferSize = 0;
        o.linkPath = link;
        o.logPath = log;
        vsim::Controller sim(o);
        QVERIFY2(sim.start(), sim.lastError().c_str());
        vsim::ChaosOptions chaos;
        chaos.seed = 20261224;
        sim.setChaos(chaos);
        qputenv("VARNEK_COM1", QByteArray::fromStdString(link));

        Kastenwaechter kaesten;  // a box during a reconnect must not hold the test
        auto f = NeuesFenster();
        QString grund;
        QVERIFY2(f->MitschnittDatei(datei, grund), qPrintable(grund));
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        f->Sitz().Laufanzahl = 150;
        const std::size_t ziel = 2000;
        for (int klick = 0; sim.frameCount() < ziel && klick < 400; ++klick) {
            sim.waitForServing(std::chrono::seconds(2));
            QPushButton* knopf = klick % 4 == 3 ? f->StatusabfrageButton : f->DauerbetriebButton;
            QTest::mouseClick(knopf, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !f->Beschaeftigt() && f->Sitz().Wartend() == 0; },
                                    60000));
        }
        QVERIFY2(sim.frameCount() >= ziel, qPrintable(QString::number(sim.frameCount())));
        f.reset();  // closes the port and the transcript
        sim.stop();

        const soak::SimLog simlog = soak::readLog(log);
        soak::Run lauf;
        lauf.file = datei.toStdString();
        soak::readRun(lauf);
        long ungelesen = 0;
        soak::checkOrder(simlog, {lauf}, ungelesen);
        std::printf(
            "window: %ld frames, %zu read by the simulator; acknowledged %ld, rejected %ld, "
            "timed out %ld, device gone %ld; written, never read %ld\n",
            lauf.outcomes.frames, simlog.frames.size(), lauf.outcomes.acknowledged,
            lauf.outcomes.rejected, lauf.outcomes.timedOut, lauf.outcomes.gone, ungelesen);
        QCOMPARE(soak::failures, 0);
        QVERIFY(simlog.faults.size() >= 3);
    }
};

QTEST_MAIN(TestFensterSoak)
#include "test_fenster_soak.moc"
