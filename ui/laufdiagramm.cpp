/*
 * Turns a run's report into chart numbers and paints them, in two separate steps. DiagrammAus
 * leaves points, rounded axis ends, ticks and marker positions in a Diagrammdaten;
 * DiagrammZeichnen needs just that struct, a painter and a rectangle. The widget stores the struct
 * in Setzen, and both paintEvent and Bild paint from it, so screen and image show the same run.
 * The axis ends xMax and yMax are divisors while painting and must stay above zero.
 */
#include "laufdiagramm.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The smallest of 1, 2, 5 times a power of ten that is at least `roh`: ticks people read.
double RunderSchritt(double roh) {
    // The logarithm of zero or less has no finite value, so such input gets step 1. Otherwise
    // basis is the power of ten at or below roh: 9.25 gives basis 1 and f 9.25, so step 10; 0.25
    // gives basis 0.1 and f 2.5, so step 0.5.
    if (roh <= 0) return 1;
    const double basis = std::pow(10.0, std::floor(std::log10(roh)));
    const double f = roh / basis;
    // A little slack, so that 2.0000000001 from a division still counts as 2.
    const double stufe = f <= 1.000001 ? 1 : f <= 2.000001 ? 2 : f <= 5.000001 ? 5 : 10;
    return stufe * basis;
}

// Rounds up to a whole number of steps, about four or five ticks along an axis.
double AufStrich(double wert, double schritt) {
    // The 1e-9 keeps a quotient a hair above a whole number, such as 3.0000000001, from costing an
    // extra step. With step 10, 37 goes up to 40 and 40 stays 40.
    return std::ceil(wert / schritt - 1e-9) * schritt;
}

const QColor Punktfarbe(0x1f, 0x3a, 0x93);
const QColor Vollfarbe(0xc0, 0x10, 0x10);
const QColor Leerfarbe(0x10, 0x90, 0x30);
const QColor Fehlerfarbe(0xe0, 0x70, 0x00);

}  // namespace

Diagrammdaten DiagrammAus(const Laufbericht& bericht) {
    Diagrammdaten d;
    d.punkte.reserve(bericht.rtt.size());
    double groesste = 0;
    for (std::size_t i = 0; i < bericht.rtt.size(); ++i) {
        const double ms = bericht.rtt[i];
        if (ms < 0) continue;  // no reply: shown as a time-out cross, not as a point
        // The number comes from the place in the series, so a skipped frame leaves a gap and later
        // ones keep their own numbers.
        d.punkte.push_back({static_cast<int>(i) + 1, ms});
        groesste = std::max(groesste, ms);
    }
    // Without a reply, or with replies of 0 ms alone, yMax would be 0 and yPos would divide by it.
    // With 1 the step is 0.5 and the axis ends at 1.
    if (groesste <= 0) groesste = 1;
    const double ySchritt = RunderSchritt(groesste / 4);
    d.yMax = AufStrich(groesste, ySchritt);
    // Multiplying by i instead of adding up keeps rounding errors from growing; the small
    // allowance keeps the top tick when its product lands just above yMax.
    for (int i = 0; i * ySchritt <= d.yMax + ySchritt * 1e-6; ++i)
        d.yStriche.push_back(i * ySchritt);

    const int n = std::max<int>(1, static_cast<int>(bericht.rtt.size()));
    // For one frame the raw step 0.2 rounds to 0 and the tick loop below would not move on; max
    // makes it 1. Twelve frames give 2.4, so step 5, xMax 15 and ticks 0, 5, 10, 15.
    const int xSchritt = std::max(1, static_cast<int>(std::lround(RunderSchritt(n / 5.0))));
    d.xMax = static_cast<int>(AufStrich(n, xSchritt));
    for (int x = 0; x <= d.xMax; x += xSchritt) d.xStriche.push_back(x);

    // Both counts stay 0 for a complete series; DiagrammZeichnen takes rahmen above 0 as the sign
    // to write the longer label.
    if (bericht.reiheGekuerzt) {
        d.gezeigt = static_cast<int>(bericht.rtt.size());
        d.rahmen = bericht.rahmen;
    }
    d.vollBei = bericht.vollBei;
    d.leerBei = bericht.leerBei;
    d.stilleBei = bericht.stilleBei;
    if (bericht.skript)
        for (const Fallergebnis& f : bericht.skript->faelle)
            for (const Zeilenergebnis& z : f.zeilen)
                if (z.urteil == Urteil::Fehlgeschlagen && z.rahmennummer > 0)
                    d.fehlerBei.push_back(z.rahmennummer);
    return d;
}

void DiagrammZeichnen(QPainter& maler, const QRect& flaeche, const Diagrammdaten& d) {
    maler.save();
    maler.fillRect(flaeche, Qt::white);
    maler.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm = maler.fontMetrics();
    const int links = fm.horizontalAdvance(QStringLiteral("00000.0")) + 10;
    const QRectF feld =
        QRectF(flaeche).adjusted(links, fm.height() + 16, -14, -(2 * fm.height() + 10));
    // Too little room for axes: the white ground stays and nothing else is drawn. This way out
    // needs its own restore to match the save.
    if (feld.width() < 10 || feld.height() < 10) {
        maler.restore();
        return;
    }

    auto xPos = [&](double rahmen) { return feld.left() + rahmen / d.xMax * feld.width(); };
    auto yPos = [&](double ms) { return feld.bottom() - ms / d.yMax * feld.height(); };

    // Grid and ticks first, so that points and markers lie on top.
    maler.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 0));
    for (double v : d.yStriche)
        maler.drawLine(QPointF(feld.left(), yPos(v)), QPointF(feld.right(), yPos(v)));
    maler.setPen(QPen(Qt::black, 0));
    maler.drawLine(feld.bottomLeft(), feld.bottomRight());
    maler.drawLine(feld.bottomLeft(), feld.topLeft());
    for (double v : d.yStriche) {
        const double y = yPos(v);
        maler.drawLine(QPointF(feld.left() - 4, y), QPointF(feld.left(), y));
        maler.drawText(QRectF(flaeche.left(), y - fm.height() / 2.0, links - 8, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 6));
    }
    for (int v : d.xStriche) {
        const double x = xPos(v);
        maler.drawLine(QPointF(x, feld.bottom()), QPointF(x, feld.bottom() + 4));
        maler.drawText(QRectF(x - 40, feld.bottom() + 5, 80, fm.height()),
                       Qt::AlignHCenter | Qt::AlignTop, QString::number(v));
    }
    maler.drawText(
        QRectF(feld.left(), feld.bottom() + fm.height() + 6, feld.width(), fm.height()),
        Qt::AlignRight | Qt::AlignTop,
        d.rahmen > 0 ? QStringLiteral("Rahmen (die ersten %1 von %2)").arg(d.gezeigt).arg(d.rahmen)
                     : QStringLiteral("Rahmen"));
    maler.drawText(QRectF(flaeche.left() + 4, flaeche.top() + 2, links, fm.height()),
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("ms"));
    maler.drawText(QRectF(feld.left(), flaeche.top() + 2, feld.width(), fm.height()),
                   Qt::AlignRight | Qt::AlignTop,
                   QString::fromUtf8("▼ 03 voll   ▲ 02 leer   × keine Antwort"));

    // One mark per pixel of the field, however many frames fall on it: a million frames
    // drawn one by one keep the window from answering for seconds. In each pixel column a
    // run of rows that hold frames is one stroke, a lone row one point, so gaps stay visible.
    const int spalten = std::max(1, static_cast<int>(std::ceil(feld.width())) + 1);
    const int zeilen = std::max(1, static_cast<int>(std::ceil(feld.height())) + 1);
    std::vector<unsigned char> belegt(static_cast<std::size_t>(spalten) * zeilen, 0);
    for (const Diagrammdaten::Punkt& p : d.punkte) {
        const int x = std::clamp(static_cast<int>(xPos(p.rahmen) - feld.left()), 0, spalten - 1);
        const int y = std::clamp(static_cast<int>(yPos(p.ms) - feld.top()), 0, zeilen - 1);
        belegt[static_cast<std::size_t>(x) * zeilen + y] = 1;
    }
    QPolygonF punkte;
    QVector<QLineF> striche;
    for (int x = 0; x < spalten; ++x) {
        const unsigned char* spalte = &belegt[static_cast<std::size_t>(x) * zeilen];
        const double px = feld.left() + x + 0.5;
        for (int y = 0; y < zeilen; ++y) {
            if (!spalte[y]) continue;
            // y moves on to the last row of the run, and the for loop continues after it. Rows 3,
            // 4, 5 and 9 give a stroke from 3 to 5 and a point at 9.
            const int anfang = y;
            while (y + 1 < zeilen && spalte[y + 1]) ++y;
            if (anfang == y)
                punkte.append(QPointF(px, feld.top() + y + 0.5));
            else
                striche.append(QLineF(px, feld.top() + anfang + 0.5, px, feld.top() + y + 0.5));
        }
    }
    maler.setPen(QPen(Punktfarbe, 2.5, Qt::SolidLine, Qt::RoundCap));
    maler.drawPoints(punkte);
    maler.drawLines(striche);

    const double s = 4;
    maler.setPen(Qt::NoPen);
    maler.setBrush(Vollfarbe);
    for (int r : d.vollBei) {
        const double x = xPos(std::clamp(r, 0, d.xMax));
        const double y = feld.top() - 2;
        maler.drawPolygon(
            QPolygonF({QPointF(x - s, y - 2 * s), QPointF(x + s, y - 2 * s), QPointF(x, y)}));
    }
    maler.setBrush(Leerfarbe);
    for (int r : d.leerBei) {
        const double x = xPos(std::clamp(r, 0, d.xMax));
        // This triangle hangs below the top edge and the other stands above it, so both stay
        // visible when they fall on one frame.
        const double y = feld.top() + 2;
        maler.drawPolygon(
            QPolygonF({QPointF(x - s, y + 2 * s), QPointF(x + s, y + 2 * s), QPointF(x, y)}));
    }
    // A script's failed frames: a line across the field, so that a point or a cross on it
    // reads as that frame's.
    if (!d.fehlerBei.empty()) {
        maler.setPen(QPen(Fehlerfarbe, 1.5, Qt::DashLine));
        for (int r : d.fehlerBei) {
            const double x = xPos(std::clamp(r, 0, d.xMax));
            maler.drawLine(QPointF(x, feld.top()), QPointF(x, feld.bottom()));
        }
        maler.drawText(QRectF(feld.left(), flaeche.top() + 2, feld.width(), fm.height()),
                       Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8("┆ Abweichung"));
    }
    maler.setBrush(Qt::NoBrush);
    maler.setPen(QPen(Qt::black, 1.5));
    for (int r : d.stilleBei) {
        const double x = xPos(std::clamp(r, 0, d.xMax));
        const double y = feld.bottom();
        maler.drawLine(QPointF(x - s, y - s), QPointF(x + s, y + s));
        maler.drawLine(QPointF(x - s, y + s), QPointF(x + s, y - s));
    }
    maler.restore();
}

Laufdiagramm::Laufdiagramm(QWidget* eltern) : QWidget(eltern) {
    setObjectName(QStringLiteral("Laufdiagramm"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Laufdiagramm::Setzen(const Laufbericht& bericht) {
    daten_ = DiagrammAus(bericht);
    hatDaten_ = true;
    update();
}

QImage Laufdiagramm::Bild(QSize groesse) const {
    // A default QSize counts as empty. The widget's size is raised to sizeHint, so a widget not
    // laid out yet still gives a usable image.
    if (groesse.isEmpty()) groesse = size().expandedTo(sizeHint());
    QImage bild(groesse, QImage::Format_RGB32);
    bild.fill(Qt::white);
    QPainter maler(&bild);
    // A painter on an image does not take over the widget's font, and DiagrammZeichnen measures
    // its margins from the painter's font.
    maler.setFont(font());
    DiagrammZeichnen(maler, bild.rect(), daten_);
    return bild;
}

void Laufdiagramm::paintEvent(QPaintEvent*) {
    QPainter maler(this);
    if (!hatDaten_) {
        maler.fillRect(rect(), Qt::white);
        maler.setPen(Qt::gray);
        maler.drawText(rect(), Qt::AlignCenter, QStringLiteral("Noch kein Lauf"));
        return;
    }
    DiagrammZeichnen(maler, rect(), daten_);
}
