#include "varnek_befehle_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QWindow>
#include <algorithm>

#include "mitschnittanschluss.h"
#include "mitschnittfenster.h"
#include "schnittstelle.h"
#include "skriptlauf.h"
#include "textwandlung.h"

namespace {

const QString Titel = QStringLiteral("Varnek_befehle - Datenprotokoll testen");
// The settings key of the dock's state, and the version of what saveState writes into it.
const QString Zustandsschluessel = QStringLiteral("Fenster/Zustand");
constexpr int Zustandsversion = 1;

Modemlampen Lampen(const Modemleitungen& m) {
    const auto lampe = [&m](bool an) {
        return !m.bekannt ? Lampenzustand::Unbekannt : an ? Lampenzustand::An : Lampenzustand::Aus;
    };
    Modemlampen l;
    l.cts = lampe(m.cts);
    l.dsr = lampe(m.dsr);
    l.dcd = lampe(m.dcd);
    l.ri = lampe(m.ri);
    return l;
}

QString Zahl(std::int32_t wert) {
    return AusWindows1252(ZahlZuText(wert));
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), sitzung_(std::make_unique<Sitzung>()) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Titel);
    // One dock right of the form: it takes the height above the status bar.
    setDockOptions(QMainWindow::AnimatedDocks);
    Aufbauen();
    Verbinden();
    TabfolgeSetzen();
    resize(EntwurfBreite, EntwurfHoehe);
    RandAnpassen();
    StatusabfrageButton->setFocus(Qt::OtherFocusReason);
    Timer2->start();

    // The transcript is always taken, for the view; a file only with --mitschnitt.
    mitschnitt_ = std::make_unique<Mitschnitt>();
    anschluss_ = new Mitschnittanschluss(*mitschnitt_, Mitschnittfenster::MaxZeilen, this);
    connect(anschluss_, &Mitschnittanschluss::Schreibfehler, this, &TMainForm::SchreibfehlerZeigen);
    sitzung_->Anmelden(&praesentator_);
    sitzung_->Anmelden(&post_);
    sitzung_->Anmelden(&fernmerker_);
    sitzung_->Anmelden(mitschnitt_.get());
    sitzung_->BoxBestaetigungAbwarten(true);

    connect(&post_, &Fensterpost::Eingetroffen, this, &TMainForm::Eingetroffen);
    // Ticks while something comes, one wake-up per refresh; stopped at the first tick that
    // finds nothing, so that a quiet window costs nothing.
    bildwechsel_.setInterval(BildwechselMs);
    bildwechsel_.setTimerType(Qt::PreciseTimer);
    connect(&bildwechsel_, &QTimer::timeout, this, &TMainForm::Zeichnen);
    // The stop key belongs to every window of the console: a dialog or a field never takes
    // it. The same filter sees the view shown and hidden.
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    if (fehlerbox_ != nullptr) {
        fehlerbox_->disconnect(this);
        delete fehlerbox_.data();
    }
    // The session's thread and the transcript's writer report into post_ and anschluss_: they
    // end first.
    sitzung_->Beenden();
    sitzung_.reset();
    mitschnitt_->Ende();
    delete anschluss_;
    anschluss_ = nullptr;
    mitschnitt_.reset();
}

QDockWidget* TMainForm::Dock() {
    Ansicht();
    return dock_;
}

Mitschnittfenster* TMainForm::Ansicht() {
    if (ansicht_ != nullptr) return ansicht_;
    // Built when first wanted: a console that never shows its transcript starts without it.
    dock_ = new QDockWidget(this);
    dock_->setObjectName(QStringLiteral("Mitschnittdock"));
    ansicht_ = new Mitschnittfenster(dock_);
    dock_->setWindowTitle(ansicht_->windowTitle());
    dock_->setWidget(ansicht_);
    addDockWidget(Qt::RightDockWidgetArea, dock_);
    // Shown where there is room beside the form, by its kept state, or by F2.
    dock_->hide();
    DockErlauben();
    connect(ansicht_, &Mitschnittfenster::Senden, this,
            [this](const std::string& text, unsigned char abschluss) {
                Auftrag a;
                a.art = Auftrag::Art::Senden;
                a.text = text;
                a.abschluss = abschluss;
                sitzung_->Auftragen(std::move(a));
                StandZeigen(true, sitzung_->Wartend());
            });
    connect(ansicht_, &Mitschnittfenster::SkriptStarten, this,
            [this](std::shared_ptr<const Skript> skript) {
                sitzung_->Auftragen(SkriptAuftrag(std::move(skript), Skriptoptionen{}));
                StandZeigen(true, sitzung_->Wartend());
            });
    anschluss_->AnsichtAnschliessen(ansicht_);
    return ansicht_;
}

bool TMainForm::MitschnittDatei(const QString& pfad, QString& grund) {
    std::string g;
    if (!mitschnitt_->DateiOeffnen(pfad.toLocal8Bit().toStdString(), g)) {
        grund = QString::fromStdString(g);
        return false;
    }
    anschluss_->DateiGewaehlt(pfad);
    return true;
}

void TMainForm::Verbinden() {
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    for (const Knopfbefehl& b : Knopfbefehle) {
        auto* knopf = findChild<QPushButton*>(QLatin1String(b.Knopf));
        Q_ASSERT(knopf != nullptr);
        if (knopf == StoppenButton) continue;
        connect(knopf, &QPushButton::clicked, this, [this, &b] { Knopf(b); });
    }
    // The immediate stop goes to the session past the queue, also while a run goes on. Esc
    // is taken by the event filter.
    connect(StoppenButton, &QPushButton::clicked, this, [this] { sitzung_->Stoppen(); });
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::ApplicationShortcut);
    f2->setObjectName(QStringLiteral("MitschnittTaste"));
    connect(f2, &QShortcut::activated, this, &TMainForm::AnsichtUmschalten);
    // The close button has no handler of its own: it closes the window like its close box.
    connect(BeendenBitBtn, &QPushButton::clicked, this, &QWidget::close);
    // An entry chosen (also the one already shown, by list, arrow key or wheel) opens it; a
    // typed text takes effect when confirmed (Enter, or leaving the field after an edit),
    // never at every key: reopening purges the line and can lose a reply.
    connect(SeriellComboBox, &QComboBox::activated, this, &TMainForm::SeriellComboBoxChange);
    connect(SeriellComboBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QLineEdit* text = SeriellComboBox->lineEdit();
        if (!text->isModified()) return;
        text->setModified(false);
        PortWaehlen(Auftrag::PortAusText(NachWindows1252(text->text())));
    });
    connect(SeriellComboBox, &TPortauswahl::Aufklappen, this, &TMainForm::PortlisteLesen);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!aufgestellt_ && windowHandle() != nullptr) windowHandle()->installEventFilter(this);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    DockErlauben();
    AufstellenWennBereit();
}

bool TMainForm::eventFilter(QObject* objekt, QEvent* event) {
    const QEvent::Type art = event->type();
    if ((art == QEvent::ShortcutOverride || art == QEvent::KeyPress) && objekt->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Claimed before any shortcut or dialog sees it, then taken as the key press.
        if (art == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (!beendet_) sitzung_->Stoppen();
        return true;
    }
    // The modem lines are read only while someone looks at them; the lines that came while
    // the view was hidden go into it as it is shown.
    if (objekt == ansicht_ && (art == QEvent::Show || art == QEvent::Hide)) {
        if (art == QEvent::Show) anschluss_->Abgeben();
        sitzung_->ModemleitungenBeobachten(art == QEvent::Show);
    }
    if (objekt == formular_ && art == QEvent::Resize) RandAnpassen();
    if (!aufgestellt_ && objekt == windowHandle() && art == QEvent::Expose) {
        // Given up after a while by a window manager that never maximises.
        QTimer::singleShot(1000, this, [this] {
            if (!aufgestellt_ && isVisible()) Aufstellen();
        });
        QTimer::singleShot(0, this, &TMainForm::AufstellenWennBereit);
    }
    return QMainWindow::eventFilter(objekt, event);
}

// Commands ------------------------------------------------------------------------------

void TMainForm::Knopf(const Knopfbefehl& befehl) {
    if (beendet_) return;
    sitzung_->Auftragen(Auftrag::Knopf(befehl, Schnappschuss()));
    StandZeigen(true, sitzung_->Wartend());
}

void TMainForm::Timer2Timer() {}

void TMainForm::OnCreate() {
    // The session's thread has not started: its record may be read here.
    const TZustand& z = sitzung_->Zustand;
    StartgeschwEdit->setText(Zahl(z.Startgeschwindigkeit));
    RampenlaengeEdit->setText(Zahl(z.Rampenlaenge));
    EndgeschwEdit->setText(Zahl(z.Endgeschwindigkeit));
    BremswinkelEdit->setText(Zahl(z.Bremswinkel));
    VektorfahrtCheckBox->setChecked(true);
    ReferenzfahrtCheckBox->setChecked(true);
    RefOffsetEdit->setText(Zahl(z.Referenzoffset));
    RefRichtungRadioGroup->SetItemIndex(0);
    WartezeitEdit->setText(Zahl(z.Wartezeit));
    PositionRadioGroup->SetItemIndex(0);
    VektorXEdit->setText(Zahl(z.VektorX));
    VektorYEdit->setText(Zahl(z.VektorY));
    VektorZEdit->setText(Zahl(z.VektorZ));
    VektorRadioGroup->SetItemIndex(0);
    RefXCheckBox->setChecked(true);
    RefYCheckBox->setChecked(true);
    RefZCheckBox->setChecked(true);
    DauerbetriebXCheckBox->setChecked(true);
    DauerbetriebYCheckBox->setChecked(true);
    DauerbetriebZCheckBox->setChecked(true);
    StatusBar1->SetPanelText(PanelSpeicher, QLatin1String(TextLeer));
    {
        // The port is opened once, by the next step, not by this choice.
        const QSignalBlocker stumm(SeriellComboBox);
        SeriellComboBox->setCurrentIndex(0);
    }
    const Auftrag start = Auftrag::PortAusText(NachWindows1252(startport_));
    if (start.portNummer != 1) {
        const QSignalBlocker stumm(SeriellComboBox);
        if (start.portNummer >= 1)
            SeriellComboBox->setCurrentIndex(start.portNummer - 1);
        else
            SeriellComboBox->setEditText(startport_);
    }
    startLaeuft_ = true;
    StandZeigen(true, 0);
    FernportZeigen(start);
    sitzung_->Starten();
    sitzung_->Auftragen(start);
}

void TMainForm::PortlisteLesen() {
    const QSignalBlocker stumm(SeriellComboBox);
    const QString text = SeriellComboBox->currentText();
    const int gewaehlt = SeriellComboBox->currentIndex();
    while (SeriellComboBox->count() > 4) SeriellComboBox->removeItem(4);
    int breite = SeriellComboBox->width();
    const QFontMetrics fm(SeriellComboBox->font());
    for (const GefundenerPort& p : PortsFinden()) {
        const QString pfad = QString::fromLocal8Bit(p.pfad.c_str());
        SeriellComboBox->addItem(pfad, pfad);
        const int i = SeriellComboBox->count() - 1;
        SeriellComboBox->setItemData(i, QString::fromStdString(p.beschreibung), Qt::ToolTipRole);
        SeriellComboBox->setItemData(i, QSize(0, 13), Qt::SizeHintRole);
        breite = std::max(breite, fm.horizontalAdvance(pfad) + 24);
    }
    // Remote ports that opened before, after the devices of this machine.
    for (const QString& url : Fernportliste::Gemerkt()) {
        if (SeriellComboBox->findData(url) >= 0) continue;
        SeriellComboBox->addItem(url, url);
        const int i = SeriellComboBox->count() - 1;
        SeriellComboBox->setItemData(i, QStringLiteral("Fernport, zuvor benutzt"), Qt::ToolTipRole);
        SeriellComboBox->setItemData(i, QSize(0, 13), Qt::SizeHintRole);
        breite = std::max(breite, fm.horizontalAdvance(url) + 24);
    }
    // The list may be wider than the 73-pixel selector.
    SeriellComboBox->view()->setMinimumWidth(breite);
    if (gewaehlt >= 0 && gewaehlt < 4) {
        SeriellComboBox->setCurrentIndex(gewaehlt);
    } else {
        const int i = SeriellComboBox->findText(text);
        if (i >= 0)
            SeriellComboBox->setCurrentIndex(i);
        else
            SeriellComboBox->setEditText(text);
    }
}

void TMainForm::PortWaehlen(Auftrag a) {
    // An Enter on a text that names an entry both confirms the text and activates the entry:
    // one choice, one open.
    const bool angesetzt = portwahl_.has_value();
    FernportZeigen(a);
    portwahl_ = std::move(a);
    if (angesetzt) return;
    QTimer::singleShot(0, this, [this] {
        if (!portwahl_) return;
        sitzung_->Auftragen(std::move(*portwahl_));
        portwahl_.reset();
        StandZeigen(true, sitzung_->Wartend());
    });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Without a running session there is nothing to wait for.
    if (beendet_ || !sitzung_->Gestartet()) {
        EinstellungenSichern();
        if (dock_ != nullptr) dock_->hide();
        event->accept();
        return;
    }
    event->ignore();
    sitzung_->Schliessen();
}

void TMainForm::SeriellComboBoxChange() {
    const int i = SeriellComboBox->currentIndex();
    SeriellComboBox->lineEdit()->setModified(false);
    if (i >= 4) {
        Auftrag a = Auftrag::Port(0);
        a.geraet = NachWindows1252(SeriellComboBox->itemData(i).toString());
        PortWaehlen(std::move(a));
    } else {
        PortWaehlen(Auftrag::Port(i + 1));
    }
}

// What the session reports --------------------------------------------------------------

void TMainForm::Eingetroffen() {
    // The mailbox is emptied at the refresh tick; the session's thread wakes this one only
    // when the tick has stopped. The start (the window waits to be shown), an error box and
    // the session's end do not wait for the tick.
    if (!bildwechsel_.isActive()) bildwechsel_.start(BildwechselMs);
    if (startLaeuft_ || post_.Dringend()) Zeichnen();
}

void TMainForm::Zeichnen() {
    Fensterpost::Inhalt neu = post_.Abholen();
    // Nothing came and nothing waits to be shown: the tick stops, the next event wakes it.
    if (Fensterpost::Leer(neu) && !neu_.ergebnisse[ZaehlerFeld]) {
        bildwechsel_.stop();
        return;
    }
    for (std::size_t i = 0; i < neu.panels.size(); ++i)
        if (neu.panels[i]) neu_.panels[i] = std::move(neu.panels[i]);
    for (std::size_t i = 0; i < neu.ergebnisse.size(); ++i)
        if (neu.ergebnisse[i]) neu_.ergebnisse[i] = std::move(neu.ergebnisse[i]);
    const bool geaendert = Anwenden() || neu.modem || !neu.meldungen.empty();
    if (neu.modem && ansicht_ != nullptr) ansicht_->LampenSetzen(Lampen(*neu.modem));

    for (Fensterpost::Meldung& m : neu.meldungen) meldungen_.push_back(std::move(m));
    MeldungenAbarbeiten();
    // At the screen's pace while texts change; while only the run's counter goes on (on a
    // paced line the panels hold the same texts at almost every refresh), when it is due.
    if (bildwechsel_.isActive()) {
        const int bisZaehler =
            zaehlerUhr_.isValid() ? ZaehlerMs - static_cast<int>(zaehlerUhr_.elapsed()) : 0;
        const int naechster = geaendert ? BildwechselMs : std::max(BildwechselMs, bisZaehler);
        if (bildwechsel_.interval() != naechster) bildwechsel_.start(naechster);
    }
}

void TMainForm::MeldungenAbarbeiten() {
    // One loop, never nested: a box shown from it does not return into it, so an older state
    // can never come after a newer one.
    if (abarbeiten_) return;
    abarbeiten_ = true;
    // The end does not wait for a box's OK.
    if (fehlerbox_ != nullptr &&
        std::any_of(meldungen_.begin(), meldungen_.end(), [](const Fensterpost::Meldung& m) {
            return m.art == Fensterpost::Meldung::Art::Beendet;
        }))
        fehlerbox_->done(QMessageBox::Ok);
    while (fehlerbox_ == nullptr && !meldungen_.empty()) {
        Fensterpost::Meldung m = std::move(meldungen_.front());
        meldungen_.pop_front();
        MeldungBehandeln(m);
    }
    abarbeiten_ = false;
}

void TMainForm::SchreibfehlerZeigen(const QString& text) {
    if (schreibfehlerGezeigt_) return;
    // Said once, without holding anything up: the console goes on working.
    schreibfehlerGezeigt_ = true;
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("Mitschnittfehler"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: it must not stand between the operator and the stop.
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void TMainForm::MeldungBehandeln(Fensterpost::Meldung& m) {
    switch (m.art) {
        case Fensterpost::Meldung::Art::Box:
            BoxZeigen(m);
            break;
        case Fensterpost::Meldung::Art::Stand:
            // The final count of a run before the window says it has ended.
            if (!m.laeuft) Anwenden(true);
            if (!m.laeuft && startLaeuft_) {
                startLaeuft_ = false;
                StandZeigen(false, m.wartend);
                emit StartErledigt();
            } else {
                StandZeigen(m.laeuft, m.wartend);
            }
            break;
        case Fensterpost::Meldung::Art::Beendet:
            beendet_ = true;
            close();
            emit SitzungBeendet();
            break;
    }
}

void TMainForm::FernportZeigen(const Auftrag& a) {
    fernUrl_ = Fernportliste::Url(a.portNummer, a.geraet);
    StatusBar1->SetPanelHinweis(PanelSchnittstelle, fernUrl_);
}

bool TMainForm::Anwenden(bool zaehlerJetzt) {
    bool geaendert = false;
    // The run's counter changes more often than the screen refreshes (about 81 times a second
    // on a paced line): painted at most 25 times a second, the final count at once at the end.
    if (auto& t = neu_.ergebnisse[ZaehlerFeld]) {
        if (zaehlerJetzt || !zaehlerUhr_.isValid() || zaehlerUhr_.elapsed() >= ZaehlerMs) {
            DauerbetriebPanel2->SetCaption(AusWindows1252(*t), true);
            t.reset();
            zaehlerUhr_.start();
        }
    }
    for (int i = 0; i < PanelAnzahl; ++i)
        if (auto& t = neu_.panels[static_cast<std::size_t>(i)]) {
            QString text = AusWindows1252(NullbytesSichtbar(*t));
            // A remote port's HOST:PORT, elided to its panel; the tooltip has the whole URL.
            if (i == PanelSchnittstelle && !fernUrl_.isEmpty())
                text = QFontMetrics(StatusBar1->font())
                           .elidedText(text, Qt::ElideRight, StatusBar1->PanelRect(i).width() - 6);
            geaendert = geaendert || StatusBar1->PanelText(i) != text;
            StatusBar1->SetPanelText(i, text);
            t.reset();
        }
    TPanel* const felder[] = {VersionsabfragePanel, StatusabfragePanel, PositionPanel};
    for (std::size_t i = 0; i < 3; ++i)
        if (auto& t = neu_.ergebnisse[i]) {
            const QString text = AusWindows1252(NullbytesSichtbar(*t));
            geaendert = geaendert || felder[i]->Caption() != text;
            felder[i]->SetCaption(text);
            t.reset();
        }
    return geaendert;
}

void TMainForm::AnsichtUmschalten() {
    Ansicht();
    if (dock_->isVisible()) {
        dock_->hide();
        return;
    }
    // Docked only where there is room beside the form.
    if (!dock_->isFloating() && Frei() < NebenFrei) Schweben();
    dock_->show();
    dock_->raise();
}

int TMainForm::Frei() const {
    int breite = width();
    // Asked to be maximised: as wide as the screen, also before the window manager has done it.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && screen() != nullptr)
        breite = std::max(
            breite, screen()->availableGeometry().width() - (frameGeometry().width() - width()));
    return breite - EntwurfBreite;
}

void TMainForm::DockErlauben() {
    if (dock_ == nullptr) return;
    const bool platz = Frei() >= NebenFrei;
    dock_->setAllowedAreas(platz ? Qt::RightDockWidgetArea : Qt::NoDockWidgetArea);
    // The window made narrower: the view floats rather than pushing into the form.
    if (!platz && aufgestellt_ && !dock_->isFloating() && dock_->isVisible()) Schweben();
}

void TMainForm::Schweben() {
    dock_->setFloating(true);
    dock_->setGeometry(SchwebeInnen(SchwebePlatz()));
}

QRect TMainForm::SchwebeInnen(const QRect& rahmen) {
    // A frame the platform draws (none on X11, where the floating dock draws its own title)
    // stays inside the place too.
    dock_->winId();
    const QWindow* fenster = dock_->windowHandle();
    return fenster != nullptr ? rahmen.marginsRemoved(fenster->frameMargins()) : rahmen;
}

void TMainForm::AufstellenWennBereit() {
    if (aufgestellt_ || !isVisible() || windowHandle() == nullptr || !windowHandle()->isExposed())
        return;
    // A window asked to be maximised is placed once the window manager has made it so.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && screen() != nullptr &&
        frameGeometry().width() < screen()->availableGeometry().width() - 16)
        return;
    Aufstellen();
}

void TMainForm::Aufstellen() {
    aufgestellt_ = true;
    if (windowHandle() != nullptr) windowHandle()->removeEventFilter(this);
    const bool platz = Frei() >= NebenFrei;
    const QByteArray zustand = Einstellungen()->value(Zustandsschluessel).toByteArray();
    if (!zustand.isEmpty()) {
        Ansicht();
        if (restoreState(zustand, Zustandsversion)) {
            if (!dock_->isFloating() && !platz) {
                // Kept docked, but there is no room here: hidden until F2 floats it.
                dock_->hide();
            } else if (dock_->isFloating() && !PlatzErlaubt(dock_->frameGeometry())) {
                // A kept place over the stop, the quit button or the status bar of this
                // screen is not used.
                dock_->setGeometry(SchwebeInnen(SchwebePlatz()));
            }
            DockErlauben();
            return;
        }
    }
    if (!platz) return;
    Ansicht();
    DockErlauben();
    dock_->show();
    resizeDocks({dock_}, {Frei()}, Qt::Horizontal);
}

QRect TMainForm::SchwebePlatz() const {
    const QScreen* bildschirm = screen();
    const QRect frei = bildschirm != nullptr ? bildschirm->availableGeometry() : geometry();
    const QPoint ursprung = formular_->mapToGlobal(QPoint(0, 0));
    const int oben = std::max(frei.top(), ursprung.y());
    const int unten = std::min(frei.bottom(), StatusBar1->mapToGlobal(QPoint(0, 0)).y() - 1);
    // From the screen's right edge over the right-hand column, at most this wide.
    constexpr int HoechstBreite = 900;
    const int links = std::max(ursprung.x() + RechteSpalteLinks, frei.right() + 1 - HoechstBreite);
    return QRect(QPoint(links, oben), QPoint(frei.right(), unten));
}

bool TMainForm::PlatzErlaubt(const QRect& rahmen) const {
    const QScreen* bildschirm = screen();
    if (bildschirm == nullptr || !bildschirm->availableGeometry().contains(rahmen)) return false;
    for (const QWidget* w :
         {static_cast<const QWidget*>(StoppenButton), static_cast<const QWidget*>(BeendenBitBtn),
          static_cast<const QWidget*>(StatusBar1)})
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersects(rahmen)) return false;
    return true;
}

void TMainForm::EinstellungenSichern() {
    // Only the dock's state (docked or floating, its place, size and visibility), once the
    // view was built; the fields, the port, the controls and the window's own place start
    // afresh.
    if (dock_ == nullptr) return;
    const std::unique_ptr<QSettings> e = Einstellungen();
    e->setValue(Zustandsschluessel, saveState(Zustandsversion));
    // The keys of the earlier hand-made placement.
    e->remove(QStringLiteral("Mitschnittfenster/Platz"));
    e->remove(QStringLiteral("Mitschnittfenster/Gezeigt"));
}

void TMainForm::StandZeigen(bool laeuft, int wartend) {
    // Between two queued commands the session is not idle: it goes on at once.
    beschaeftigt_ = laeuft || wartend > 0 || startLaeuft_;
    if (beschaeftigt_) {
        setCursor(Qt::BusyCursor);
        QString t = Titel + QStringLiteral(" \u2013 Befehl l\u00e4uft");
        if (wartend > 0) t += QStringLiteral(", %1 wartend").arg(wartend);
        setWindowTitle(t);
    } else {
        unsetCursor();
        setWindowTitle(Titel);
    }
}

void TMainForm::BoxZeigen(const Fensterpost::Meldung& m) {
    // The panels that came with the failure are shown before the box.
    Anwenden(true);
    // Owned by the application, not by the window: at start the window is not shown yet.
    // Shown without a loop of its own, so that a signal or a close ends the console while it
    // is up; what comes meanwhile waits in the queue for its OK.
    auto* box = new QMessageBox(QMessageBox::Critical, AusWindows1252(m.titel),
                                AusWindows1252(m.text), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("Fehlerbox"));
    box->setTextFormat(Qt::PlainText);
    if (!m.detail.empty()) box->setInformativeText(AusWindows1252(m.detail));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this] {
        fehlerbox_ = nullptr;
        sitzung_->FehlerboxBestaetigt();
        MeldungenAbarbeiten();
    });
    fehlerbox_ = box;
    box->show();
}

// The controls as a command reads them -----------------------------------------------------

QLineEdit* TMainForm::Feld(Eingabefeld feld) const {
    QLineEdit* const felder[] = {StartgeschwEdit, RampenlaengeEdit, EndgeschwEdit,
                                 BremswinkelEdit, RefOffsetEdit,    WartezeitEdit,
                                 VektorXEdit,     VektorYEdit,      VektorZEdit};
    return felder[static_cast<std::size_t>(feld)];
}

Eingaben TMainForm::Schnappschuss() const {
    Eingaben e;
    for (std::size_t i = 0; i < e.Felder.size(); ++i)
        e.Felder[i] = NachWindows1252(Feld(static_cast<Eingabefeld>(i))->text());
    e.Haken_(Kontrollkaestchen::Vektorfahrt) = VektorfahrtCheckBox->isChecked();
    e.Haken_(Kontrollkaestchen::Referenzfahrt) = ReferenzfahrtCheckBox->isChecked();
    e.Haken_(Kontrollkaestchen::RefX) = RefXCheckBox->isChecked();
    e.Haken_(Kontrollkaestchen::RefY) = RefYCheckBox->isChecked();
    e.Haken_(Kontrollkaestchen::RefZ) = RefZCheckBox->isChecked();
    e.Eintrag(Auswahlgruppe::RefRichtung) = RefRichtungRadioGroup->ItemIndex();
    e.Eintrag(Auswahlgruppe::Position) = PositionRadioGroup->ItemIndex();
    e.Eintrag(Auswahlgruppe::Vektor) = VektorRadioGroup->ItemIndex();
    return e;
}
