// A command of the runner, as its verb's reader made it, and what it is given to run.
#pragma once

#include <optional>
#include <string>

#include "aufruf.h"

class Sitzung;
struct Auftrag;

enum Exitstatus { Erfolg = 0, Fehlschlag = 1, Aufruffehlerstatus = 2, Portfehler = 3 };

// The runner's driver of the session, given to a running command.
class Sitzungsfuehrung {
  public:
    virtual ~Sitzungsfuehrung() = default;
    // Runs one command of the session and returns when it has ended, or has been cut short
    // by a stop (Ctrl+C, a signal). Its outcome goes to the runner's exit status.
    virtual void Ausfuehren(const Auftrag& a) = 0;
    // Frames of the continuous run for the next command (--anzahl); after it, the default.
    virtual void Laufanzahl(int n) = 0;
    // A stop has come: a command with several steps ends here.
    virtual bool Unterbrochen() const = 0;
    virtual const Allgemeines& Optionen() const = 0;
    // One line on standard output, unless the JSON report or the transcript owns it.
    virtual void Zeile(const std::string& text) = 0;
    // One line on standard error, after "varnek_cli: ".
    virtual void Meldung(const std::string& text) = 0;
};

class Kommando {
  public:
    virtual ~Kommando() = default;
    // Before the port opens: take in what the command needs (a script's file). A failure is
    // a usage error, and nothing is sent.
    virtual std::optional<Aufruffehler> Vorbereiten() { return std::nullopt; }
    // False for a command that opens no port (it runs without one).
    virtual bool BrauchtPort() const { return true; }
    // Runs it; returns its own share of the exit status (Erfolg unless the command itself
    // found a failure); the outcomes of the session's commands are added by the runner.
    virtual int Ausfuehren(Sitzungsfuehrung& fuehrung) = 0;
    // The one command of the session it runs, for a command that runs one; else null.
    virtual const Auftrag* Einzelauftrag() const { return nullptr; }
    // Before the session runs: observers of its own (they live as long as the command).
    virtual void Anmelden(Sitzung&) {}
    // True when it writes standard output itself (TAP): the per-frame lines are not printed.
    virtual bool EigeneAusgabe() const { return false; }
    // Members added to the JSON report's object, each with its leading comma.
    virtual std::string JsonZusatz() const { return {}; }
};
