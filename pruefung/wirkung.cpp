/*
 * Classifies a frame by its text alone and describes its effect in German. RahmenWirkung tries
 * fixed commands first, then each family by its prefix, and hands vector moves to Vektor. Small
 * helpers split at commas and parse numbers strictly, so a malformed argument ends in Unbekannt
 * and not in a guessed effect. RahmenBekannt builds on that result but is more lenient, since a
 * command's beginning is enough for it. No state is kept between calls.
 */
#include "wirkung.h"

#include <optional>

#include "maskierung.h"

namespace {

// A signed decimal number filling the whole text.
std::optional<long long> Zahl(std::string_view t) {
    std::size_t i = 0;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) i = 1;
    // Refuses an empty text and a lone sign. At most 11 digits are taken, so the sum below cannot
    // overflow a long long.
    if (i == t.size() || t.size() - i > 11) return std::nullopt;
    long long wert = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
        wert = wert * 10 + (t[k] - '0');
    }
    return t[0] == '-' ? -wert : wert;
}

// Keeps empty pieces: "0,1," gives "0", "1" and "". Even an empty text gives one piece, so callers
// may read teile[0] unchecked. The pieces are views into t, which must outlive them.
std::vector<std::string_view> Teile(std::string_view t) {
    std::vector<std::string_view> teile;
    std::size_t anfang = 0;
    for (;;) {
        const std::size_t komma = t.find(',', anfang);
        teile.push_back(t.substr(anfang, komma == std::string_view::npos ? komma : komma - anfang));
        if (komma == std::string_view::npos) return teile;
        anfang = komma + 1;
    }
}

std::string S(std::string_view t) {
    return std::string(t);
}

Wirkung Unbekannt(std::string_view text) {
    return {Wirkung::Art::Unbekannt, "unbekannter Befehl " + Maskieren(text)};
}

// "#S300" and "#S,300" (the stored sequence's spelling).
std::optional<long long> Wert(std::string_view rest) {
    // Drops a single comma only; with "#S,,300" the second one reaches Zahl, which refuses it.
    if (!rest.empty() && rest[0] == ',') rest.remove_prefix(1);
    return Zahl(rest);
}

Wirkung Vektor(std::string_view text) {
    // "L1" then ",x-2000" ... lower case relative, upper case absolute, per axis.
    std::string beschreibung;
    // ",x-2000,Y50" splits into "", "x-2000" and "Y50". The empty first piece proves that a comma
    // follows "L1" directly, so "L15" is refused; with three axes that makes at most four pieces.
    const std::vector<std::string_view> teile = Teile(text.substr(2));
    if (teile.size() > 4 || !teile[0].empty()) return Unbekannt(text);
    int vorige = -1;  // the axes come in the order X, Y, Z, each once
    for (std::size_t i = 1; i < teile.size(); ++i) {
        const std::string_view t = teile[i];
        if (t.empty()) return Unbekannt(text);
        const char a = t[0];
        const bool relativ = a == 'x' || a == 'y' || a == 'z';
        if (!relativ && a != 'X' && a != 'Y' && a != 'Z') return Unbekannt(text);
        const int nummer = relativ ? a - 'x' : a - 'X';
        // x and X share number 0, so an axis given once relative and once absolute is refused as a
        // repeat.
        if (nummer <= vorige) return Unbekannt(text);
        vorige = nummer;
        const std::optional<long long> n = Zahl(t.substr(1));
        if (!n) return Unbekannt(text);
        // A relative 0 moves nothing and is left out, though it has already counted for the order.
        // An absolute 0 is a target and stays.
        if (relativ && *n == 0) continue;
        if (!beschreibung.empty()) beschreibung += ", ";
        const char achse = static_cast<char>(relativ ? a - 'a' + 'A' : a);
        beschreibung += std::string("Achse ") + achse + (relativ ? " um " : " auf ") +
                        std::to_string(*n) + (relativ ? " (relativ)" : " (absolut)");
    }
    // Reached by a bare "L1" or by "L1,x0"; both still count as Fahrt.
    if (beschreibung.empty()) beschreibung = "Vektorfahrt ohne Weg";
    return {Wirkung::Art::Fahrt, beschreibung};
}

}  // namespace

Wirkung RahmenWirkung(std::string_view text) {
    using A = Wirkung::Art;
    if (text == "@V" || text == "@X" || text == "@LX" || text == "@LY" || text == "@LZ")
        return {A::Keine, {}};
    struct Fest {
        const char* text;
        A art;
        const char* was;
    };
    static const Fest feste[] = {
        {"@R", A::Steuerung, "Reset"},
        {"@S", A::Steuerung, "Achsen sofort stoppen"},
        {"@B", A::Steuerung, "Achsen anhalten"},
        {"@A", A::Steuerung, "Pause"},
        {"@C", A::Steuerung, "Weiterfahrt"},
        {"@E", A::Steuerung, "Festwertspeicher löschen"},
        {"@F", A::Steuerung, "Befehle in den Festwertspeicher"},
    };
    // The whole text must match: "@S1" finds nothing here or below and ends as Unbekannt.
    for (const Fest& f : feste)
        if (text == f.text) return {f.art, f.was};

    if (text.size() == 4 && text[0] == 'A' && text[1] >= '1' && text[1] <= '4' && text[2] == ',' &&
        (text[3] == '0' || text[3] == '1'))
        return {A::Ausgang,
                "Ausgang " + S(text.substr(0, 2)) + (text[3] == '1' ? " setzen" : " rücksetzen")};

    // kopf is the length of the prefix the caller has just matched, so the substr cannot start
    // past the end. "W500" with kopf 1 gives "Wartezeit 500 ms".
    const auto einstellung = [&](std::size_t kopf, const std::string& was,
                                 const char* einheit) -> Wirkung {
        const std::optional<long long> n = Wert(text.substr(kopf));
        if (!n) return Unbekannt(text);
        return {A::Einstellung, was + " " + std::to_string(*n) + einheit};
    };
    if (text.substr(0, 2) == "#S") return einstellung(2, "Startgeschwindigkeit", " Hz");
    if (text.substr(0, 2) == "#R") return einstellung(2, "Rampenlänge", " ms");
    if (text.substr(0, 1) == "W") return einstellung(1, "Wartezeit", " ms");
    if (text.substr(0, 2) == "&V") return einstellung(2, "Bahnmodus", "");
    if (text.substr(0, 4) == "#E1," || text.substr(0, 4) == "#E2,") {
        const std::vector<std::string_view> teile = Teile(text.substr(4));
        const std::optional<long long> e = Zahl(teile[0]);
        // The brake angle may be missing; the 0 then only keeps the check below from refusing the
        // frame and is not shown. In "#E1,500," the second piece is there but empty, so the frame
        // is refused.
        const std::optional<long long> b =
            teile.size() == 2 ? Zahl(teile[1]) : std::optional<long long>(0);
        if (!e || !b || teile.size() > 2) return Unbekannt(text);
        std::string was = "Endgeschwindigkeit " + std::to_string(*e) + " Hz";
        if (teile.size() == 2) was += ", Bremswinkel " + std::to_string(*b) + "°";
        return {A::Einstellung, was + (text[2] == '1' ? " (Vektorfahrt)" : " (Referenzfahrt)")};
    }
    // The length is tested first because the indexes up to 3 rely on it.
    if (text.size() >= 4 && text[0] == '#' && (text[1] == 'O' || text[1] == 'D') &&
        (text[2] == 'X' || text[2] == 'Y' || text[2] == 'Z') && text[3] == ',') {
        const std::vector<std::string_view> teile = Teile(text.substr(4));
        for (const std::string_view t : teile)
            if (!Zahl(t)) return Unbekannt(text);
        const std::string achse(1, text[2]);
        if (text[1] == 'O') {
            if (teile.size() != 1) return Unbekannt(text);
            return {A::Einstellung, "Referenzoffset " + achse + " " + S(teile[0])};
        }
        // The direction is compared as text, so "+1" is refused although Zahl accepts it. The
        // other three values must be numbers but do not appear in the description.
        if (teile.size() != 4 || (teile[0] != "0" && teile[0] != "1")) return Unbekannt(text);
        return {A::Einstellung,
                "Referenzrichtung " + achse + (teile[0] == "1" ? " positiv" : " negativ")};
    }
    if (text.substr(0, 2) == "$H") {
        const std::string_view achsen = text.substr(2);
        std::string was;
        std::size_t i = 0;
        // Walks the axes in fixed order while i counts the letters matched. "$Hxz" ends with i at
        // 2 and gives "X, Z"; "$Hzx" matches only the z, leaves i at 1 and is refused below, as
        // are repeats and foreign letters.
        for (const char a : {'x', 'y', 'z'}) {
            if (i < achsen.size() && achsen[i] == a) {
                was += std::string(was.empty() ? "" : ", ") + static_cast<char>(a - 'a' + 'A');
                ++i;
            }
        }
        if (was.empty() || i != achsen.size()) return Unbekannt(text);
        return {A::Fahrt, "Referenzfahrt " + was};
    }
    if (text.substr(0, 2) == "L1") return Vektor(text);
    return Unbekannt(text);
}

bool RahmenBekannt(std::string_view text) {
    if (RahmenWirkung(text).art != Wirkung::Art::Unbekannt) return true;
    // Whatever begins like a command may act on the controller, malformed or not.
    if (!text.empty() && (text[0] == '#' || text[0] == '@' || text[0] == '$' || text[0] == '&'))
        return true;
    // The commands that start with a letter need their own prefixes: "W" without a number is
    // Unbekannt above yet known here, while "A5,1" is not.
    for (const char* kopf : {"L1", "W", "A1", "A2", "A3", "A4"})
        if (text.substr(0, std::char_traits<char>::length(kopf)) == kopf) return true;
    return false;
}
