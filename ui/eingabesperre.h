// Holds the operator's input back while a command runs. The reply wait keeps the event loop
// turning so that the window paints, but no click, key or close may reach the window inside
// a command; what the operator did meanwhile takes effect after it, in order.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

class Eingabesperre : public QObject {
    Q_OBJECT
  public:
    // Guards the input of `fenster` and of all its children; other windows (a message box,
    // a popup) are left alone.
    explicit Eingabesperre(QWidget* fenster);
    ~Eingabesperre() override;

    void Betreten();
    // At depth 0 again: what was held back is posted, in the order it came.
    void Verlassen();
    int Befehlstiefe() const { return befehlstiefe_; }

    // A close asked for inside a command, kept in its place among the held input.
    void SchliessenVormerken();
    int Zurueckgehalten() const { return static_cast<int>(gehalten_.size()); }

  protected:
    bool eventFilter(QObject* ziel, QEvent* ereignis) override;

  private:
    struct Eintrag {
        QPointer<QObject> ziel;
        std::shared_ptr<QEvent> ereignis;  // null: the close request
    };

    bool GehoertZumFenster(QObject* ziel) const;
    void Zustellen(const Eintrag& eintrag);

    QPointer<QWidget> fenster_;
    int befehlstiefe_ = 0;
    std::vector<Eintrag> gehalten_;
};

// Depth +1 for the lifetime of the object: wraps every command of the window.
class Befehlsklammer {
  public:
    explicit Befehlsklammer(Eingabesperre& sperre) : sperre_(sperre) { sperre_.Betreten(); }
    ~Befehlsklammer() { sperre_.Verlassen(); }
    Befehlsklammer(const Befehlsklammer&) = delete;
    Befehlsklammer& operator=(const Befehlsklammer&) = delete;

  private:
    Eingabesperre& sperre_;
};
