// The narrow window interface through which the link and the protocol reach the operator.
// The main window implements it; tests implement it with a recorder.
#pragma once

#include <string>

// Read-only result panels of the window.
enum class Ergebnisfeld { Versionsabfrage, Statusabfrage, Position, Dauerbetrieb };

// Edit fields that commands read numbers from.
enum class Eingabefeld {
    Startgeschw,
    Rampenlaenge,
    Endgeschw,
    Bremswinkel,
    RefOffset,
    Wartezeit,
    VektorX,
    VektorY,
    VektorZ
};

enum class Kontrollkaestchen {
    Vektorfahrt,
    Referenzfahrt,
    RefX,
    RefY,
    RefZ,
    DauerbetriebX,
    DauerbetriebY,
    DauerbetriebZ
};

enum class Auswahlgruppe { RefRichtung, Position, Vektor };

class Anzeige {
  public:
    virtual ~Anzeige() = default;

    // Status panel 0..9; the text is single-byte Windows-1252 and may hold control bytes.
    virtual void StatuspanelSetzen(int panel, const std::string& text) = 0;
    virtual std::string StatuspanelText(int panel) const = 0;
    // Repaint the status bar now, not merely schedule it.
    virtual void StatusleisteNeuZeichnen() = 0;
    virtual void ErgebnisSetzen(Ergebnisfeld feld, const std::string& text) = 0;

    // The field's whole text, as Windows-1252 bytes.
    virtual std::string FeldText(Eingabefeld feld) const = 0;
    virtual bool Angehakt(Kontrollkaestchen kaestchen) const = 0;
    // Selected item counted from 0, -1 for none.
    virtual int GewaehlterEintrag(Auswahlgruppe gruppe) const = 0;

    // Modal error box: error icon, one OK button. `detail` is an extra line for the operator
    // (device and the system's reason); it may be empty.
    virtual void Fehlerbox(const std::string& text, const std::string& titel,
                           const std::string& detail) = 0;
};

// The one window, set by the window itself before its create handler runs.
// With no window (nullptr) display operations do nothing.
extern Anzeige* Fenster;
