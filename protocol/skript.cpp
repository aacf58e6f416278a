/*
 * Turns script text into a list of frames and pauses, or into the first error found. SkriptLesen
 * cuts the text into lines, skips blank and comment lines, and hands the rest to Anweisung when
 * they start with '!' and to Befehlszeile otherwise. Both return either a finished line or a
 * Fehler that holds only a reason; SkriptLesen alone knows the line number and adds it to
 * whichever comes back. The first Fehler ends the reading, so a partly filled list never leaves
 * it.
 */
#include "skript.h"

#include "maskierung.h"
#include "rahmenzeile.h"

namespace {

struct Fehler {
    std::string grund;
};

using Ergebnis = std::variant<Skriptzeile, Fehler>;

bool NurLeerzeichen(std::string_view zeile) {
    return zeile.find_first_not_of(' ') == std::string_view::npos;
}

// "!pause 250" and nothing else; spaces between and after are allowed.
Ergebnis Anweisung(std::string_view zeile) {
    const std::size_t ende = zeile.find(' ');
    const std::string_view name = zeile.substr(0, ende);
    if (name != "!pause") {
        // Only the first 20 bytes are quoted, and they are cut before masking, so the escapes can
        // make the quoted text longer than 20.
        std::string kurz = Maskieren(name.substr(0, 20));
        if (name.size() > 20) kurz += "…";
        return Fehler{"unbekannte Anweisung „" + kurz + "“"};
    }
    std::string_view rest =
        ende == std::string_view::npos ? std::string_view{} : zeile.substr(ende);
    const std::size_t anfang = rest.find_first_not_of(' ');
    rest = anfang == std::string_view::npos ? std::string_view{} : rest.substr(anfang);
    const std::size_t schluss = rest.find_last_not_of(' ');
    rest = rest.substr(0, schluss == std::string_view::npos ? 0 : schluss + 1);
    if (rest.empty()) return Fehler{"!pause ohne Millisekunden"};
    long long ms = 0;
    // The limit is tested after every digit, so ms never exceeds 36000009 and cannot overflow,
    // however long the number is. A sign or an inner space is refused here; leading zeros pass, so
    // "0250" gives 250.
    for (char c : rest) {
        if (c < '0' || c > '9') return Fehler{"!pause braucht ganze Millisekunden 0..3600000"};
        ms = ms * 10 + (c - '0');
        if (ms > SkriptMaxPauseMs) return Fehler{"!pause über 3600000 ms"};
    }
    Skriptzeile z;
    z.art = Skriptzeile::Art::Pause;
    z.abschluss = 0;
    z.pauseMs = static_cast<int>(ms);
    return z;
}

// A frame's spelling is the frame line's; positions count from the line's start.
Fehler Abgelehnt(const char* feld, Zeilenfehler f, std::size_t versatz) {
    // Moves a position within the field to one within the line: in "@V<CR>", TAB, "0" the reply
    // starts at offset 7, so position 1 becomes 8. A position of 0 stays 0.
    if (f.stelle > 0) f.stelle += versatz;
    return Fehler{std::string(feld) + Fehlertext(f)};
}

Ergebnis Befehlszeile(std::string_view zeile) {
    const std::size_t tab = zeile.find('\t');
    // Without a TAB, tab is npos and substr takes the whole line.
    auto rahmen = RahmenzeileLesen(zeile.substr(0, tab));
    if (auto* f = std::get_if<Zeilenfehler>(&rahmen)) return Abgelehnt("", *f, 0);
    Skriptzeile z;
    z.text = std::move(std::get<Rahmenzeile>(rahmen).text);
    z.abschluss = std::get<Rahmenzeile>(rahmen).abschluss;

    if (tab != std::string_view::npos) {
        const std::string_view antwort = zeile.substr(tab + 1);
        if (antwort.find('\t') != std::string_view::npos) return Fehler{"mehr als ein TAB"};
        if (antwort.empty()) return Fehler{"erwartete Antwort nach dem TAB fehlt"};
        Zeilenfehler f;
        z.erwartet = MaskiertLesen(antwort, &f);
        if (!z.erwartet) return Abgelehnt("erwartete Antwort: ", f, tab + 1);
    }
    return z;
}

}  // namespace

bool operator==(const Skriptzeile& a, const Skriptzeile& b) {
    return a.art == b.art && a.text == b.text && a.abschluss == b.abschluss &&
           a.erwartet == b.erwartet && a.pauseMs == b.pauseMs && a.zeile == b.zeile;
}

std::string Fehlertext(const Skriptfehler& fehler) {
    return "Zeile " + std::to_string(fehler.zeile) + ": " + fehler.grund;
}

std::variant<std::vector<Skriptzeile>, Skriptfehler> SkriptLesen(std::string_view inhalt) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (inhalt.substr(0, bom.size()) == bom) inhalt.remove_prefix(bom.size());

    std::vector<Skriptzeile> zeilen;
    int nummer = 0;
    std::size_t anfang = 0;
    // A last line without LF still counts: "a\nb" gives lines at offsets 0 and 2, then anfang is 4
    // and the loop ends. A final LF adds no empty line.
    while (anfang < inhalt.size()) {
        ++nummer;
        std::size_t lf = inhalt.find('\n', anfang);
        if (lf == std::string_view::npos) lf = inhalt.size();
        std::string_view zeile = inhalt.substr(anfang, lf - anfang);
        anfang = lf + 1;
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);

        if (zeile.size() > SkriptMaxZeile)
            return Skriptfehler{nummer, "Zeile länger als 10000 Zeichen"};
        // An empty line counts as blank, so front() is never reached on one, here or below.
        if (NurLeerzeichen(zeile) || zeile.front() == ';') continue;

        Ergebnis e = zeile.front() == '!' ? Anweisung(zeile) : Befehlszeile(zeile);
        if (auto* f = std::get_if<Fehler>(&e)) return Skriptfehler{nummer, std::move(f->grund)};
        Skriptzeile& z = std::get<Skriptzeile>(e);
        z.zeile = nummer;
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}
