// The operator window: every control of the console at its fixed place on the form, the status
// bar along the window's bottom edge and the transcript view as a dock right of the form. It
// shows what its session reports and hands every click to the session as a command, with the
// fields as they are at the click; it never waits for the session.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

#include "bauteile.h"
#include "eingaben.h"
#include "fensterpost.h"
#include "fernports.h"
#include "mitschnitt.h"
#include "praesentator.h"
#include "sitzung.h"

class Mitschnittanschluss;
class Mitschnittfenster;
class QDockWidget;
class QMessageBox;

class TMainForm : public QMainWindow {
    Q_OBJECT
  public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The client area the layout is made for, status bar included.
    static constexpr int EntwurfBreite = 1024;
    static constexpr int EntwurfHoehe = 720;
    // A screen refresh: panels are painted at most this often.
    static constexpr int BildwechselMs = 16;
    // The run's counter is painted at most this often; its final count at once.
    static constexpr int ZaehlerMs = 40;

    TStatusBar* StatusBar1;
    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TPanel* Panel4;
    QTimer* Timer2;

    TBevel* Bevel1;
    TPanel* VersionsabfragePanel;
    QPushButton* VersionsabfrageButton;
    QPushButton* StatusabfrageButton;
    TPanel* StatusabfragePanel;

    TBevel* Bevel2;
    QLineEdit* StartgeschwEdit;
    QPushButton* StartgeschwButton;
    QLineEdit* RampenlaengeEdit;
    QPushButton* RampenlaengeButton;

    TBevel* Bevel3;
    QLineEdit* EndgeschwEdit;
    QPushButton* EndgeschwButton;
    QLineEdit* BremswinkelEdit;
    QPushButton* BremswinkelButton;
    QCheckBox* VektorfahrtCheckBox;
    QCheckBox* ReferenzfahrtCheckBox;

    TBevel* Bevel4;
    QPushButton* RefOffsetButton;
    QLineEdit* RefOffsetEdit;
    QPushButton* RefRichtungButton;
    TRadioGroup* RefRichtungRadioGroup;

    TBevel* Bevel5;
    QLabel* A1Label;
    QPushButton* SetzeA1Button;
    QPushButton* ResetA1Button;
    QLabel* A2Label;
    QPushButton* SetzeA2Button;
    QPushButton* ResetA2Button;
    QLabel* A3Label;
    QPushButton* SetzeA3Button;
    QPushButton* ResetA3Button;
    QLabel* A4Label;
    QPushButton* SetzeA4Button;
    QPushButton* ResetA4Button;
    QPushButton* BefehlsfolgeButton;
    QPushButton* InFestwertspeicherButton;
    QPushButton* DelFestwertspeicherButton;

    TBevel* Bevel6;
    QPushButton* WartezeitButton;
    QLineEdit* WartezeitEdit;

    TBevel* Bevel7;
    QPushButton* ResetButton;
    QPushButton* StoppenButton;
    QPushButton* AnhaltenButton;
    QPushButton* UnterbrechenButton;
    QPushButton* WeiterfahrtButton;

    TBevel* Bevel8;
    QPushButton* PositionButton;
    TRadioGroup* PositionRadioGroup;
    TPanel* PositionPanel;

    TBevel* Bevel9;
    QLabel* VektorLabel1;
    QLabel* VektorLabel2;
    QLabel* VektorLabel3;
    QLineEdit* VektorXEdit;
    QLineEdit* VektorYEdit;
    QLineEdit* VektorZEdit;
    TRadioGroup* VektorRadioGroup;
    QPushButton* VektorButton;

    TBevel* Bevel10;
    QPushButton* ReferenzButton;
    QCheckBox* RefXCheckBox;
    QCheckBox* RefYCheckBox;
    QCheckBox* RefZCheckBox;

    TBevel* Bevel11;
    TPanel* DauerbetriebPanel1;
    TPanel* DauerbetriebPanel2;
    QLabel* DauerbetriebLabel1;
    QLabel* DauerbetriebLabel2;
    QLabel* DauerbetriebLabel3;
    QCheckBox* DauerbetriebXCheckBox;
    QCheckBox* DauerbetriebYCheckBox;
    QCheckBox* DauerbetriebZCheckBox;
    QPushButton* DauerbetriebButton;

    QPushButton* BeendenBitBtn;
    TPortauswahl* SeriellComboBox;
    QLabel* SeriellLabel;

    Sitzung& Sitz() { return *sitzung_; }
    // Where the presenter puts the texts the window shows.
    Anzeigeziel& Ziel() { return post_; }
    // The fields, boxes and radio groups now.
    Eingaben Schnappschuss() const;
    // A command runs in the session, or the start's port is not open yet.
    bool Beschaeftigt() const { return beschaeftigt_; }

    // Fills the controls with their start values, starts the session and opens the port;
    // StartErledigt follows once the port is open or its error box confirmed.
    void OnCreate();
    // The port OnCreate opens: "COM1" unless set before (--port).
    void Startport(const QString& text) { startport_ = text; }
    // Appends the transcript to `pfad` from the first event on (--mitschnitt).
    bool MitschnittDatei(const QString& pfad, QString& grund);
    Mitschnitt& Aufnahme() { return *mitschnitt_; }
    // The transcript view, built when first wanted, in its dock.
    Mitschnittfenster* Ansicht();
    QDockWidget* Dock();
    // The form: every control but the status bar, left of the dock.
    QWidget* Formular() const { return formular_; }
    // F2: the view shown or hidden; floating where there is no room to dock it.
    void AnsichtUmschalten();
    // Where the floating view first stands, in screen coordinates: at the screen's right
    // edge over the form's right-hand column, never over the stop, the quit button or the
    // status bar.
    QRect SchwebePlatz() const;
    // A place for the floating view that covers neither "Achsen sofort stoppen", "Programm
    // beenden" nor the status bar, and lies on this screen.
    bool PlatzErlaubt(const QRect& rahmen) const;
    // The view docks only where this much is free right of the form.
    static constexpr int NebenFrei = 400;
    // Everything of the layout but its right-hand column lies left of this.
    static constexpr int RechteSpalteLinks = 665;

  signals:
    void StartErledigt();
    // The session has closed its port after a close: the program may end.
    void SitzungBeendet();

  public slots:
    void Timer2Timer();
    void SeriellComboBoxChange();

  protected:
    // Every way of closing (close box, Alt+F4, "Programm beenden") comes here: the window
    // closes once the session has closed its port.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Esc from any window of the console, any field of it included; the form's size; the
    // window's first exposure.
    bool eventFilter(QObject* objekt, QEvent* event) override;

  private:
    void Aufbauen();
    void Verbinden();
    void TabfolgeSetzen();
    void RandAnpassen();
    void Knopf(const Knopfbefehl& befehl);
    void Eingetroffen();
    void Zeichnen();
    // The texts that came, into the panels; the counter only at its own pace unless
    // `zaehlerJetzt`. True if a text other than the counter changed.
    bool Anwenden(bool zaehlerJetzt = false);
    void StandZeigen(bool laeuft, int wartend);
    void BoxZeigen(const Fensterpost::Meldung& m);
    void MeldungenAbarbeiten();
    void MeldungBehandeln(Fensterpost::Meldung& m);
    void PortlisteLesen();
    void PortWaehlen(Auftrag a);
    void SchreibfehlerZeigen(const QString& text);
    // The free room right of the form, for the window's size (as maximised, when asked to).
    int Frei() const;
    void DockErlauben();
    void AufstellenWennBereit();
    void Aufstellen();
    void Schweben();
    QRect SchwebeInnen(const QRect& rahmen);
    void EinstellungenSichern();
    QLineEdit* Feld(Eingabefeld feld) const;

    std::unique_ptr<Sitzung> sitzung_;
    std::unique_ptr<Mitschnitt> mitschnitt_;
    Fensterpost post_;
    // The panel and result texts from the session's events, into post_.
    Praesentator praesentator_{post_};
    Fensterpost::Inhalt neu_;  // arrived, painted at the next refresh
    // A remote port: kept for the port list once it opened; its URL the port panel's tooltip.
    Fernportmerker fernmerker_{this};
    QString fernUrl_;
    void FernportZeigen(const Auftrag& a);
    Mitschnittanschluss* anschluss_ = nullptr;
    Mitschnittfenster* ansicht_ = nullptr;
    QString startport_ = QStringLiteral("COM1");
    bool schreibfehlerGezeigt_ = false;
    std::optional<Auftrag> portwahl_;  // one choice for an Enter that also activates an entry
    QTimer bildwechsel_;
    QElapsedTimer zaehlerUhr_;
    static constexpr auto ZaehlerFeld = static_cast<std::size_t>(Ergebnisfeld::Dauerbetrieb);
    bool beschaeftigt_ = false;
    bool startLaeuft_ = false;
    bool beendet_ = false;
    // The window's messages in order, drained by MeldungenAbarbeiten alone; an error box up
    // holds them until its OK.
    std::deque<Fensterpost::Meldung> meldungen_;
    bool abarbeiten_ = false;
    QPointer<QMessageBox> fehlerbox_;

    QWidget* formular_ = nullptr;
    QDockWidget* dock_ = nullptr;
    // The view's start (its kept state, or docked where there is room) waits for the
    // window's first exposure, when the window manager has given it its size.
    bool aufgestellt_ = false;
};
