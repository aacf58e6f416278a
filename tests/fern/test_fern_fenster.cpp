// The window on a remote port through a real ser2net: COM1 through VARNEK_COM1, a typed URL,
// the port list keeping the remote ports used before, the stop in a continuous run.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "fenster_hilfe.h"
#include "fernports.h"
#include "ser2net.h"

using namespace std::chrono_literals;

namespace {

speed_t Baud(const std::string& geraet) {
    const int fd = ::open(geraet.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    const bool gut = fd >= 0 && ::tcgetattr(fd, &t) == 0;
    if (fd >= 0) ::close(fd);
    return gut ? ::cfgetospeed(&t) : speed_t(0);
}

}  // namespace

class TestFernFenster : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> f;
    std::unique_ptr<vsim::Controller> sim, sim2;  // behind rfc2217:// and socket://
    std::unique_ptr<Ser2net> ser2net;
    Portzaehler zaehler;

  private slots:
    void init() {
        vsim::Options o;
        o.timeScale = 0;
        sim = std::make_unique<vsim::Controller>(o);
        QVERIFY(sim->start());
        sim2 = std::make_unique<vsim::Controller>(o);
        QVERIFY(sim2->start());
        ser2net = std::make_unique<Ser2net>();
        std::string warum;
        QVERIFY2(ser2net->Starten({{sim->devicePath(), true}, {sim2->devicePath(), false}}, warum),
                 warum.c_str());
        qputenv("VARNEK_COM1", QByteArray::fromStdString(ser2net->Url(0)));
        f = NeuesFenster();
        zaehler.geoeffnet.clear();
        f->Sitz().Anmelden(&zaehler);
    }
    void cleanup() {
        f.reset();
        ser2net.reset();
        sim.reset();
        sim2.reset();
        qunsetenv("VARNEK_COM1");
    }

    // COM1 names the remote port: it opens at the start, its panel says "COM 1" with the URL
    // as tooltip, the line is set, a click's frame arrives, and the port list offers the URL
    // afterwards.
    void comEinsUeberSer2net() {
        Kastenwaechter waechter;
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        QCOMPARE(waechter.boxen.size(), 0);
        QCOMPARE(f->Sitz().PortOffen(), 1);
        const QString url = QString::fromStdString(ser2net->Url(0));
        QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(PanelSchnittstelle),
                                  QStringLiteral("COM 1"), Grenze);
        QCOMPARE(f->StatusBar1->PanelHinweis(PanelSchnittstelle), url);
        QCOMPARE(Baud(sim->devicePath()), speed_t(B19200));
        QTest::mouseClick(f->VersionsabfrageButton, Qt::LeftButton);
        QVERIFY(sim->waitForFrames(1, 5s));
        QTRY_COMPARE_WITH_TIMEOUT(f->VersionsabfragePanel->Caption(), QStringLiteral("SIM 1.0\rCR"),
                                  Grenze);
        QCOMPARE(SimRahmen(*sim), QByteArrayList{"@V\r"});
        QTRY_VERIFY_WITH_TIMEOUT(Fernportliste::Gemerkt().contains(url), Grenze);

        TPortauswahl* c = f->SeriellComboBox;
        c->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(c->findText(url) >= 4, Grenze);
        c->hidePopup();
    }

    // A URL typed into the selector and confirmed with Enter: the panel shows HOST:PORT
    // elided to its width, the tooltip the URL; the stop of a continuous run reaches the
    // controller as "@S".
    void getippteUrlUndStopp() {
        Kastenwaechter waechter;
        QVERIFY(Starten(*f));
        QVERIFY(Ruhig(*f));
        const QString url = QString::fromStdString(ser2net->Url(1));
        QLineEdit* zeile = f->SeriellComboBox->lineEdit();
        zeile->setFocus();
        zeile->selectAll();
        QTest::keyClicks(zeile, url);
        QTest::keyClick(zeile, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(zaehler.Geoeffnet().size(), std::size_t(2), Grenze);
        QVERIFY(Ruhig(*f));
        QCOMPARE(zaehler.Geoeffnet().back(), url.toStdString());
        QCOMPARE(waechter.boxen.size(), 0);
        QCOMPARE(f->StatusBar1->PanelHinweis(PanelSchnittstelle), url);
        const QString kurz = QStringLiteral("127.0.0.1:%1").arg(ser2net->TcpPort(1));
        const QString panel = f->StatusBar1->PanelText(PanelSchnittstelle);
        QVERIFY2(
            panel == kurz || (panel.endsWith(QChar(0x2026)) && kurz.startsWith(panel.chopped(1))),
            qPrintable(panel));
        QVERIFY(!f->StatusBar1->PanelAbgeschnitten(PanelSchnittstelle));

        QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
        QVERIFY(sim2->waitForFrames(20, 10s));
        QTest::mouseClick(f->StoppenButton, Qt::LeftButton);
        QVERIFY(Ruhig(*f));
        const QByteArrayList r = SimRahmen(*sim2);
        QVERIFY(r.size() >= 21);
        QCOMPARE(r.last(), QByteArray("@S\r"));
        for (const QByteArray& x : r.mid(0, r.size() - 1))
            QCOMPARE(x, QByteArray("L1,x4000,y4000,z4000\r"));
    }
};

QTEST_MAIN(TestFernFenster)
#include "test_fern_fenster.moc"
