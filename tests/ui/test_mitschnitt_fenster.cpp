// The transcript in the window against the simulated controller: the file and the view hold
// the same lines, F2 shows and hides the view, and a run's chart comes from the run's report.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "fenster_hilfe.h"
#include "laufdiagramm.h"
#include "maskierung.h"
#include "mitschnittfenster.h"
#include "varnek_sim.h"

using namespace std::chrono_literals;

namespace {

void PortAuf(const std::string& geraet) {
    qputenv("VARNEK_COM1", QByteArray(geraet.c_str()));
}

// The file's lines without their LF; a torn last line is left out.
std::vector<std::string> Dateizeilen(const QString& pfad) {
    QFile d(pfad);
    if (!d.open(QIODevice::ReadOnly)) return {};
    std::vector<std::string> zeilen;
    for (const QByteArray& z : d.readAll().split('\n')) zeilen.push_back(z.toStdString());
    zeilen.pop_back();
    return zeilen;
}

std::vector<std::string> Felder(const std::string& zeile) {
    std::vector<std::string> f;
    for (const QByteArray& t : QByteArray::fromStdString(zeile).split('\t'))
        f.push_back(t.toStdString());
    return f;
}

std::vector<std::string> Ansichtzeilen(const Mitschnittfenster& a) {
    std::vector<std::string> z;
    for (int i = 0; i < a.Zeilenzahl(); ++i) z.push_back(a.Modell().Zeile(i));
    return z;
}

bool HatInfo(const std::vector<std::string>& zeilen, const std::string& anfang) {
    for (const std::string& z : zeilen) {
        const auto f = Felder(z);
        if (f.size() >= 3 && f[1] == "INFO" && f[2].rfind(anfang, 0) == 0) return true;
    }
    return false;
}

}  // namespace

class TestMitschnittFenster : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> f;
    std::unique_ptr<vsim::Controller> sim;
    std::unique_ptr<QTemporaryDir> dir;
    QString datei;

  private slots:
    void init() {
        f = NeuesFenster();
        vsim::Options o;
        o.timeScale = 0;
        sim = std::make_unique<vsim::Controller>(o);
        QVERIFY(sim->start());
        PortAuf(sim->devicePath());
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        datei = dir->filePath(QStringLiteral("mitschnitt.txt"));
    }
    void cleanup() {
        f.reset();
        sim.reset();
        dir.reset();
        qputenv("VARNEK_COM1", "/nonexistent/varnek-com1");
    }

    void ansichtVerstecktUndF2() {
        QVERIFY(Starten(*f, true));
        // The offscreen screen is narrower than the layout: no room for the view beside it.
        QVERIFY(f->screen()->availableGeometry().width() < TMainForm::EntwurfBreite);
        // The placing runs once the window is shown: give it its turn, then look.
        QTest::qWait(200);
        QVERIFY(!f->Ansicht()->isVisible());
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(!f->Ansicht()->isVisible(), Grenze);
    }

    void dateiUndAnsichtGleich() {
        QString grund;
        QVERIFY2(f->MitschnittDatei(datei, grund), qPrintable(grund));
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        QTest::mouseClick(f->VersionsabfrageButton, Qt::LeftButton);
        // The query's result is the last line it leaves, in the file and in the view. A hidden
        // view gets nothing; shown, it has every line.
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Dateizeilen(datei), "Version: "), Grenze);
        QTest::qWait(100);
        QCOMPARE(f->Ansicht()->Zeilenzahl(), 0);
        f->AnsichtUmschalten();
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Ansichtzeilen(*f->Ansicht()), "Version: "), Grenze);
        const std::vector<std::string> zeilen = Dateizeilen(datei);
        QCOMPARE(Ansichtzeilen(*f->Ansicht()), zeilen);
        QCOMPARE(f->Ansicht()->Zeilenzahl(), int(zeilen.size()));
        QCOMPARE(f->Ansicht()->Liste()->model()->rowCount(), int(zeilen.size()));

        std::string tx, rx;
        for (const std::string& z : zeilen) {
            const auto feld = Felder(z);
            QVERIFY2(feld.size() >= 4, z.c_str());
            if (feld[1] == "TX") tx += Demaskieren(feld[2]).value_or("?");
            if (feld[1] == "RX") rx += Demaskieren(feld[2]).value_or("?");
        }
        QCOMPARE(tx, sim->receivedBytes());
        QCOMPARE(tx, std::string("@V\r"));
        QVERIFY2(rx.size() > 2 && rx.back() == '\r', rx.c_str());
    }

    // A shown view takes the lines of a run in hand-overs at a pace of their own: once the
    // run is over it holds every line of the file, in order, also those of the last
    // hand-over, which comes after nothing more arrives.
    void offeneAnsichtGleichDatei() {
        f->Sitz().Laufanzahl = 200;
        QString grund;
        QVERIFY2(f->MitschnittDatei(datei, grund), qPrintable(grund));
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        f->AnsichtUmschalten();
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Dateizeilen(datei), "Dauer "), Grenze);
        QTRY_COMPARE_WITH_TIMEOUT(Ansichtzeilen(*f->Ansicht()), Dateizeilen(datei), Grenze);
        QVERIFY(Dateizeilen(datei).size() > 400);
        // Notes closer together than the hand-overs: the last one comes in a hand-over of
        // its own, with nothing after it.
        for (int i = 0; i < 5; ++i) {
            f->Aufnahme().Notiz("Notiz " + std::to_string(i));
            QTest::qWait(25);
        }
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Dateizeilen(datei), "Notiz 4"), Grenze);
        QTRY_COMPARE_WITH_TIMEOUT(Ansichtzeilen(*f->Ansicht()), Dateizeilen(datei), Grenze);
    }

    // The chart shows the run its report lines come from: its points are the frames' rtt=
    // values in the file, its markers the frames at which 0x03, 0x02 and the time-out came.
    void diagrammAusDemBericht() {
        std::atomic<int> nummer{0};
        sim->setResponder([&nummer](const vsim::Frame&) {
            const int n = ++nummer;
            if (n == 30) return std::optional<vsim::Reply>(vsim::Reply{});  // no reply
            const std::string a = n == 10   ? "\x03"
                                              "0\r"
                                  : n == 20 ? "\x02"
                                              "0\r"
                                            : "0\r";
            return std::optional<vsim::Reply>(vsim::Reply{{0ms, a}});
        });
        f->Sitz().Laufanzahl = 50;
        QString grund;
        QVERIFY2(f->MitschnittDatei(datei, grund), qPrintable(grund));
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        auto* diagramm = f->Ansicht()->findChild<Laufdiagramm*>();
        QVERIFY(diagramm != nullptr);
        QVERIFY(!diagramm->HatDaten());
        QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(diagramm->HatDaten(), 3 * Grenze);
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Dateizeilen(datei), "Dauer "), Grenze);

        // From the file alone: frame numbers, round trips, markers and the report's lines.
        std::vector<Diagrammdaten::Punkt> punkte;
        std::vector<int> voll, leer, still;
        QStringList bericht;
        int rahmen = 0;
        bool imLauf = false;
        for (const std::string& z : Dateizeilen(datei)) {
            const auto feld = Felder(z);
            QVERIFY2(feld.size() >= 4, z.c_str());
            const std::string& art = feld[1];
            const std::string& text = feld[2];
            if (art == "INFO" && text == "Dauerbetrieb Beginn") imLauf = true;
            if (art == "INFO" && text.rfind("Dauerbetrieb Ende", 0) == 0) imLauf = false;
            if (art == "INFO" &&
                (text.rfind("Bericht ", 0) == 0 || text.rfind("Puffer: ", 0) == 0 ||
                 text.rfind("Rundlauf ms:", 0) == 0 || text.rfind("Dauer ", 0) == 0))
                bericht << QString::fromStdString(InfoTextZurueck(text));
            if (!imLauf) continue;
            if (art == "TX") ++rahmen;
            if (art == "RX" && feld.size() >= 5 && feld[4].rfind("rtt=", 0) == 0)
                punkte.push_back({rahmen, std::atof(feld[4].c_str() + 4)});
            if (art == "INFO" && text == "Puffer voll (03)") voll.push_back(rahmen);
            if (art == "INFO" && text == "Puffer leer (02)") leer.push_back(rahmen);
            if (art == "INFO" && text == "keine Quittierung") still.push_back(rahmen);
        }
        QCOMPARE(rahmen, 50);
        QCOMPARE(voll, std::vector<int>{10});
        QCOMPARE(leer, std::vector<int>{20});
        QCOMPARE(still, std::vector<int>{30});

        const Diagrammdaten& d = diagramm->Daten();
        QCOMPARE(d.punkte.size(), punkte.size());
        QCOMPARE(d.punkte.size(), std::size_t(49));
        for (std::size_t i = 0; i < punkte.size(); ++i) {
            QCOMPARE(d.punkte[i].rahmen, punkte[i].rahmen);
            // The file has three decimals: half a microsecond of rounding, and the binary
            // value of a half may lie on either side of it.
            QVERIFY2(std::abs(d.punkte[i].ms - punkte[i].ms) <= 0.0005 + 1e-9,
                     qPrintable(QStringLiteral("frame %1: %2 ms in the chart, %3 in the file")
                                    .arg(punkte[i].rahmen)
                                    .arg(d.punkte[i].ms)
                                    .arg(punkte[i].ms)));
        }
        QCOMPARE(d.vollBei, voll);
        QCOMPARE(d.leerBei, leer);
        QCOMPARE(d.stilleBei, still);

        QCOMPARE(bericht.size(), 4);
        QVERIFY2(bericht[0].startsWith(QString::fromUtf8(
                     "Bericht Dauerbetrieb: 50 Rahmen, 49 Antworten, 1 Zeitüberschreitungen")),
                 qPrintable(bericht[0]));
        const auto* zeilen = f->Ansicht()->findChild<QLabel*>(QStringLiteral("Berichtzeilen"));
        QVERIFY(zeilen != nullptr);
        QCOMPARE(zeilen->text(), bericht.join(QLatin1Char('\n')));
        // And the chart went beside the file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(datei + QStringLiteral(".lauf1.png")), Grenze);
    }
    // A script loaded in the view: each mismatch in the view's lines, the report lists the
    // cases with their verdicts and failed lines, the chart marks the failed frames.
    void skriptBerichtetSeineFaelle() {
        const QString pfad = dir->filePath(QStringLiteral("probe.skript"));
        QFile d(pfad);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write(
            "!fall eins\n@V\t<~>@V .+<CR>\n"
            "!fall zwei\n@X\t<~>@Y.*\n@LX\n!aufraeumen\n@LY\n"
            "!fall drei\nXYZ\n");
        d.close();
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        Mitschnittfenster* ansicht = f->Ansicht();
        f->AnsichtUmschalten();
        auto* diagramm = ansicht->findChild<Laufdiagramm*>();
        ansicht->SkriptDateiLaden(pfad);
        QTRY_VERIFY_WITH_TIMEOUT(diagramm->HatDaten(), 3 * Grenze);
        // Frames: @V 1, @X 2 (fails), @LY 3 (clean-up), XYZ 4 ("?" fails).
        QCOMPARE(diagramm->Daten().fehlerBei, (std::vector<int>{2, 4}));
        const QString bericht =
            ansicht->findChild<QLabel*>(QStringLiteral("Berichtzeilen"))->text();
        QVERIFY2(bericht.contains(QStringLiteral(", 2 Abweichungen")), qPrintable(bericht));
        QVERIFY2(bericht.contains(QStringLiteral("\nFall eins: bestanden\nFall zwei: "
                                                 "fehlgeschlagen\n  Zeile 4: @X<CR> erwartet "
                                                 "<~>@Y.*, erhalten @X")),
                 qPrintable(bericht));
        QVERIFY2(bericht.contains(QStringLiteral(
                     "\nFall drei: fehlgeschlagen\n  Zeile 9: XYZ<CR> erhalten ?<CR>")),
                 qPrintable(bericht));
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Ansichtzeilen(*ansicht), "Zeile 4: @X<CR> erwartet"),
                                 Grenze);
        QVERIFY(HatInfo(Ansichtzeilen(*ansicht), "Zeile 9: XYZ<CR> erhalten ?<CR>"));
        QVERIFY(HatInfo(Ansichtzeilen(*ansicht), "Fall zwei: fehlgeschlagen"));
    }

    // Charts of earlier starts stay: the numbering goes on after them, and the transcript
    // names the file of each new chart.
    void diagrammeWerdenNichtUeberschrieben() {
        for (const char* n : {".lauf1.png", ".lauf3.png"}) {
            QFile alt(datei + QLatin1String(n));
            QVERIFY(alt.open(QIODevice::WriteOnly));
            alt.write("alt");
        }
        f->Sitz().Laufanzahl = 5;
        QString grund;
        QVERIFY2(f->MitschnittDatei(datei, grund), qPrintable(grund));
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
        const QString neu = datei + QStringLiteral(".lauf4.png");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(neu), 3 * Grenze);
        QTRY_VERIFY_WITH_TIMEOUT(
            HatInfo(Dateizeilen(datei), "Diagramm gespeichert: " + neu.toStdString()), Grenze);
        for (const char* n : {".lauf1.png", ".lauf3.png"}) {
            QFile alt(datei + QLatin1String(n));
            QVERIFY(alt.open(QIODevice::ReadOnly));
            QCOMPARE(alt.readAll(), QByteArray("alt"));
        }
        QVERIFY(!QFile::exists(datei + QStringLiteral(".lauf2.png")));
        QImage bild;
        QVERIFY(bild.load(neu, "PNG"));
        QVERIFY(!bild.isNull());
    }

    // Without a file and before the view is built, the lines wait as events: the view,
    // once there, shows them.
    void ansichtZeigtFruehereZeilen() {
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        QTest::mouseClick(f->VersionsabfrageButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f->VersionsabfragePanel->Caption().isEmpty(), Grenze);
        QTest::qWait(100);
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(HatInfo(Ansichtzeilen(*f->Ansicht()), "Version: "), Grenze);
        QVERIFY(HatInfo(Ansichtzeilen(*f->Ansicht()),
                        "Port COM1 ge\xC3\xB6"
                        "ffnet: "));
    }
};

QTEST_MAIN(TestMitschnittFenster)
#include "test_mitschnitt_fenster.moc"
