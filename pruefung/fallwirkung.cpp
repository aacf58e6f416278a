/*
 * Lists the distinct effects of a case, main lines before clean-up, leaving out frames the script
 * declared unknown.
 */
#include "fallwirkung.h"

#include <algorithm>

#include "wirkung.h"

std::vector<std::string> FallAenderungen(const Skript& skript, const Skriptfall& fall) {
    std::vector<std::string> texte;
    for (const auto* teil : {&fall.zeilen, &fall.aufraeumen}) {
        for (const Skriptzeile& z : *teil) {
            if (z.art != Skriptzeile::Art::Rahmen) continue;
            bool benannt = false;
            // Text and terminator must both match: a frame declared with <CR> is still looked up
            // when sent with <EOF>.
            for (const Rahmenzeile& r : skript.unbekannt)
                benannt = benannt || (r.text == z.text && r.abschluss == z.abschluss);
            if (benannt) continue;
            const Wirkung w = RahmenWirkung(z.text);
            if (w.art == Wirkung::Art::Keine) continue;
            if (std::find(texte.begin(), texte.end(), w.text) == texte.end())
                texte.push_back(w.text);
        }
    }
    return texte;
}
