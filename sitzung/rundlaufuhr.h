// The one round-trip rule, used by the session (a script's !rtt-max), the run figures and the
// transcript alike.
#pragma once

#include <optional>
#include <string>

#include "linkereignisse.h"

// A frame's round trip: from the return of its write to the chunk of its reply wait whose
// text (up to its first zero byte) ends with CR, the chunk that ends the wait. Later chunks of the
// same wait, late replies and the poll's chunks end none.
class Rundlaufuhr {
  public:
    void Geschrieben(Zeitpunkt t) {
        geschrieben_ = t;
        offen_ = true;
    }
    // The round trip in ms when this chunk ends it.
    std::optional<double> Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t);
    // The wait ended without one (silence, stop).
    void WarteEnde() { offen_ = false; }
    // A further reply to the same frame (a script's second one): it counts from the same write.
    void Weiter() { offen_ = true; }

  private:
    Zeitpunkt geschrieben_{};
    bool offen_ = false;
};
