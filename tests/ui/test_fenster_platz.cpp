// The transcript view's place on screens of the sizes operators have (offscreen screens side by
// side, see CMakeLists.txt): docked beside the form where there is room, else floating by F2
// over the right-hand column, never over the stop, the quit button or the status bar; the
// dock's state kept across a restart.
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "fenster_hilfe.h"
#include "mitschnittfenster.h"

namespace {

QScreen* Bildschirm(const QString& name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name) return s;
    return nullptr;
}

// Nothing of the view cut: with Hex on the round trip of a frame stays in sight; the
// report wraps, and its chart's button lies whole in the view.
void TexteGanz(Mitschnittfenster* ansicht) {
    ansicht->ZeilenAnhaengen({Mitschnitt::Zeile(1766398502417, "TX", "L1,x4000,y4000,z4000<CR>",
                                                12.345678, "rtt=4.301")});
    ansicht->findChild<QCheckBox*>(QStringLiteral("HexSpalte"))->setChecked(true);
    ansicht->ZumNeuesten();
    const QModelIndex tx = ansicht->Liste()->model()->index(2000, 0);
    const QString zeile = tx.data().toString();
    const int bisRundlauf = zeile.indexOf(QStringLiteral("t=12.345678")) + 11;
    const QFontMetrics fm(ansicht->Liste()->font());
    QVERIFY2(fm.horizontalAdvance(zeile.left(bisRundlauf)) <= ansicht->Liste()->viewport()->width(),
             qPrintable(zeile));
    Laufbericht b;
    b.name = "Dauerbetrieb";
    b.rahmen = 4000;
    b.antworten = 3990;
    b.Reihe({3.0, 4.0, -1, 5.0});
    ansicht->BerichtZeigen(b);
    QTest::qWait(50);
    const auto* bericht = ansicht->findChild<QLabel*>(QStringLiteral("Berichtzeilen"));
    const auto* knopf = ansicht->findChild<QPushButton*>(QStringLiteral("DiagrammSpeichern"));
    const QRect innen(QPoint(0, 0), ansicht->size());
    QVERIFY(innen.contains(QRect(bericht->mapTo(ansicht, QPoint(0, 0)), bericht->size())));
    QVERIFY(innen.contains(QRect(knopf->mapTo(ansicht, QPoint(0, 0)), knopf->size())));
    for (const QString& z : bericht->text().split(QLatin1Char('\n')))
        if (QFontMetrics(bericht->font()).horizontalAdvance(z) > bericht->width())
            QVERIFY2(bericht->wordWrap() &&
                         bericht->heightForWidth(bericht->width()) <= bericht->height(),
                     qPrintable(z));
    QCOMPARE(bericht->toolTip(), bericht->text());
}

}  // namespace

class TestFensterPlatz : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> f;
    std::unique_ptr<Kastenwaechter> waechter;
    QTemporaryDir einstellungen;

    // The start as main() does it, maximised on the named screen.
    bool StartenAuf(const QString& name) {
        QScreen* s = Bildschirm(name);
        if (s == nullptr) return false;
        f = NeuesFenster();
        f->move(s->geometry().topLeft() + QPoint(20, 20));
        QSignalSpy fertig(f.get(), &TMainForm::StartErledigt);
        TMainForm* fenster = f.get();
        connect(fenster, &TMainForm::StartErledigt, fenster,
                [fenster] { fenster->showMaximized(); });
        f->OnCreate();
        if (!QTest::qWaitFor([&] { return fertig.count() > 0; }, Grenze)) return false;
        if (!QTest::qWaitForWindowExposed(f.get()) || f->screen() != s) return false;
        // Whatever the start decides comes with the window's own placing.
        QTest::qWait(100);
        return true;
    }

    void Schliessen() {
        f->close();
        QVERIFY(QTest::qWaitFor([&] { return !f->isVisible(); }, Grenze));
        f.reset();
    }

    // The view, frame included, keeps clear of the stop, the quit button and the status bar
    // and lies on the screen.
    void Frei(const QRect& rahmen) {
        QVERIFY2(f->screen()->availableGeometry().contains(rahmen),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(rahmen.x())
                                .arg(rahmen.y())
                                .arg(rahmen.width())
                                .arg(rahmen.height())));
        VerdecktNichts(*f, rahmen);
    }

  private slots:
    void initTestCase() {
        QVERIFY(einstellungen.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, einstellungen.path());
        QVERIFY2(QGuiApplication::screens().size() >= 5, "the offscreen screens are missing");
    }
    void init() {
        Einstellungen()->clear();
        waechter = std::make_unique<Kastenwaechter>();  // the port's box at start
    }
    void cleanup() {
        f.reset();
        waechter.reset();
    }

    void platz_data() {
        QTest::addColumn<QString>("bildschirm");
        QTest::addColumn<bool>("daneben");  // 400 pixels free right of the form: docked at start
        QTest::newRow("1920x1080") << "1920x1080" << true;
        QTest::newRow("1600x900") << "1600x900" << true;
        QTest::newRow("1366x768") << "1366x768" << false;
        QTest::newRow("1280x800") << "1280x800" << false;
        QTest::newRow("1024x768") << "1024x768" << false;
    }
    void platz() {
        QFETCH(QString, bildschirm);
        QFETCH(bool, daneben);
        QVERIFY(StartenAuf(bildschirm));
        const QRect schirm = f->screen()->availableGeometry();
        Mitschnittfenster* ansicht = f->Ansicht();
        QDockWidget* dock = f->Dock();
        // The form keeps its design's width beside the dock, and takes the window's without
        // it; the green frame follows the form, the status bar spans the window.
        QCOMPARE(f->Formular()->width(), daneben ? TMainForm::EntwurfBreite
                                                 : std::max(f->width(), TMainForm::EntwurfBreite));
        QCOMPARE(f->Panel3->geometry().right(), f->Formular()->width() - 1);
        QCOMPARE(f->StatusBar1->width(), f->width());
        if (daneben) {
            QVERIFY(ansicht->isVisible());
            QVERIFY(!dock->isFloating());
            QCOMPARE(dock->window(), f.get());
            const QRect r = Global(dock);
            QVERIFY(r.left() >= f->mapToGlobal(QPoint(TMainForm::EntwurfBreite, 0)).x());
            QCOMPARE(r.right(), Global(f.get()).right());
            // The height above the status bar.
            QVERIFY2(r.top() <= Global(f.get()).top() + 4, qPrintable(QString::number(r.top())));
            QVERIFY(r.bottom() < Global(f->StatusBar1).top());
            QVERIFY(r.bottom() >= Global(f->StatusBar1).top() - 4);
            for (const QWidget* w :
                 {static_cast<QWidget*>(f->StoppenButton), static_cast<QWidget*>(f->BeendenBitBtn),
                  static_cast<QWidget*>(f->StatusBar1)})
                QVERIFY2(!Global(w).intersects(r), qPrintable(w->objectName()));
            // A narrower window has no room for it: it floats, clear of the stop.
            f->showNormal();
            f->setGeometry(QRect(schirm.topLeft() + QPoint(60, 40), QSize(1300, 720)));
            QTRY_VERIFY_WITH_TIMEOUT(dock->isFloating(), Grenze);
            QVERIFY(ansicht->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(f->width(), 1300, Grenze);
            QCOMPARE(dock->allowedAreas(), Qt::NoDockWidgetArea);
            Frei(dock->frameGeometry());
            return;
        }
        QVERIFY(!ansicht->isVisible());
        QCOMPARE(dock->allowedAreas(), Qt::NoDockWidgetArea);
        // Lines came before the first show: it opens at the newest.
        std::vector<std::string> z;
        for (int i = 0; i < 2000; ++i) z.push_back("z" + std::to_string(i));
        ansicht->ZeilenAnhaengen(z);
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(ansicht->isVisible(), Grenze);
        QVERIFY(dock->isFloating());
        QVERIFY(QTest::qWaitForWindowExposed(dock));
        const QRect rahmen = dock->frameGeometry();
        Frei(rahmen);
        QCOMPARE(rahmen.right(), schirm.right());
        QVERIFY(rahmen.left() >= f->mapToGlobal(QPoint(TMainForm::RechteSpalteLinks, 0)).x());
        // Over the right-hand column.
        QVERIFY(rahmen.intersects(Global(f->Bevel9)));
        const QModelIndex letzte = ansicht->Liste()->model()->index(1999, 0);
        QVERIFY(
            ansicht->Liste()->viewport()->rect().contains(ansicht->Liste()->visualRect(letzte)));
        // Nothing cut from 1280 pixels on.
        if (schirm.width() >= 1280) {
            TexteGanz(ansicht);
            if (QTest::currentTestFailed()) return;
        }

        // F2 hides it, and shows it again where it was.
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(!ansicht->isVisible(), Grenze);
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(ansicht->isVisible(), Grenze);
        QCOMPARE(dock->frameGeometry(), rahmen);
    }

    // The dock's state survives a restart: floating at the operator's place, shown or hidden;
    // a kept place over the stop on this screen is not used; a state kept docked on a large
    // screen starts hidden on a small one, and F2 floats it there.
    void gemerkt() {
        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QTest::keyClick(f.get(), Qt::Key_F2);
        QDockWidget* dock = f->Dock();
        QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), Grenze);
        const QRect schirm = f->screen()->availableGeometry();
        const QRect eigen(schirm.right() - 520, schirm.top() + 30, 500, 400);
        dock->setGeometry(eigen);
        QTest::qWait(50);
        const QRect rahmen = dock->frameGeometry();
        Schliessen();

        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QVERIFY(f->Dock()->isFloating());
        QCOMPARE(f->Dock()->frameGeometry(), rahmen);
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(!f->Ansicht()->isVisible(), Grenze);
        Schliessen();
        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QVERIFY(!f->Ansicht()->isVisible());
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QCOMPARE(f->Dock()->frameGeometry(), rahmen);

        // Over the stop button: not used; placed as F2 places it first.
        f->Dock()->setGeometry(QRect(f->mapToGlobal(QPoint(300, 300)), QSize(500, 300)));
        QTest::qWait(50);
        Schliessen();
        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        Frei(f->Dock()->frameGeometry());
        QCOMPARE(f->Dock()->frameGeometry().right(), schirm.right());
        Schliessen();

        // Docked on a large screen, then started on a small one.
        Einstellungen()->clear();
        QVERIFY(StartenAuf(QStringLiteral("1920x1080")));
        QVERIFY(f->Ansicht()->isVisible() && !f->Dock()->isFloating());
        Schliessen();
        QVERIFY(StartenAuf(QStringLiteral("1280x800")));
        QVERIFY(!f->Ansicht()->isVisible());
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QVERIFY(f->Dock()->isFloating());
        Frei(f->Dock()->frameGeometry());
        Schliessen();
        // And back on the large one: floating, as it was at the last close.
        QVERIFY(StartenAuf(QStringLiteral("1920x1080")));
        QVERIFY(f->Ansicht()->isVisible());
        QVERIFY(f->Dock()->isFloating());
    }

    // The send line's history and nothing of the controls comes back; a settings file that
    // cannot be read gives the defaults, without a box.
    void verlaufUndUnlesbar() {
        QVERIFY(StartenAuf(QStringLiteral("1920x1080")));
        auto* zeile = f->Ansicht()->findChild<QLineEdit*>(QStringLiteral("Sendezeile"));
        zeile->setText(QStringLiteral("@V"));
        QTest::keyClick(zeile, Qt::Key_Return);
        f->StartgeschwEdit->setText(QStringLiteral("777"));
        Schliessen();
        QVERIFY(StartenAuf(QStringLiteral("1920x1080")));
        QCOMPARE(f->StartgeschwEdit->text(), QStringLiteral("300"));
        zeile = f->Ansicht()->findChild<QLineEdit*>(QStringLiteral("Sendezeile"));
        QTest::keyClick(zeile, Qt::Key_Up);
        QCOMPARE(zeile->text(), QStringLiteral("@V"));
        const QString datei = Einstellungen()->fileName();
        Schliessen();

        QFile d(datei);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("\xff\xfe[[[Mitschnittfenster\n\x01=\n");
        d.close();
        // And unreadable, where the user is not the superuser.
        QVERIFY(d.setPermissions(QFileDevice::Permissions()));
        const int boxen = waechter->boxen.size();
        QVERIFY(StartenAuf(QStringLiteral("1920x1080")));
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);  // as on a first start
        QCOMPARE(waechter->boxen.size(), boxen + 1);                  // only the port's box
        Schliessen();
        d.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_MAIN(TestFensterPlatz)
#include "test_fenster_platz.moc"
