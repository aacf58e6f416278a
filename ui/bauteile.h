// The few control kinds of the window that Qt has no ready widget for: panels, bevels,
// radio groups and the panelled status bar.
#pragma once

#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRadioButton>
#include <QRawFont>
#include <QRegion>
#include <QStaticText>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QPainter;

// One line of text, laid out when it is set, so that a paint shapes nothing. A panel's text
// changes far less often than it is painted, except a counter's: digits are drawn from a table
// of their glyphs, so a new number needs no layout at all.
class Textzeile {
  public:
    void Setzen(const QString& text, const QFont& font);
    const QString& Text() const { return text_; }
    qreal Breite() const { return breite_; }
    // The left edge of the text in `feld`: centred, or from the field's left edge.
    qreal Links(const QRect& feld, bool mitte) const;
    // Where the text's glyphs lie in `feld`, a pixel of margin around them.
    QRect Bereich(const QRect& feld, bool mitte) const;
    // The part of `feld` in which this line and `alt` differ.
    QRect Unterschied(const Textzeile& alt, const QRect& feld, bool mitte) const;
    // The painter's font must be the one the line was set with.
    void Zeichnen(QPainter& p, const QRect& feld, bool mitte) const;

  private:
    struct Ziffern {
        QFont font;
        QRawFont roh;
        std::array<quint32, 10> glyphen{};
        std::array<qreal, 10> vorschub{};
        bool gueltig = false;
    };
    static bool NurZiffern(const QString& text);
    const Ziffern& ZiffernFuer(const QFont& font);

    QString text_;
    QFont font_;
    qreal breite_ = 0;
    qreal oben_ = 0;    // from the field's top to the line's top, for a field of height hoehe_
    qreal ascent_ = 0;  // from the line's top to its baseline
    qreal hoehe_ = 0;   // the line's height
    bool ziffern_ = false;
    QStaticText statisch_;
    std::shared_ptr<const Ziffern> tabelle_;
};

// A flat coloured area with an optional caption and a one-pixel sunken bevel.
class TPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    // `sofort`: painted now, within the caller's turn of the event loop, instead of at a turn
    // of its own (a counter changed at every refresh costs one wake-up, not two).
    void SetCaption(const QString& caption, bool sofort = false);
    bool Gesenkt() const { return gesenkt_; }
    void SetGesenkt(bool gesenkt);
    QColor Farbe() const { return farbe_; }
    void SetFarbe(const QColor& farbe);
    QColor Schriftfarbe() const { return schriftfarbe_; }
    void SetSchriftfarbe(const QColor& farbe);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QRect Innen() const;

    QString caption_;
    bool gesenkt_ = false;
    QColor farbe_;
    QColor schriftfarbe_;
    // A counter panel repaints after every frame: its face is drawn once.
    QPixmap flaeche_;
    Textzeile zeile_;  // the caption as one line
};

// A sunken rectangle drawn on the window; it groups controls only to the eye.
class TBevel : public QWidget {
    Q_OBJECT
  public:
    explicit TBevel(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// One column of radio buttons in a frame without title. At most one item is selected;
// "none" is a state of its own (-1). Tab enters the group at its selected item.
class TRadioGroup : public QWidget {
    Q_OBJECT
  public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    const QList<QRadioButton*>& Buttons() const { return buttons_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Anordnen();
    void TabstoppSetzen();

    QButtonGroup gruppe_;
    QList<QRadioButton*> buttons_;
};

// The port selector: a combo box that tells when its list is about to open, so that the
// devices found on the machine are read afresh each time.
class TPortauswahl : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;
    void showPopup() override;

  signals:
    void Aufklappen();
};

// The status bar: panels addressed by number, each of fixed width, the last one reaching
// to the right edge. A panel is either a centred caption without bevel or a sunken,
// left-aligned text field. A QStatusBar only so that the main window lays it along its bottom
// edge: it paints its panels itself and holds no widgets, messages or size grip.
class TStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    struct Panel {
        int breite;
        bool gesenkt;
        QString text;
    };

    explicit TStatusBar(QWidget* parent = nullptr);

    void SetPanels(std::vector<Panel> panels);
    int PanelAnzahl() const { return static_cast<int>(panels_.size()); }
    // The panel's place in the bar's coordinates (the last one as stretched).
    QRect PanelRect(int nummer) const;
    bool PanelGesenkt(int nummer) const;
    QString PanelText(int nummer) const;
    void SetPanelText(int nummer, const QString& text);
    // Paints what changed since the last paint, now.
    void NeuZeichnen();

    // Whether the panel's text is wider than the panel: then its tooltip shows the whole text.
    bool PanelAbgeschnitten(int nummer) const;
    // A tooltip of its own for the panel, shown whether its text fits or not (empty: none).
    void SetPanelHinweis(int nummer, const QString& hinweis);
    QString PanelHinweis(int nummer) const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QRect TextRect(int nummer) const;
    void TextVorbereiten(int nummer);

    std::vector<Panel> panels_;
    // The bar repaints after every frame and reply: its bevels are drawn once.
    QPixmap hintergrund_;
    std::vector<Textzeile> zeilen_;  // each panel's text as one line
    std::vector<QString> hinweise_;  // tooltips of their own, by panel
    QRegion geaendert_;
};
