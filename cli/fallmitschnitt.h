#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fallergebnis.h"
#include "mitschnitt.h"

// The transcript lines of each case that did not pass, for its JUnit text. The transcript
// marks each case that ran with an INFO line at its start and one at its end, in the order
// they ran (skipped cases have neither); the lines between, both included, are the case's.
// Times would not do: a case often ends in the microsecond the next begins. Lines are taken
// to their case as they come, and a case keeps only its first and its last Behalten lines
// (a line between says how many were left out): the memory stays bounded however long a
// case runs.
class Fallmitschnitt {
  public:
    static constexpr std::size_t Behalten = 100;

    explicit Fallmitschnitt(Zeitpunkt beginn);
    Mitschnitt& M() { return mitschnitt_; }

    // After the run: the kept lines go to the cases that did not pass.
    void Verteilen(std::vector<Skriptergebnis>& ergebnisse);

  private:
    struct Fall {
        std::string anfang;  // the INFO text of its start line
        std::vector<std::string> erste;
        std::deque<std::string> letzte;
        std::size_t ausgelassen = 0;
        bool bestanden = false;
    };
    void Zeile(const std::string& zeile);
    // An INFO line's text field, else nothing.
    static std::string Info(const std::string& zeile);

    Mitschnitt mitschnitt_;
    std::mutex mutex_;
    std::vector<Fall> faelle_;  // ended, in order; a passed one without its lines
    bool offen_ = false;        // faelle_.back() is still running
};
