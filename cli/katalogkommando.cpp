/*
 * Turns a catalogue verb's arguments into a command that can be run. KatalogLesen picks the table
 * row by the leading words, lays the remaining arguments and then the options over the window's
 * start values, and checks the vector frame's length last, when all that affects it is known. An
 * error at any step returns an Aufruffehler, and no command is made. Knopfkommando builds its
 * Auftrag from row and values at construction, so running it needs no further reading.
 */
#include "katalogkommando.h"

#include <algorithm>
#include <climits>

#include "hilfe.h"
#include "kommando.h"
#include "sitzung.h"

namespace {

// A command of the window's buttons.
class Knopfkommando : public Kommando {
  public:
    Knopfkommando(const Knopfbefehl& b, const Eingaben& e, int laufanzahl)
        : auftrag_(Auftrag::Knopf(b, e)), laufanzahl_(laufanzahl) {}
    int Ausfuehren(Sitzungsfuehrung& fuehrung) override {
        fuehrung.Laufanzahl(laufanzahl_);
        fuehrung.Ausfuehren(auftrag_);
        // Says only that the order was handed over; what became of its frames is judged by
        // Endstatus from the events.
        return Erfolg;
    }
    // Points into this object, so it is valid only as long as the command lives.
    const Auftrag* Einzelauftrag() const override { return &auftrag_; }

  private:
    Auftrag auftrag_;
    int laufanzahl_;
};

// The characters the vector frame gets: the window's fields hold seven characters, so its
// frames always fit; here the numbers may be longer, and a frame past 30 characters is
// refused before anything is sent. Relative moves leave out the axes that do not move.
std::size_t Vektorlaenge(const Eingaben& e) {
    const bool absolut = e.Gewaehlt(Auswahlgruppe::Vektor) > 0;
    // Each axis counted adds two characters and its number. A relative 100, 0, -5 gives 2 + 5 + 4
    // = 11; absolute, the zero counts as well and makes it 14.
    std::size_t laenge = 2;
    for (const Eingabefeld f : {Eingabefeld::VektorX, Eingabefeld::VektorY, Eingabefeld::VektorZ})
        if (absolut || e.Feld(f) != "0") laenge += 2 + e.Feld(f).size();
    return laenge;
}

}  // namespace

Verbergebnis KatalogLesen(const Verbaufruf& a) {
    const auto zeilen = ZeilenZu(a.verb);
    const auto fehler = [](std::string text) {
        return Verbergebnis(Aufruffehler{std::move(text)});
    };
    // The words that pick the row.
    const std::size_t k = Teilen(zeilen.front()->Verb.Woerter, ' ').size();
    const Knopfbefehl* zeile = nullptr;
    if (a.argumente.size() >= k) {
        for (const Knopfbefehl* z : zeilen) {
            const auto woerter = Teilen(z->Verb.Woerter, ' ');
            bool gleich = woerter.size() == k;
            // Both sides are lowered, so case does not matter.
            for (std::size_t i = 0; gleich && i < k; ++i)
                gleich = Klein(woerter[i]) == Klein(a.argumente[i]);
            if (gleich) {
                zeile = z;
                break;
            }
        }
    }
    // Reached with too few words as well as with unknown ones.
    if (zeile == nullptr) return fehler("usage: " + Aufrufzeile(a.verb));
    const Verbspalte& v = zeile->Verb;
    const std::vector<std::string> rest(a.argumente.begin() + static_cast<long>(k),
                                        a.argumente.end());
    std::size_t n = 0;
    // Arguments are matched by position further down, so the named entries must come first in the
    // table, without gaps.
    for (const Verbargument& arg : v.Argumente) n += arg.Name != nullptr;
    if (rest.size() > n) return fehler("too many arguments for " + a.verb);
    if (v.AlleOderKeines && !rest.empty() && rest.size() != n)
        return fehler("usage: " + Aufrufzeile(a.verb));

    // Whatever is not given keeps its start value, the same one the help shows as default.
    Eingaben e = Eingaben::Startwerte();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const Verbargument& arg = v.Argumente[i];
        if (arg.Woerter != nullptr) {
            const auto woerter = Teilen(arg.Woerter, '|');
            // Only the typed word is lowered here, so the table's words must be in lower case to
            // be found. The position found is the value stored for the group.
            const auto w = std::find(woerter.begin(), woerter.end(), Klein(rest[i]));
            if (w == woerter.end())
                return fehler(a.verb + " takes " +
                              Verbinden({woerter.begin(), woerter.end() - 1}, ", ") + " or " +
                              woerter.back() + ", not " + rest[i]);
            e.Eintrag(arg.Gruppe) = static_cast<int>(w - woerter.begin());
        } else {
            // Numbers reach the controller as the window would send them; a value the window
            // could not hold (past 32 bits) is refused rather than clipped.
            const auto zahl = GanzeZahl(rest[i], INT32_MIN, INT32_MAX);
            if (!zahl) return fehler("not a 32-bit number: " + rest[i]);
            // Stored as the number's plain form, not as typed; Vektorlaenge compares with "0" and
            // relies on that.
            e.Feld(arg.Feld) = std::to_string(*zahl);
        }
    }
    if (a.Gesetzt("absolut")) e.Eintrag(Auswahlgruppe::Vektor) = 1;
    // Together they would untick both movements.
    if (a.Gesetzt("nur-vektor") && a.Gesetzt("nur-referenz"))
        return fehler("--nur-vektor and --nur-referenz exclude each other");
    if (a.Gesetzt("nur-vektor")) e.Haken_(Kontrollkaestchen::Referenzfahrt) = false;
    if (a.Gesetzt("nur-referenz")) e.Haken_(Kontrollkaestchen::Vektorfahrt) = false;
    if (const std::string* achsen = a.Wert("achsen")) {
        const std::string x = Klein(*achsen);
        if (x.empty() || x.find_first_not_of("xyz") != std::string::npos)
            return fehler("--achsen takes some of x, y and z, e.g. xz");
        // The axes given replace the start values: "xz" ticks X and Z and clears Y. A repeated
        // letter changes nothing.
        e.Haken_(Kontrollkaestchen::RefX) = x.find('x') != std::string::npos;
        e.Haken_(Kontrollkaestchen::RefY) = x.find('y') != std::string::npos;
        e.Haken_(Kontrollkaestchen::RefZ) = x.find('z') != std::string::npos;
    }
    int laufanzahl = DauerbetriebAnzahl;
    if (const std::string* anzahl = a.Wert("anzahl")) {
        const auto zahl = GanzeZahl(*anzahl, 1, HoechsteLaufanzahl);
        if (!zahl)
            return fehler("--anzahl must be a number from 1 to " +
                          std::to_string(HoechsteLaufanzahl));
        laufanzahl = static_cast<int>(*zahl);
    }
    // Comes after --absolut and the numbers, since both change the length.
    if (v.Optionen & VerbAbsolut) {
        const std::size_t laenge = Vektorlaenge(e);
        if (laenge > MaxBefehlstext)
            return fehler("the vector frame would have " + std::to_string(laenge) +
                          " characters, a frame carries at most " + std::to_string(MaxBefehlstext));
    }
    return std::make_shared<Knopfkommando>(*zeile, e, laufanzahl);
}
