#include "befehlszeile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "kommando.h"
#include "maskierung.h"
#include "protokoll.h"
#include "sitzung.h"

namespace {

// The runner's own options.
const Verboption AllgemeineOptionen[] = {
    {"port", "PORT",
     "COM1..COM4 (VARNEK_COM1.. map them), a device path, rfc2217://HOST:PORT or "
     "socket://HOST:PORT; default COM1"},
    {"mitschnitt", "FILE", "append the transcript of every byte to FILE ('-': standard output)"},
    {"json", "", "print one JSON object with the counts at the end"},
    {"help", "", "this text (also -h)"},
};

// The options a catalogue row may take (its Verbschalter bits).
struct Zeilenoption {
    unsigned bit;
    Verboption option;
};
const Zeilenoption Zeilenoptionen[] = {
    {VerbAbsolut, {"absolut", "", "absolute coordinates (the window's \"Absolut\")"}},
    {VerbNurVektor, {"nur-vektor", "", "only #E1 (the box \"Vektorfahrt\" alone)"}},
    {VerbNurReferenz, {"nur-referenz", "", "only #E2 (the box \"Referenzfahrt\" alone)"}},
    {VerbAchsen, {"achsen", "XYZ", "the axes of the reference run, e.g. xz"}},
    {VerbAnzahl, {"anzahl", "N", "frames of the continuous run, 1 to 10^9"}},
};

constexpr long long HoechsteLaufanzahl = 1000000000;

std::vector<Verb>& Register() {
    static std::vector<Verb> verben;
    return verben;
}

std::string Klein(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Teilen(const std::string& text, char zeichen) {
    std::vector<std::string> r;
    if (text.empty()) return r;
    std::size_t anfang = 0;
    for (;;) {
        const std::size_t ende = text.find(zeichen, anfang);
        r.push_back(text.substr(anfang, ende - anfang));
        if (ende == std::string::npos) return r;
        anfang = ende + 1;
    }
}

std::string Verbinden(const std::vector<std::string>& teile, const char* zwischen) {
    std::string r;
    for (const auto& t : teile) r += (r.empty() ? "" : zwischen) + t;
    return r;
}

// The catalogue's rows of one verb, in the catalogue's order.
std::vector<const Knopfbefehl*> ZeilenZu(const std::string& verb) {
    std::vector<const Knopfbefehl*> r;
    for (const Knopfbefehl& b : Knopfbefehle)
        if (b.Verb.Verb != nullptr && verb == b.Verb.Verb) r.push_back(&b);
    return r;
}

// Every verb of the catalogue once, in the order of its first row.
std::vector<std::string> Katalogverben() {
    std::vector<std::string> r;
    for (const Knopfbefehl& b : Knopfbefehle)
        if (b.Verb.Verb != nullptr && std::find(r.begin(), r.end(), b.Verb.Verb) == r.end())
            r.emplace_back(b.Verb.Verb);
    return r;
}

// "A1|A2|A3|A4" as "A1..A4": words that differ only in a last digit counting up.
std::string Wortwahl(const std::vector<std::string>& woerter) {
    bool reihe = woerter.size() > 2;
    for (std::size_t i = 0; reihe && i < woerter.size(); ++i) {
        const std::string& w = woerter[i];
        reihe = w.size() >= 2 && w.size() == woerter[0].size() &&
                w.compare(0, w.size() - 1, woerter[0], 0, w.size() - 1) == 0 &&
                std::isdigit(static_cast<unsigned char>(w.back())) &&
                w.back() == woerter[0].back() + static_cast<int>(i);
    }
    if (reihe) return woerter.front() + ".." + woerter.back();
    return Verbinden(woerter, "|");
}

unsigned OptionenDer(const std::vector<const Knopfbefehl*>& zeilen) {
    unsigned r = 0;
    for (const Knopfbefehl* z : zeilen) r |= z->Verb.Optionen;
    return r;
}

std::string Aufrufzeile(const std::string& verb) {
    const auto zeilen = ZeilenZu(verb);
    const Verbspalte& v = zeilen.front()->Verb;
    std::string r = verb;
    // The words that pick a row, position by position.
    std::vector<std::vector<std::string>> stellen;
    for (const Knopfbefehl* z : zeilen) {
        const auto woerter = Teilen(z->Verb.Woerter, ' ');
        if (stellen.size() < woerter.size()) stellen.resize(woerter.size());
        for (std::size_t i = 0; i < woerter.size(); ++i)
            if (std::find(stellen[i].begin(), stellen[i].end(), woerter[i]) == stellen[i].end())
                stellen[i].push_back(woerter[i]);
    }
    for (const auto& s : stellen) r += " " + Wortwahl(s);
    std::vector<std::string> namen;
    for (const Verbargument& a : v.Argumente)
        if (a.Name != nullptr) namen.emplace_back(a.Name);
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
        schalter.erase(
            std::remove_if(schalter.begin(), schalter.end(),
                           [](const std::string& s) { return s.rfind("--nur-", 0) == 0; }),
            schalter.end());
    }
    for (const auto& s : schalter) r += " [" + s + "]";
    return r;
}

std::string Vorgaben(const std::string& verb) {
    const auto zeilen = ZeilenZu(verb);
    const Verbspalte& v = zeilen.front()->Verb;
    const Eingaben e = Eingaben::Startwerte();
    std::vector<std::string> r;
    for (const Verbargument& a : v.Argumente) {
        if (a.Name == nullptr) continue;
        if (a.Woerter != nullptr) {
            const auto woerter = Teilen(a.Woerter, '|');
            const int i = e.Gewaehlt(a.Gruppe);
            if (i >= 0 && static_cast<std::size_t>(i) < woerter.size()) r.push_back(woerter[i]);
        } else {
            r.push_back(e.Feld(a.Feld));
        }
    }
    const unsigned optionen = OptionenDer(zeilen);
    if (optionen & VerbAchsen) {
        std::string achsen;
        if (e.Angehakt(Kontrollkaestchen::RefX)) achsen += 'x';
        if (e.Angehakt(Kontrollkaestchen::RefY)) achsen += 'y';
        if (e.Angehakt(Kontrollkaestchen::RefZ)) achsen += 'z';
        r.push_back("--achsen " + achsen);
    }
    if (optionen & VerbAnzahl) r.push_back("--anzahl " + std::to_string(DauerbetriebAnzahl));
    return r.empty() ? "" : "; default " + Verbinden(r, " ");
}

// "  call   help", the help broken at word ends.
void Eintrag(std::string& text, const std::string& aufruf, const std::string& hilfe) {
    constexpr std::size_t spalte = 35, breite = 96;
    std::string zeile = "  " + aufruf;
    if (zeile.size() + 2 > spalte) {
        text += zeile + "\n";
        zeile.clear();
    }
    for (const std::string& absatz : Teilen(hilfe, '\n')) {
        zeile.resize(spalte, ' ');
        bool erstes = true;
        for (const std::string& wort : Teilen(absatz, ' ')) {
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

// An option's name known to the reading, and whether it takes a value.
const Verboption* OptionZu(const std::string& name) {
    for (const Verboption& o : AllgemeineOptionen)
        if (o.name == name) return &o;
    for (const Zeilenoption& o : Zeilenoptionen)
        if (o.option.name == name) return &o.option;
    for (const Verb& v : Register())
        for (const Verboption& o : v.optionen)
            if (o.name == name) return &o;
    return nullptr;
}

// A command of the window's buttons.
class Knopfkommando : public Kommando {
  public:
    Knopfkommando(const Knopfbefehl& b, const Eingaben& e, int laufanzahl)
        : auftrag_(Auftrag::Knopf(b, e)), laufanzahl_(laufanzahl) {}
    int Ausfuehren(Lauf& lauf) override {
        lauf.Laufanzahl(laufanzahl_);
        lauf.Ausfuehren(auftrag_);
        return Erfolg;
    }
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
    std::size_t laenge = 2;
    for (const Eingabefeld f : {Eingabefeld::VektorX, Eingabefeld::VektorY, Eingabefeld::VektorZ})
        if (absolut || e.Feld(f) != "0") laenge += 2 + e.Feld(f).size();
    return laenge;
}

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
            for (std::size_t i = 0; gleich && i < k; ++i)
                gleich = Klein(woerter[i]) == Klein(a.argumente[i]);
            if (gleich) {
                zeile = z;
                break;
            }
        }
    }
    if (zeile == nullptr) return fehler("usage: " + Aufrufzeile(a.verb));
    const Verbspalte& v = zeile->Verb;
    const std::vector<std::string> rest(a.argumente.begin() + static_cast<long>(k),
                                        a.argumente.end());
    std::size_t n = 0;
    for (const Verbargument& arg : v.Argumente) n += arg.Name != nullptr;
    if (rest.size() > n) return fehler("too many arguments for " + a.verb);
    if (v.AlleOderKeines && !rest.empty() && rest.size() != n)
        return fehler("usage: " + Aufrufzeile(a.verb));

    Eingaben e = Eingaben::Startwerte();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const Verbargument& arg = v.Argumente[i];
        if (arg.Woerter != nullptr) {
            const auto woerter = Teilen(arg.Woerter, '|');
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
            e.Feld(arg.Feld) = std::to_string(*zahl);
        }
    }
    if (a.Gesetzt("absolut")) e.Eintrag(Auswahlgruppe::Vektor) = 1;
    if (a.Gesetzt("nur-vektor") && a.Gesetzt("nur-referenz"))
        return fehler("--nur-vektor and --nur-referenz exclude each other");
    if (a.Gesetzt("nur-vektor")) e.Haken_(Kontrollkaestchen::Referenzfahrt) = false;
    if (a.Gesetzt("nur-referenz")) e.Haken_(Kontrollkaestchen::Vektorfahrt) = false;
    if (const std::string* achsen = a.Wert("achsen")) {
        const std::string x = Klein(*achsen);
        if (x.empty() || x.find_first_not_of("xyz") != std::string::npos)
            return fehler("--achsen takes some of x, y and z, e.g. xz");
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
    if (v.Optionen & VerbAbsolut) {
        const std::size_t laenge = Vektorlaenge(e);
        if (laenge > MaxBefehlstext)
            return fehler("the vector frame would have " + std::to_string(laenge) +
                          " characters, a frame carries at most " + std::to_string(MaxBefehlstext));
    }
    return std::make_shared<Knopfkommando>(*zeile, e, laufanzahl);
}

}  // namespace

Verbanmeldung::Verbanmeldung(Verb v) {
    auto& r = Register();
    const auto vor =
        std::find_if(r.begin(), r.end(), [&](const Verb& x) { return x.name > v.name; });
    r.insert(vor, std::move(v));
}

const std::vector<Verb>& Verben() {
    return Register();
}

std::optional<long long> GanzeZahl(const std::string& text, long long min, long long max) {
    std::size_t i = 0;
    const bool negativ = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    if (i == text.size() || text.size() - i > 19) return std::nullopt;
    long long wert = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        wert = wert * 10 + (text[i] - '0');  // 19 digits and fewer fit
    }
    if (negativ) wert = -wert;
    if (wert < min || wert > max) return std::nullopt;
    return wert;
}

namespace {

// A usage error quotes the words as they were given; a control byte, a C1 control, a line
// separator or a byte of no UTF-8 character would reach the terminal as it stands, so each is
// written as its escape and the message stays one clean line.
std::string EineZeile(const std::string& text) {
    std::string aus;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto b = static_cast<unsigned char>(rest[0]);
        std::uint32_t code = b;
        const std::size_t n = b < 0x80 ? 1 : Utf8Zeichen(rest, code);
        const bool sauber = n > 0 && code >= 0x20 && code != 0x7F &&
                            !(code >= 0x80 && code < 0xA0) && code != 0x2028 && code != 0x2029;
        const std::size_t laenge = n > 0 ? n : 1;
        aus += sauber ? std::string(rest.substr(0, laenge)) : Maskieren(rest.substr(0, laenge));
        rest.remove_prefix(laenge);
    }
    return aus;
}

std::variant<Befehlszeile, Aufruffehler> Lesen(const std::vector<std::string>& args) {
    Befehlszeile b;
    std::vector<std::string> woerter;
    std::vector<std::pair<std::string, std::string>> optionen;  // in their order
    bool optionenEnde = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A word that starts with a minus and a digit is a negative number, not an option.
        const bool zahl = a.size() > 1 && a[0] == '-' && a[1] >= '0' && a[1] <= '9';
        if (optionenEnde || zahl || a.size() < 2 || a[0] != '-') {
            woerter.push_back(a);
            continue;
        }
        if (a == "--") {
            optionenEnde = true;
            continue;
        }
        if (a == "-h") {
            b.hilfe = true;
            continue;
        }
        if (a.compare(0, 2, "--") != 0) return Aufruffehler{"unknown option " + a};
        const std::size_t gleich = a.find('=');
        const std::string name = a.substr(2, gleich == std::string::npos ? gleich : gleich - 2);
        const Verboption* o = OptionZu(name);
        if (o == nullptr) return Aufruffehler{"unknown option --" + name};
        std::string wert;
        if (o->wert.empty()) {
            if (gleich != std::string::npos) return Aufruffehler{"--" + name + " takes no value"};
        } else if (gleich != std::string::npos) {
            wert = a.substr(gleich + 1);
        } else if (i + 1 < args.size()) {
            wert = args[++i];
        } else {
            return Aufruffehler{"--" + name + " needs a value (" + o->wert + ")"};
        }
        optionen.emplace_back(name, std::move(wert));
    }

    Verbaufruf aufruf;
    for (const auto& [name, wert] : optionen) {
        if (name == "help")
            b.hilfe = true;
        else if (name == "port")
            b.allgemein.port = wert;
        else if (name == "mitschnitt")
            b.allgemein.mitschnitt = wert;
        else if (name == "json")
            b.allgemein.json = true;
        else
            aufruf.werte[name] = wert;  // the last one given counts
    }
    if (b.hilfe) return b;
    if (woerter.empty()) return Aufruffehler{"no command given"};
    if (b.allgemein.json && b.allgemein.mitschnitt == std::optional<std::string>("-"))
        return Aufruffehler{"--json and --mitschnitt - each own standard output"};

    aufruf.verb = woerter.front();
    aufruf.argumente.assign(woerter.begin() + 1, woerter.end());
    aufruf.allgemein = &b.allgemein;
    const auto zeilen = ZeilenZu(aufruf.verb);
    const Verb* verb = nullptr;
    for (const Verb& v : Register())
        if (v.name == aufruf.verb) verb = &v;
    if (zeilen.empty() && verb == nullptr) return Aufruffehler{"unknown command: " + aufruf.verb};

    // An option of another verb is a slip: it would do nothing here.
    for (const auto& [name, wert] : aufruf.werte) {
        bool gilt = false;
        if (verb != nullptr)
            gilt = std::any_of(verb->optionen.begin(), verb->optionen.end(),
                               [&, n = name](const Verboption& o) { return o.name == n; });
        else
            for (const Zeilenoption& o : Zeilenoptionen)
                gilt = gilt || (o.option.name == name && (OptionenDer(zeilen) & o.bit) != 0);
        if (!gilt) return Aufruffehler{"--" + name + " does not apply to " + aufruf.verb};
    }

    Verbergebnis r = verb != nullptr ? verb->lesen(aufruf) : KatalogLesen(aufruf);
    if (auto* f = std::get_if<Aufruffehler>(&r)) return *f;
    b.kommando = std::get<std::shared_ptr<Kommando>>(std::move(r));
    if (b.kommando == nullptr) return Aufruffehler{"no command for " + aufruf.verb};
    b.woerter = std::move(woerter);
    return b;
}

}  // namespace

std::variant<Befehlszeile, Aufruffehler> BefehlszeileLesen(const std::vector<std::string>& args) {
    auto gelesen = Lesen(args);
    if (auto* f = std::get_if<Aufruffehler>(&gelesen)) f->text = EineZeile(f->text);
    return gelesen;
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
    for (const Verb& v : Register()) Eintrag(t, v.aufruf, v.hilfe);

    t += "\nOptions:\n";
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
    for (const Verb& v : Register())
        for (const Verboption& o : v.optionen) {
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
