// The chart of one finished run: the round trip of every frame, and where the controller
// said its buffer was full or empty and where a frame got no reply. Drawn with QPainter
// alone; what it draws is worked out in DiagrammAus, which the tests check.
#pragma once

#include <QRect>
#include <QWidget>
#include <vector>

#include "mitschnitt.h"

struct Diagrammdaten {
    struct Punkt {
        int rahmen = 0;  // frame number, from 1
        double ms = 0;   // its round trip
        bool operator==(const Punkt& p) const { return rahmen == p.rahmen && ms == p.ms; }
    };
    std::vector<Punkt> punkte;  // frames that got a reply
    int xMax = 1;               // frames across, rounded up to a tick
    double yMax = 1;            // milliseconds up, rounded up to a tick
    std::vector<int> xStriche;  // tick values, 0 included
    std::vector<double> yStriche;
    std::vector<int> vollBei, leerBei, stilleBei;  // frame numbers of the markers
    std::vector<int> fehlerBei;                    // a script's frames whose line failed
    // A run longer than its series: the frames shown (the first ones) and the run's all.
    int gezeigt = 0, rahmen = 0;
};

Diagrammdaten DiagrammAus(const Laufbericht& bericht);

// Draws the chart into `flaeche` (axes, labels, points, markers) on a white ground.
void DiagrammZeichnen(QPainter& maler, const QRect& flaeche, const Diagrammdaten& daten);

class Laufdiagramm : public QWidget {
    Q_OBJECT
  public:
    explicit Laufdiagramm(QWidget* eltern = nullptr);

    void Setzen(const Laufbericht& bericht);
    bool HatDaten() const { return hatDaten_; }
    const Diagrammdaten& Daten() const { return daten_; }
    // The chart drawn into an image of this size (the widget's own when it has none yet).
    QImage Bild(QSize groesse = {}) const;

    QSize sizeHint() const override { return {480, 240}; }
    QSize minimumSizeHint() const override { return {240, 140}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Diagrammdaten daten_;
    bool hatDaten_ = false;
};
