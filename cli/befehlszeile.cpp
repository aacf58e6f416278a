#include "befehlszeile.h"

#include <algorithm>

#include "katalogkommando.h"
#include "kommando.h"
#include "maskierung.h"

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
        // A byte below 0x80 is its own code; for others Utf8Zeichen gives the length and sets the
        // code, and a length of 0 means no valid character.
        const std::size_t n = b < 0x80 ? 1 : Utf8Zeichen(rest, code);
        const bool sauber = n > 0 && code >= 0x20 && code != 0x7F &&
                            !(code >= 0x80 && code < 0xA0) && code != 0x2028 && code != 0x2029;
        // A byte that begins no character is taken alone, so the loop moves on at least one byte
        // each time.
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
    for (const Verb& v : Verben())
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
    // Every error of the reading leaves through here, so the places that build the texts can quote
    // words unescaped.
    if (auto* f = std::get_if<Aufruffehler>(&gelesen)) f->text = EineZeile(f->text);
    return gelesen;
}
