// The transcript view's place on screens of the sizes operators have (offscreen screens side by
// side, see CMakeLists.txt): beside the layout where there is room, else by F2 over the
// right-hand column, never over the stop, the quit button or the status bar; the operator's
// own place kept and remembered across a restart.
#include <QFile>
#include <QListView>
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

QRect Global(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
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
        for (const QWidget* w :
             {static_cast<QWidget*>(f->StoppenButton), static_cast<QWidget*>(f->BeendenBitBtn),
              static_cast<QWidget*>(f->StatusBar1)})
            QVERIFY2(!Global(w).intersects(rahmen), qPrintable(w->objectName()));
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
        QTest::addColumn<bool>("daneben");  // room beside the layout: shown at start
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
        const int layoutRechts = f->mapToGlobal(QPoint(TMainForm::EntwurfBreite, 0)).x();
        Mitschnittfenster* ansicht = f->Ansicht();
        if (!daneben) {
            QVERIFY(!ansicht->isVisible());
            // Lines came before the first show: it opens at the newest.
            std::vector<std::string> z;
            for (int i = 0; i < 2000; ++i) z.push_back("z" + std::to_string(i));
            ansicht->ZeilenAnhaengen(z);
            QTest::keyClick(f.get(), Qt::Key_F2);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ansicht->isVisible(), Grenze);
        QVERIFY(QTest::qWaitForWindowExposed(ansicht));
        const QRect rahmen = ansicht->frameGeometry();
        Frei(rahmen);
        if (daneben) {
            QVERIFY(rahmen.left() >= layoutRechts);
            // Nearly all that is free right of the layout (1920: about 880 pixels).
            QVERIFY2(rahmen.width() >= schirm.right() + 1 - layoutRechts - 20,
                     qPrintable(QString::number(rahmen.width())));
        } else {
            QCOMPARE(rahmen.right(), schirm.right());
            QVERIFY(rahmen.left() >= f->mapToGlobal(QPoint(TMainForm::RechteSpalteLinks, 0)).x());
            // Over the right-hand column.
            QVERIFY(rahmen.intersects(Global(f->Bevel9)));
            if (schirm.width() >= 1140)
                QVERIFY2(rahmen.width() >= TMainForm::MindestBreite,
                         qPrintable(QString::number(rahmen.width())));
            else
                QCOMPARE(rahmen.left(),
                         f->mapToGlobal(QPoint(TMainForm::RechteSpalteLinks, 0)).x());
            const QModelIndex letzte = ansicht->Liste()->model()->index(1999, 0);
            QVERIFY(ansicht->Liste()->viewport()->rect().contains(
                ansicht->Liste()->visualRect(letzte)));
        }

        // The main window made smaller and moved: the view follows, still clear of the stop.
        f->showNormal();
        f->setGeometry(QRect(schirm.topLeft() + QPoint(60, 40), QSize(1024, 720)));
        QTRY_VERIFY_WITH_TIMEOUT(ansicht->frameGeometry() != rahmen, Grenze);
        QTest::qWait(50);
        Frei(ansicht->frameGeometry());

        // Once the operator has moved it, it stays where the operator put it.
        const QPoint hin = ansicht->pos() + QPoint(-5, 7);
        ansicht->move(hin);
        QTest::qWait(50);
        f->setGeometry(QRect(schirm.topLeft() + QPoint(0, 0), QSize(1024, 720)));
        QTest::qWait(200);
        QCOMPARE(ansicht->pos(), hin);
    }

    // A window shown first at its design size in the middle of the screen and maximised only
    // later, as a window manager may do it: the view comes once the window is maximised.
    void spaetMaximiert() {
        QScreen* s = Bildschirm(QStringLiteral("1600x900"));
        QVERIFY(s != nullptr);
        f = NeuesFenster();
        f->setGeometry(QRect(s->geometry().center() - QPoint(512, 360), QSize(1024, 720)));
        QVERIFY(Starten(*f));
        QTest::qWait(100);
        QVERIFY(!f->Ansicht()->isVisible());  // 272 pixels right of the layout
        f->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        Frei(f->Ansicht()->frameGeometry());
        QVERIFY(f->Ansicht()->frameGeometry().left() >=
                f->mapToGlobal(QPoint(TMainForm::EntwurfBreite, 0)).x());
    }

    // The operator's place and the view shown survive a restart; a saved place over the stop
    // on this screen is not used: the view is placed as on a first start.
    void gemerkt() {
        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QTest::keyClick(f.get(), Qt::Key_F2);
        Mitschnittfenster* ansicht = f->Ansicht();
        QTRY_VERIFY_WITH_TIMEOUT(ansicht->isVisible(), Grenze);
        const QRect schirm = f->screen()->availableGeometry();
        const QRect eigen(schirm.right() - 520, schirm.top() + 30, 500, 400);
        ansicht->setGeometry(eigen);
        QTest::qWait(50);
        const QRect rahmen = ansicht->frameGeometry();
        Schliessen();

        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QCOMPARE(f->Ansicht()->frameGeometry(), rahmen);
        f->Ansicht()->hide();
        Schliessen();
        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QVERIFY(!f->Ansicht()->isVisible());
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        QCOMPARE(f->Ansicht()->frameGeometry(), rahmen);
        Schliessen();

        // Over the stop button: not used; on this screen that means hidden at start.
        {
            const std::unique_ptr<QSettings> e = Einstellungen();
            e->setValue(QStringLiteral("Mitschnittfenster/Platz"),
                        QRect(schirm.topLeft() + QPoint(300, 300), QSize(500, 300)));
            e->setValue(QStringLiteral("Mitschnittfenster/Gezeigt"), true);
        }
        QVERIFY(StartenAuf(QStringLiteral("1366x768")));
        QVERIFY(!f->Ansicht()->isVisible());
        QTest::keyClick(f.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(f->Ansicht()->isVisible(), Grenze);
        Frei(f->Ansicht()->frameGeometry());
        QCOMPARE(f->Ansicht()->frameGeometry().right(), schirm.right());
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
