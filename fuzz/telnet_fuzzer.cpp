// Fuzzes the remote port's telnet layer. The input is a program of pieces (data, option
// commands, subnegotiations, other commands, cut points) that a server might send; its wire
// bytes, framed as RFC 854 and 855 frame them, are fed to the layer in the pieces the program
// cuts. The data bytes out must equal the data bytes in, with the framing removed; each
// COM-PORT-OPTION answer must read back as sent; the answers to the server must be well-formed
// commands that agree no option but BINARY, SGA and (our side) COM-PORT-OPTION, and stay
// bounded. The input is also fed raw: its data never outgrows it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "telnet.h"

namespace {

using namespace telnet;

[[noreturn]] void Verletzt(const char* was) {
    std::fprintf(stderr, "telnet: %s\n", was);
    std::abort();
}

// The answers are commands only: IAC verb option, or IAC SB ... IAC SE; agreements only to
// the options we take.
void AntwortenPruefen(const std::string& a, bool comport) {
    for (std::size_t i = 0; i < a.size();) {
        if (static_cast<std::uint8_t>(a[i]) != IAC || i + 2 >= a.size())
            Verletzt("an answer is no command");
        const auto verb = static_cast<std::uint8_t>(a[i + 1]);
        const auto option = static_cast<std::uint8_t>(a[i + 2]);
        if (verb < WILL || verb > DONT) Verletzt("an answer with a verb not WILL/WONT/DO/DONT");
        if (verb == WILL && option != BINARY && option != SGA && !(comport && option == COMPORT))
            Verletzt("WILL for an option we refuse");
        if (verb == DO && option != BINARY && option != SGA) Verletzt("DO for an option we refuse");
        i += 3;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    if (groesse == 0) return 0;
    const bool comport = (daten[0] & 1) != 0;
    std::string draht, soll;
    std::vector<std::size_t> schnitte;
    struct Antwort {
        int anzahl = 0;
        std::string wert;
    } antworten[16];
    std::size_t i = 1;
    const auto nimm = [&]() -> std::uint8_t { return i < groesse ? daten[i++] : 0; };
    while (i < groesse) {
        switch (nimm() % 5) {
            case 0: {  // data
                const std::size_t n = nimm() % 64;
                std::string d;
                for (std::size_t k = 0; k < n && i < groesse; ++k) d += static_cast<char>(nimm());
                soll += d;
                draht += Kodieren(d);
                break;
            }
            case 1: {  // WILL, WONT, DO, DONT
                draht += static_cast<char>(IAC);
                draht += static_cast<char>(WILL + nimm() % 4);
                draht += static_cast<char>(nimm());
                break;
            }
            case 2: {  // a subnegotiation
                const std::uint8_t option = (nimm() & 1) != 0 ? COMPORT : nimm();
                const std::size_t n = nimm() % 80;
                std::string inhalt;
                for (std::size_t k = 0; k < n && i < groesse; ++k)
                    inhalt += static_cast<char>(nimm());
                draht += static_cast<char>(IAC);
                draht += static_cast<char>(SB);
                // The option's code is the subnegotiation's first byte: 255 is doubled too.
                draht += Kodieren(std::string(1, static_cast<char>(option)) + inhalt);
                draht += static_cast<char>(IAC);
                draht += static_cast<char>(SE);
                if (option == COMPORT && !inhalt.empty() && 1 + inhalt.size() <= SbGrenze) {
                    const auto befehl = static_cast<std::uint8_t>(inhalt[0]);
                    if (befehl > Antwortversatz && befehl <= Antwortversatz + PurgeData) {
                        Antwort& a = antworten[befehl - Antwortversatz];
                        ++a.anzahl;
                        a.wert = inhalt.substr(1);
                    }
                }
                break;
            }
            case 3: {  // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA
                draht += static_cast<char>(IAC);
                draht += static_cast<char>(241 + nimm() % 9);
                break;
            }
            default:
                schnitte.push_back(draht.size());
                break;
        }
    }
    schnitte.push_back(draht.size());

    Schicht s(comport);
    s.Beginnen();
    AntwortenPruefen(s.Ausgabe(), comport);
    std::string ist;
    std::size_t von = 0;
    for (const std::size_t bis : schnitte) {
        if (bis < von) continue;
        s.Aufnehmen(draht.data() + von, bis - von, ist);
        const std::string a = s.Ausgabe();
        if (a.size() > AusgabeGrenze) Verletzt("answers beyond their bound");
        AntwortenPruefen(a, comport);
        von = bis;
    }
    if (ist != soll) Verletzt("the data bytes out differ from the data bytes in");
    for (std::uint8_t b = 1; b <= PurgeData; ++b) {
        if (s.Antwort(b).anzahl != antworten[b].anzahl)
            Verletzt("a COM-PORT-OPTION answer counted otherwise");
        if (antworten[b].anzahl > 0 && s.Antwort(b).wert != antworten[b].wert)
            Verletzt("a COM-PORT-OPTION answer read otherwise");
    }

    // Raw, as a server that sends anything: no more data than bytes, answers well-formed.
    Schicht roh(comport);
    std::string r;
    roh.Aufnehmen(reinterpret_cast<const char*>(daten), groesse, r);
    if (r.size() > groesse) Verletzt("more data than bytes");
    const std::string a = roh.Ausgabe();
    if (a.size() > AusgabeGrenze) Verletzt("answers beyond their bound");
    AntwortenPruefen(a, comport);
    return 0;
}
