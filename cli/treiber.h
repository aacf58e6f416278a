// varnek_cli's run of one command: the session on its own thread, this thread in Qt's event
// loop, queueing the port choice and the command's session commands and waiting for their
// ends; the outcome observer gives the exit status. A QCoreApplication must exist.
#pragma once

#include <memory>

#include "befehlszeile.h"
#include "drucker.h"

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
