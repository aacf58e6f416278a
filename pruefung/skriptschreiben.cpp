/*
 * Builds the script's text in one pass over its cases, appending to a single string. One lambda
 * writes a case's lines and its clean-up alike. Both share the limits last written, so the order
 * of its calls decides where a limit appears.
 */
#include "skriptschreiben.h"

#include "maskierung.h"
#include "rahmen.h"

std::string SkriptSchreiben(const Skript& skript) {
    std::string s;
    for (const Rahmenzeile& r : skript.unbekannt) s += "!unbekannt " + Maskieren(r.Bytes()) + "\n";
    // Lives outside the lambda, so limits carry over from case to clean-up to next case: frames
    // with 500, 500 and 800 ms get no !frist before the second and one before the third.
    Skriptstand stand;
    const auto zeilen = [&](const std::vector<Skriptzeile>& liste) {
        for (const Skriptzeile& z : liste) {
            switch (z.art) {
                case Skriptzeile::Art::Pause:
                    s += "!pause " + std::to_string(z.ms) + "\n";
                    // Goes on to the next line; only frames compare and update the limits.
                    continue;
                case Skriptzeile::Art::BisLeer:
                    s += "!bis-leer " + std::to_string(z.ms) + "\n";
                    continue;
                case Skriptzeile::Art::Rahmen:
                    break;
            }
            if (z.fristMs != stand.fristMs) s += "!frist " + std::to_string(z.fristMs) + "\n";
            if (z.rttMaxMs != stand.rttMaxMs) s += "!rtt-max " + std::to_string(z.rttMaxMs) + "\n";
            stand = {z.fristMs, z.rttMaxMs};
            s += Maskieren(z.Rahmenbytes());
            for (const Erwartung& e : z.erwartet) {
                s += '\t';
                switch (e.art) {
                    case Erwartung::Art::Genau:
                    case Erwartung::Art::Muster:
                    case Erwartung::Art::Keine:
                        s += e.text;
                        break;
                }
            }
            s += "\n";
        }
    };
    for (const Skriptfall& f : skript.faelle) {
        if (skript.mitFaellen) s += "!fall " + f.name + "\n";
        zeilen(f.zeilen);
        if (!f.aufraeumen.empty()) {
            s += "!aufraeumen\n";
            zeilen(f.aufraeumen);
        }
    }
    return s;
}
