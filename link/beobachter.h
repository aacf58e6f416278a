// What a session reports to those who watch it: the window, the transcript, the command-line
// runner, the tests. Every call comes on the session's own thread, in the order things
// happened; an observer must return at once (hand the event over, never wait on the session).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

using Uhr = std::chrono::steady_clock;
using Zeitpunkt = Uhr::time_point;

// The status bar's panels that the session writes, by their number in the bar.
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

// Read-only result panels of the window.
enum class Ergebnisfeld { Versionsabfrage, Statusabfrage, Position, Dauerbetrieb };

// Why the link read a chunk: a command's reply wait, the buffer-full poll, or bytes that
// were already waiting before a frame (a late reply).
enum class Leseart { Antwort, Abfrage, Vorab };

// A long run of frames, started and ended.
enum class Ablauf { Befehlsfolge, Festwertspeicher, Dauerbetrieb, Skript };

class Beobachter {
  public:
    virtual ~Beobachter() = default;

    // The line ----------------------------------------------------------------------------
    // `name`: what the operator chose ("COM1", a device); `geraet`: the device opened.
    virtual void PortGeoeffnet(const std::string& name, const std::string& geraet, Zeitpunkt) {
        (void)name, (void)geraet;
    }
    virtual void PortGeschlossen(Zeitpunkt) {}
    virtual void PortVerloren(Zeitpunkt) {}
    virtual void Geschrieben(const std::string& bytes, Zeitpunkt) { (void)bytes; }
    virtual void Gelesen(const std::string& bytes, Leseart, Zeitpunkt) { (void)bytes; }

    // What it means ------------------------------------------------------------------------
    // A frame is on the line: `frame` holds its text and terminator; `geschrieben` is when
    // its write returned (round trips count from there).
    virtual void RahmenGesendet(const std::string& frame, Zeitpunkt geschrieben) {
        (void)frame, (void)geschrieben;
    }
    // A reply wait ended: with the CR of its last chunk, after the silence (nothing or an
    // incomplete reply), or cut short by a stop.
    enum class Warteende { MitCR, Stille, Abbruch };
    virtual void AntwortEnde(const std::string& antwort, Warteende, Zeitpunkt) { (void)antwort; }
    virtual void Pufferzustand(bool voll, Zeitpunkt) { (void)voll; }
    virtual void Abfrageergebnis(Ergebnisfeld, const std::string& text) { (void)text; }
    virtual void AblaufBeginn(Ablauf, Zeitpunkt) {}
    virtual void AblaufEnde(Ablauf, bool abgebrochen, int gesendet, Zeitpunkt) {
        (void)abgebrochen, (void)gesendet;
    }
    // A script's frame got another reply than the script expects (`zeile`: its line).
    virtual void Abweichung(int zeile, const std::string& erwartet, const std::string& erhalten) {
        (void)zeile, (void)erwartet, (void)erhalten;
    }
    // A remark for the transcript (a stop, dropped commands, a warning).
    virtual void Hinweis(const std::string& text, Zeitpunkt) { (void)text; }

    // What the window shows -----------------------------------------------------------------
    virtual void PanelGesetzt(int panel, const std::string& text) { (void)panel, (void)text; }
    virtual void ErgebnisGesetzt(Ergebnisfeld, const std::string& text) { (void)text; }
    // Modal error box: error icon, one OK button. `detail` is an extra line for the operator
    // (device and the system's reason); it may be empty.
    virtual void Fehlerbox(const std::string& text, const std::string& titel,
                           const std::string& detail) {
        (void)text, (void)titel, (void)detail;
    }
    // Whether a command runs now and how many wait behind it.
    virtual void Auftragsstand(bool laeuft, int wartend) { (void)laeuft, (void)wartend; }
    // The session has closed its port for good: the program may end.
    virtual void Beendet() {}
};
