#include <algorithm>
#include <chrono>

#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

void QuittungsrestLesen(Sitzung& s) {
    // A stop may cut the frame in flight before or in the middle of its acknowledgement (on a
    // real line the bytes come half a millisecond apart). Its rest is taken in before "@S"
    // goes out, so that it cannot stand for the acknowledgement of "@S". Bounded well below
    // what a stop may take.
    const std::string bisher = s.UnterbrocheneAntwort;
    const bool ausstehend = s.QuittungAusstehend;
    s.UnterbrocheneAntwort.clear();
    s.QuittungAusstehend = false;
    if (!ausstehend || (!bisher.empty() && bisher.back() == '\r') || !PortNutzbar(s)) return;
    const auto ende = Uhr::now() + std::chrono::milliseconds(Sitzung::RestGrenzeMs);
    std::string rest;
    while (Uhr::now() < ende && PortNutzbar(s)) {
        const std::string chunk = Chunktext(s.Anschluss().Lesen(Leseart::Vorab));
        if (!chunk.empty()) {
            rest += chunk;
            if (chunk.back() == '\r') break;
            continue;
        }
        const auto bleibt = std::chrono::ceil<std::chrono::milliseconds>(ende - Uhr::now());
        s.Anschluss().Warten(static_cast<int>(std::max<long long>(bleibt.count(), 1)));
    }
    if (!rest.empty()) AntwortAuswerten(s, rest);
}
