/*
 * Makes tab-separated transcript lines out of events. One wall-clock reading at construction
 * anchors the transcript; the time of each event is that anchor plus its distance from the start.
 * Zeilen picks kind, content and extra field by event type, and Zeile joins them.
 */
#include "mitschnittformat.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "maskierung.h"

namespace {

std::string Fest(double wert, int stellen) {
    char puffer[64];
    std::snprintf(puffer, sizeof puffer, "%.*f", stellen, wert);
    return puffer;
}

}  // namespace

Zeilenformat::Zeilenformat(Zeitpunkt beginn) : beginn_(beginn) {
    using namespace std::chrono;
    const auto wand = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Goes back from now to the start: a start 500 ms ago puts the anchor 500 ms before the
    // present wall time.
    wandBeginnMs_ = wand - duration_cast<milliseconds>(Uhr::now() - beginn).count();
}

std::string Zeilenformat::Zeile(std::int64_t wandMs, const char* art, const std::string& feld3,
                                double t, const std::string& extras) {
    // Split into seconds and a rest: 1500 ms become second 1 and ".500". The date is in the local
    // time zone.
    const std::time_t sekunden = static_cast<std::time_t>(wandMs / 1000);
    std::tm lokal{};
    ::localtime_r(&sekunden, &lokal);
    char zeit[80];  // room for any int the format could print
    std::snprintf(zeit, sizeof zeit, "%04d-%02d-%02d %02d:%02d:%02d.%03d", lokal.tm_year + 1900,
                  lokal.tm_mon + 1, lokal.tm_mday, lokal.tm_hour, lokal.tm_min, lokal.tm_sec,
                  static_cast<int>(wandMs % 1000));
    std::string z = zeit;
    z += '\t';
    z += art;
    z += '\t';
    // Nothing is escaped here: the caller must pass text free of tabs and line feeds, or the
    // reader would split it wrongly.
    z += feld3;
    z += "\tt=";
    z += Fest(t, 6);
    // Without extras there is no trailing tab, so the line has exactly four fields.
    if (!extras.empty()) {
        z += '\t';
        z += extras;
    }
    return z;
}

void Zeilenformat::Zeilen(const Ereignis& e, std::vector<std::string>& aus) const {
    using namespace std::chrono;
    const std::int64_t wand = wandBeginnMs_ + duration_cast<milliseconds>(e.t - beginn_).count();
    const double t = duration<double>(e.t - beginn_).count();
    switch (e.art) {
        case Ereignis::Art::TX:
            aus.push_back(Zeile(wand, "TX", Maskieren(e.text), t, {}));
            return;
        case Ereignis::Art::RX:
            // A negative value means that this chunk ended no round trip, and the field is left
            // out.
            aus.push_back(Zeile(wand, "RX", Maskieren(e.text), t,
                                e.rttMs >= 0 ? "rtt=" + Fest(e.rttMs, 3) + "ms" : std::string()));
            return;
        case Ereignis::Art::Spaet:
            aus.push_back(Zeile(wand, "RX", Maskieren(e.text), t, "late"));
            return;
        case Ereignis::Art::Poll:
            aus.push_back(Zeile(wand, "POLL", Maskieren(e.text), t, {}));
            return;
        case Ereignis::Art::Info:
            aus.push_back(
                Zeile(wand, "INFO", InfoText(e.text), t,
                      e.stilleS >= 0 ? "silence=" + Fest(e.stilleS, 3) + "s" : std::string()));
            return;
        case Ereignis::Art::Bericht:
            // All lines of a report carry the same time; an event without a report yields none.
            if (e.bericht)
                for (const std::string& z : e.bericht->Zeilen())
                    aus.push_back(Zeile(wand, "INFO", InfoText(z), t, {}));
            return;
        case Ereignis::Art::Sync:
            return;
    }
}
