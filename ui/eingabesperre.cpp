/*
 * An event filter on the whole application counts nested commands and, while the count is above
 * zero, keeps clones of mouse, key, wheel and shortcut events meant for the guarded window. When
 * the outermost command ends, Verlassen empties the queue and posts its entries to the event loop,
 * and Zustellen hands each to its target. A close request waits in the same queue as an entry
 * without an event.
 */
#include "eingabesperre.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

Eingabesperre::Eingabesperre(QWidget* fenster) : QObject(nullptr), fenster_(fenster) {
    qApp->installEventFilter(this);
}

Eingabesperre::~Eingabesperre() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void Eingabesperre::Betreten() {
    ++befehlstiefe_;
}

void Eingabesperre::Verlassen() {
    if (befehlstiefe_ > 0) --befehlstiefe_;
    if (befehlstiefe_ > 0 || gehalten_.empty()) return;
    std::vector<Eintrag> liste;
    liste.swap(gehalten_);
    // Queued calls are delivered in the order posted, behind what is already waiting. If one
    // of them starts a command, the rest arrive inside it and are held back again, in order.
    for (Eintrag& e : liste)
        QMetaObject::invokeMethod(
            this, [this, e] { Zustellen(e); }, Qt::QueuedConnection);
}

void Eingabesperre::SchliessenVormerken() {
    for (const Eintrag& e : gehalten_)
        if (e.ereignis == nullptr) return;  // one close is enough
    gehalten_.push_back({fenster_.data(), nullptr});
}

bool Eingabesperre::GehoertZumFenster(QObject* ziel) const {
    if (fenster_ == nullptr || ziel == nullptr) return false;
    // A popup or message box is its own window(), so its events pass.
    if (ziel->isWidgetType()) return static_cast<QWidget*>(ziel)->window() == fenster_;
    if (ziel->isWindowType()) return ziel == fenster_->windowHandle();
    return false;
}

bool Eingabesperre::eventFilter(QObject* ziel, QEvent* ereignis) {
    if (befehlstiefe_ == 0) return false;
    switch (ereignis->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
            break;
        default:
            return false;
    }
    if (!GehoertZumFenster(ziel)) return false;
    // The original event ends with its delivery, so a clone has to wait in its place.
    gehalten_.push_back({ziel, std::shared_ptr<QEvent>(ereignis->clone())});
    return true;
}

void Eingabesperre::Zustellen(const Eintrag& e) {
    if (e.ziel == nullptr) return;
    if (e.ereignis == nullptr) {
        if (auto* w = qobject_cast<QWidget*>(e.ziel.data())) w->close();
        return;
    }
    // sendEvent runs through the filter again: inside a new command the event goes back into the
    // queue.
    QCoreApplication::sendEvent(e.ziel.data(), e.ereignis.get());
}
