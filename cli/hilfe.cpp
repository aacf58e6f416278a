/*
 * Builds the --help text and a catalogue verb's usage line from the verb tables. For each
 * catalogue verb Hilfetext joins the call from Aufrufzeile with the table's help and the defaults
 * from Vorgaben, and Eintrag sets the pair in two columns; the other verbs and the options go
 * through Eintrag as well. Vorgaben and Aufrufzeile read the arguments from the verb's first row
 * alone, so a verb needs at least one row, and its rows should agree on their arguments.
 */
#include "hilfe.h"

#include <algorithm>
#include <cctype>

#include "verbtabelle.h"

namespace {

// "A1|A2|A3|A4" as "A1..A4": words that differ only in a last digit counting up.
std::string Wortwahl(const std::vector<std::string>& woerter) {
    // Two words stay "A1|A2"; the short form starts at three.
    bool reihe = woerter.size() > 2;
    for (std::size_t i = 0; reihe && i < woerter.size(); ++i) {
        const std::string& w = woerter[i];
        // Each word must have the first one's length and stem, and its last digit must be the
        // first one's plus its position. A1, A2, A3 pass; A1, A3, A4 fail at the second word, and
        // A8, A9, A10 fail on length.
        reihe = w.size() >= 2 && w.size() == woerter[0].size() &&
                w.compare(0, w.size() - 1, woerter[0], 0, w.size() - 1) == 0 &&
                std::isdigit(static_cast<unsigned char>(w.back())) &&
                w.back() == woerter[0].back() + static_cast<int>(i);
    }
    if (reihe) return woerter.front() + ".." + woerter.back();
    return Verbinden(woerter, "|");
}

std::string Vorgaben(const std::string& verb) {
    const auto zeilen = ZeilenZu(verb);
    const Verbspalte& v = zeilen.front()->Verb;
    const Eingaben e = Eingaben::Startwerte();
    std::vector<std::string> r;
    for (const Verbargument& a : v.Argumente) {
        // An entry without a name is an unfilled place in the table, not an argument.
        if (a.Name == nullptr) continue;
        if (a.Woerter != nullptr) {
            const auto woerter = Teilen(a.Woerter, '|');
            const int i = e.Gewaehlt(a.Gruppe);
            // A group with nothing chosen, or an index past the word list, simply shows no
            // default.
            if (i >= 0 && static_cast<std::size_t>(i) < woerter.size()) r.push_back(woerter[i]);
        } else {
            r.push_back(e.Feld(a.Feld));
        }
    }
    const unsigned optionen = OptionenDer(zeilen);
    if (optionen & VerbAchsen) {
        // With RefX and RefZ ticked this gives "--achsen xz", the same letters KatalogLesen
        // accepts.
        std::string achsen;
        if (e.Angehakt(Kontrollkaestchen::RefX)) achsen += 'x';
        if (e.Angehakt(Kontrollkaestchen::RefY)) achsen += 'y';
        if (e.Angehakt(Kontrollkaestchen::RefZ)) achsen += 'z';
        r.push_back("--achsen " + achsen);
    }
    if (optionen & VerbAnzahl) r.push_back("--anzahl " + std::to_string(DauerbetriebAnzahl));
    // The separator is part of the result, so the caller can append it to the help as it is, and a
    // verb without defaults adds nothing.
    return r.empty() ? "" : "; default " + Verbinden(r, " ");
}

// "  call   help", the help broken at word ends.
void Eintrag(std::string& text, const std::string& aufruf, const std::string& hilfe) {
    constexpr std::size_t spalte = 35, breite = 96;
    std::string zeile = "  " + aufruf;
    // Two blanks must remain between call and help. With the indent of two, a call of up to 31
    // characters shares its line with the help; a longer one gets a line to itself.
    if (zeile.size() + 2 > spalte) {
        text += zeile + "\n";
        zeile.clear();
    }
    for (const std::string& absatz : Teilen(hilfe, '\n')) {
        // Pads behind the call the first time, and from an empty line for each further paragraph.
        zeile.resize(spalte, ' ');
        bool erstes = true;
        for (const std::string& wort : Teilen(absatz, ' ')) {
            // A line may fill all 96 columns. The first word on a line is placed without this
            // test, so a word wider than the column overflows instead of leaving a blank line
            // before it.
            if (!erstes && zeile.size() + 1 + wort.size() > breite) {
                text += zeile + "\n";
                zeile.assign(spalte, ' ');
                erstes = true;
            }
            zeile += (erstes ? "" : " ") + wort;
            erstes = false;
        }
        text += zeile + "\n";
        zeile.clear();
    }
}

}  // namespace

std::string Aufrufzeile(const std::string& verb) {
    const auto zeilen = ZeilenZu(verb);
    const Verbspalte& v = zeilen.front()->Verb;
    std::string r = verb;
    // The words that pick a row, position by position.
    std::vector<std::vector<std::string>> stellen;
    for (const Knopfbefehl* z : zeilen) {
        const auto woerter = Teilen(z->Verb.Woerter, ' ');
        // Rows may differ in their number of words; the list grows to the longest. Rows "a x", "a
        // y" and "b x" give {a, b} and {x, y}, shown as "a|b x|y". Words keep the order in which
        // they are first met, which Wortwahl needs to see a series counting up.
        if (stellen.size() < woerter.size()) stellen.resize(woerter.size());
        for (std::size_t i = 0; i < woerter.size(); ++i)
            if (std::find(stellen[i].begin(), stellen[i].end(), woerter[i]) == stellen[i].end())
                stellen[i].push_back(woerter[i]);
    }
    for (const auto& s : stellen) r += " " + Wortwahl(s);
    std::vector<std::string> namen;
    for (const Verbargument& a : v.Argumente)
        if (a.Name != nullptr) namen.emplace_back(a.Name);
    // "[X Y Z]" says all or none; "[X] [Y] [Z]" lets the later ones be left off.
    if (v.AlleOderKeines && !namen.empty())
        r += " [" + Verbinden(namen, " ") + "]";
    else
        for (const auto& n : namen) r += " [" + n + "]";
    const unsigned optionen = OptionenDer(zeilen);
    std::vector<std::string> schalter;
    for (const Zeilenoption& o : Zeilenoptionen) {
        if ((optionen & o.bit) == 0) continue;
        schalter.push_back("--" + o.option.name +
                           (o.option.wert.empty() ? "" : " " + o.option.wert));
    }
    // Switches of which one at most is given go in one bracket.
    if ((optionen & VerbNurVektor) && (optionen & VerbNurReferenz)) {
        r += " [--nur-vektor|--nur-referenz]";
        // Takes out the two just written, by their prefix. A further option whose name starts with
        // "nur-" would vanish from this line too whenever a verb takes both.
        schalter.erase(
            std::remove_if(schalter.begin(), schalter.end(),
                           [](const std::string& s) { return s.rfind("--nur-", 0) == 0; }),
            schalter.end());
    }
    for (const auto& s : schalter) r += " [" + s + "]";
    return r;
}

std::string Hilfetext() {
    std::string t =
        "Usage: varnek_cli [--port PORT] [--mitschnitt FILE] [--json] COMMAND [ARGS]\n"
        "The Varnek controller's command protocol on a serial line, without a window.\n\n"
        "Commands (the window's buttons; defaults are the window's start values):\n";
    for (const std::string& verb : Katalogverben()) {
        const Verbspalte& v = ZeilenZu(verb).front()->Verb;
        Eintrag(t, Aufrufzeile(verb), v.Hilfe + Vorgaben(verb));
    }
    for (const Verb& v : Verben()) Eintrag(t, v.aufruf, v.hilfe);

    t += "\nOptions:\n";
    // `wo` names the verbs an option belongs to, set before its help as "a/b: "; it is empty for
    // the general options, which need no verb.
    const auto option = [&](const Verboption& o, const std::string& wo) {
        Eintrag(t, "--" + o.name + (o.wert.empty() ? "" : " " + o.wert),
                (wo.empty() ? "" : wo + ": ") + o.hilfe);
    };
    for (const Verboption& o : AllgemeineOptionen) option(o, "");
    for (const Zeilenoption& o : Zeilenoptionen) {
        std::vector<std::string> verben;
        for (const std::string& verb : Katalogverben())
            if (OptionenDer(ZeilenZu(verb)) & o.bit) verben.push_back(verb);
        option(o.option, Verbinden(verben, "/"));
    }
    // An option that several verbs take is listed once, with the first one's help.
    std::vector<std::pair<Verboption, std::vector<std::string>>> weitere;
    for (const Verb& v : Verben())
        for (const Verboption& o : v.optionen) {
            // A searched list rather than a map, so that the options stay in the order the verbs
            // bring them.
            auto w = std::find_if(weitere.begin(), weitere.end(),
                                  [&](const auto& x) { return x.first.name == o.name; });
            if (w == weitere.end())
                weitere.push_back({o, {v.name}});
            else
                w->second.push_back(v.name);
        }
    for (const auto& [o, verben] : weitere) option(o, Verbinden(verben, "/"));
    t += "Options go before or after the command; a word that starts with a minus and a digit\n"
         "is a negative number, and \"--\" ends the options.\n\n"
         "Ctrl+C, SIGTERM and SIGHUP stop as the window's stop does (\"@S\" goes out), then the\n"
         "runner ends; a second signal ends it at once.\n\n"
         "Exit status: 0 every frame acknowledged (and as expected), 1 a time-out, a reply \"?\"\n"
         "(unless a script line expects it), a reply other than expected, a frame not sent, the\n"
         "port lost, or a stop; 2 a usage error (nothing sent), 3 the port cannot be opened.\n";
    return t;
}
