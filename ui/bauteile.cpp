#include "bauteile.h"

#include <qdrawutil.h>

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace {

// One line of text: line breaks show as blanks, other control bytes as they are.
QString EineZeile(QString text) {
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

// Draws a line without a layout pass: a text that changes with every frame would pay for one
// each time. `mitte`: centred in `feld`, else from its left edge; always centred in height.
void ZeileZeichnen(QPainter& p, const QRect& feld, const QString& zeile, bool mitte) {
    const QFontMetrics fm(p.font());
    qreal x = feld.left();
    if (mitte) x += (feld.width() - fm.horizontalAdvance(zeile)) / 2.0;
    const qreal y = feld.top() + (feld.height() - fm.height()) / 2.0 + fm.ascent();
    p.drawText(QPointF(x, y), zeile);
}

}  // namespace

// TPanel --------------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent)
    : QWidget(parent),
      farbe_(palette().color(QPalette::Window)),
      schriftfarbe_(palette().color(QPalette::WindowText)) {
    setFocusPolicy(Qt::NoFocus);
    // It fills its whole rectangle, so a repaint need not paint the window behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    TextVorbereiten();
    update();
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
    update();
}

void TPanel::TextVorbereiten() {
    zeile_ = EineZeile(caption_);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    flaeche_ = QPixmap();
    QWidget::resizeEvent(event);
}

void TPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) TextVorbereiten();
    if (event->type() == QEvent::PaletteChange) flaeche_ = QPixmap();
    QWidget::changeEvent(event);
}

void TPanel::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    if (flaeche_.isNull() || flaeche_.size() != size() * dpr) {
        flaeche_ = QPixmap(size() * dpr);
        flaeche_.setDevicePixelRatio(dpr);
        flaeche_.fill(farbe_);
        if (gesenkt_ && width() > 2 && height() > 2) {
            QPainter f(&flaeche_);
            qDrawShadePanel(&f, rect(), palette(), true, 1, nullptr);
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, flaeche_);
    if (caption_.isEmpty()) return;
    QRect innen = rect();
    if (gesenkt_) innen.adjust(1, 1, -1, -1);
    p.setPen(schriftfarbe_);
    p.setFont(font());
    p.setClipRect(innen);
    ZeileZeichnen(p, innen, zeile_, true);
}

// TBevel --------------------------------------------------------------------------------

TBevel::TBevel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // A frame only: clicks go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    qDrawShadePanel(&p, rect(), palette(), true, 1, nullptr);
}

// TRadioGroup ---------------------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget* parent) : QWidget(parent), gruppe_(this) {
    setFocusPolicy(Qt::NoFocus);
    gruppe_.setExclusive(true);
    connect(&gruppe_, &QButtonGroup::buttonToggled, this, [this] { TabstoppSetzen(); });
}

void TRadioGroup::SetItems(const QStringList& items) {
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
    return gruppe_.checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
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
    const int gewaehlt = std::max(0, ItemIndex());
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFocusPolicy(i == gewaehlt ? Qt::StrongFocus : Qt::ClickFocus);
}

// The frame's top edge runs through the middle of the (empty) title line; the items share
// the height below that line evenly.
void TRadioGroup::Anordnen() {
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

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // The cached background covers every pixel: nothing behind the bar needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusBar::SetPanels(std::vector<Panel> panels) {
    panels_ = std::move(panels);
    zeilen_.assign(panels_.size(), QString());
    for (int i = 0; i < PanelAnzahl(); ++i) TextVorbereiten(i);
    hintergrund_ = QPixmap();
    update();
}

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
    zeilen_[nummer] = EineZeile(panels_[nummer].text);
}

void TStatusBar::SetPanelText(int nummer, const QString& text) {
    if (nummer < 0 || nummer >= PanelAnzahl() || panels_[nummer].text == text) return;
    panels_[nummer].text = text;
    TextVorbereiten(nummer);
    geaendert_ += PanelRect(nummer);
    update(PanelRect(nummer));
}

void TStatusBar::NeuZeichnen() {
    if (geaendert_.isEmpty()) return;
    const QRegion bereich = geaendert_;
    geaendert_ = QRegion();
    repaint(bereich);
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    hintergrund_ = QPixmap();
    QWidget::resizeEvent(event);
}

void TStatusBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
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
    geaendert_ -= event->region();

    QPainter p(this);
    p.drawPixmap(
        event->rect(), hintergrund_,
        QRectF(QPointF(event->rect().topLeft()) * dpr, QSizeF(event->rect().size()) * dpr));
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < PanelAnzahl(); ++i) {
        const QRect feld = TextRect(i);
        if (feld.width() <= 0 || !event->region().intersects(feld)) continue;
        p.setClipRect(feld);
        ZeileZeichnen(p, feld, zeilen_[i], !panels_[i].gesenkt);
    }
}

void TPortauswahl::showPopup() {
    emit Aufklappen();
    QComboBox::showPopup();
}
