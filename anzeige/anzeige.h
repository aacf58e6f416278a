// What the window shows: its status panels by number, its result fields, its error box. The
// presenter fills them from a session's events; the window, the runner and the tests are
// the places they are shown.
#pragma once

#include <string>

#include "beobachter.h"

// The status bar's panels that the presenter writes, by their number in the bar.
enum Statuspanel : int {
    PanelGesendet = 1,       // the last frame sent
    PanelEmpfangen = 3,      // the last reply, or "keine Quittierung"
    PanelSpeicher = 5,       // "leer" / "voll"
    PanelSchnittstelle = 7,  // the port: "COM 1" ...
    PanelAbfragen = 8,       // ticks of the buffer-full poll
    PanelPortzustand = 9,    // empty while the port is open, else why not
};
constexpr int PanelAnzahl = 10;

// Status texts of the system, written once.
inline constexpr const char* TextKeineQuittierung = "keine Quittierung";
inline constexpr const char* TextLeer = "leer";
inline constexpr const char* TextVoll = "voll";
inline constexpr const char* TextNichtOffen = "nicht offen";
inline constexpr const char* TextGetrennt = "getrennt";
inline constexpr const char* TextNichtGesendet = "nicht gesendet";
inline constexpr const char* TextAbgeschnitten = "Rahmen abgeschnitten";

// Texts are Windows-1252 bytes, whole.
class Anzeigeziel {
  public:
    virtual ~Anzeigeziel() = default;
    virtual void PanelGesetzt(int panel, const std::string& text) { (void)panel, (void)text; }
    virtual void ErgebnisGesetzt(Ergebnisfeld, const std::string& text) { (void)text; }
    // Error icon, one OK button. `detail` is an extra line for the operator (device and the
    // system's reason); it may be empty.
    virtual void Fehlerbox(const std::string& text, const std::string& titel,
                           const std::string& detail) {
        (void)text, (void)titel, (void)detail;
    }
};
