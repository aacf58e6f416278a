/*
 * Draws the window's small controls: caption panels, bevel frames, a radio group, a status bar and
 * a combo box that announces its popup. Panels and status bar hand their texts to a Textzeile,
 * which measures a text once when it is set, reports which rectangle differs from the previous
 * text, and later paints from the stored layout. Pure digit strings take a faster path with a
 * glyph table shared per font. Both widgets also keep their background in a pixmap; setting that
 * pixmap to null is the signal for the next paint event to build it again. Text must therefore be
 * set with the widget's current font before it is painted, and again after a font change.
 */
#include "bauteile.h"

#include <qdrawutil.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace {

// One line of text: line breaks show as blanks, other control bytes as they are.
QString EineZeile(QString text) {
    // Replaced one for one, so the text keeps its length.
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

}  // namespace

// Textzeile -----------------------------------------------------------------------------

bool Textzeile::NurZiffern(const QString& text) {
    // An empty text is not a number; it takes the static text path, where its width is 0.
    if (text.isEmpty()) return false;
    // Only ASCII digits pass, because callers use the character minus '0' as an index from 0 to 9.
    // "-12" or "1.5" is therefore laid out as ordinary text.
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The digits' glyphs of a font, looked up once per font for every line of the window; let go
// of with the application's fonts.
const Textzeile::Ziffern& Textzeile::ZiffernFuer(const QFont& font) {
    static std::vector<std::shared_ptr<const Ziffern>> tabellen;
    // The list is empty only until the first table is added, so the clean-up is registered once.
    // Clearing it drops the list's share; a Textzeile that still points to a table keeps that
    // table alive.
    if (tabellen.empty()) qAddPostRoutine([] { tabellen.clear(); });
    // The usual case: the line already holds the table for this font and needs no search.
    if (tabelle_ && tabelle_->font == font) return *tabelle_;
    for (const auto& t : tabellen)
        if (t->font == font) {
            tabelle_ = t;
            return *t;
        }
    auto t = std::make_shared<Ziffern>();
    t->font = font;
    t->roh = QRawFont::fromFont(font);
    if (t->roh.isValid()) {
        const QList<quint32> g = t->roh.glyphIndexesForString(QStringLiteral("0123456789"));
        // gueltig becomes true only if there are ten glyphs and ten advances, and falls back to
        // false at the first missing glyph. Setzen then uses static text instead.
        if (g.size() == 10) {
            const QList<QPointF> v = t->roh.advancesForGlyphIndexes(g);
            t->gueltig = v.size() == 10;
            for (int i = 0; i < 10 && t->gueltig; ++i) {
                t->glyphen[static_cast<std::size_t>(i)] = g[i];
                // Whole pixels: a glyph on a pixel boundary is rendered once and then taken
                // from the glyph cache, at any place in any number.
                t->vorschub[static_cast<std::size_t>(i)] = std::round(v[i].x());
                t->gueltig = g[i] != 0;  // 0: the font has no such glyph
            }
        }
    }
    // A table that is not gueltig is stored as well, so an unsuitable font is not looked up again
    // for each new number.
    tabellen.push_back(t);
    tabelle_ = std::move(t);
    return *tabelle_;
}

// Prepares text, height and width for later painting. After it, ziffern_ is true only if tabelle_
// points to a valid table for this font; Unterschied and Zeichnen rely on that.
void Textzeile::Setzen(const QString& text, const QFont& font) {
    text_ = EineZeile(text);
    // A height of 0 counts as not yet measured, so a new line is measured even if its font_
    // already equals the one given.
    if (font != font_ || hoehe_ == 0) {
        font_ = font;
        const QFontMetrics fm(font);
        hoehe_ = fm.height();
        ascent_ = fm.ascent();
    }
    ziffern_ = false;
    if (NurZiffern(text_)) {
        const Ziffern& z = ZiffernFuer(font);
        if (z.gueltig) {
            ziffern_ = true;
            breite_ = 0;
            // The sum of whole-pixel advances: with 7 pixels per digit, "1250" is 28 wide.
            // Returning here leaves statisch_ as it was, which does no harm because Zeichnen
            // ignores it while ziffern_ is set.
            for (QChar c : text_) breite_ += z.vorschub[c.unicode() - u'0'];
            return;
        }
    }
    statisch_ = QStaticText(text_);
    // Without this, Qt guesses the format, and a text that looks like markup would be shown as
    // rich text.
    statisch_.setTextFormat(Qt::PlainText);
    // Must come before size(), which would otherwise measure with a different font.
    statisch_.prepare(QTransform(), font);
    breite_ = text_.isEmpty() ? 0 : statisch_.size().width();
}

// A field starting at 10 and 100 wide puts a centred text of width 28 at 10 + 36 = 46. A centred
// text wider than the field starts left of it, so the painting widgets clip in that case.
qreal Textzeile::Links(const QRect& feld, bool mitte) const {
    // On a whole pixel, for the glyph cache.
    return mitte ? feld.left() + std::round((feld.width() - breite_) / 2.0) : feld.left();
}

QRect Textzeile::Bereich(const QRect& feld, bool mitte) const {
    if (text_.isEmpty()) return {};
    const qreal x = Links(feld, mitte);
    // Two extra pixels on both sides catch glyphs that reach beyond their advance; the
    // intersection keeps the result inside the field.
    return QRectF(x, feld.top(), breite_, feld.height()).toAlignedRect().adjusted(-2, 0, 2, 0) &
           feld;
}

// Returns the part of the field to repaint when alt is replaced by this line. Both must be laid
// out for the same field and alignment.
QRect Textzeile::Unterschied(const Textzeile& alt, const QRect& feld, bool mitte) const {
    // A counter that keeps its width: only the digits that changed.
    if (ziffern_ && alt.ziffern_ && alt.text_.size() == text_.size() && alt.font_ == font_ &&
        tabelle_ && alt.breite_ == breite_) {
        // From "1299" to "1300" the first change is at index 1 and the last at 3, so with 7-pixel
        // digits the part runs from 7 to 28 behind the text's start. Digits after the last change
        // keep their place, since the total width and the digits behind it are equal.
        qsizetype erste = -1, letzte = -1;
        for (qsizetype i = 0; i < text_.size(); ++i)
            if (text_[i] != alt.text_[i]) {
                if (erste < 0) erste = i;
                letzte = i;
            }
        if (erste < 0) return {};
        qreal von = Links(feld, mitte), bis = von;
        for (qsizetype i = 0; i <= letzte; ++i) {
            const qreal v = tabelle_->vorschub[text_[i].unicode() - u'0'];
            if (i < erste) von += v;
            bis += v;
        }
        return QRectF(von, feld.top(), bis - von, feld.height())
                   .toAlignedRect()
                   .adjusted(-2, 0, 2, 0) &
               feld;
    }
    // The old area is included so that remains of a longer or differently placed text are painted
    // over.
    return Bereich(feld, mitte) | alt.Bereich(feld, mitte);
}

// The caller sets the pen and, for static text, a painter font equal to the one given to Setzen.
// It also sets any clipping; nothing is cut here.
void Textzeile::Zeichnen(QPainter& p, const QRect& feld, bool mitte) const {
    if (text_.isEmpty()) return;
    const qreal x = Links(feld, mitte);
    const qreal oben = feld.top() + (feld.height() - hoehe_) / 2.0;
    if (!ziffern_) {
        p.drawStaticText(QPointF(x, oben), statisch_);
        return;
    }
    QList<quint32> glyphen;
    QList<QPointF> orte;
    glyphen.reserve(text_.size());
    orte.reserve(text_.size());
    qreal vor = 0;
    for (QChar c : text_) {
        const std::size_t z = c.unicode() - u'0';
        glyphen.append(tabelle_->glyphen[z]);
        orte.append(QPointF(vor, 0));
        vor += tabelle_->vorschub[z];
    }
    QGlyphRun lauf;
    lauf.setRawFont(tabelle_->roh);
    lauf.setGlyphIndexes(glyphen);
    lauf.setPositions(orte);
    // A glyph run is placed by its baseline, static text by its top edge, hence the added ascent.
    p.drawGlyphRun(QPointF(x, oben + ascent_), lauf);
}

// TPanel --------------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent)
    : QWidget(parent),
      farbe_(palette().color(QPalette::Window)),
      schriftfarbe_(palette().color(QPalette::WindowText)) {
    setFocusPolicy(Qt::NoFocus);
    // It fills its whole rectangle, so a repaint need not paint the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::SetCaption(const QString& caption, bool sofort) {
    if (caption == caption_) return;
    caption_ = caption;
    // The old layout is copied before Setzen overwrites it, because the difference needs both.
    const Textzeile alt = zeile_;
    zeile_.Setzen(caption_, font());
    const QRect teil = zeile_.Unterschied(alt, Innen(), true);
    // repaint() paints before this call returns, so the new caption shows even if the event loop
    // does not run soon; update() waits for the loop and merges requests.
    if (sofort && isVisible())
        repaint(teil);
    else
        update(teil);
}

QRect TPanel::Innen() const {
    return gesenkt_ ? rect().adjusted(1, 1, -1, -1) : rect();
}

void TPanel::SetGesenkt(bool gesenkt) {
    gesenkt_ = gesenkt;
    flaeche_ = QPixmap();
    update();
}

void TPanel::SetFarbe(const QColor& farbe) {
    farbe_ = farbe;
    flaeche_ = QPixmap();
    update();
}

void TPanel::SetSchriftfarbe(const QColor& farbe) {
    schriftfarbe_ = farbe;
    // The face pixmap holds no text, so it stays valid here.
    update();
}

void TPanel::resizeEvent(QResizeEvent* event) {
    flaeche_ = QPixmap();
    QWidget::resizeEvent(event);
}

void TPanel::changeEvent(QEvent* event) {
    // The stored layout belongs to the old font and must be redone. The base class then requests
    // the repaint.
    if (event->type() == QEvent::FontChange) zeile_.Setzen(caption_, font());
    if (event->type() == QEvent::PaletteChange) flaeche_ = QPixmap();
    QWidget::changeEvent(event);
}

void TPanel::paintEvent(QPaintEvent* event) {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is measured in device pixels: a 100 x 20 panel at ratio 1.5 needs 150 x 30.
    // Moving to a screen with another ratio thus rebuilds it as well.
    if (flaeche_.isNull() || flaeche_.size() != size() * dpr) {
        flaeche_ = QPixmap(size() * dpr);
        flaeche_.setDevicePixelRatio(dpr);
        flaeche_.fill(farbe_);
        if (gesenkt_ && width() > 2 && height() > 2) {
            QPainter f(&flaeche_);
            qDrawShadePanel(&f, rect(), palette(), true, 1, nullptr);
        }
    }
    // The painter starts with the widget's font; only what changed is copied from the face.
    QPainter p(this);
    const QRect teil = event->rect();
    // The target is in widget coordinates, the source in device pixels: at ratio 2 the part at
    // (10, 0) sized 20 x 16 comes from (20, 0) sized 40 x 32.
    p.drawPixmap(teil, flaeche_, QRectF(QPointF(teil.topLeft()) * dpr, QSizeF(teil.size()) * dpr));
    if (caption_.isEmpty()) return;
    const QRect innen = Innen();
    p.setPen(schriftfarbe_);
    if (zeile_.Breite() > innen.width()) p.setClipRect(innen);
    zeile_.Zeichnen(p, innen, true);
}

// TBevel --------------------------------------------------------------------------------

TBevel::TBevel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // A frame only: clicks go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // No fill brush is given, so only the one-pixel edge is drawn and the inside is left
    // untouched.
    qDrawShadePanel(&p, rect(), palette(), true, 1, nullptr);
}

// TRadioGroup ---------------------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget* parent) : QWidget(parent), gruppe_(this) {
    setFocusPolicy(Qt::NoFocus);
    gruppe_.setExclusive(true);
    // Follows changes by mouse, keys and code alike, so the Tab stop moves with the selection.
    connect(&gruppe_, &QButtonGroup::buttonToggled, this, [this] { TabstoppSetzen(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
    // Deleted buttons leave the group by themselves. The new ones get their position as id, which
    // makes checkedId() the item index; after this call no item is selected.
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + QString::number(i));
        gruppe_.addButton(b, i);
        buttons_.append(b);
    }
    Anordnen();
    TabstoppSetzen();
}

int TRadioGroup::ItemIndex() const {
    // -1 while no item is selected.
    return gruppe_.checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    // An index outside the items, such as -1, clears the selection instead.
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; let go of it for the "none" state.
    if (QAbstractButton* b = gruppe_.checkedButton()) {
        gruppe_.setExclusive(false);
        b->setChecked(false);
        gruppe_.setExclusive(true);
    }
    TabstoppSetzen();
}

// Only the selected item (the first one while none is) is a stop of the Tab key; the arrow
// keys move within the group.
void TRadioGroup::TabstoppSetzen() {
    // Without a selection, -1 becomes 0 and the first item takes the Tab stop, so the group stays
    // reachable by keyboard.
    const int gewaehlt = std::max(0, ItemIndex());
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFocusPolicy(i == gewaehlt ? Qt::StrongFocus : Qt::ClickFocus);
}

// The frame's top edge runs through the middle of the (empty) title line; the items share
// the height below that line evenly.
void TRadioGroup::Anordnen() {
    // Also guards the divisions by the number of buttons below.
    if (buttons_.isEmpty()) return;
    const int zeile = fontMetrics().height();
    const int frei = height() - zeile - 5;
    const int hoehe = frei / static_cast<int>(buttons_.size());
    const int oben = zeile + 1 + (frei % static_cast<int>(buttons_.size())) / 2;
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(8, oben + i * hoehe, width() - 10, hoehe);
}

void TRadioGroup::resizeEvent(QResizeEvent*) {
    Anordnen();
}

void TRadioGroup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) Anordnen();
    QWidget::changeEvent(event);
}

void TRadioGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int oben = fontMetrics().height() / 2 - 1;
    qDrawShadeRect(&p, QRect(0, oben, width(), height() - oben), palette(), true, 1, 0);
}

// TStatusBar ----------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setFocusPolicy(Qt::NoFocus);
    setSizeGripEnabled(false);
    // The cached background covers every pixel: nothing behind the bar needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusBar::SetPanels(std::vector<Panel> panels) {
    panels_ = std::move(panels);
    // zeilen_ runs parallel to panels_ with the same indexes; the code below reads both without
    // comparing their sizes.
    zeilen_.assign(panels_.size(), Textzeile());
    for (int i = 0; i < PanelAnzahl(); ++i) TextVorbereiten(i);
    hintergrund_ = QPixmap();
    update();
}

// With widths 120, 80 and 60 in a bar 400 wide, panel 1 covers 120 to 200 and the last panel gets
// the remaining 200 instead of 60. In a bar 150 wide the last one has width 0.
QRect TStatusBar::PanelRect(int nummer) const {
    if (nummer < 0 || nummer >= PanelAnzahl()) return {};
    int x = 0;
    for (int i = 0; i < nummer; ++i) x += panels_[i].breite;
    int breite = panels_[nummer].breite;
    // The last panel ends at the bar's right edge, however wide the bar is.
    if (nummer == PanelAnzahl() - 1) breite = std::max(0, width() - x);
    return QRect(x, 0, breite, height());
}

// Inside the panel's bevel; two pixels of the bar stay above and between the panels.
QRect TStatusBar::TextRect(int nummer) const {
    // The number must be valid, as panels_ is indexed unchecked. A sunken panel at 120, 80 wide in
    // a bar 22 high, yields a text field at (123, 3) sized 74 x 18.
    QRect feld = PanelRect(nummer).adjusted(0, 2, -2, 0);
    if (panels_[nummer].gesenkt) feld.adjust(3, 1, -1, -1);
    return feld;
}

bool TStatusBar::PanelGesenkt(int nummer) const {
    return nummer >= 0 && nummer < PanelAnzahl() && panels_[nummer].gesenkt;
}

QString TStatusBar::PanelText(int nummer) const {
    if (nummer < 0 || nummer >= PanelAnzahl()) return {};
    return panels_[nummer].text;
}

void TStatusBar::TextVorbereiten(int nummer) {
    zeilen_[nummer].Setzen(panels_[nummer].text, font());
}

void TStatusBar::SetPanelText(int nummer, const QString& text) {
    if (nummer < 0 || nummer >= PanelAnzahl() || panels_[nummer].text == text) return;
    panels_[nummer].text = text;
    const Textzeile alt = zeilen_[nummer];
    TextVorbereiten(nummer);
    // Flat panels centre their text, sunken ones start at the left. paintEvent must choose the
    // same way, or the wrong pixels would be refreshed.
    const QRect teil = zeilen_[nummer].Unterschied(alt, TextRect(nummer), !panels_[nummer].gesenkt);
    // Noted in addition to update(), so that NeuZeichnen can paint it at once.
    geaendert_ += teil;
    update(teil);
}

bool TStatusBar::PanelAbgeschnitten(int nummer) const {
    if (nummer < 0 || nummer >= PanelAnzahl()) return false;
    // The same comparison by which paintEvent decides to clip.
    return zeilen_[nummer].Breite() > TextRect(nummer).width();
}

void TStatusBar::SetPanelHinweis(int nummer, const QString& hinweis) {
    if (nummer < 0 || nummer >= PanelAnzahl()) return;
    // The list grows to the number of panels only when a hint is set; until then PanelHinweis
    // answers with an empty string.
    hinweise_.resize(panels_.size());
    hinweise_[static_cast<std::size_t>(nummer)] = hinweis;
}

QString TStatusBar::PanelHinweis(int nummer) const {
    const auto i = static_cast<std::size_t>(nummer);
    return nummer >= 0 && i < hinweise_.size() ? hinweise_[i] : QString();
}

bool TStatusBar::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QStatusBar::event(event);
    const auto* hilfe = static_cast<QHelpEvent*>(event);
    for (int i = 0; i < PanelAnzahl(); ++i) {
        if (!PanelRect(i).contains(hilfe->pos())) continue;
        // A hint that was set goes before the full text of a cut panel.
        if (!PanelHinweis(i).isEmpty()) {
            QToolTip::showText(hilfe->globalPos(), PanelHinweis(i), this, PanelRect(i));
            return true;
        }
        if (!PanelAbgeschnitten(i)) break;
        QToolTip::showText(hilfe->globalPos(), panels_[i].text, this, PanelRect(i));
        return true;
    }
    // A panel whose text fits has no hint.
    QToolTip::hideText();
    event->ignore();
    return true;
}

void TStatusBar::NeuZeichnen() {
    if (geaendert_.isEmpty()) return;
    // Copied and emptied before painting. Areas that an ordinary paint event has already covered
    // were removed there, so they are not painted again here.
    const QRegion bereich = geaendert_;
    geaendert_ = QRegion();
    repaint(bereich);
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    hintergrund_ = QPixmap();
    QStatusBar::resizeEvent(event);
}

void TStatusBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Widths and prepared texts depend on the font, and so does the decision whether a text is
        // cut.
        for (int i = 0; i < PanelAnzahl(); ++i) TextVorbereiten(i);
        hintergrund_ = QPixmap();
    } else if (event->type() == QEvent::PaletteChange) {
        hintergrund_ = QPixmap();
    }
    QWidget::changeEvent(event);
}

void TStatusBar::paintEvent(QPaintEvent* event) {
    const qreal dpr = devicePixelRatioF();
    if (hintergrund_.isNull() || hintergrund_.size() != size() * dpr) {
        hintergrund_ = QPixmap(size() * dpr);
        hintergrund_.setDevicePixelRatio(dpr);
        hintergrund_.fill(palette().color(QPalette::Window));
        QPainter h(&hintergrund_);
        for (int i = 0; i < PanelAnzahl(); ++i) {
            const QRect feld = PanelRect(i).adjusted(0, 2, -2, 0);
            // A window narrower than its layout leaves the last panel no room.
            if (panels_[i].gesenkt && feld.width() > 2 && feld.height() > 2)
                qDrawShadePanel(&h, feld, palette(), true, 1, nullptr);
        }
    }
    // Whatever is painted now no longer has to wait for NeuZeichnen.
    geaendert_ -= event->region();

    QPainter p(this);
    p.drawPixmap(
        event->rect(), hintergrund_,
        QRectF(QPointF(event->rect().topLeft()) * dpr, QSizeF(event->rect().size()) * dpr));
    // The painter starts with the widget's font and text colour.
    for (int i = 0; i < PanelAnzahl(); ++i) {
        const QRect feld = TextRect(i);
        // Panels outside the damaged region are skipped, so a change in one text does not draw the
        // others again.
        if (feld.width() <= 0 || !event->region().intersects(feld)) continue;
        // A cut text stays inside its panel.
        if (zeilen_[i].Breite() > feld.width())
            p.setClipRect(feld);
        else if (p.hasClipping())
            p.setClipping(false);
        zeilen_[i].Zeichnen(p, feld, !panels_[i].gesenkt);
    }
}

void TPortauswahl::showPopup() {
    // Emitted before the list opens: a directly connected slot has finished by then, and entries
    // it changes already appear in the popup.
    emit Aufklappen();
    QComboBox::showPopup();
}
