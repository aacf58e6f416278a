// The transcript's way into the window: its lines for the view (only the newest are kept),
// each run's report for the view and as a chart file beside the transcript file, and a
// failing file for the operator. The transcript's writer thread drops things in; the GUI
// thread takes them out.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mitschnitt.h"
#include "warten.h"

class Mitschnittfenster;

class Mitschnittanschluss : public QObject {
    Q_OBJECT
  public:
    // `zeilenGrenze`: lines the view keeps. The transcript must end before this object does.
    Mitschnittanschluss(Mitschnitt& mitschnitt, int zeilenGrenze, QObject* eltern = nullptr);
    ~Mitschnittanschluss() override;

    // The view is built: it shows the last report and gets the transcript's lines, the ones
    // from before first.
    void AnsichtAnschliessen(Mitschnittfenster* ansicht);
    // The transcript is also written to `pfad`: each run's chart goes beside it as
    // `pfad.laufN.png`, numbered on after the charts already there.
    void DateiGewaehlt(const QString& pfad);
    // What has arrived, into the view now (it is being shown). A hidden view gets nothing.
    void Abgeben();
    // The file the next chart goes to.
    QString NaechstesDiagramm() const;

  signals:
    // A file that cannot be written (UTF-8 text, said once by the transcript).
    void Schreibfehler(const QString& text);

  private:
    struct Kasten;
    void Eingetroffen();
    void DiagrammSichern(const Laufbericht& bericht);

    Mitschnitt& mitschnitt_;
    const std::size_t grenze_;
    std::shared_ptr<Kasten> kasten_;
    QSocketNotifier melder_;
    Mitschnittfenster* ansicht_ = nullptr;
    std::vector<std::string> zeilen_;                    // arrived, not yet in the view
    QElapsedTimer abgegeben_;                            // since lines last went into the view
    QTimer abgabe_;                                      // the next hand-over, when one waits
    std::shared_ptr<const Laufbericht> letzterBericht_;  // for a view not built yet
    QString pfad_;
    int naechstes_ = 1;
};
