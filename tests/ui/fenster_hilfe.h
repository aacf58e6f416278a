// Shared pieces of the window tests: a fresh window per test and an eye on the error box.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "schnittstelle.h"
#include "varnek_befehle_main.h"

// Sees every modal message box while it is up, notes what it shows and presses its OK
// button, so that no test waits on a box.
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

  private:
    void Pruefen() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("gesehen").toBool()) return;
        box->setProperty("gesehen", true);
        boxen.append({box->windowTitle(), box->text(), box->informativeText(), box->icon(),
                      box->standardButtons(), MainForm != nullptr && MainForm->isVisible()});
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

// The state record as at program start, with no port held from an earlier test.
inline void ZustandNeu() {
    SchnittstelleSchliessen();
    Zustand = TZustand{};
}

inline std::unique_ptr<TMainForm> NeuesFenster() {
    ZustandNeu();
    // A close in a test must not end the test's application object.
    QApplication::setQuitOnLastWindowClosed(false);
    return std::make_unique<TMainForm>();
}
