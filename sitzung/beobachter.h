// What a session reports to those who watch it: the window's presenter, the transcript, the
// command-line runner, the tests. The link's events come through unchanged; the protocol's
// say what they mean. No display text here: the presenter makes the window's texts.
// Every call comes on the session's own thread, in the order things happened; an observer
// must return at once (hand the event over, never wait on the session).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fallergebnis.h"
#include "linkereignisse.h"
#include "rahmen.h"

// Read-only result panels of the window.
enum class Ergebnisfeld { Versionsabfrage, Statusabfrage, Position, Dauerbetrieb };

// A long run of frames, started and ended.
enum class Ablauf { Befehlsfolge, Festwertspeicher, Dauerbetrieb, Skript };

// The port the operator chose: COM1..COM4 by number, or a device by its path.
struct Portwahl {
    int nummer = 1;      // 1..4; 0 with a device path or with no entry chosen
    std::string geraet;  // the device path chosen; empty: the name COM<nummer>
    // "COM1" for a COM name, the device's short name for a path: as the error box names it.
    std::string Name() const;
};

class Beobachter : public Linkbeobachter {
  public:
    using Warteende = ::Warteende;

    // The operator chose a port; its open follows.
    virtual void PortGewaehlt(const Portwahl&) {}

    // A frame went out whole: `geschrieben` is when its write returned (round trips count
    // from there).
    virtual void RahmenGesendet(const Rahmen& rahmen, Zeitpunkt geschrieben) {
        (void)rahmen, (void)geschrieben;
    }
    // A frame's write gave up after `geschrieben` of its bytes (0: none went out).
    virtual void RahmenNichtGesendet(const Rahmen& rahmen, std::size_t geschrieben, Zeitpunkt) {
        (void)rahmen, (void)geschrieben;
    }
    // A command's acknowledgement is waited for now.
    virtual void QuittungErwartet(Zeitpunkt) {}
    // A reply wait ended: its bytes and how.
    virtual void AntwortEnde(const Antwort& antwort, Zeitpunkt) { (void)antwort; }
    // Received characters were interpreted (the flow-control characters took effect).
    virtual void AntwortGedeutet(const std::string& zeichen, Zeitpunkt) { (void)zeichen; }
    // A command's wait brought nothing, and the controller's buffer is not full.
    virtual void QuittungFehlt(Zeitpunkt) {}
    // A query's reply, shown raw.
    virtual void Abfrageantwort(const Antwort& antwort, Zeitpunkt) { (void)antwort; }
    virtual void Pufferzustand(bool voll, Zeitpunkt) { (void)voll; }
    // A query's result as its field shows it.
    virtual void Abfrageergebnis(Ergebnisfeld, const std::string& text) { (void)text; }
    // A tick of the buffer-full poll that found the port open: the count so far.
    virtual void Abfragetakt(std::int32_t zaehler) { (void)zaehler; }
    // The continuous run's frame `nummer` went out.
    virtual void Dauerbetriebsstand(int nummer) { (void)nummer; }
    virtual void AblaufBeginn(Ablauf, Zeitpunkt) {}
    virtual void AblaufEnde(Ablauf, bool abgebrochen, int gesendet, Zeitpunkt) {
        (void)abgebrochen, (void)gesendet;
    }
    // A script's line ran and was checked against what it expects: passed or failed (a
    // failed one is a mismatch), or stopped.
    virtual void SkriptzeileGeprueft(const Zeilenergebnis& zeile, Zeitpunkt) { (void)zeile; }
    // A script's case began, and ended with its verdict (a skipped case neither begins nor
    // ends: it is only in the result).
    virtual void SkriptfallBeginn(const std::string& name, Zeitpunkt) { (void)name; }
    virtual void SkriptfallEnde(const Fallergebnis& fall, Zeitpunkt) { (void)fall; }
    // The whole script's result, after its run's AblaufEnde.
    virtual void SkriptBeendet(std::shared_ptr<const Skriptergebnis> ergebnis) { (void)ergebnis; }
    // A remark for the transcript (a stop, dropped commands, a warning); Windows-1252.
    virtual void Hinweis(const std::string& text, Zeitpunkt) { (void)text; }

    // Whether a command runs now and how many wait behind it.
    virtual void Auftragsstand(bool laeuft, int wartend) { (void)laeuft, (void)wartend; }
    // The session has closed its port for good: the program may end.
    virtual void Beendet() {}
};
