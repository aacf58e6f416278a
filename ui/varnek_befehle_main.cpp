#include "varnek_befehle_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QShortcut>
#include <QSignalBlocker>

#include "textwandlung.h"

namespace {

const QString Titel = QStringLiteral("Varnek_befehle - Datenprotokoll testen");

QString Zahl(std::int32_t wert) {
    return AusWindows1252(ZahlZuText(wert));
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), sitzung_(std::make_unique<Sitzung>()) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Titel);
    setAutoFillBackground(true);
    Aufbauen();
    Verbinden();
    TabfolgeSetzen();
    setMinimumSize(EntwurfBreite, EntwurfHoehe);
    resize(EntwurfBreite, EntwurfHoehe);
    RandAnpassen();
    StatusabfrageButton->setFocus(Qt::OtherFocusReason);
    Timer2->start();

    sitzung_->Anmelden(&post_);
    sitzung_->BoxBestaetigungAbwarten(true);
    connect(&post_, &Fensterpost::Eingetroffen, this, &TMainForm::Eingetroffen);
    // Started by the first change after a paint, so that a quiet window costs nothing.
    bildwechsel_.setSingleShot(true);
    bildwechsel_.setInterval(BildwechselMs);
    bildwechsel_.setTimerType(Qt::PreciseTimer);
    connect(&bildwechsel_, &QTimer::timeout, this, &TMainForm::Zeichnen);
}

TMainForm::~TMainForm() {
    // The session's thread reports into post_: it ends before post_ does.
    sitzung_->Beenden();
    sitzung_.reset();
}

void TMainForm::Verbinden() {
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    for (const Knopfbefehl& b : Knopfbefehle) {
        auto* knopf = findChild<QPushButton*>(QLatin1String(b.Knopf));
        Q_ASSERT(knopf != nullptr);
        if (knopf == StoppenButton) continue;
        connect(knopf, &QPushButton::clicked, this, [this, &b] { Knopf(b); });
    }
    // The immediate stop goes to the session past the queue, also while a run goes on.
    connect(StoppenButton, &QPushButton::clicked, this, [this] { sitzung_->Stoppen(); });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("StoppTaste"));
    connect(esc, &QShortcut::activated, this, [this] { sitzung_->Stoppen(); });
    // The close button has no handler of its own: it closes the window like its close box.
    connect(BeendenBitBtn, &QPushButton::clicked, this, &QWidget::close);
    // An entry chosen (also the one already shown, by list, arrow key or wheel).
    connect(SeriellComboBox, &QComboBox::activated, this, &TMainForm::SeriellComboBoxChange);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    RandAnpassen();
    QWidget::resizeEvent(event);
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
    startLaeuft_ = true;
    StandZeigen(true, 0);
    sitzung_->Starten();
    sitzung_->Auftragen(Auftrag::Port(1));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Without a running session there is nothing to wait for.
    if (beendet_ || !sitzung_->Gestartet()) {
        event->accept();
        return;
    }
    event->ignore();
    sitzung_->Schliessen();
}

void TMainForm::SeriellComboBoxChange() {
    sitzung_->Auftragen(Auftrag::Port(SeriellComboBox->currentIndex() + 1));
    StandZeigen(true, sitzung_->Wartend());
}

// What the session reports --------------------------------------------------------------

void TMainForm::Eingetroffen() {
    Fensterpost::Inhalt neu = post_.Abholen();
    bool geaendert = false;
    for (int i = 0; i < PanelAnzahl; ++i)
        if (auto& t = neu.panels[static_cast<std::size_t>(i)]) {
            StatusBar1->SetPanelText(i, AusWindows1252(*t));
            geaendert = true;
        }
    TPanel* const felder[] = {VersionsabfragePanel, StatusabfragePanel, PositionPanel,
                              DauerbetriebPanel2};
    for (std::size_t i = 0; i < 4; ++i)
        if (auto& t = neu.ergebnisse[i]) {
            felder[i]->SetCaption(AusWindows1252(*t));
            geaendert = true;
        }
    if (geaendert && !bildwechsel_.isActive()) bildwechsel_.start();

    for (Fensterpost::Meldung& m : neu.meldungen) {
        // A box up runs a nested loop: what comes meanwhile waits for its OK.
        if (boxOffen_) {
            zurueck_.push_back(std::move(m));
            continue;
        }
        switch (m.art) {
            case Fensterpost::Meldung::Art::Box:
                BoxZeigen(m);
                break;
            case Fensterpost::Meldung::Art::Stand:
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
                break;
        }
    }
}

void TMainForm::Zeichnen() {
    StatusBar1->NeuZeichnen();
}

void TMainForm::StandZeigen(bool laeuft, int wartend) {
    beschaeftigt_ = laeuft || startLaeuft_;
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
    Zeichnen();
    boxOffen_ = true;
    // Owned by the application, not by the window: at start the window is not shown yet.
    QMessageBox box(QMessageBox::Critical, AusWindows1252(m.titel), AusWindows1252(m.text),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("Fehlerbox"));
    box.setTextFormat(Qt::PlainText);
    if (!m.detail.empty()) box.setInformativeText(AusWindows1252(m.detail));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    boxOffen_ = false;
    sitzung_->FehlerboxBestaetigt();
    if (zurueck_.empty()) return;
    // Handed on in order, behind anything that came in since.
    std::vector<Fensterpost::Meldung> liste;
    liste.swap(zurueck_);
    for (auto& x : liste) {
        if (x.art == Fensterpost::Meldung::Art::Box) {
            BoxZeigen(x);
        } else if (x.art == Fensterpost::Meldung::Art::Stand) {
            if (!x.laeuft && startLaeuft_) {
                startLaeuft_ = false;
                StandZeigen(false, x.wartend);
                emit StartErledigt();
            } else {
                StandZeigen(x.laeuft, x.wartend);
            }
        } else {
            beendet_ = true;
            close();
        }
    }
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
