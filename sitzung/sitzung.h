// One session with the controller: the state record, the serial port, the buffer-full poll
// and the observers. It runs on a thread of its own and serves commands one after another,
// in the order they were asked for; a stop goes past the queue. Without its thread (tests)
// the same commands run on the caller's thread through Ausfuehren and Takt.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "beobachter.h"
#include "eingaben.h"
#include "port.h"
#include "protokoll.h"
#include "rundlaufuhr.h"
#include "zustand.h"

class QThread;
class Sitzung;

// Many frames that a room above the session drives as one command (a script run): the
// session runs it under its interlock and stop like a button's run, knowing nothing of it.
class Ablaufplan {
  public:
    virtual ~Ablaufplan() = default;
    virtual void Ausfuehren(Sitzung& s) const = 0;
};

struct Auftrag {
    enum class Art { Knopf, Portwahl, Senden, Ablaufplan };
    Art art = Art::Knopf;
    const Knopfbefehl* befehl = nullptr;       // Knopf
    Eingaben eingaben;                         // Knopf: the window at the click
    int portNummer = 0;                        // Portwahl: COM1..COM4, or 0 with a device
    std::string geraet;                        // Portwahl: a device path (or what was typed)
    std::string text;                          // Senden: the frame's text
    unsigned char abschluss = 0x0D;            // Senden
    std::shared_ptr<const ::Ablaufplan> plan;  // Ablaufplan

    static Auftrag Knopf(const Knopfbefehl& b, const Eingaben& e) {
        Auftrag a;
        a.befehl = &b;
        a.eingaben = e;
        return a;
    }
    static Auftrag Port(int nummer) {
        Auftrag a;
        a.art = Art::Portwahl;
        a.portNummer = nummer;
        return a;
    }
    // What an operator types or passes as --port: "COM2" (any case) or "2" is COM2; anything
    // else is taken as a device path (and refused at the open unless it is a terminal).
    static Auftrag PortAusText(const std::string& text);
};

class Sitzung : private Beobachter {
  public:
    // Ticks of the buffer-full poll.
    static constexpr int AbfrageIntervallMs = 40;
    // How often a device that has gone is looked for.
    static constexpr int SuchIntervallMs = 500;
    // After a stop cut a reply short, its rest is taken in for at most this long before
    // "@S" goes out.
    static constexpr int RestGrenzeMs = 100;

    Sitzung();
    ~Sitzung() override;
    Sitzung(const Sitzung&) = delete;
    Sitzung& operator=(const Sitzung&) = delete;

    // The controller-facing state and the interlock flags.
    TZustand Zustand;
    // Every event goes to every observer through here, in the order they came.
    Beobachter* const Melder;
    // The fields of the running command, as they were at its click.
    Eingaben Eingabe;
    // Frames of the continuous run (the runner's --anzahl).
    int Laufanzahl = DauerbetriebAnzahl;
    // A device the operator chose by its path; empty: the name COM<Zustand.PortNummer>.
    std::string Geraetewahl;
    // The reply a stop cut short (its wait's bytes so far); empty when none was.
    std::string UnterbrocheneAntwort;
    // A frame went out whose acknowledgement has not been taken in (its wait not yet run, or
    // cut short by a stop). Session thread only.
    bool QuittungAusstehend = false;

    Portwahl Wahl() const { return {Zustand.PortNummer, Geraetewahl}; }
    Port& Anschluss() { return port_; }
    const Port& Anschluss() const { return port_; }
    // 1 while a port is open (also while its device is gone), as the procedures test it.
    std::int32_t PortOffen() const { return port_.Offen() ? 1 : 0; }
    // A stop or the end stands: the running command's waits end, it sends no further frame.
    bool AbbruchOderEnde() const { return abbruch_.load(); }
    // Sleeps `ms` (a script's pause), woken at once by a stop or the end; false then.
    bool Schlafen(int ms);

    // Before the thread starts; observers outlive the session or are removed before it ends.
    void Anmelden(Beobachter* b);
    void Abmelden(Beobachter* b);
    // The window confirms each error box: until then the queue waits.
    void BoxBestaetigungAbwarten(bool ja) { boxAbwarten_ = ja; }

    // Runs the session on its own thread until Beenden.
    void Starten();
    // Ends the thread: a running command is cut short (no "@S"), a write given up, the port
    // closed. Waits.
    void Beenden();
    bool Gestartet() const { return faden_ != nullptr; }
    // From any thread.
    void Auftragen(Auftrag a);
    // From any thread: the running command ends at once, commands queued behind it are
    // dropped (a queued port choice stays), then "@S" goes out.
    void Stoppen();
    // From any thread: after the running command (cut short; a run first stopped with
    // "@S") the port closes and observers hear Beendet. Queued commands are dropped.
    void Schliessen();
    void FehlerboxBestaetigt();
    // Commands waiting behind the running one.
    int Wartend() const;
    // Frames sent since the session began.
    long GesendeteRahmen() const { return gesendet_; }
    // Session thread: the round trip the last chunk read ended, by the transcript's rule.
    std::optional<double> LetzterRundlauf() const { return letzterRundlauf_; }
    // Session thread: the next reply to the frame just sent counts from its write too.
    void RundlaufWeiter() { rundlauf_.Weiter(); }

    // Without the thread: one command, one poll tick.
    void Ausfuehren(const Auftrag& a);
    void Takt();

    // From any thread: while set, the modem lines are read a few times a second (between
    // commands and before each frame) and reported when they change.
    void ModemleitungenBeobachten(bool ja);
    static constexpr int ModemIntervallMs = 250;
    // Session thread: reads the modem lines if asked for and due.
    void ModemleitungenPruefen();

    // Tests only: called by Stoppen right after the stop is asked for, so that a test can
    // hold the moment between asking and the stop taking effect open.
    void TesthakenNachStopp(std::function<void()> haken) { nachStopp_ = std::move(haken); }

  private:
    void Schleife();
    void StandNachAuftrag();
    // The one stop sequence: the stop has been taken (flag and wake-up cleared).
    void StoppFolge(std::size_t verworfen, int wartend);

    // Beobachter: hands every event to every observer.
    void PortGeoeffnet(const std::string& name, const std::string& geraet,
                       const Leitungsparameter& p, Zeitpunkt t) override;
    void PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                            const Oeffnungsfehler& f, Zeitpunkt t) override;
    void PortGeschlossen(Zeitpunkt t) override;
    void PortVerloren(Zeitpunkt t) override;
    void PortZurueck(const std::string& name, const std::string& geraet, const Leitungsparameter& p,
                     Zeitpunkt t) override;
    void Geschrieben(const std::string& bytes, Zeitpunkt t) override;
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) override;
    void Modemzustand(const Modemleitungen& m, Zeitpunkt t) override;
    void PortGewaehlt(const Portwahl& w) override;
    void RahmenGesendet(const Rahmen& r, Zeitpunkt t) override;
    void RahmenNichtGesendet(const Rahmen& r, std::size_t geschrieben, Zeitpunkt t) override;
    void QuittungErwartet(Zeitpunkt t) override;
    void AntwortEnde(const Antwort& a, Zeitpunkt t) override;
    void AntwortGedeutet(const std::string& zeichen, Zeitpunkt t) override;
    void QuittungFehlt(Zeitpunkt t) override;
    void Abfrageantwort(const Antwort& a, Zeitpunkt t) override;
    void Pufferzustand(bool voll, Zeitpunkt t) override;
    void Abfrageergebnis(Ergebnisfeld f, const std::string& text) override;
    void Abfragetakt(std::int32_t zaehler) override;
    void Dauerbetriebsstand(int nummer) override;
    void AblaufBeginn(Ablauf a, Zeitpunkt t) override;
    void AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) override;
    void SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt t) override;
    void SkriptfallBeginn(const std::string& name, Zeitpunkt t) override;
    void SkriptfallEnde(const Fallergebnis& f, Zeitpunkt t) override;
    void SkriptBeendet(std::shared_ptr<const Skriptergebnis> e) override;
    void Hinweis(const std::string& text, Zeitpunkt t) override;
    void Auftragsstand(bool laeuft, int wartend) override;
    void Beendet() override;

    std::vector<Beobachter*> beobachter_;
    bool boxAbwarten_ = false;
    long gesendet_ = 0;
    Rundlaufuhr rundlauf_;  // session thread only, as the one below
    std::optional<double> letzterRundlauf_;
    long gesendetBeiBeginn_ = 0;
    bool imAuftrag_ = false;  // session thread only
    Zeitpunkt naechsteSuche_{};
    std::function<void()> nachStopp_;
    std::atomic<bool> modemBeobachten_{false};
    bool modemGemeldet_ = false;  // session thread only, as the two below
    Modemleitungen modem_;
    Zeitpunkt naechsteModemabfrage_{};

    mutable std::mutex mutex_;
    std::deque<Auftrag> warteschlange_;
    const Auftrag* laufend_ = nullptr;  // the command running now, for a close
    // Asked for, not yet taken by the loop. With `abbruch_` and the port's stop wake-up it is
    // set and cleared only under mutex_, so that a stop can never be half taken.
    bool stopAngefordert_ = false;
    // The loop runs the stop's sequence now: a close waits for its "@S".
    bool imStopp_ = false;
    std::atomic<bool> abbruch_{false};
    bool schliessenAngefordert_ = false;
    bool boxOffen_ = false;
    bool ende_ = false;
    Wecker arbeitswecker_;
    Port port_;
    std::unique_ptr<QThread> faden_;
};
