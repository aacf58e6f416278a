// One transcript event as it happened, and the pure rule that makes it a line of the file:
//
//   2026-12-22 10:15:02.417<TAB>TX<TAB>@V<CR><TAB>t=3.201554
//   2026-12-22 10:15:02.421<TAB>RX<TAB>@V SIM 1.0<CR><TAB>t=3.205871<TAB>rtt=4.301ms
//
// Kinds: TX (bytes written), RX (a chunk of a reply wait; `late` when taken in before a
// frame), POLL (a chunk of the buffer-full poll), INFO (port, time-out, runs, report).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "laufstatistik.h"

struct Ereignis {
    enum class Art : unsigned char { TX, RX, Spaet, Poll, Info, Bericht, Sync };
    Art art = Art::Info;
    std::string text;  // bytes (TX/RX/POLL) or UTF-8 (INFO)
    Zeitpunkt t{};
    double rttMs = -1;                           // RX: the round trip this chunk ended
    double stilleS = -1;                         // INFO of a time-out: the silence it waited
    std::shared_ptr<const Laufbericht> bericht;  // Bericht: shared with the view and chart

    // What it holds in memory, for the queue's bound.
    std::size_t Groesse() const { return sizeof(Ereignis) + text.capacity(); }
};

class Zeilenformat {
  public:
    // `beginn`: time zero of t=; `wandBeginnMs`: the local wall clock then, in ms since the
    // epoch.
    Zeilenformat(Zeitpunkt beginn, std::int64_t wandBeginnMs)
        : beginn_(beginn), wandBeginnMs_(wandBeginnMs) {}
    // The wall clock taken now.
    explicit Zeilenformat(Zeitpunkt beginn);

    // The lines of one event, without line end, appended to `aus` (none for Sync, four for a
    // report).
    void Zeilen(const Ereignis& e, std::vector<std::string>& aus) const;

    // One line from its parts.
    static std::string Zeile(std::int64_t wandMs, const char* art, const std::string& feld3,
                             double t, const std::string& extras);

  private:
    Zeitpunkt beginn_;
    std::int64_t wandBeginnMs_;
};
