#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fallergebnis.h"
#include "mitschnitt.h"

// The transcript lines of each case that did not pass, for its JUnit text.
class Fallmitschnitt {
  public:
    explicit Fallmitschnitt(Zeitpunkt beginn) : mitschnitt_(beginn) {
        mitschnitt_.Ausgabe([this](const std::vector<std::string>& zeilen) {
            std::lock_guard<std::mutex> s(mutex_);
            zeilen_.insert(zeilen_.end(), zeilen.begin(), zeilen.end());
        });
    }
    Mitschnitt& M() { return mitschnitt_; }

    // After the run: the transcript's lines go to their cases. The transcript marks each
    // case that ran with an INFO line at its start and one at its end, in the order they ran
    // (skipped cases have neither); the lines between, both included, are the case's. Times
    // would not do: a case often ends in the microsecond the next begins.
    void Verteilen(std::vector<Skriptergebnis>& ergebnisse);

  private:
    // An INFO line's text field, else nothing.
    static std::string Info(const std::string& zeile);

    Mitschnitt mitschnitt_;
    std::mutex mutex_;
    std::vector<std::string> zeilen_;
};
