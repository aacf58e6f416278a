/*
 * Holds the table of verbs that registration objects fill at program start, and the lookups over
 * it, the general options and the button catalogue. Small text helpers for splitting, joining and
 * reading numbers stand beside them. Lookups return pointers into these tables instead of copies.
 */
#include "verbtabelle.h"

#include <algorithm>
#include <cctype>

namespace {

// A local static is built at its first use, so a registration in another file finds the table
// ready whatever the order in which files are initialised.
std::vector<Verb>& Register() {
    static std::vector<Verb> verben;
    return verben;
}

}  // namespace

const Verboption AllgemeineOptionen[4] = {
    {"port", "PORT",
     "COM1..COM4 (VARNEK_COM1.. map them), a device path, rfc2217://HOST:PORT or "
     "socket://HOST:PORT; default COM1"},
    {"mitschnitt", "FILE", "append the transcript of every byte to FILE ('-': standard output)"},
    {"json", "", "print one JSON object with the counts at the end"},
    {"help", "", "this text (also -h)"},
};

const Zeilenoption Zeilenoptionen[5] = {
    {VerbAbsolut, {"absolut", "", "absolute coordinates (the window's \"Absolut\")"}},
    {VerbNurVektor, {"nur-vektor", "", "only #E1 (the box \"Vektorfahrt\" alone)"}},
    {VerbNurReferenz, {"nur-referenz", "", "only #E2 (the box \"Referenzfahrt\" alone)"}},
    {VerbAchsen, {"achsen", "XYZ", "the axes of the reference run, e.g. xz"}},
    {VerbAnzahl, {"anzahl", "N", "frames of the continuous run, 1 to 10^9"}},
};

std::string Klein(std::string s) {
    // The cast matters: tolower is undefined for the negative values a plain char can have beyond
    // ASCII.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". An empty text
// gives no parts at all.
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

std::vector<const Knopfbefehl*> ZeilenZu(const std::string& verb) {
    std::vector<const Knopfbefehl*> r;
    for (const Knopfbefehl& b : Knopfbefehle)
        if (b.Verb.Verb != nullptr && verb == b.Verb.Verb) r.push_back(&b);
    return r;
}

// Several rows can share a verb; it is listed once, at the place of its first row.
std::vector<std::string> Katalogverben() {
    std::vector<std::string> r;
    for (const Knopfbefehl& b : Knopfbefehle)
        if (b.Verb.Verb != nullptr && std::find(r.begin(), r.end(), b.Verb.Verb) == r.end())
            r.emplace_back(b.Verb.Verb);
    return r;
}

// A bit is set when at least one of the rows has it, so an option can pass here that a single row
// does not take.
unsigned OptionenDer(const std::vector<const Knopfbefehl*>& zeilen) {
    unsigned r = 0;
    for (const Knopfbefehl* z : zeilen) r |= z->Verb.Optionen;
    return r;
}

// The first match wins: general options, then row options, then those of the verbs. A pointer into
// a verb's options holds until another verb is registered.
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

Verbanmeldung::Verbanmeldung(Verb v) {
    auto& r = Register();
    // Inserting before the first greater name keeps the table sorted whatever the order of
    // registration.
    const auto vor =
        std::find_if(r.begin(), r.end(), [&](const Verb& x) { return x.name > v.name; });
    r.insert(vor, std::move(v));
}

const std::vector<Verb>& Verben() {
    return Register();
}

// Takes one leading sign and then digits to the end: "+5" gives 5, while "", "-" and "12a" give
// nothing. Both bounds belong to the range, which is tested after the sign is applied.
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
