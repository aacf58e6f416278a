// The window's panels offscreen: a status panel whose text is cut shows it whole as its
// tooltip, and a changed text repaints only what changed, leaving no stale pixels on screen.
#include <QHelpEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include "bauteile.h"
#include "fenster_hilfe.h"

namespace {

// Every region a widget was asked to paint.
class Malzeuge : public QObject {
  public:
    explicit Malzeuge(QWidget* w) { w->installEventFilter(this); }
    QRegion gemalt;
    bool aus = false;  // a grab's paint is not the screen's
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !aus) gemalt += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// The tooltip a hover at the centre of `feld` of `w` brings up, empty when none.
QString TippBei(QWidget* w, const QRect& feld) {
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, Grenze)) return QStringLiteral("?");
    QHelpEvent hilfe(QEvent::ToolTip, feld.center(), w->mapToGlobal(feld.center()));
    QApplication::sendEvent(w, &hilfe);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// What the screen shows of `w` against what a full paint of it gives.
bool BildschirmWieNeu(QWidget* w) {
    QWindow* fenster = w->window()->windowHandle();
    const QPoint ort = w->mapTo(w->window(), QPoint(0, 0));
    const QImage schirm =
        fenster->screen()
            ->grabWindow(fenster->winId(), ort.x(), ort.y(), w->width(), w->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QImage neu = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return schirm == neu;
}

}  // namespace

class TestBauteile : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        form_ = NeuesFenster();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup() { form_.reset(); }

    void TippNurFuerAbgeschnitteneStatuspanels_data() {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tipp");
        QTest::newRow("vector frame in panel 1") << 1 << "L1,x-2000,y-2000,z-2000<CR>CR" << true;
        QTest::newRow("reply that fits in panel 3") << 3 << "0CR" << false;
        QTest::newRow("port and its state in panel 7") << 7 << "COM 1 getrennt" << true;
        QTest::newRow("short port in panel 7") << 7 << "COM 1" << false;
        QTest::newRow("long text in the stretched panel 9") << 9 << "getrennt" << false;
    }
    void TippNurFuerAbgeschnitteneStatuspanels() {
        QFETCH(int, panel);
        QFETCH(QString, text);
        QFETCH(bool, tipp);
        TStatusBar* bar = form_->StatusBar1;
        bar->SetPanelText(panel, text);
        QCOMPARE(bar->PanelAbgeschnitten(panel), tipp);
        QCOMPARE(TippBei(bar, bar->PanelRect(panel)), tipp ? text : QString());
        // Once the text fits, the hint is gone.
        bar->SetPanelText(panel, QStringLiteral("0"));
        QCOMPARE(TippBei(bar, bar->PanelRect(panel)), QString());
    }

    void ErgebnispanelOhneTipp() {
        // Only status panels: a cut result panel keeps the window's "no hints".
        TPanel* p = form_->VersionsabfragePanel;
        p->SetCaption(QStringLiteral("@V SIM 1.0 mit einer sehr langen Kennung<CR>CR"));
        QCOMPARE(TippBei(p, p->rect()), QString());
    }

    void ZaehlerMaltNurGeaenderteZiffern_data() {
        QTest::addColumn<QString>("vorher");
        QTest::addColumn<QString>("nachher");
        QTest::addColumn<bool>("schmal");  // only a part of the panel is painted
        QTest::newRow("last digit") << "1233"
                                    << "1234" << true;
        QTest::newRow("first and last digit") << "1999"
                                              << "2990" << false;
        QTest::newRow("a digit more") << "999"
                                      << "1000" << false;
        QTest::newRow("a digit less") << "1000"
                                      << "999" << false;
        QTest::newRow("to text") << "17"
                                 << "voll" << false;
        QTest::newRow("from text") << "voll"
                                   << "18" << false;
        QTest::newRow("to empty") << "12"
                                  << "" << false;
    }
    void ZaehlerMaltNurGeaenderteZiffern() {
        QFETCH(QString, vorher);
        QFETCH(QString, nachher);
        QFETCH(bool, schmal);
        auto* zaehler = form_->findChild<TPanel*>(QStringLiteral("DauerbetriebPanel2"));
        QVERIFY(zaehler != nullptr);
        zaehler->SetCaption(vorher);
        QVERIFY(QTest::qWaitFor([&] { return BildschirmWieNeu(zaehler); }, Grenze));
        Malzeuge zeuge(zaehler);
        zaehler->SetCaption(nachher);
        QVERIFY(QTest::qWaitFor([&] { return !zeuge.gemalt.isEmpty(); }, Grenze));
        QTest::qWait(50);
        zeuge.aus = true;
        // No digit of the earlier number is left standing.
        QVERIFY(BildschirmWieNeu(zaehler));
        QVERIFY(zaehler->rect().contains(zeuge.gemalt.boundingRect()));
        if (schmal)
            QVERIFY2(zeuge.gemalt.boundingRect().width() < zaehler->width() / 2,
                     qPrintable(QString::number(zeuge.gemalt.boundingRect().width())));
    }

    void StatusleisteMaltNurDasGeaendertePanel() {
        TStatusBar* bar = form_->StatusBar1;
        bar->SetPanelText(1, QStringLiteral("@X<CR>CR"));
        bar->SetPanelText(8, QStringLiteral("41"));
        QVERIFY(QTest::qWaitFor([&] { return BildschirmWieNeu(bar); }, Grenze));
        Malzeuge zeuge(bar);
        bar->SetPanelText(3, QStringLiteral("@X000000<CR>CR"));
        bar->SetPanelText(8, QStringLiteral("42"));
        bar->NeuZeichnen();
        QTest::qWait(50);
        zeuge.aus = true;
        QVERIFY(!zeuge.gemalt.isEmpty());
        QVERIFY(BildschirmWieNeu(bar));
        QVERIFY((zeuge.gemalt - bar->PanelRect(3) - bar->PanelRect(8)).isEmpty());
        QVERIFY(!zeuge.gemalt.intersects(bar->PanelRect(1)));
    }

  private:
    std::unique_ptr<TMainForm> form_;
};

QTEST_MAIN(TestBauteile)
#include "test_bauteile.moc"
