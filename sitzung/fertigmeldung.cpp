#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

// A reply that refuses its frame: "?" as its first character other than 0x02/0x03.
bool Abgelehnt(const std::string& antwort) {
    for (const char c : antwort) {
        if (c == ZeichenLeer || c == ZeichenVoll) continue;
        return c == '?';
    }
    return false;
}

}  // namespace

std::string ChunkLesen(Sitzung& s, Leseart grund, bool meldungMoeglich, bool& meldung) {
    meldung = false;
    std::string chunk = s.Anschluss().Lesen([&](const std::string& bytes) {
        meldung = meldungMoeglich && s.MeldungenOffen > 0 && IstFertigmeldung(bytes);
        return meldung ? Leseart::Meldung : grund;
    });
    if (!meldung) return chunk;
    // The move's own report, come late: its flags (none in "P" CR) and panel 3 as for any
    // late reply, and nothing of it in the reply being waited for.
    --s.MeldungenOffen;
    AntwortAuswerten(s, chunk);
    return {};
}

void MeldungVormerken(Sitzung& s, const Antwort& quittung, bool zweiteErhalten) {
    // A move that was refused, or never acknowledged, reports nothing; one whose wait a stop
    // cut short is stopped by the "@S" that follows, and a stopped move reports nothing.
    if (zweiteErhalten || quittung.ende != Warteende::MitCR || Abgelehnt(quittung.bytes)) return;
    if (s.AbbruchOderEnde()) return;
    ++s.MeldungenOffen;
}
