#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

// The version's and the position's result: the reply from its fourth character on.
std::string VersionOderPosition(const std::string& antwort) {
    return antwort.size() > 3 ? antwort.substr(3) : std::string();
}

// The status's result: its characters 3 to 8, separated by " - ".
std::string Status(const std::string& antwort) {
    std::string text;
    if (antwort.size() >= 3) text += antwort[2];
    for (std::size_t k = 4; k <= 8; ++k) {
        text += " - ";
        if (antwort.size() >= k) text += antwort[k - 1];
    }
    return text;
}

// One query: its answer is shown raw and is not interpreted for 0x02/0x03.
void Abfragen(Sitzung& s, const std::string& befehl, char schluessel, Ergebnisfeld feld) {
    // Nothing went out (no port, its device gone, a stop): there is no reply to wait for.
    if (!BefehlSenden(s, Rahmen{befehl, AbschlussCR})) return;
    Antwort a = AntwortAbwarten(s);
    if (a.bytes.empty()) {
        if (a.ende == Warteende::Stille && !s.AbbruchOderEnde())
            s.Melder->QuittungFehlt(Uhr::now());
        return;
    }
    s.Melder->Abfrageantwort(a, Uhr::now());
    // The result is taken from the reply as panel 3 shows it.
    const std::string antwort = Rohanzeige(a);
    if (antwort.size() >= 2 && antwort[0] == '@' && antwort[1] == schluessel)
        s.Melder->Abfrageergebnis(feld, feld == Ergebnisfeld::Statusabfrage
                                            ? Status(antwort)
                                            : VersionOderPosition(antwort));
}

}  // namespace

namespace protokoll {

void VersionsabfrageButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) Abfragen(s, "@V", 'V', Ergebnisfeld::Versionsabfrage);
}

void StatusabfrageButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand, true}) Abfragen(s, "@X", 'X', Ergebnisfeld::Statusabfrage);
}

void PositionButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        const int achse = s.Eingabe.Gewaehlt(Auswahlgruppe::Position);
        static const char* const befehle[] = {"@LX", "@LY", "@LZ"};
        Abfragen(s, achse >= 0 && achse <= 2 ? befehle[achse] : "", 'L', Ergebnisfeld::Position);
    }
}

}  // namespace protokoll
