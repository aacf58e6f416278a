// One session with the controller: the state record, the serial port, the buffer-full poll
// and the observers. It runs on a thread of its own and serves commands one after another,
// in the order they were asked for; a stop goes past the queue. Without its thread (tests)
// the same commands run on the caller's thread through Ausfuehren and Takt.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "beobachter.h"
#include "eingaben.h"
#include "leitung.h"
#include "protokoll.h"
#include "skript.h"

class QThread;

struct Auftrag {
    enum class Art { Knopf, Portwahl, Senden, Skript };
    Art art = Art::Knopf;
    const Knopfbefehl* befehl = nullptr;  // Knopf
    Eingaben eingaben;                    // Knopf: the window at the click
    int portNummer = 0;                   // Portwahl: COM1..COM4, or 0 with a device
    std::string geraet;                   // Portwahl: a device path (or what was typed)
    std::string text;                     // Senden: the frame's text
    unsigned char abschluss = 0x0D;       // Senden
    std::vector<Skriptzeile> skript;      // Skript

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

class Sitzung : public Leitung, private Beobachter {
  public:
    // Ticks of the buffer-full poll.
    static constexpr int AbfrageIntervallMs = 40;
    // How often a device that has gone is looked for.
    static constexpr int SuchIntervallMs = 500;

    Sitzung();
    ~Sitzung() override;

    // Before the thread starts; observers outlive the session or are removed before it ends.
    void Anmelden(Beobachter* b);
    void Abmelden(Beobachter* b);
    // The window confirms each error box: until then the queue waits.
    void BoxBestaetigungAbwarten(bool ja) { boxAbwarten_ = ja; }

    // The fields of the running command, as they were at its click.
    Eingaben Eingabe;
    // Frames of the continuous run (the runner's --anzahl).
    int Laufanzahl = DauerbetriebAnzahl;

    // Runs the session on its own thread until Beenden.
    void Starten();
    // Ends the thread: a running command is cut short (no "@S"), the port closed. Waits.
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

    // Without the thread: one command, one poll tick.
    void Ausfuehren(const Auftrag& a);
    void Takt();

  private:
    void Schleife();
    void StandNachAuftrag();
    bool LaeuftLauf() const;

    // Beobachter: hands every event to every observer.
    void PortGeoeffnet(const std::string& name, const std::string& geraet, Zeitpunkt t) override;
    void PortGeschlossen(Zeitpunkt t) override;
    void PortVerloren(Zeitpunkt t) override;
    void Geschrieben(const std::string& bytes, Zeitpunkt t) override;
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) override;
    void RahmenGesendet(const std::string& frame, Zeitpunkt t) override;
    void AntwortEnde(const std::string& antwort, Warteende e, Zeitpunkt t) override;
    void Pufferzustand(bool voll, Zeitpunkt t) override;
    void Abfrageergebnis(Ergebnisfeld f, const std::string& text) override;
    void AblaufBeginn(Ablauf a, Zeitpunkt t) override;
    void AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) override;
    void Abweichung(int zeile, const std::string& erwartet, const std::string& erhalten) override;
    void Hinweis(const std::string& text, Zeitpunkt t) override;
    void PanelGesetzt(int panel, const std::string& text) override;
    void ErgebnisGesetzt(Ergebnisfeld f, const std::string& text) override;
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override;
    void Auftragsstand(bool laeuft, int wartend) override;
    void Beendet() override;

    std::vector<Beobachter*> beobachter_;
    bool boxAbwarten_ = false;
    long gesendet_ = 0;
    long gesendetBeiBeginn_ = 0;
    bool imAuftrag_ = false;  // session thread only
    Zeitpunkt naechsteSuche_{};

    mutable std::mutex mutex_;
    std::deque<Auftrag> warteschlange_;
    const Auftrag* laufend_ = nullptr;  // the command running now, for a close
    bool stopAngefordert_ = false;
    bool schliessenAngefordert_ = false;
    bool boxOffen_ = false;
    bool ende_ = false;
    Wecker arbeitswecker_;
    std::unique_ptr<QThread> faden_;
};
