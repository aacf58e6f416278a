// The window and its transcript view under a real window manager (openbox on an X server of
// its own, see mit_fenstermanager.sh), at one screen size per run. Clicks and keys go through
// the X server (xdotool), so that the window manager sees them as it sees an operator's: the
// view stays in sight while the operator clicks through the form, F2 hides and shows it, Esc
// stops from it, it never covers the stop, the quit button or the status bar, and a restart
// brings it back where it was, docked or floating.
#include <QDockWidget>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "fenster_hilfe.h"
#include "mitschnittfenster.h"

using namespace std::chrono_literals;

namespace {

const QByteArray Dauerrahmen("L1,x4000,y4000,z4000\r");

// A tool of the X server's, run to its end while the window goes on handling events.
QString Werkzeug(const QString& programm, const QStringList& argumente) {
    QProcess p;
    p.start(programm, argumente);
    if (!p.waitForStarted(5000)) return QStringLiteral("(not started)");
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, Grenze)) {
        p.kill();
        p.waitForFinished(1000);
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void Xdo(const QStringList& argumente) {
    Werkzeug(QStringLiteral("xdotool"), argumente);
}

// The operator's click in the middle of a widget, as the X server delivers it.
void Klick(const QWidget* w, QPoint wo = QPoint(-1, -1)) {
    if (wo.x() < 0) wo = w->rect().center();
    const QPoint p = w->mapToGlobal(wo);
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
         QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void Taste(const QString& name) {
    Xdo({QStringLiteral("key"), name});
}

// The managed windows from bottom to top, as the window manager stacks them.
QList<WId> Stapel() {
    const QString aus =
        Werkzeug(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                           QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> ids;
    const int raute = aus.indexOf(QLatin1Char('#'));
    if (raute < 0) return ids;
    for (const QString& t : aus.mid(raute + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << static_cast<WId>(t.trimmed().toULongLong(nullptr, 16));
    return ids;
}

// The window a window is transient for, by its own property.
WId TransientFuer(WId fenster) {
    const QString aus = Werkzeug(QStringLiteral("xprop"),
                                 {QStringLiteral("-id"), QString::number(fenster),
                                  QStringLiteral("-notype"), QStringLiteral("WM_TRANSIENT_FOR")});
    const int raute = aus.indexOf(QLatin1Char('#'));
    return raute < 0 ? 0 : static_cast<WId>(aus.mid(raute + 1).trimmed().toULongLong(nullptr, 16));
}

}  // namespace

class TestFensterWm : public QObject {
    Q_OBJECT
    std::unique_ptr<vsim::Controller> sim;
    std::unique_ptr<TMainForm> f;
    QTemporaryDir einstellungen;
    QRect schirm;

    // The start as main() does it: the window maximised once the port is open.
    bool Starten() {
        f = NeuesFenster();
        QSignalSpy fertig(f.get(), &TMainForm::StartErledigt);
        TMainForm* fenster = f.get();
        connect(fenster, &TMainForm::StartErledigt, fenster,
                [fenster] { fenster->showMaximized(); });
        f->OnCreate();
        if (!QTest::qWaitFor([&] { return fertig.count() > 0; }, Grenze)) return false;
        if (!QTest::qWaitForWindowExposed(f.get())) return false;
        // Maximised by the window manager, and the window has heard its place.
        if (!QTest::qWaitFor([&] { return f->width() >= schirm.width() - 16; }, Grenze))
            return false;
        QTest::qWait(300);
        return Ruhig(*f);
    }

    void Schliessen() {
        Klick(f->BeendenBitBtn);
        QVERIFY(QTest::qWaitFor([&] { return !f->isVisible(); }, Grenze));
        f.reset();
    }

    bool Klein() const { return schirm.width() - TMainForm::EntwurfBreite < 400; }

    QWidget* Ansichtfenster() { return f->Ansicht()->window(); }

    // The view in sight: docked in the main window, or above it in the stacking order.
    void Sichtbar() {
        Mitschnittfenster* ansicht = f->Ansicht();
        QVERIFY(ansicht->isVisible());
        QWidget* fenster = ansicht->window();
        if (fenster == f.get()) {
            QVERIFY(QRect(QPoint(0, 0), f->size())
                        .contains(QRect(ansicht->mapTo(f.get(), QPoint(0, 0)), ansicht->size())));
            return;
        }
        QVERIFY(QTest::qWaitForWindowExposed(fenster));
        const QList<WId> stapel = Stapel();
        const qsizetype unten = stapel.indexOf(f->winId());
        const qsizetype oben = stapel.indexOf(fenster->winId());
        QVERIFY2(unten >= 0, "the main window is not managed");
        QVERIFY2(oben > unten, qPrintable(QStringLiteral("view at %1, main window at %2 of %3")
                                              .arg(oben)
                                              .arg(unten)
                                              .arg(stapel.size())));
    }

    // Nothing of the view over the stop, the quit button or the status bar.
    void Frei() {
        const QWidget* fenster = Ansichtfenster();
        const QRect rahmen = fenster == f.get() ? Global(f->Ansicht()) : fenster->frameGeometry();
        QVERIFY(schirm.contains(rahmen));
        VerdecktNichts(*f, rahmen);
    }

  private slots:
    void initTestCase() {
        QVERIFY(einstellungen.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, einstellungen.path());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        schirm = QGuiApplication::primaryScreen()->geometry();
        Einstellungen()->clear();
        vsim::Options o;
        o.timeScale = 0;
        o.paced = true;
        sim = std::make_unique<vsim::Controller>(o);
        QVERIFY(sim->start());
        qputenv("VARNEK_COM1", QByteArray(sim->devicePath().c_str()));
        QVERIFY(Starten());
    }
    void cleanupTestCase() {
        f.reset();
        sim.reset();
    }

    // Docked beside the form where 400 pixels are free; elsewhere hidden until F2 shows it
    // floating above the main window, transient for it, at the screen's right edge.
    void start() {
        Mitschnittfenster* ansicht = f->Ansicht();
        if (!Klein()) {
            QVERIFY(ansicht->isVisible());
            QCOMPARE(ansicht->window(), f.get());
            QVERIFY(Global(ansicht).left() >=
                    f->mapToGlobal(QPoint(TMainForm::EntwurfBreite, 0)).x());
        } else {
            QVERIFY(!ansicht->isVisible());
            Taste(QStringLiteral("F2"));
            QTRY_VERIFY_WITH_TIMEOUT(ansicht->isVisible(), Grenze);
            QWidget* fenster = ansicht->window();
            QVERIFY(fenster != f.get());
            QVERIFY(QTest::qWaitForWindowExposed(fenster));
            QTest::qWait(200);
            QCOMPARE(TransientFuer(fenster->winId()), f->winId());
            QVERIFY2(qAbs(fenster->frameGeometry().right() - schirm.right()) <= 8,
                     qPrintable(QString::number(fenster->frameGeometry().right())));
        }
        Sichtbar();
        Frei();
    }

    // Five buttons clicked through the window manager: the view is still in sight.
    void klicks() {
        for (QWidget* knopf :
             {static_cast<QWidget*>(f->StatusabfrageButton),
              static_cast<QWidget*>(f->VersionsabfrageButton),
              static_cast<QWidget*>(f->PositionButton), static_cast<QWidget*>(f->StartgeschwButton),
              static_cast<QWidget*>(f->WartezeitButton)}) {
            Klick(knopf);
            QVERIFY(Ruhig(*f));
        }
        QTest::qWait(300);
        QVERIFY(f->isActiveWindow());
        Sichtbar();
        Frei();
    }

    // F2 from the form hides the view, F2 again shows it.
    void f2() {
        Klick(f->StatusabfrageButton);
        QVERIFY(Ruhig(*f));
        Taste(QStringLiteral("F2"));
        QTRY_VERIFY_WITH_TIMEOUT(!f->Ansicht()->isVisible(), Grenze);
        QTest::qWait(200);
        QVERIFY(!f->Ansicht()->isVisible());
        Taste(QStringLiteral("F2"));
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QTest::qWait(200);
        Sichtbar();
        Frei();
    }

    // A continuous run, stopped by Esc with the focus in the view's send line.
    void escAusDerAnsicht() {
        auto* zeile = f->Ansicht()->findChild<QLineEdit*>(QStringLiteral("Sendezeile"));
        QVERIFY(zeile != nullptr && zeile->isVisible());
        sim->clearFrames();
        // Straight into the button: on a small screen the floating view may cover it.
        QTest::mouseClick(f->DauerbetriebButton, Qt::LeftButton);
        QVERIFY(sim->waitForFrames(3, 5s));
        Klick(zeile);
        QTRY_VERIFY_WITH_TIMEOUT(zeile->hasFocus(), Grenze);
        Taste(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!SimRahmen(*sim).isEmpty() && SimRahmen(*sim).last() == "@S\r",
                                 Grenze);
        QVERIFY(Ruhig(*f));
        const QByteArrayList r = SimRahmen(*sim);
        QVERIFY(r.size() - 1 < 100);
        for (const QByteArray& x : r.mid(0, r.size() - 1)) QCOMPARE(x, Dauerrahmen);
        Sichtbar();
    }

    // The operator's place comes back after a restart: floating where it was moved to on a
    // small screen; docked, then floated and moved, on a large one.
    void neustart() {
        QDockWidget* dock = qobject_cast<QDockWidget*>(f->Ansicht()->parentWidget());
        QVERIFY(dock != nullptr);
        if (!Klein()) {
            QVERIFY(!dock->isFloating());
            const int breite = dock->width();
            Schliessen();
            QVERIFY(Starten());
            dock = qobject_cast<QDockWidget*>(f->Ansicht()->parentWidget());
            QVERIFY(f->Ansicht()->isVisible());
            QVERIFY(!dock->isFloating());
            QVERIFY2(qAbs(dock->width() - breite) <= 4,
                     qPrintable(QStringLiteral("%1 %2").arg(dock->width()).arg(breite)));
            // Floated by a double click on its title.
            const QPoint titel = dock->mapToGlobal(QPoint(dock->width() / 2, 6));
            Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(titel.x()),
                 QString::number(titel.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                 QStringLiteral("2"), QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(dock->isFloating(), Grenze);
            QVERIFY(QTest::qWaitForWindowExposed(dock));
            Sichtbar();
        }
        // Moved and resized by the operator, to a place clear of the stop.
        const QRect ziel(schirm.right() - 560, schirm.top() + 80, 540, 420);
        Xdo({QStringLiteral("windowsize"), QString::number(dock->winId()),
             QString::number(ziel.width()), QString::number(ziel.height())});
        Xdo({QStringLiteral("windowmove"), QString::number(dock->winId()),
             QString::number(ziel.x()), QString::number(ziel.y())});
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(dock->frameGeometry().x() - ziel.x()) <= 8 &&
                                     qAbs(dock->frameGeometry().y() - ziel.y()) <= 30 &&
                                     qAbs(dock->width() - ziel.width()) <= 8,
                                 Grenze);
        QTest::qWait(200);
        const QRect vorher = dock->frameGeometry();
        Frei();
        Schliessen();

        QVERIFY(Starten());
        dock = qobject_cast<QDockWidget*>(f->Ansicht()->parentWidget());
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QVERIFY(dock->isFloating());
        QVERIFY(QTest::qWaitForWindowExposed(dock));
        QTest::qWait(300);
        QVERIFY2(qAbs(dock->frameGeometry().x() - vorher.x()) <= 4 &&
                     qAbs(dock->frameGeometry().y() - vorher.y()) <= 4 &&
                     qAbs(dock->frameGeometry().width() - vorher.width()) <= 4 &&
                     qAbs(dock->frameGeometry().height() - vorher.height()) <= 4,
                 qPrintable(QStringLiteral("%1,%2 %3x%4 against %5,%6 %7x%8")
                                .arg(dock->frameGeometry().x())
                                .arg(dock->frameGeometry().y())
                                .arg(dock->frameGeometry().width())
                                .arg(dock->frameGeometry().height())
                                .arg(vorher.x())
                                .arg(vorher.y())
                                .arg(vorher.width())
                                .arg(vorher.height())));
        Sichtbar();
        Frei();
        Klick(f->StatusabfrageButton);
        QVERIFY(Ruhig(*f));
        QTest::qWait(300);
        Sichtbar();
    }
};

QTEST_MAIN(TestFensterWm)
#include "test_fenster_wm.moc"
