// One serial line as a session holds it: the state record, the observer that hears what
// happens on the line, and the wake-ups that cut a wait short.
#pragma once

#include <atomic>
#include <string>

#include "beobachter.h"
#include "warten.h"
#include "zustand.h"

struct Leitung {
    TZustand Zustand;
    // Never null: a session points it at the fan-out to its observers.
    Beobachter* Melder;
    // A device the operator chose by its path; empty: the name COM<Zustand.PortNummer>.
    std::string Geraetewahl;
    // Why the next read happens (the link passes it on with each chunk).
    Leseart Lesegrund = Leseart::Antwort;

    // Set from another thread, then `Abbruchwecker` signalled: the running command's waits
    // end, and it sends no further frame. A write in progress still completes, so that the
    // controller never sees half a frame joined to the next one.
    std::atomic<bool> Abbruch{false};
    // The session ends: also a write in progress is given up.
    std::atomic<bool> Ende{false};
    Wecker Abbruchwecker;

    Leitung();
    virtual ~Leitung() = default;
    Leitung(const Leitung&) = delete;
    Leitung& operator=(const Leitung&) = delete;
};
