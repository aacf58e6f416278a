#include "mitschnittfenster.h"

#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <variant>

#include "laufdiagramm.h"
#include "maskierung.h"
#include "rahmenzeile.h"

namespace {

const QString Titel = QStringLiteral("Varnek_befehle - Mitschnitt");

// The tab-separated line with its fields spaced out, the kind padded so that the third
// field starts in one column.
QString Anzeige(const std::string& zeile) {
    const QStringList felder =
        QString::fromUtf8(zeile.data(), static_cast<int>(zeile.size())).split(QLatin1Char('\t'));
    QString aus;
    for (int i = 0; i < felder.size(); ++i) {
        if (i > 0) aus += QStringLiteral("  ");
        aus += i == 1 ? felder[i].leftJustified(4) : felder[i];
    }
    return aus;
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

// Mitschnittmodell ----------------------------------------------------------------------

Mitschnittmodell::Mitschnittmodell(int grenze, QObject* eltern)
    : QAbstractListModel(eltern), grenze_(static_cast<std::size_t>(std::max(1, grenze))) {}

Mitschnittmodell::Art Mitschnittmodell::ArtAus(const std::string& zeile) {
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
    for (std::string_view warnung : {TextKeineQuittierung, "Abbruch", "abgebrochen"})
        if (text.find(warnung) != std::string_view::npos) return Art::Warnung;
    return Art::Info;
}

int Mitschnittmodell::Anhaengen(const std::vector<std::string>& zeilen) {
    if (zeilen.empty()) return 0;
    const std::size_t neu = std::min(zeilen.size(), grenze_);
    // Lines of one batch beyond the limit would drop out at once: never shown.
    const std::size_t erste = zeilen.size() - neu;
    const std::size_t bisher = static_cast<std::size_t>(anzahl_);
    const int weg = static_cast<int>(bisher + neu > grenze_ ? bisher + neu - grenze_ : 0);
    if (weg > 0) {
        beginRemoveRows(QModelIndex(), 0, weg - 1);
        for (int i = 0; i < weg; ++i) ring_[Platz(i)] = Eintrag{};
        anfang_ = (anfang_ + static_cast<std::size_t>(weg)) % grenze_;
        anzahl_ -= weg;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), anzahl_, anzahl_ + static_cast<int>(neu) - 1);
    for (std::size_t i = erste; i < zeilen.size(); ++i) {
        const std::size_t platz = Platz(anzahl_);
        if (platz >= ring_.size()) ring_.resize(platz + 1);
        ring_[platz] = Eintrag{zeilen[i], ArtAus(zeilen[i])};
        ++anzahl_;
    }
    endInsertRows();
    return weg;
}

void Mitschnittmodell::Leeren() {
    beginResetModel();
    ring_.clear();
    ring_.shrink_to_fit();
    anfang_ = 0;
    anzahl_ = 0;
    endResetModel();
}

const std::string& Mitschnittmodell::Zeile(int row) const {
    return ring_[Platz(row)].zeile;
}

Mitschnittmodell::Art Mitschnittmodell::ArtVon(int row) const {
    return ring_[Platz(row)].art;
}

int Mitschnittmodell::rowCount(const QModelIndex& eltern) const {
    return eltern.isValid() ? 0 : anzahl_;
}

QVariant Mitschnittmodell::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= anzahl_) return {};
    const Eintrag& e = ring_[Platz(index.row())];
    if (role == Qt::DisplayRole) return Anzeige(e.zeile);
    if (role == Qt::ForegroundRole) return QBrush(Farbe(e.art));
    return {};
}

// Send line ------------------------------------------------------------------------------

std::optional<Sendetext> SendezeileLesen(const QString& eingabe, unsigned char vorgabe,
                                         QString* grund) {
    // As UTF-8: a typed character outside ASCII is refused by name, at its own column.
    const QByteArray utf8 = eingabe.toUtf8();
    const auto r = RahmenzeileLesen(std::string_view(utf8.constData(), utf8.size()), vorgabe);
    if (const auto* f = std::get_if<Zeilenfehler>(&r)) {
        if (grund) *grund = QString::fromStdString(Fehlertext(*f));
        return std::nullopt;
    }
    return Sendetext{std::get<Rahmenzeile>(r).text, std::get<Rahmenzeile>(r).abschluss};
}

// Mitschnittfenster ------------------------------------------------------------------------

Mitschnittfenster::Mitschnittfenster(QWidget* eigner)
    : QWidget(eigner, Qt::Window), modell_(new Mitschnittmodell(MaxZeilen, this)) {
    setObjectName(QStringLiteral("Mitschnittfenster"));
    setWindowTitle(Titel);
    const QFont fest = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    liste_ = new QListView;
    liste_->setObjectName(QStringLiteral("Mitschnittliste"));
    liste_->setModel(modell_);
    liste_->setFont(fest);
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
    sendezeile_->installEventFilter(this);
    abschluss_ = new QComboBox;
    abschluss_->setObjectName(QStringLiteral("Abschluss"));
    abschluss_->addItem(QStringLiteral("CR"), 0x0D);
    abschluss_->addItem(QStringLiteral("EOF"), 0x01);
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
    hinweis_->setMinimumHeight(hinweis_->fontMetrics().height());
    hinweis_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* oben = new QWidget;
    auto* obenLayout = new QVBoxLayout(oben);
    obenLayout->setContentsMargins(0, 0, 0, 0);
    obenLayout->addWidget(liste_, 1);
    obenLayout->addLayout(knoepfe);
    obenLayout->addLayout(sendereihe);
    obenLayout->addWidget(hinweis_);

    bericht_ = new QLabel(QStringLiteral("Noch kein Lauf"));
    bericht_->setObjectName(QStringLiteral("Berichtzeilen"));
    bericht_->setFont(fest);
    bericht_->setTextFormat(Qt::PlainText);
    bericht_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    diagramm_ = new Laufdiagramm;
    auto* diagrammSpeichern = new QPushButton(QString::fromUtf8("Diagramm speichern…"));
    diagrammSpeichern->setObjectName(QStringLiteral("DiagrammSpeichern"));
    auto* berichtreihe = new QHBoxLayout;
    berichtreihe->addWidget(bericht_, 1);
    berichtreihe->addWidget(diagrammSpeichern, 0, Qt::AlignTop);

    auto* unten = new QWidget;
    auto* untenLayout = new QVBoxLayout(unten);
    untenLayout->setContentsMargins(0, 0, 0, 0);
    untenLayout->addLayout(berichtreihe);
    untenLayout->addWidget(diagramm_, 1);

    auto* teiler = new QSplitter(Qt::Vertical);
    teiler->addWidget(oben);
    teiler->addWidget(unten);
    teiler->setStretchFactor(0, 3);
    teiler->setStretchFactor(1, 2);
    teiler->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(teiler);

    connect(leeren, &QPushButton::clicked, modell_, &Mitschnittmodell::Leeren);
    connect(speichern, &QPushButton::clicked, this, &Mitschnittfenster::SpeichernFragen);
    connect(skript, &QPushButton::clicked, this, &Mitschnittfenster::SkriptFragen);
    connect(sendezeile_, &QLineEdit::returnPressed, this, &Mitschnittfenster::Absenden);
    connect(senden, &QPushButton::clicked, this, &Mitschnittfenster::Absenden);
    connect(sendezeile_, &QLineEdit::textChanged, hinweis_, &QLabel::clear);
    connect(diagrammSpeichern, &QPushButton::clicked, this, [this] {
        if (!diagramm_->HatDaten()) return;
        const QString pfad = QFileDialog::getSaveFileName(
            this, QStringLiteral("Diagramm speichern"), QString(), QStringLiteral("PNG (*.png)"));
        if (!pfad.isEmpty() && !DiagrammSpeichern(pfad))
            QMessageBox::warning(
                this, Titel, QStringLiteral("Diagramm kann nicht gespeichert werden:\n") + pfad);
    });

    resize(880, 680);
}

void Mitschnittfenster::ZeilenAnhaengen(const std::vector<std::string>& zeilen) {
    if (zeilen.empty()) return;
    QScrollBar* bar = liste_->verticalScrollBar();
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
    bericht_->setText(zeilen.join(QLatin1Char('\n')));
    diagramm_->Setzen(bericht);
}

bool Mitschnittfenster::DiagrammSpeichern(const QString& pfad) const {
    if (!diagramm_->HatDaten()) return false;
    // Never smaller than a readable chart, also while the window is hidden.
    const QImage bild = diagramm_->Bild(diagramm_->size().expandedTo(QSize(800, 360)));
    return bild.save(pfad, "PNG");
}

int Mitschnittfenster::Zeilenzahl() const {
    return modell_->rowCount();
}

bool Mitschnittfenster::ZeilenSpeichern(const QString& pfad, QString* grund) const {
    QSaveFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly)) {
        if (grund) *grund = datei.errorString();
        return false;
    }
    for (int i = 0; i < modell_->rowCount(); ++i) {
        const std::string& z = modell_->Zeile(i);
        datei.write(z.data(), static_cast<qint64>(z.size()));
        datei.write("\n", 1);
    }
    if (!datei.commit()) {
        if (grund) *grund = datei.errorString();
        return false;
    }
    return true;
}

void Mitschnittfenster::SpeichernFragen() {
    const QString pfad =
        QFileDialog::getSaveFileName(this, QStringLiteral("Mitschnitt speichern"), QString(),
                                     QStringLiteral("Text (*.txt *.log);;Alle Dateien (*)"));
    if (pfad.isEmpty()) return;
    QString grund;
    if (!ZeilenSpeichern(pfad, &grund))
        QMessageBox::warning(
            this, Titel,
            QStringLiteral("Mitschnitt kann nicht gespeichert werden:\n%1\n%2").arg(pfad, grund));
}

void Mitschnittfenster::SkriptFragen() {
    const QString pfad = QFileDialog::getOpenFileName(this, QStringLiteral("Skript laden"));
    if (!pfad.isEmpty()) SkriptDateiLaden(pfad);
}

void Mitschnittfenster::SkriptDateiLaden(const QString& pfad) {
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly)) {
        Hinweis(QStringLiteral("Skript kann nicht gelesen werden: ") + datei.errorString());
        return;
    }
    const QByteArray inhalt = datei.readAll();
    auto ergebnis =
        SkriptLesen(std::string_view(inhalt.constData(), static_cast<std::size_t>(inhalt.size())));
    if (const auto* f = std::get_if<Skriptfehler>(&ergebnis)) {
        Hinweis(QString::fromStdString(Fehlertext(*f)));
        return;
    }
    const auto& skript = std::get<std::vector<Skriptzeile>>(ergebnis);
    if (skript.empty()) {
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
    if (!s) {
        Hinweis(grund);
        return;
    }
    if (verlauf_.empty() || verlauf_.front() != eingabe) {
        verlauf_.insert(verlauf_.begin(), eingabe);
        if (verlauf_.size() > static_cast<std::size_t>(MaxVerlauf)) verlauf_.pop_back();
    }
    verlaufStelle_ = -1;
    entwurf_.clear();
    sendezeile_->clear();
    emit Senden(s->text, s->abschluss);
}

void Mitschnittfenster::Hinweis(const QString& text) {
    hinweis_->setText(text);
}

void Mitschnittfenster::VerlaufGehen(int richtung) {
    const int ziel = verlaufStelle_ + richtung;
    if (ziel < -1 || ziel >= static_cast<int>(verlauf_.size())) return;
    if (verlaufStelle_ == -1) entwurf_ = sendezeile_->text();
    verlaufStelle_ = ziel;
    sendezeile_->setText(ziel == -1 ? entwurf_ : verlauf_[static_cast<std::size_t>(ziel)]);
}

bool Mitschnittfenster::eventFilter(QObject* objekt, QEvent* event) {
    if (objekt == sendezeile_ && event->type() == QEvent::KeyPress) {
        const int taste = static_cast<QKeyEvent*>(event)->key();
        if (taste == Qt::Key_Up || taste == Qt::Key_Down) {
            VerlaufGehen(taste == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(objekt, event);
}
