#include "protokoll.h"
#include "rahmenurteil.h"
#include "schnittstelle.h"
#include "sitzung.h"

std::string ChunkLesen(Sitzung& s, Leseart grund, bool meldungMoeglich, bool& meldung) {
    meldung = false;
    bool fertig = false;
    const bool angefangen = s.MeldungAngefangen;
    std::string chunk = s.Anschluss().Lesen([&](const std::string& bytes) {
        if (!meldungMoeglich || s.MeldungenOffen == 0) return grund;
        // On a real line the report's two bytes may come in two reads.
        if (angefangen) {
            meldung = fertig = bytes == "\r";
        } else {
            meldung = IstFertigmeldung(bytes) || bytes == "P";
            fertig = bytes != "P";
        }
        return meldung ? Leseart::Meldung : grund;
    });
    if (chunk.empty()) return chunk;
    // A "P" not followed by its CR was the report all the same: it is no reply of its own.
    if (angefangen && !meldung) fertig = true;
    s.MeldungAngefangen = meldung && !fertig;
    if (fertig) {
        // The move's own report, come late: its flags (none in "P" CR) and panel 3 as for
        // any late reply, and nothing of it in the reply being waited for.
        --s.MeldungenOffen;
        AntwortAuswerten(s, "P\r");
    }
    return meldung ? std::string() : chunk;
}

void MeldungVormerken(Sitzung& s, const Antwort& quittung, bool zweiteErhalten) {
    // A move that was refused, or never acknowledged, reports nothing; one whose wait a stop
    // cut short is stopped by the "@S" that follows, and a stopped move reports nothing.
    if (zweiteErhalten || quittung.ende != Warteende::MitCR || Ablehnung(quittung.bytes)) return;
    if (s.AbbruchOderEnde()) return;
    ++s.MeldungenOffen;
}
