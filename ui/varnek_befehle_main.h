// The operator window: every control of the console at its fixed place, the status bar,
// the two timers and the event handlers.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "anzeige.h"
#include "bauteile.h"
#include "eingabesperre.h"

class TMainForm : public QWidget, public Anzeige {
    Q_OBJECT
  public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The client area the layout is made for.
    static constexpr int EntwurfBreite = 1024;
    static constexpr int EntwurfHoehe = 720;

    TStatusBar* StatusBar1;
    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TPanel* Panel4;
    QTimer* Timer1;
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
    QComboBox* SeriellComboBox;
    QLabel* SeriellLabel;

    // Commands running now (a command's reply wait lets the event loop turn).
    int Befehlstiefe() const { return sperre_.Befehlstiefe(); }
    Eingabesperre& Sperre() { return sperre_; }

    // Anzeige
    void StatuspanelSetzen(int panel, const std::string& text) override;
    std::string StatuspanelText(int panel) const override;
    void StatusleisteNeuZeichnen() override;
    void ErgebnisSetzen(Ergebnisfeld feld, const std::string& text) override;
    std::string FeldText(Eingabefeld feld) const override;
    bool Angehakt(Kontrollkaestchen kaestchen) const override;
    int GewaehlterEintrag(Auswahlgruppe gruppe) const override;
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override;

  public slots:
    void Timer1Timer();
    void Timer2Timer();
    void OnCreate();
    void VersionsabfrageButtonClick();
    void StatusabfrageButtonClick();
    void StartgeschwButtonClick();
    void RampenlaengeButtonClick();
    void EndgeschwButtonClick();
    void BremswinkelButtonClick();
    void RefOffsetButtonClick();
    void RefRichtungButtonClick();
    void SetzeA1ButtonClick();
    void ResetA1ButtonClick();
    void SetzeA2ButtonClick();
    void ResetA2ButtonClick();
    void SetzeA3ButtonClick();
    void ResetA3ButtonClick();
    void SetzeA4ButtonClick();
    void ResetA4ButtonClick();
    void BefehlsfolgeButtonClick();
    void InFestwertspeicherButtonClick();
    void DelFestwertspeicherButtonClick();
    void WartezeitButtonClick();
    void ResetButtonClick();
    void StoppenButtonClick();
    void AnhaltenButtonClick();
    void ReferenzButtonClick();
    void UnterbrechenButtonClick();
    void WeiterfahrtButtonClick();
    void PositionButtonClick();
    void VektorButtonClick();
    void DauerbetriebButtonClick();
    void SeriellComboBoxChange();
    void IniSerielleSchnittstelle();

  public:
    // The closing handler: releases the port and lets the close go ahead.
    void OnClose(QCloseEvent* aktion);

  protected:
    // Every way of closing (close box, Alt+F4, "Programm beenden") comes here.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Aufbauen();
    void Verbinden();
    void TabfolgeSetzen();
    void RahmenAnpassen();
    void Befehl(void (*ablauf)());
    QLineEdit* Feld(Eingabefeld feld) const;

    Eingabesperre sperre_;
};

// The one main window; Fenster refers to the same object.
extern TMainForm* MainForm;
