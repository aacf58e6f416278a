// The picture of the transcript view for the README, taken on a real X server (Xvfb, see
// scripts/bildschirmfoto.sh): the console against the simulated controller, a few commands
// and a short continuous run, then a search, the hex column and the modem lamps.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

#include "mitschnittfenster.h"
#include "varnek_befehle_main.h"
#include "varnek_sim.h"

using namespace std::chrono_literals;

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bildschirmfoto FILE.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnek_befehle"));
    vsim::Options o;
    o.timeScale = 0;
    vsim::Controller sim(o);
    if (!sim.start()) return 1;
    qputenv("VARNEK_COM1", QByteArray::fromStdString(sim.devicePath()));

    TMainForm f;
    QSignalSpy fertig(&f, &TMainForm::StartErledigt);
    QObject::connect(&f, &TMainForm::StartErledigt, &f, [&f] { f.showMaximized(); });
    f.OnCreate();
    if (!QTest::qWaitFor([&] { return fertig.count() > 0; }, 10000)) return 1;
    QTest::qWaitForWindowExposed(&f);
    auto ruhig = [&] {
        return QTest::qWaitFor([&] { return !f.Beschaeftigt() && f.Sitz().Wartend() == 0; }, 10000);
    };
    ruhig();
    f.Sitz().Laufanzahl = 40;
    for (QPushButton* k : {f.VersionsabfrageButton, f.StatusabfrageButton, f.PositionButton,
                           f.StartgeschwButton, f.SetzeA1Button, f.VektorButton,
                           f.StatusabfrageButton, f.DauerbetriebButton, f.ResetA1Button}) {
        QTest::mouseClick(k, Qt::LeftButton);
        ruhig();
    }
    QTest::qWait(500);

    Mitschnittfenster* ansicht = f.Ansicht();
    if (!ansicht->isVisible()) f.AnsichtUmschalten();
    QTest::qWaitForWindowExposed(ansicht);
    ansicht->findChild<QCheckBox*>(QStringLiteral("HexSpalte"))->setChecked(true);
    ansicht->findChild<QCheckBox*>(QStringLiteral("FilterPOLL"))->setChecked(false);
    ansicht->SucheUmschalten();
    auto* suche = ansicht->findChild<QLineEdit*>(QStringLiteral("Suchtext"));
    suche->setText(QStringLiteral("@X"));
    ansicht->Liste()->setCurrentIndex(ansicht->Liste()->model()->index(0, 0));
    ansicht->Weitersuchen(1);
    QTest::qWait(500);

    // The dock with its title, docked beside the form or floating.
    const QWidget* dock = ansicht->parentWidget();
    const QRect r(dock->mapToGlobal(QPoint(0, 0)), dock->size());
    const QPixmap bild = ansicht->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (!bild.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
    std::printf("%s: %dx%d\n", argv[1], bild.width(), bild.height());
    f.close();
    QTest::qWaitFor([&] { return !f.isVisible(); }, 10000);
    return 0;
}
