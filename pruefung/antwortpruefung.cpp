#include "antwortpruefung.h"

#include "maskierung.h"
#include "rahmenurteil.h"

bool UeberRttMax(double rundlaufMs, int rttMaxMs) {
    return rttMaxMs > 0 && rundlaufMs > rttMaxMs;
}

std::string AntwortPruefen(const Erwartung* erwartung, const std::string& bytes, bool mitCR) {
    using A = Erwartung::Art;
    if (erwartung && erwartung->art == A::Keine)
        return bytes.empty() && !mitCR ? std::string() : "Antwort, wo keine erwartet war";
    if (bytes.empty()) return "keine Antwort";
    if (erwartung && erwartung->art == A::Genau)
        return bytes == erwartung->bytes ? std::string() : "andere Antwort als erwartet";
    // The controller refuses with "?" (the same rule as the figures'): no pattern and no "any
    // reply" hides that; only a line that expects exactly that reply passes it.
    if (mitCR && Ablehnung(bytes)) return "Befehl abgelehnt (?)";
    if (!erwartung) return mitCR ? std::string() : "Antwort ohne CR";
    const QString text = QString::fromLatin1(Maskieren(bytes).c_str());
    return erwartung->muster.match(text).hasMatch() ? std::string() : "Muster passt nicht";
}
