// The window's mailbox for what the session reports: panel and result texts as newest values
// (a burst of updates merges into one paint), boxes and the command state in order. The
// session's thread drops events in; the GUI thread takes them out at its refresh tick. Only a
// window that has stopped ticking (nothing came at its last tick), an error box and the
// session's end wake it through an eventfd. No Qt signal carries a string
// across the threads.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "anzeige.h"
#include "beobachter.h"
#include "warten.h"

class Fensterpost : public QObject, public Beobachter, public Anzeigeziel {
    Q_OBJECT
  public:
    explicit Fensterpost(QObject* eltern = nullptr);

    struct Meldung {
        enum class Art { Box, Stand, Beendet } art;
        std::string text, titel, detail;  // Box
        bool laeuft = false;              // Stand
        int wartend = 0;                  // Stand
    };
    struct Inhalt {
        std::array<std::optional<std::string>, PanelAnzahl> panels;
        std::array<std::optional<std::string>, 4> ergebnisse;
        std::vector<Meldung> meldungen;
        std::optional<Modemleitungen> modem;  // the newest state of the modem lines
    };
    // On the GUI thread: everything since the last call. When nothing had come, the window
    // stops ticking: the next event wakes it.
    Inhalt Abholen();
    static bool Leer(const Inhalt& inhalt);
    // An error box or the session's end waits: shown at once, not at the next refresh.
    bool Dringend();

    // Anzeigeziel (from the presenter) and Beobachter, on the session's thread.
    void PanelGesetzt(int panel, const std::string& text) override;
    void ErgebnisGesetzt(Ergebnisfeld feld, const std::string& text) override;
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override;
    void Auftragsstand(bool laeuft, int wartend) override;
    void Beendet() override;
    void Modemzustand(const Modemleitungen& leitungen, Zeitpunkt t) override;

  signals:
    // Something arrived; comes on the GUI thread.
    void Eingetroffen();

  private:
    void Wecken(bool dringend = false);  // with mutex_ held

    std::mutex mutex_;
    Inhalt inhalt_;
    bool geweckt_ = false;
    bool schlaeft_ = true;  // the window does not tick: an event must wake it
    Wecker wecker_;
    QSocketNotifier melder_;
};
