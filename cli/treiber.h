// varnek_cli's run of one command: the session on its own thread, this thread in Qt's event
// loop, queueing the port choice and the command's session commands and waiting for their
// ends; the outcome observer gives the exit status. A QCoreApplication must exist.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "befehlszeile.h"

struct Ausgabeorte {
    std::FILE* aus = stdout;
    std::FILE* fehler = stderr;
};

class Runner {
  public:
    explicit Runner(Ausgabeorte orte = {});
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs the command (not --help) and returns the exit status.
    int Laufen(const Befehlszeile& b);
    // On this thread, while Laufen runs (or before): as Ctrl+C, the running command ends,
    // "@S" goes out, and the run ends.
    void Unterbrechen();

  private:
    class Innen;
    std::unique_ptr<Innen> innen_;
};

// SIGINT, SIGTERM and SIGHUP while it lives: the first reaches `beiSignal` on this thread
// (in its event loop) through a pipe written by the handler; a second one ends the process
// at once, by the signal's own default.
class Signalwache {
  public:
    explicit Signalwache(std::function<void()> beiSignal);
    ~Signalwache();
    Signalwache(const Signalwache&) = delete;
    Signalwache& operator=(const Signalwache&) = delete;
    // False when the pipe or the handlers could not be set up.
    bool Bereit() const { return bereit_; }

  private:
    struct Notifier;
    std::unique_ptr<Notifier> notifier_;
    std::function<void()> beiSignal_;
    bool bereit_ = false;
};
