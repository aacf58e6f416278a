/*
 * Keeps the newest transcript lines, shows them filtered and coloured, and takes commands and
 * scripts from the operator. Lines enter through ZeilenAnhaengen into Mitschnittmodell, which
 * stores them in a ring and keeps a second list with the numbers of those the filter shows; the
 * view's rows are the entries of that second list. Reports go to a label and the chart. Typed
 * commands and scripts are checked first and leave as the signals Senden and SkriptStarten.
 * Dialogs and warnings are non-modal, so the window goes on working while one is open.
 */
#include "mitschnittfenster.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <variant>

#include "laufdiagramm.h"
#include "maskierung.h"
#include "rahmenurteil.h"
#include "rahmenzeile.h"
#include "skriptbericht.h"
#include "skriptdatei.h"

namespace {

const QString Titel = QStringLiteral("Varnek_befehle - Mitschnitt");

// The tab-separated line with its fields spaced out, the kind padded so that the third
// field starts in one column. With `hex`, the bytes of a line on the wire follow in hex as
// a column of their own after every field, so that the round trip stays in sight.
QString Anzeige(const std::string& zeile, bool hex) {
    // Field 1 is the kind and field 2 the frame or text. A line without tabs comes out unchanged.
    const QStringList felder =
        QString::fromUtf8(zeile.data(), static_cast<int>(zeile.size())).split(QLatin1Char('\t'));
    // The size test must come first, because felder[1] and felder[2] are read after it.
    const bool draht = hex && felder.size() > 2 &&
                       (felder[1] == QLatin1String("TX") || felder[1] == QLatin1String("RX") ||
                        felder[1] == QLatin1String("POLL"));
    QString aus;
    for (int i = 0; i < felder.size(); ++i) {
        if (i > 0) aus += QStringLiteral("  ");
        if (i == 1)
            aus += felder[i].leftJustified(4);
        else if (i == 2 && draht)
            aus += felder[i].leftJustified(24);
        else
            aus += felder[i];
    }
    if (draht) {
        // If the text cannot be turned back into bytes, the column stays but is empty. Bytes 0x40
        // 0x56 0x0d come out as 40 56 0D between the bars.
        const std::optional<std::string> bytes = Demaskieren(felder[2].toStdString());
        aus += QStringLiteral("  |");
        if (bytes)
            for (unsigned char b : *bytes)
                aus += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        aus += QStringLiteral(" |");
    }
    return aus;
}

// A line that the verdict table calls a failure: a frame's outcome that fails a run (the
// transcript writes it with the table's text first), a failed line of a script ("Zeile 5:
// @V<CR> erwartet ...": the transcript writes only the failed ones) and a case that failed
// ("Fall NAME: fehlgeschlagen"). The one place that says so, for the view.
bool Fehlschlag(std::string_view text) {
    // The loop counts the enum's values from 0 to Wartefehler; a value placed after that one would
    // not be tested. Just the start of the text is compared, so details may follow the table's
    // words.
    for (int b = 0; b <= static_cast<int>(Rahmenbefund::Wartefehler); ++b) {
        const Rahmenurteil& u = Urteilstabelle(static_cast<Rahmenbefund>(b));
        const std::string_view name = u.text;
        if (u.fehler && text.substr(0, name.size()) == name) return true;
    }
    constexpr std::string_view zeile = "Zeile ";
    if (text.substr(0, zeile.size()) == zeile) {
        std::size_t i = zeile.size();
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        // At least one digit and then a colon with a space are needed: "Zeile 5: x" counts, "Zeile
        // : x" and "Zeile 5 x" do not.
        if (i > zeile.size() && text.substr(i, 2) == ": ") return true;
    }
    constexpr std::string_view fall = "Fall ";
    const std::string urteil = std::string(": ") + Urteilname(Urteil::Fehlgeschlagen);
    if (text.substr(0, fall.size()) != fall) return false;
    // The search runs from the end, as the case name stands before the verdict and may hold the
    // same words. The verdict must close the text or be followed by a colon and a space, so a
    // longer word with the same beginning does not count.
    const std::size_t u = text.rfind(urteil);
    return u != std::string_view::npos &&
           (u + urteil.size() == text.size() || text.substr(u + urteil.size(), 2) == ": ");
}

// Warnings share the bit of Info, so unticking INFO hides them too. A result of 0 means that no
// filter bit belongs to the kind.
unsigned SorteVon(Mitschnittmodell::Art art) {
    switch (art) {
        case Mitschnittmodell::Art::TX:
            return Mitschnittmodell::SorteTX;
        case Mitschnittmodell::Art::RX:
            return Mitschnittmodell::SorteRX;
        case Mitschnittmodell::Art::Poll:
            return Mitschnittmodell::SortePoll;
        case Mitschnittmodell::Art::Info:
        case Mitschnittmodell::Art::Warnung:
            return Mitschnittmodell::SorteInfo;
        default:
            return 0;
    }
}

// Changes ASCII letters alone: the bytes of other UTF-8 characters pass unchanged, so the search
// finds an umlaut just in the case it was typed.
char Klein(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

QColor Farbe(Mitschnittmodell::Art art) {
    switch (art) {
        case Mitschnittmodell::Art::TX:
            return QColor(0x00, 0x00, 0x8b);
        case Mitschnittmodell::Art::RX:
            return QColor(0x00, 0x64, 0x00);
        case Mitschnittmodell::Art::Poll:
            return QColor(0x80, 0x80, 0x80);
        case Mitschnittmodell::Art::Warnung:
            return QColor(0x8b, 0x00, 0x00);
        default:
            return QColor(Qt::black);
    }
}

}  // namespace

// Each call makes a new object on the same store and hands it to the caller. A value saved through
// one object is therefore seen by the next.
std::unique_ptr<QSettings> Einstellungen() {
    return std::make_unique<QSettings>(QStringLiteral("varnek-befehle"),
                                       QStringLiteral("varnek_befehle"));
}

// Mitschnittmodell ----------------------------------------------------------------------

Mitschnittmodell::Mitschnittmodell(int grenze, QObject* eltern)
    : QAbstractListModel(eltern), grenze_(static_cast<std::size_t>(std::max(1, grenze))) {}

Mitschnittmodell::Art Mitschnittmodell::ArtAus(const std::string& zeile) {
    // Tabs at a, b and c bound the second and third field. For 12:00, INFO and Abbruch joined by
    // tabs, a is 5, b is 10 and c is npos; the text is "Abbruch" and the kind Warnung. The views
    // point into zeile, so nothing is copied.
    const std::size_t a = zeile.find('\t');
    if (a == std::string::npos) return Art::Sonst;
    const std::size_t b = zeile.find('\t', a + 1);
    const std::string_view art = std::string_view(zeile).substr(
        a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (art == "TX") return Art::TX;
    if (art == "RX") return Art::RX;
    if (art == "POLL") return Art::Poll;
    if (art != "INFO") return Art::Sonst;
    const std::size_t c = b == std::string::npos ? std::string::npos : zeile.find('\t', b + 1);
    const std::string_view text =
        b == std::string::npos ? std::string_view()
                               : std::string_view(zeile).substr(
                                     b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    // The operator's stop, and whatever the verdict table calls a failure, in red.
    for (std::string_view warnung : {"Abbruch", "abgebrochen"})
        if (text.find(warnung) != std::string_view::npos) return Art::Warnung;
    if (Fehlschlag(text)) return Art::Warnung;
    return Art::Info;
}

bool Mitschnittmodell::Gezeigt(Art art) const {
    const unsigned sorte = SorteVon(art);
    // Kinds without a bit are shown whatever the boxes say.
    return sorte == 0 || (filter_ & sorte) != 0;
}

// Returns how many visible rows fell out at the top, which the view needs to keep its place;
// hidden lines that drop out are not counted. Old lines go first, then the new ones are
// classified, then inserted.
int Mitschnittmodell::Anhaengen(const std::vector<std::string>& zeilen) {
    if (zeilen.empty()) return 0;
    const std::size_t neu = std::min(zeilen.size(), grenze_);
    // Lines of one batch beyond the limit would drop out at once: never shown.
    const std::size_t erste = zeilen.size() - neu;
    const std::size_t bisher = static_cast<std::size_t>(anzahl_);
    // With a limit of 5, 4 lines held and 3 new, 2 must go. As neu is at most grenze_, weg cannot
    // exceed the lines held.
    const int weg = static_cast<int>(bisher + neu > grenze_ ? bisher + neu - grenze_ : 0);
    int wegSichtbar = 0;
    if (weg > 0) {
        // Lines have running numbers, and erstes_ is that of the oldest. sichtbar_ holds such
        // numbers in rising order, so the dropped rows are its front part and the rest needs no
        // renumbering.
        const std::uint64_t bis = erstes_ + static_cast<std::uint64_t>(weg);
        while (static_cast<std::size_t>(wegSichtbar) < sichtbar_.size() &&
               sichtbar_[static_cast<std::size_t>(wegSichtbar)] < bis)
            ++wegSichtbar;
        // Qt wants this call before the data changes, its counterpart afterwards, and a range that
        // is not empty. Both are therefore left out when just hidden lines go.
        if (wegSichtbar > 0) beginRemoveRows(QModelIndex(), 0, wegSichtbar - 1);
        sichtbar_.erase(sichtbar_.begin(), sichtbar_.begin() + wegSichtbar);
        // Releases the old texts. This must come before anfang_ moves, while places still count
        // from the old beginning.
        for (int i = 0; i < weg; ++i) ring_[Platz(i)] = Eintrag{};
        anfang_ = (anfang_ + static_cast<std::size_t>(weg)) % grenze_;
        anzahl_ -= weg;
        erstes_ = bis;
        if (wegSichtbar > 0) endRemoveRows();
    }
    std::vector<Art> arten;
    arten.reserve(neu);
    int gezeigt = 0;
    for (std::size_t i = erste; i < zeilen.size(); ++i) {
        // The kinds are worked out before the insert, since beginInsertRows must know the number
        // of rows; they are kept so that the second loop need not parse again.
        arten.push_back(ArtAus(zeilen[i]));
        if (Gezeigt(arten.back())) ++gezeigt;
    }
    const int vorher = static_cast<int>(sichtbar_.size());
    if (gezeigt > 0) beginInsertRows(QModelIndex(), vorher, vorher + gezeigt - 1);
    for (std::size_t i = erste; i < zeilen.size(); ++i) {
        const std::size_t platz = Platz(anzahl_);
        // The ring grows as slots are first used, so a short transcript does not take the memory
        // of a full one.
        if (platz >= ring_.size()) ring_.resize(platz + 1);
        const Art art = arten[i - erste];
        ring_[platz] = Eintrag{zeilen[i], art};
        // The number is built before anzahl_ is raised, so it is this line's own.
        if (Gezeigt(art)) sichtbar_.push_back(erstes_ + static_cast<std::uint64_t>(anzahl_));
        ++anzahl_;
    }
    if (gezeigt > 0) endInsertRows();
    return wegSichtbar;
}

void Mitschnittmodell::Leeren() {
    beginResetModel();
    ring_.clear();
    // clear alone would keep the capacity; this asks for the memory back. Numbering may start at 0
    // again because sichtbar_ is emptied in the same reset.
    ring_.shrink_to_fit();
    anfang_ = 0;
    anzahl_ = 0;
    erstes_ = 0;
    sichtbar_.clear();
    endResetModel();
}

// Walks the kept lines oldest first, which gives sichtbar_ the rising order Anhaengen relies on.
// It sends no signals, so the caller must wrap it in a model reset.
void Mitschnittmodell::SichtbarNeu() {
    sichtbar_.clear();
    for (int i = 0; i < anzahl_; ++i)
        if (Gezeigt(ring_[Platz(i)].art))
            sichtbar_.push_back(erstes_ + static_cast<std::uint64_t>(i));
}

void Mitschnittmodell::FilterSetzen(unsigned sorten) {
    // Unknown bits are dropped first, so they cannot cause a pointless reset. A real change needs
    // the reset because rows may come and go anywhere in the list; views lose their selection and
    // current row by it.
    sorten &= AlleSorten;
    if (sorten == filter_) return;
    beginResetModel();
    filter_ = sorten;
    SichtbarNeu();
    endResetModel();
}

void Mitschnittmodell::HexSetzen(bool an) {
    if (an == hex_) return;
    hex_ = an;
    // The rows stay the same and just their text changes, so no reset is needed and the selection
    // survives. Without rows there is no valid index to name.
    if (!sichtbar_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(sichtbar_.size()) - 1, 0),
                         {Qt::DisplayRole});
}

int Mitschnittmodell::Suchen(const QString& text, int ab, int richtung) const {
    const int n = static_cast<int>(sichtbar_.size());
    if (text.isEmpty() || n == 0) return -1;
    std::string nadel = text.toStdString();
    for (char& c : nadel) c = Klein(c);
    const auto gleich = [](char a, char b) { return Klein(a) == b; };
    const int schritt = richtung < 0 ? -1 : 1;
    int row = ab;
    for (int i = 0; i < n; ++i) {
        // Starts beside ab and wraps round, so ab itself is looked at last. Going back from row 0
        // with n = 5 gives -1, which stays negative under %; adding n makes it 4.
        row = ((row + schritt) % n + n) % n;
        const std::string& z = ring_[RowPlatz(row)].zeile;
        // The stored line is searched, not the displayed one, so digits of the hex column are not
        // found. gleich lowers its first argument alone; the needle was lowered above.
        if (std::search(z.begin(), z.end(), nadel.begin(), nadel.end(), gleich) != z.end())
            return row;
    }
    return -1;
}

const std::string& Mitschnittmodell::Zeile(int row) const {
    // No range check here: the row must lie between 0 and rowCount() - 1. The same holds for
    // ArtVon.
    return ring_[RowPlatz(row)].zeile;
}

Mitschnittmodell::Art Mitschnittmodell::ArtVon(int row) const {
    return ring_[RowPlatz(row)].art;
}

int Mitschnittmodell::rowCount(const QModelIndex& eltern) const {
    return eltern.isValid() ? 0 : static_cast<int>(sichtbar_.size());
}

QVariant Mitschnittmodell::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Eintrag& e = ring_[RowPlatz(index.row())];
    // The whole line as the hint too: a row wider than the view is cut at its edge.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Anzeige(e.zeile, hex_);
    if (role == Qt::ForegroundRole) return QBrush(Farbe(e.art));
    return {};
}

// Lampe ------------------------------------------------------------------------------------

Lampe::Lampe(const QString& name, QWidget* eltern) : QWidget(eltern), name_(name) {
    setObjectName(QStringLiteral("Lampe") + name);
}

void Lampe::Setzen(Lampenzustand z) {
    // An unchanged state costs no repaint.
    if (z == zustand_) return;
    zustand_ = z;
    update();
}

QSize Lampe::sizeHint() const {
    const QFontMetrics fm(font());
    // Room for the "?" of the unknown state, so that the header does not jump.
    return QSize(fm.height() + 4 + fm.horizontalAdvance(name_ + QStringLiteral("?")) + 4,
                 fm.height() + 2);
}

void Lampe::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = fontMetrics().height() - 2;
    // The inset of 1.5 leaves room for the outline, which would otherwise be cut at the widget's
    // edge.
    const QRectF kreis(1.5, (height() - d) / 2.0, d, d);
    switch (zustand_) {
        case Lampenzustand::An:
            p.setPen(QColor(0x00, 0x60, 0x00));
            p.setBrush(QColor(0x20, 0xd0, 0x20));
            break;
        case Lampenzustand::Aus:
            p.setPen(QColor(0x30, 0x30, 0x30));
            p.setBrush(QColor(0x50, 0x50, 0x50));
            break;
        case Lampenzustand::Unbekannt:
            // Hollow: the port cannot tell.
            p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            break;
    }
    p.drawEllipse(kreis);
    // The text needs its own pen, or it would take the circle's colour from the switch above.
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(d + 5, 0, width() - d - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
               zustand_ == Lampenzustand::Unbekannt ? name_ + QStringLiteral("?") : name_);
}

// Send line ------------------------------------------------------------------------------

std::optional<Sendetext> SendezeileLesen(const QString& eingabe, unsigned char vorgabe,
                                         QString* grund) {
    // As UTF-8: a typed character outside ASCII is refused by name, at its own column.
    const QByteArray utf8 = eingabe.toUtf8();
    // utf8 must be a named variable, as the view handed over points into it. Absenden passes the
    // terminator box's choice as vorgabe.
    const auto r = RahmenzeileLesen(std::string_view(utf8.constData(), utf8.size()), vorgabe);
    // On failure nullopt comes back, and the reason is written if the caller gave a place for it.
    if (const auto* f = std::get_if<Zeilenfehler>(&r)) {
        if (grund) *grund = QString::fromStdString(Fehlertext(*f));
        return std::nullopt;
    }
    return Sendetext{std::get<Rahmenzeile>(r).text, std::get<Rahmenzeile>(r).abschluss};
}

// Mitschnittfenster ------------------------------------------------------------------------

Mitschnittfenster::Mitschnittfenster(QWidget* eigner)
    : QWidget(eigner), modell_(new Mitschnittmodell(MaxZeilen, this)) {
    setObjectName(QStringLiteral("Mitschnittfenster"));
    setWindowTitle(Titel);
    const QFont fest = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    // Widgets made here without a parent get one when their layout is set on a widget or when they
    // go into the splitter, so they end with this window.
    liste_ = new QListView;
    liste_->setObjectName(QStringLiteral("Mitschnittliste"));
    liste_->setModel(modell_);
    liste_->setFont(fest);
    // Lets the view take one row's height for the rest instead of measuring each, which matters in
    // a long list.
    liste_->setUniformItemSizes(true);
    liste_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    liste_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One scroll step a row: the scroll bar's value is the top row, which keeps the view
    // where the operator left it when old rows drop out.
    liste_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    liste_->setWordWrap(false);

    auto* leeren = new QPushButton(QStringLiteral("Leeren"));
    leeren->setObjectName(QStringLiteral("Leeren"));
    auto* speichern = new QPushButton(QString::fromUtf8("Speichern unter…"));
    speichern->setObjectName(QStringLiteral("SpeichernUnter"));
    auto* skript = new QPushButton(QString::fromUtf8("Skript laden…"));
    skript->setObjectName(QStringLiteral("SkriptLaden"));
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addWidget(leeren);
    knoepfe->addWidget(speichern);
    knoepfe->addStretch(1);
    knoepfe->addWidget(skript);

    sendezeile_ = new QLineEdit;
    sendezeile_->setObjectName(QStringLiteral("Sendezeile"));
    sendezeile_->setFont(fest);
    sendezeile_->setPlaceholderText(QStringLiteral("Befehl, z. B. @V oder #S300<EOF>"));
    // eventFilter needs this for the Up and Down keys; the find field registers below for its
    // Return key.
    sendezeile_->installEventFilter(this);
    abschluss_ = new QComboBox;
    abschluss_->setObjectName(QStringLiteral("Abschluss"));
    // The terminator byte goes along as item data, from where Absenden reads it back.
    for (const unsigned char a : {AbschlussCR, AbschlussEOF})
        abschluss_->addItem(QString::fromLatin1(Abschlussname(a)), static_cast<int>(a));
    auto* senden = new QPushButton(QStringLiteral("Senden"));
    senden->setObjectName(QStringLiteral("SendenKnopf"));
    auto* sendereihe = new QHBoxLayout;
    sendereihe->addWidget(new QLabel(QStringLiteral("Senden:")));
    sendereihe->addWidget(sendezeile_, 1);
    sendereihe->addWidget(abschluss_);
    sendereihe->addWidget(senden);

    hinweis_ = new QLabel;
    hinweis_->setObjectName(QStringLiteral("Sendehinweis"));
    hinweis_->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    // Keeps one line of height while the hint is empty, so the rows above do not jump when a text
    // appears.
    hinweis_->setMinimumHeight(hinweis_->fontMetrics().height());
    hinweis_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The header: the port's modem lines, the kinds shown, the hex column, the count.
    auto* kopf = new QHBoxLayout;
    // The order is bound to the fixed indices in LampenSetzen and Lampen: 0 is CTS, 1 DSR, 2 DCD
    // and 3 RI.
    const char* const leitungen[] = {"CTS", "DSR", "DCD", "RI"};
    for (std::size_t i = 0; i < lampen_.size(); ++i) {
        lampen_[i] = new Lampe(QLatin1String(leitungen[i]));
        kopf->addWidget(lampen_[i]);
    }
    kopf->addSpacing(16);
    const QPair<const char*, unsigned> sorten[] = {{"TX", Mitschnittmodell::SorteTX},
                                                   {"RX", Mitschnittmodell::SorteRX},
                                                   {"POLL", Mitschnittmodell::SortePoll},
                                                   {"INFO", Mitschnittmodell::SorteInfo}};
    for (std::size_t i = 0; i < sorten_.size(); ++i) {
        sorten_[i] = new QCheckBox(QLatin1String(sorten[i].first));
        sorten_[i]->setObjectName(QStringLiteral("Filter") + QLatin1String(sorten[i].first));
        // Ticked before the connect below: a toggled signal at this point would run FilterAnwenden
        // over boxes that are not made yet.
        sorten_[i]->setChecked(true);
        // FilterAnwenden reads the filter bit from this property, so it does not depend on the
        // order of the boxes.
        sorten_[i]->setProperty("sorte", sorten[i].second);
        connect(sorten_[i], &QCheckBox::toggled, this, &Mitschnittfenster::FilterAnwenden);
        kopf->addWidget(sorten_[i]);
    }
    hex_ = new QCheckBox(QStringLiteral("Hex"));
    hex_->setObjectName(QStringLiteral("HexSpalte"));
    connect(hex_, &QCheckBox::toggled, modell_, &Mitschnittmodell::HexSetzen);
    kopf->addWidget(hex_);
    kopf->addStretch(1);
    zahl_ = new QLabel;
    zahl_->setObjectName(QStringLiteral("Zeilenzahl"));
    kopf->addWidget(zahl_);

    // The find bar: Ctrl+F or its own button close it, never Esc (the stop's key).
    suchleiste_ = new QWidget;
    suchleiste_->setObjectName(QStringLiteral("Suchleiste"));
    suchtext_ = new QLineEdit;
    suchtext_->setObjectName(QStringLiteral("Suchtext"));
    suchtext_->setFont(fest);
    suchtext_->setPlaceholderText(QStringLiteral("Suchen"));
    suchtext_->installEventFilter(this);
    auto* zurueck = new QPushButton(QString::fromUtf8("Zurück"));
    zurueck->setObjectName(QStringLiteral("SucheZurueck"));
    auto* weiter = new QPushButton(QStringLiteral("Weiter"));
    weiter->setObjectName(QStringLiteral("SucheWeiter"));
    auto* zu = new QPushButton(QString::fromUtf8("Schließen"));
    zu->setObjectName(QStringLiteral("SucheSchliessen"));
    suchhinweis_ = new QLabel;
    suchhinweis_->setObjectName(QStringLiteral("Suchhinweis"));
    auto* suchreihe = new QHBoxLayout(suchleiste_);
    suchreihe->setContentsMargins(0, 0, 0, 0);
    suchreihe->addWidget(new QLabel(QStringLiteral("Suchen:")));
    suchreihe->addWidget(suchtext_, 1);
    suchreihe->addWidget(zurueck);
    suchreihe->addWidget(weiter);
    suchreihe->addWidget(suchhinweis_);
    suchreihe->addWidget(zu);
    suchleiste_->hide();
    connect(weiter, &QPushButton::clicked, this, [this] { Weitersuchen(1); });
    connect(zurueck, &QPushButton::clicked, this, [this] { Weitersuchen(-1); });
    connect(zu, &QPushButton::clicked, this, &Mitschnittfenster::SucheUmschalten);
    // An old "nicht gefunden" goes as soon as the search text changes.
    connect(suchtext_, &QLineEdit::textChanged, suchhinweis_, &QLabel::clear);
    auto* suchen = new QShortcut(QKeySequence::Find, this);
    suchen->setObjectName(QStringLiteral("SuchTaste"));
    connect(suchen, &QShortcut::activated, this, &Mitschnittfenster::SucheUmschalten);

    auto* oben = new QWidget;
    auto* obenLayout = new QVBoxLayout(oben);
    obenLayout->setContentsMargins(0, 0, 0, 0);
    obenLayout->addLayout(kopf);
    obenLayout->addWidget(suchleiste_);
    obenLayout->addWidget(liste_, 1);
    obenLayout->addLayout(knoepfe);
    obenLayout->addLayout(sendereihe);
    obenLayout->addWidget(hinweis_);

    // The report wraps in a narrow view (a floating one on a small screen is about 600 pixels
    // wide), the whole of it as the hint; the chart's button has a row of its own.
    bericht_ = new QLabel(QStringLiteral("Noch kein Lauf"));
    bericht_->setObjectName(QStringLiteral("Berichtzeilen"));
    bericht_->setFont(fest);
    // A failed script line can hold control characters written in angle brackets, which the
    // label's automatic detection could take for markup.
    bericht_->setTextFormat(Qt::PlainText);
    bericht_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bericht_->setWordWrap(true);
    // Overrides the width the label would ask for, so a long report line cannot force the lower
    // half wider.
    bericht_->setMinimumWidth(1);
    diagramm_ = new Laufdiagramm;
    auto* diagrammSpeichern = new QPushButton(QString::fromUtf8("Diagramm speichern…"));
    diagrammSpeichern->setObjectName(QStringLiteral("DiagrammSpeichern"));
    auto* diagrammreihe = new QHBoxLayout;
    diagrammreihe->addStretch(1);
    diagrammreihe->addWidget(diagrammSpeichern);

    auto* unten = new QWidget;
    auto* untenLayout = new QVBoxLayout(unten);
    untenLayout->setContentsMargins(0, 0, 0, 0);
    untenLayout->addWidget(bericht_);
    untenLayout->addWidget(diagramm_, 1);
    untenLayout->addLayout(diagrammreihe);

    auto* teiler = new QSplitter(Qt::Vertical);
    teiler->addWidget(oben);
    teiler->addWidget(unten);
    teiler->setStretchFactor(0, 3);
    teiler->setStretchFactor(1, 2);
    teiler->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(teiler);
    // On a small screen the view may be narrower than its rows want: they are cut, the
    // window keeps the place it was given.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(240, 200);

    connect(leeren, &QPushButton::clicked, modell_, &Mitschnittmodell::Leeren);
    // The count label follows the model's signals; the filter and the clear button reach it
    // through modelReset.
    connect(modell_, &QAbstractItemModel::rowsInserted, this, &Mitschnittfenster::ZahlZeigen);
    connect(modell_, &QAbstractItemModel::rowsRemoved, this, &Mitschnittfenster::ZahlZeigen);
    connect(modell_, &QAbstractItemModel::modelReset, this, &Mitschnittfenster::ZahlZeigen);
    connect(speichern, &QPushButton::clicked, this, &Mitschnittfenster::SpeichernFragen);
    connect(skript, &QPushButton::clicked, this, &Mitschnittfenster::SkriptFragen);
    connect(sendezeile_, &QLineEdit::returnPressed, this, &Mitschnittfenster::Absenden);
    connect(senden, &QPushButton::clicked, this, &Mitschnittfenster::Absenden);
    connect(sendezeile_, &QLineEdit::textChanged, hinweis_, &QLabel::clear);
    connect(diagrammSpeichern, &QPushButton::clicked, this, &Mitschnittfenster::DiagrammFragen);

    // The stored list is newest first, as Absenden writes it, and entries past MaxVerlauf are
    // ignored.
    const std::unique_ptr<QSettings> e = Einstellungen();
    for (const QString& t : e->value(QStringLiteral("Sendezeile/Verlauf")).toStringList())
        if (verlauf_.size() < static_cast<std::size_t>(MaxVerlauf)) verlauf_.push_back(t);

    // The model has sent no signal yet, so the label gets its first text here.
    ZahlZeigen();
}

void Mitschnittfenster::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Just the first showing jumps to the end; when the window is hidden and shown again, the list
    // is not moved.
    if (gezeigt_) return;
    gezeigt_ = true;
    ZumNeuesten();
}

void Mitschnittfenster::ZumNeuesten() {
    if (modell_->rowCount() == 0) return;
    // Lays the rows out now, so that the scroll range covers the lines that came in before the
    // window was shown.
    liste_->doItemsLayout();
    liste_->scrollToBottom();
}

void Mitschnittfenster::LampenSetzen(const Modemlampen& l) {
    lampen_[0]->Setzen(l.cts);
    lampen_[1]->Setzen(l.dsr);
    lampen_[2]->Setzen(l.dcd);
    lampen_[3]->Setzen(l.ri);
}

Modemlampen Mitschnittfenster::Lampen() const {
    Modemlampen l;
    l.cts = lampen_[0]->Zustand();
    l.dsr = lampen_[1]->Zustand();
    l.dcd = lampen_[2]->Zustand();
    l.ri = lampen_[3]->Zustand();
    return l;
}

void Mitschnittfenster::FilterAnwenden() {
    // Builds the mask anew from the boxes. A changed mask resets the model and with it the list's
    // position, so the list then goes to the newest line.
    unsigned sorten = 0;
    for (QCheckBox* c : sorten_)
        if (c->isChecked()) sorten |= c->property("sorte").toUInt();
    modell_->FilterSetzen(sorten);
    liste_->scrollToBottom();
}

void Mitschnittfenster::ZahlZeigen() {
    const int gezeigt = modell_->rowCount();
    const int alle = modell_->Gesamt();
    zahl_->setText(gezeigt == alle ? QStringLiteral("%1 Zeilen").arg(alle)
                                   : QStringLiteral("%1 von %2 Zeilen").arg(gezeigt).arg(alle));
}

void Mitschnittfenster::SucheUmschalten() {
    // Closing gives the focus back to the list. Opening selects the old text, so that typing
    // replaces it.
    if (suchleiste_->isVisible()) {
        suchleiste_->hide();
        liste_->setFocus();
        return;
    }
    suchleiste_->show();
    suchtext_->setFocus();
    suchtext_->selectAll();
}

bool Mitschnittfenster::Weitersuchen(int richtung) {
    const QModelIndex jetzt = liste_->currentIndex();
    // From the current line on; without one from the newest (forward) or oldest end.
    const int ab = jetzt.isValid() ? jetzt.row() : (richtung < 0 ? 0 : modell_->rowCount() - 1);
    // With 10 rows and no current one, forward passes 9 and so looks at row 0 first; backward
    // passes 0 and looks at row 9 first. An empty model gives -1 forward, and Suchen returns
    // before using it.
    const int row = modell_->Suchen(suchtext_->text(), ab, richtung);
    if (row < 0) {
        suchhinweis_->setText(QStringLiteral("nicht gefunden"));
        return false;
    }
    suchhinweis_->clear();
    const QModelIndex i = modell_->index(row, 0);
    liste_->setCurrentIndex(i);
    liste_->scrollTo(i, QAbstractItemView::PositionAtCenter);
    return true;
}

QFileDialog* Mitschnittfenster::Dialog(const QString& name, const QString& titel,
                                       const QString& filter, bool speichern) {
    // The object name marks the one dialog of its kind. If it is still open it comes to the front,
    // and nullptr tells the caller to stop, so no second dialog is connected.
    if (auto* offen = findChild<QFileDialog*>(name)) {
        offen->raise();
        offen->activateWindow();
        return nullptr;
    }
    auto* d = new QFileDialog(this, titel, QString(), filter);
    d->setObjectName(name);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(speichern ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d->setFileMode(speichern ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The dialog deletes itself on closing, so callers must not keep the pointer. It comes back
    // unshown: they connect fileSelected first and then call show.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowModality(Qt::NonModal);
    return d;
}

void Mitschnittfenster::Warnung(const QString& text) {
    // With show instead of exec the call returns at once and events go on. The box deletes itself
    // when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, Titel, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("Warnung"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void Mitschnittfenster::DiagrammFragen() {
    if (!diagramm_->HatDaten()) return;
    QFileDialog* d = Dialog(QStringLiteral("DiagrammDialog"), QStringLiteral("Diagramm speichern"),
                            QStringLiteral("PNG (*.png)"), true);
    if (d == nullptr) return;
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& pfad) {
        if (!pfad.isEmpty() && !DiagrammSpeichern(pfad))
            Warnung(QStringLiteral("Diagramm kann nicht gespeichert werden:\n") + pfad);
    });
    d->show();
}

void Mitschnittfenster::ZeilenAnhaengen(const std::vector<std::string>& zeilen) {
    if (zeilen.empty()) return;
    QScrollBar* bar = liste_->verticalScrollBar();
    // Taken before the append, as new rows raise the maximum. At the end the view follows the new
    // lines; elsewhere it stays on its rows: with the top row at 120 and 30 visible rows dropped,
    // the bar goes to 90.
    const bool folgen = bar->value() >= bar->maximum();
    const int oben = bar->value();
    const int weg = modell_->Anhaengen(zeilen);
    if (folgen)
        liste_->scrollToBottom();
    else if (weg > 0)
        // The rows the operator looks at moved up by what dropped out.
        bar->setValue(std::max(0, oben - weg));
}

void Mitschnittfenster::BerichtZeigen(const Laufbericht& bericht) {
    QStringList zeilen;
    for (const std::string& z : bericht.Zeilen()) zeilen << QString::fromStdString(z);
    // A script's cases below the figures, each with its verdict and its failed line.
    if (bericht.skript)
        for (const std::string& z : Fallzeilen(*bericht.skript))
            zeilen << QString::fromStdString(z);
    bericht_->setText(zeilen.join(QLatin1Char('\n')));
    bericht_->setToolTip(bericht_->text());
    diagramm_->Setzen(bericht);
}

bool Mitschnittfenster::DiagrammSpeichern(const QString& pfad) const {
    if (!diagramm_->HatDaten()) return false;
    // Never smaller than a readable chart, also while the window is hidden.
    const QImage bild = diagramm_->Bild(diagramm_->size().expandedTo(QSize(800, 360)));
    // The format is named here, so the suffix of the path does not decide it.
    return bild.save(pfad, "PNG");
}

int Mitschnittfenster::Zeilenzahl() const {
    return modell_->Gesamt();
}

bool Mitschnittfenster::ZeilenSpeichern(const QString& pfad, QString* grund) const {
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves an
    // older file as it was.
    QSaveFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly)) {
        if (grund) *grund = datei.errorString();
        return false;
    }
    // All kept lines, whatever the filter shows.
    for (int i = 0; i < modell_->Gesamt(); ++i) {
        // Lines go out as stored, with their tabs and without the hex column.
        const std::string& z = modell_->GesamtZeile(i);
        datei.write(z.data(), static_cast<qint64>(z.size()));
        datei.write("\n", 1);
    }
    // QSaveFile remembers a failed write and then fails the commit, which is why the single writes
    // are not tested.
    if (!datei.commit()) {
        if (grund) *grund = datei.errorString();
        return false;
    }
    return true;
}

void Mitschnittfenster::SpeichernFragen() {
    QFileDialog* d =
        Dialog(QStringLiteral("SpeichernDialog"), QStringLiteral("Mitschnitt speichern"),
               QStringLiteral("Text (*.txt *.log);;Alle Dateien (*)"), true);
    if (d == nullptr) return;
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& pfad) {
        if (pfad.isEmpty()) return;
        QString grund;
        if (!ZeilenSpeichern(pfad, &grund))
            Warnung(QStringLiteral("Mitschnitt kann nicht gespeichert werden:\n%1\n%2")
                        .arg(pfad, grund));
    });
    d->show();
}

void Mitschnittfenster::SkriptFragen() {
    QFileDialog* d =
        Dialog(QStringLiteral("SkriptDialog"), QStringLiteral("Skript laden"), QString(), false);
    if (d == nullptr) return;
    const QString ordner = Einstellungen()->value(QStringLiteral("Skript/Ordner")).toString();
    // The remembered folder may have gone since; the dialog then keeps its own start folder.
    if (!ordner.isEmpty() && QFileInfo(ordner).isDir()) d->setDirectory(ordner);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& pfad) {
        if (pfad.isEmpty()) return;
        // Stored before the script is read, so the folder is remembered even when the script is
        // refused.
        Einstellungen()->setValue(QStringLiteral("Skript/Ordner"), QFileInfo(pfad).absolutePath());
        SkriptDateiLaden(pfad);
    });
    d->show();
}

void Mitschnittfenster::SkriptDateiLaden(const QString& pfad) {
    // The runner's reader: a file past the limit (or a device without end) is refused.
    std::string grund;
    // Reading, parsing and the count of frames must succeed in this order; the first failure shows
    // its reason and no signal is sent.
    const std::string datei = pfad.toLocal8Bit().toStdString();
    const std::optional<std::string> inhalt = SkriptDateiLesen(datei, grund);
    if (!inhalt) {
        Hinweis(QString::fromStdString(grund));
        return;
    }
    auto ergebnis = SkriptLesen(*inhalt, SkriptName(datei));
    if (const auto* f = std::get_if<Skriptfehler>(&ergebnis)) {
        Hinweis(QString::fromStdString(Fehlertext(*f)));
        return;
    }
    // Shared and const: receivers of the signal can hold the script as long as they need it,
    // without a copy and without changing it for others.
    auto skript = std::make_shared<const Skript>(std::get<Skript>(std::move(ergebnis)));
    if (skript->Rahmenzahl() == 0) {
        Hinweis(QString::fromUtf8("Skript enthält keine Befehle"));
        return;
    }
    hinweis_->clear();
    emit SkriptStarten(skript);
}

void Mitschnittfenster::Absenden() {
    const QString eingabe = sendezeile_->text();
    if (eingabe.isEmpty()) return;
    QString grund;
    const auto vorgabe = static_cast<unsigned char>(abschluss_->currentData().toInt());
    const std::optional<Sendetext> s = SendezeileLesen(eingabe, vorgabe, &grund);
    // Refused text stays in the line to be corrected; it enters neither the history nor the
    // signal.
    if (!s) {
        Hinweis(grund);
        return;
    }
    // Just a repeat of the newest entry is left out: sending A, A, B, A leaves A, B, A. The oldest
    // entry goes when the list passes MaxVerlauf.
    if (verlauf_.empty() || verlauf_.front() != eingabe) {
        verlauf_.insert(verlauf_.begin(), eingabe);
        if (verlauf_.size() > static_cast<std::size_t>(MaxVerlauf)) verlauf_.pop_back();
        Einstellungen()->setValue(QStringLiteral("Sendezeile/Verlauf"),
                                  QStringList(verlauf_.begin(), verlauf_.end()));
    }
    verlaufStelle_ = -1;
    entwurf_.clear();
    // Clearing fires textChanged, which empties hinweis_. It comes before the signal, so that a
    // hint set by a slot of Senden stays.
    sendezeile_->clear();
    emit Senden(s->text, s->abschluss);
}

void Mitschnittfenster::Hinweis(const QString& text) {
    // The text stays until the send line changes, a script is accepted or another hint replaces
    // it.
    hinweis_->setText(text);
}

void Mitschnittfenster::VerlaufGehen(int richtung) {
    // -1 stands for the operator's own draft, 0 for the newest entry and higher numbers for older
    // ones. A step past either end is ignored.
    const int ziel = verlaufStelle_ + richtung;
    if (ziel < -1 || ziel >= static_cast<int>(verlauf_.size())) return;
    // The draft is saved when leaving -1, before setText overwrites it. With two entries, Up, Up,
    // Down, Down goes to 0, 1, 0 and back to -1, where the draft reappears.
    if (verlaufStelle_ == -1) entwurf_ = sendezeile_->text();
    verlaufStelle_ = ziel;
    sendezeile_->setText(ziel == -1 ? entwurf_ : verlauf_[static_cast<std::size_t>(ziel)]);
}

bool Mitschnittfenster::eventFilter(QObject* objekt, QEvent* event) {
    if (objekt == suchtext_ && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Shift searches towards older lines. Returning true ends the key here, so the line
            // edit does not handle it as well.
            Weitersuchen(k->modifiers() & Qt::ShiftModifier ? -1 : 1);
            return true;
        }
    }
    if (objekt == sendezeile_ && event->type() == QEvent::KeyPress) {
        // The cast is valid because the type was tested as KeyPress. Up means an older entry,
        // hence the step of +1.
        const int taste = static_cast<QKeyEvent*>(event)->key();
        if (taste == Qt::Key_Up || taste == Qt::Key_Down) {
            VerlaufGehen(taste == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    // Other keys, Esc among them, are not taken here and go on as usual.
    return QWidget::eventFilter(objekt, event);
}
