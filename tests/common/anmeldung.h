// A test's observer registered with a session for one scope. When the scope ends, by a failed
// ASSERT's return too, the session's thread is ended and the observer leaves, before the
// observer itself goes: a session never calls an observer that is gone.
#pragma once

#include "sitzung.h"

class Anmeldung {
  public:
    Anmeldung(Sitzung& s, Beobachter* b) : s_(&s), b_(b) { s_->Anmelden(b_); }
    ~Anmeldung() {
        if (s_ == nullptr) return;
        s_->Beenden();
        s_->Abmelden(b_);
    }
    Anmeldung(const Anmeldung&) = delete;
    Anmeldung& operator=(const Anmeldung&) = delete;
    // For a session left behind on purpose (its thread stuck): the observer stays with it and
    // must be left behind as well.
    void Lassen() { s_ = nullptr; }

  private:
    Sitzung* s_;
    Beobachter* b_;
};
