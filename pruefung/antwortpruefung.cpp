/*
 * Judges one reply by a fixed order of tests, in which the first that applies decides.
 */
#include "antwortpruefung.h"

#include "maskierung.h"

std::string AntwortPruefen(const Erwartung* erwartung, const std::string& bytes, bool mitCR) {
    using A = Erwartung::Art;
    if (erwartung && erwartung->art == A::Keine)
        return bytes.empty() && !mitCR ? std::string() : "Antwort, wo keine erwartet war";
    if (bytes.empty()) return "keine Antwort";
    if (erwartung && erwartung->art == A::Genau)
        return bytes == erwartung->bytes ? std::string() : "andere Antwort als erwartet";
    // The controller refuses with "?": no pattern and no "any reply" hides that.
    std::string zeichen;
    // The two buffer characters are dropped for the refusal test only; the exact and pattern tests
    // see them.
    for (const char c : bytes)
        if (c != ZeichenLeer && c != ZeichenVoll) zeichen += c;
    if (zeichen == "?\r") return "Befehl abgelehnt (?)";
    if (!erwartung) return mitCR ? std::string() : "Antwort ohne CR";
    // The pattern is matched against the masked spelling, so a CR appears there as "<CR>".
    const QString text = QString::fromLatin1(Maskieren(bytes).c_str());
    return erwartung->muster.match(text).hasMatch() ? std::string() : "Muster passt nicht";
}
