// The port selector as an operator uses it, on real pseudo-terminals: a USB adapter found in
// the list by its stable name, a typed path that takes effect on Enter alone, a typed COM
// name, and an adapter pulled and put back behind the same name.
#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <mutex>

#include "fenster_hilfe.h"
#include "textwandlung.h"
#include "varnek_sim.h"

using namespace std::chrono_literals;

namespace {

// What a by-id folder holds for a USB serial adapter.
const QString Adaptername = QStringLiteral("usb-Varnek_Test_Adapter_0001-if00-port0");

}  // namespace

class TestPortwahlFenster : public QObject {
    Q_OBJECT
    QTemporaryDir byId;
    std::unique_ptr<TMainForm> f;
    std::unique_ptr<vsim::Controller> sim;
    Portzaehler zaehler;

    QString Eintrag() const { return byId.filePath(Adaptername); }

    // The simulated controller behind a by-id link that it makes again after each replug.
    bool SimulatorAuf() {
        vsim::Options o;
        o.timeScale = 0;
        o.linkPath = Eintrag().toStdString();
        sim = std::make_unique<vsim::Controller>(o);
        return sim->start();
    }

    QString Panel(int nummer) const { return f->StatusBar1->PanelText(nummer); }

    // A click on Versionsabfrage reaches the controller and its reply the panel.
    void VersionKommtAn() {
        sim->clearFrames();
        QTest::mouseClick(f->VersionsabfrageButton, Qt::LeftButton);
        QVERIFY(sim->waitForFrames(1, 5s));
        QVERIFY(Ruhig(*f));
        QCOMPARE(SimRahmen(*sim), QByteArrayList{"@V\r"});
        QTRY_COMPARE_WITH_TIMEOUT(f->VersionsabfragePanel->Caption(), QStringLiteral("SIM 1.0\rCR"),
                                  Grenze);
    }

    // Replaces the selector's text by `text` as typed, without confirming it.
    void Eintippen(const QString& text) {
        QLineEdit* zeile = f->SeriellComboBox->lineEdit();
        zeile->setFocus();
        zeile->selectAll();
        QTest::keyClicks(zeile, text);
        QCOMPARE(zeile->text(), text);
    }

  private slots:
    void initTestCase() {
        QVERIFY(byId.isValid());
        qputenv("VARNEK_BY_ID_DIR", byId.path().toLocal8Bit());
    }
    void init() {
        f = NeuesFenster();
        zaehler.geoeffnet.clear();
        f->Sitz().Anmelden(&zaehler);
    }
    void cleanup() {
        f.reset();
        sim.reset();
    }

    // The list offers COM1..COM4 and then the adapter by its stable name, with the device in
    // its tooltip; choosing it with the keys opens it.
    void adapterAusDerListe() {
        QVERIFY(SimulatorAuf());
        Kastenwaechter waechter;  // COM1 is no device here
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QCOMPARE(waechter.boxen.size(), 1);

        TPortauswahl* c = f->SeriellComboBox;
        QSignalSpy aufgeklappt(c, &TPortauswahl::Aufklappen);
        c->showPopup();
        QCOMPARE(aufgeklappt.count(), 1);
        QAbstractItemView* liste = c->view();
        QVERIFY(QTest::qWaitForWindowExposed(liste->window()));
        QVERIFY(c->count() > 4);
        for (int i = 0; i < 4; ++i) QCOMPARE(c->itemText(i), QStringLiteral("COM%1").arg(i + 1));
        const int zeile = c->findText(Eintrag());
        QVERIFY2(zeile >= 4, qPrintable(Eintrag()));
        // One device, one entry: the pseudo-terminal is not listed a second time.
        QCOMPARE(c->findText(QString::fromStdString(sim->devicePath())), -1);
        const QString tipp = c->itemData(zeile, Qt::ToolTipRole).toString();
        QVERIFY2(tipp.contains(QString::fromStdString(sim->devicePath())), qPrintable(tipp));

        for (int i = c->currentIndex(); i < zeile; ++i) QTest::keyClick(liste, Qt::Key_Down);
        QTest::keyClick(liste, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!liste->window()->isVisible(), Grenze);
        QTRY_COMPARE_WITH_TIMEOUT(zaehler.Geoeffnet().size(), std::size_t(1), Grenze);
        QVERIFY(Ruhig(*f));
        QCOMPARE(zaehler.Geoeffnet(), std::vector<std::string>{Eintrag().toStdString()});
        QTRY_COMPARE_WITH_TIMEOUT(Panel(PanelSchnittstelle), Adaptername, Grenze);
        QCOMPARE(Panel(PanelPortzustand), QString());
        VersionKommtAn();
        QCOMPARE(waechter.boxen.size(), 1);
    }

    // Typing opens nothing; confirming opens the typed device once (Enter, or leaving the
    // field), and an Enter on the text as it stands then does not open it again.
    void getippterPfadErstBestaetigt_data() {
        QTest::addColumn<QString>("weg");
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Feld verlassen") << "tab";
    }
    void getippterPfadErstBestaetigt() {
        QFETCH(QString, weg);
        QVERIFY(SimulatorAuf());
        Kastenwaechter waechter;
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QCOMPARE(waechter.boxen.size(), 1);
        QCOMPARE(Panel(PanelSchnittstelle), QStringLiteral("COM 1"));

        const std::string pfad = sim->devicePath();
        QLineEdit* zeile = f->SeriellComboBox->lineEdit();
        Eintippen(QString::fromStdString(pfad));
        QTest::qWait(300);  // time in which an open at each key would have happened
        QVERIFY(Ruhig(*f));
        QVERIFY(zaehler.Geoeffnet().empty());
        QCOMPARE(Panel(PanelSchnittstelle), QStringLiteral("COM 1"));
        QCOMPARE(waechter.boxen.size(), 1);

        if (weg == QLatin1String("enter")) {
            QTest::keyClick(zeile, Qt::Key_Return);
        } else {
            QTest::keyClick(zeile, Qt::Key_Tab);
            QTRY_VERIFY_WITH_TIMEOUT(!zeile->hasFocus(), Grenze);
        }
        QTRY_COMPARE_WITH_TIMEOUT(zaehler.Geoeffnet().size(), std::size_t(1), Grenze);
        QVERIFY(Ruhig(*f));
        const QString kurz = QString::fromStdString(pfad.substr(std::string("/dev/").size()));
        QTRY_COMPARE_WITH_TIMEOUT(Panel(PanelSchnittstelle), kurz, Grenze);
        QCOMPARE(Panel(PanelPortzustand), QString());
        VersionKommtAn();

        // Reopening would purge the line: the text as it stands is no new choice.
        zeile->setFocus();
        QTest::keyClick(zeile, Qt::Key_Return);
        QTest::qWait(200);
        QVERIFY(Ruhig(*f));
        QCOMPARE(zaehler.Geoeffnet(), std::vector<std::string>{pfad});
        QCOMPARE(waechter.boxen.size(), 1);
    }

    // A COM name typed in any case picks that entry; COM3 is no device here, so its error
    // box comes, once.
    void comNameGetippt() {
        Kastenwaechter waechter;
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QCOMPARE(waechter.boxen.size(), 1);
        Eintippen(QStringLiteral("com3"));
        QTest::keyClick(f->SeriellComboBox->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(Panel(PanelSchnittstelle), QStringLiteral("COM 3"), Grenze);
        QTRY_COMPARE_WITH_TIMEOUT(waechter.boxen.size(), 2, Grenze);
        QVERIFY(Ruhig(*f));
        QTest::qWait(100);
        QCOMPARE(waechter.boxen.size(), 2);
        QCOMPARE(waechter.boxen[1].text, Portfehlertext(3));
        QCOMPARE(Panel(PanelPortzustand), QString::fromLatin1(TextNichtOffen));
        QVERIFY(zaehler.Geoeffnet().empty());
    }

    // The adapter pulled: the status bar says so; plugged back behind the same name, it is
    // reopened without an error box and the next click reaches the controller.
    void ausgestecktUndWieder() {
        QVERIFY(SimulatorAuf());
        f->Startport(Eintrag());
        Kastenwaechter waechter;
        QVERIFY(Starten(*f, true));
        QVERIFY(Ruhig(*f));
        QCOMPARE(zaehler.Geoeffnet().size(), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(Panel(PanelSchnittstelle), Adaptername, Grenze);

        sim->replug(700ms);
        QTRY_COMPARE_WITH_TIMEOUT(Panel(PanelSchnittstelle),
                                  Adaptername + QStringLiteral(" getrennt"), Grenze);
        QCOMPARE(Panel(PanelPortzustand), QString::fromLatin1(TextGetrennt));
        QVERIFY(sim->waitForServing(5s));
        QElapsedTimer uhr;
        uhr.start();
        QTRY_COMPARE_WITH_TIMEOUT(zaehler.Geoeffnet().size(), std::size_t(2), 5000);
        qInfo("reopened %lld ms after the adapter came back",
              static_cast<long long>(uhr.elapsed()));
        QTRY_COMPARE_WITH_TIMEOUT(Panel(PanelSchnittstelle), Adaptername, Grenze);
        QCOMPARE(Panel(PanelPortzustand), QString());
        VersionKommtAn();
        QCOMPARE(waechter.boxen.size(), 0);
    }
};

QTEST_MAIN(TestPortwahlFenster)
#include "test_portwahl_fenster.moc"
