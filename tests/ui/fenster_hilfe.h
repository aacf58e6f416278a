// Shared pieces of the window tests: a fresh window per test, its start as main() does it,
// the wait for an idle session, and an eye on the error box.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "schnittstelle.h"
#include "varnek_befehle_main.h"
#include "varnek_sim.h"

// Generous limit for anything that the session does and the window then shows: what a test
// waits for is the final state, not how fast it comes.
constexpr int Grenze = 10000;

inline const QString Fenstertitel = QStringLiteral("Varnek_befehle - Datenprotokoll testen");
inline const QString TitelImBefehl = Fenstertitel + QString::fromUtf8(" – Befehl läuft");

// The console's window among the top-level widgets, shown or not.
// A widget's place on the screen.
inline QRect Global(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// `rahmen` (a view's place on the screen) covers neither the stop, the quit button nor the
// status bar.
inline void VerdecktNichts(const TMainForm& f, const QRect& rahmen) {
    for (const QWidget* w :
         {static_cast<const QWidget*>(f.StoppenButton),
          static_cast<const QWidget*>(f.BeendenBitBtn), static_cast<const QWidget*>(f.StatusBar1)})
        QVERIFY2(!Global(w).intersects(rahmen), qPrintable(w->objectName()));
}

inline bool KonsoleSichtbar() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TMainForm*>(w) != nullptr && w->isVisible()) return true;
    return false;
}

// Sees every modal message box while it is up, notes what it shows and presses its OK
// button, so that no test waits on a box. `beiBox` runs while the box is up, before OK.
class Kastenwaechter : public QObject {
  public:
    struct Box {
        QString titel, text, detail;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons knoepfe;
        bool fensterSichtbar;  // the main window was on screen while the box was up
    };

    Kastenwaechter() {
        connect(&uhr_, &QTimer::timeout, this, [this] { Pruefen(); });
        uhr_.start(5);
    }

    QList<Box> boxen;
    std::function<void()> beiBox;

  private:
    void Pruefen() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("gesehen").toBool()) return;
        box->setProperty("gesehen", true);
        boxen.append({box->windowTitle(), box->text(), box->informativeText(), box->icon(),
                      box->standardButtons(), KonsoleSichtbar()});
        if (beiBox) beiBox();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer uhr_;
};

inline QString Portfehlertext(int nummer) {
    return QString::fromUtf8("\nSerielle Schnittstelle COM%1 kann nicht geöffnet werden !\n")
        .arg(nummer);
}

inline std::unique_ptr<TMainForm> NeuesFenster() {
    // A close in a test must not end the test's application object.
    QApplication::setQuitOnLastWindowClosed(false);
    return std::make_unique<TMainForm>();
}

// The create handler, and the window shown once the start is done (main() shows it
// maximized; the tests keep the design's size). False if the start never finished.
inline bool Starten(TMainForm& f, bool aktiv = false) {
    QSignalSpy fertig(&f, &TMainForm::StartErledigt);
    QObject::connect(&f, &TMainForm::StartErledigt, &f, [&f] { f.show(); });
    f.OnCreate();
    if (!QTest::qWaitFor([&] { return fertig.count() > 0; }, Grenze)) return false;
    return aktiv ? QTest::qWaitForWindowActive(&f) : QTest::qWaitForWindowExposed(&f);
}

// No command runs or waits, and the window has heard so. Only then may a test read the
// session's record: the session's thread wrote it before it reported the end of the command.
inline bool Ruhig(TMainForm& f) {
    return QTest::qWaitFor([&] { return !f.Beschaeftigt() && f.Sitz().Wartend() == 0; }, Grenze);
}

// Every device the session opened, in order. Registered before the session's thread starts.
struct Portzaehler : Beobachter {
    mutable std::mutex mutex;
    std::vector<std::string> geoeffnet;
    void PortGeoeffnet(const std::string&, const std::string& geraet, const Leitungsparameter&,
                       Zeitpunkt) override {
        std::lock_guard<std::mutex> s(mutex);
        geoeffnet.push_back(geraet);
    }
    std::vector<std::string> Geoeffnet() const {
        std::lock_guard<std::mutex> s(mutex);
        return geoeffnet;
    }
};

// Every frame the controller received: its text followed by its terminator.
inline QByteArrayList SimRahmen(const vsim::Controller& sim) {
    QByteArrayList r;
    for (const vsim::Frame& f : sim.frames())
        r << QByteArray::fromStdString(f.text) + QByteArray(1, f.terminator);
    return r;
}
