/*
 * Turns script text into cases of frames, pauses and waits, or into the first error with its line
 * number. SkriptLesen cuts the text into lines and tries settings, !fall and !unbekannt before the
 * lines that belong to a case. Frame lines go to RahmenLesen, which splits them at the TABs and
 * has ErwartungLesen read the expected replies. The limits in stand, the case at the back of
 * skript.faelle and the clean-up flag carry over from line to line, so the order of the lines
 * matters. The helpers return a bare reason, to which SkriptLesen adds the line number.
 */
#include "skript.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "maskierung.h"
#include "rahmen.h"
#include "wirkung.h"

namespace {

struct Fehler {
    std::string grund;
};

bool NurLeerzeichen(std::string_view zeile) {
    return zeile.find_first_not_of(' ') == std::string_view::npos;
}

// Trims spaces only; a TAB at either end stays. Text of nothing but spaces gives an empty view.
std::string_view Getrimmt(std::string_view text) {
    const std::size_t anfang = text.find_first_not_of(' ');
    if (anfang == std::string_view::npos) return {};
    const std::size_t ende = text.find_last_not_of(' ');
    return text.substr(anfang, ende - anfang + 1);
}

// A positions counts from the line's start.
Fehler Abgelehnt(const char* feld, Zeilenfehler f, std::size_t versatz) {
    if (f.stelle > 0) f.stelle += versatz;
    return Fehler{std::string(feld) + Fehlertext(f)};
}

// "!frist 250": whole milliseconds from `min` to `max`, spaces around allowed.
std::variant<int, Fehler> Millisekunden(std::string_view name, std::string_view rest, int min,
                                        int max) {
    rest = Getrimmt(rest);
    const std::string n(name);
    if (rest.empty()) return Fehler{n + " ohne Millisekunden"};
    const std::string bereich = std::to_string(min) + ".." + std::to_string(max);
    long long ms = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return Fehler{n + " braucht ganze Millisekunden " + bereich};
        ms = ms * 10 + (c - '0');
        // The upper bound is tested per digit, which also rules out overflow. The lower bound has
        // to wait for the last digit: with min 1, "05" passes through 0 before it becomes 5.
        if (ms > max) return Fehler{n + " über " + std::to_string(max) + " ms"};
    }
    if (ms < min) return Fehler{n + " braucht ganze Millisekunden " + bereich};
    return static_cast<int>(ms);
}

// Fills e and returns nullopt, or returns the reason for refusing the field. The markers "<->" and
// "<~>" are tested first; any other field is read as exact bytes. versatz is the field's offset in
// the line, used for positions in messages.
std::optional<Fehler> ErwartungLesen(std::string_view feld, std::size_t versatz, Erwartung& e) {
    e.text = std::string(feld);
    if (feld == "<->") {
        e.art = Erwartung::Art::Keine;
        return std::nullopt;
    }
    if (feld.substr(0, 3) == "<~>") {
        e.art = Erwartung::Art::Muster;
        const std::string_view muster = feld.substr(3);
        if (muster.empty()) return Fehler{"Muster nach <~> fehlt"};
        // The reply it is matched against is printable ASCII; anything else never matches.
        for (std::size_t i = 0; i < muster.size(); ++i) {
            // Plain char may be signed, which would make bytes from 0x80 up negative; the cast
            // lets one range test catch them.
            const auto b = static_cast<unsigned char>(muster[i]);
            if (b < 0x20 || b > 0x7E)
                return Fehler{"Muster: unzulässiges Byte " + Maskieren(muster.substr(i, 1)) +
                              " an Stelle " + std::to_string(versatz + 3 + i + 1) +
                              " (das Muster gilt der Antwort, wie der Mitschnitt sie schreibt)"};
        }
        // Checked as written, so that the message's position is the operator's; anchored then.
        const QString roh = QString::fromLatin1(muster.data(), static_cast<int>(muster.size()));
        const QRegularExpression probe(roh);
        // Latin-1 gives one character per byte, so the error offset counts script bytes. For a
        // field at offset 7 and an error at pattern offset 2 the message says 7 + 3 + 2 + 1 = 13,
        // the 3 being the length of "<~>".
        if (!probe.isValid())
            return Fehler{"Muster: " + probe.errorString().toStdString() + " an Stelle " +
                          std::to_string(versatz + 3 +
                                         static_cast<std::size_t>(probe.patternErrorOffset()) + 1)};
        // Anchoring makes the pattern cover the whole reply: "0" alone would otherwise also match
        // within "10<CR>".
        e.muster = QRegularExpression(QRegularExpression::anchoredPattern(roh));
        // "\Q" without "\E", or a comment of (?x) at the end, takes the anchor's closing part
        // in too: valid alone, such a pattern could never match once anchored.
        if (!e.muster.isValid())
            return Fehler{"Muster: " + e.muster.errorString().toStdString() +
                          " (über die ganze Antwort verankert; \\Q ohne \\E oder ein Kommentar "
                          "am Ende?)"};
        e.muster.optimize();
        return std::nullopt;
    }
    e.art = Erwartung::Art::Genau;
    Zeilenfehler f;
    std::optional<std::string> bytes = MaskiertLesen(feld, &f);
    if (!bytes) return Abgelehnt("erwartete Antwort: ", f, versatz);
    e.bytes = std::move(*bytes);
    e.text = Maskieren(e.bytes);  // one spelling, whatever case the hex digits had
    return std::nullopt;
}

// Reads one frame line with its expected replies. The limits in force are copied into the line, so
// a later !frist or !rtt-max does not change frames already read. The line number is left for the
// caller to set.
std::variant<Skriptzeile, Fehler> RahmenLesen(std::string_view zeile, const Skriptstand& stand) {
    const std::size_t tab = zeile.find('\t');
    auto rahmen = RahmenzeileLesen(zeile.substr(0, tab));
    if (auto* f = std::get_if<Zeilenfehler>(&rahmen)) return Abgelehnt("", *f, 0);
    Skriptzeile z;
    z.text = std::move(std::get<Rahmenzeile>(rahmen).text);
    z.abschluss = std::get<Rahmenzeile>(rahmen).abschluss;
    z.fristMs = stand.fristMs;
    z.rttMaxMs = stand.rttMaxMs;

    std::size_t anfang = tab;
    // At the top of the loop anfang stands on a TAB, and the step moves it to the field behind. In
    // "@V<CR>", TAB, "0<CR>", TAB, "<->" the TABs are at 6 and 12 and the fields start at 7 and
    // 13. A TAB at the very end gives an empty field, which is refused.
    while (anfang != std::string_view::npos) {
        ++anfang;
        const std::size_t naechster = zeile.find('\t', anfang);
        const std::string_view feld =
            zeile.substr(anfang, naechster == std::string_view::npos ? std::string_view::npos
                                                                     : naechster - anfang);
        if (feld.empty()) return Fehler{"erwartete Antwort nach dem TAB fehlt"};
        // Tested before the next field is read, so "<->" can only be the last expectation.
        if (!z.erwartet.empty() && z.erwartet.back().art == Erwartung::Art::Keine)
            return Fehler{"nach <-> keine weitere Antwort"};
        Erwartung e;
        if (auto f = ErwartungLesen(feld, anfang, e)) return *f;
        z.erwartet.push_back(std::move(e));
        anfang = naechster;
    }
    return z;
}

// The name must be followed by a space or the end of the line: "!fallx" is not "!fall" and ends up
// as an unknown directive.
bool IstAnweisung(std::string_view zeile, std::string_view name) {
    return zeile.substr(0, name.size()) == name &&
           (zeile.size() == name.size() || zeile[name.size()] == ' ');
}

}  // namespace

bool operator==(const Erwartung& a, const Erwartung& b) {
    // Patterns are compared by their source text.
    return a.art == b.art && a.bytes == b.bytes && a.text == b.text &&
           a.muster.pattern() == b.muster.pattern();
}

bool operator==(const Skriptzeile& a, const Skriptzeile& b) {
    return a.art == b.art && a.text == b.text && a.abschluss == b.abschluss &&
           a.erwartet == b.erwartet && a.ms == b.ms && a.fristMs == b.fristMs &&
           a.rttMaxMs == b.rttMaxMs && a.zeile == b.zeile;
}

std::size_t Skript::Rahmenzahl() const {
    // The comparison below adds 1 for a frame and 0 for a pause or a wait.
    std::size_t n = 0;
    for (const Skriptfall& f : faelle)
        for (const auto* teil : {&f.zeilen, &f.aufraeumen})
            for (const Skriptzeile& z : *teil) n += z.art == Skriptzeile::Art::Rahmen;
    return n;
}

std::string Fehlertext(const Skriptfehler& fehler) {
    if (fehler.zeile == 0) return fehler.grund;
    return "Zeile " + std::to_string(fehler.zeile) + ": " + fehler.grund;
}

std::variant<Skript, Skriptfehler> SkriptLesen(std::string_view inhalt, std::string name) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (inhalt.substr(0, bom.size()) == bom) inhalt.remove_prefix(bom.size());

    Skript skript;
    // A copy, because name is moved into the first case just below.
    skript.name = name;
    // One case named after the script, until a !fall says otherwise.
    skript.faelle.push_back(Skriptfall{std::move(name), 0, {}, {}});

    // Not reset by !fall: a limit set in one case, or before the first, holds until it is changed.
    Skriptstand stand;
    bool imAufraeumen = false;
    // Needed only for the message about lines before the first !fall, when the clean-up directive
    // is the first of them.
    int erstesAufraeumen = 0;
    int nummer = 0;
    std::size_t anfang = 0;
    while (anfang < inhalt.size()) {
        ++nummer;
        std::size_t lf = inhalt.find('\n', anfang);
        if (lf == std::string_view::npos) lf = inhalt.size();
        std::string_view zeile = inhalt.substr(anfang, lf - anfang);
        anfang = lf + 1;
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);

        if (zeile.size() > SkriptMaxZeile)
            return Skriptfehler{nummer, "Zeile länger als 10000 Zeichen"};
        // Blank lines are sorted out first, as front() needs at least one character.
        if (NurLeerzeichen(zeile) || zeile.front() == ';') continue;
        const auto fehler = [nummer](std::string grund) {
            return Skriptfehler{nummer, std::move(grund)};
        };

        // Settings, cases and declarations.
        const auto ms = [&](std::string_view anweisung, int min, int max, int& ziel) {
            auto wert = Millisekunden(anweisung, zeile.substr(anweisung.size()), min, max);
            if (auto* f = std::get_if<Fehler>(&wert))
                return std::optional<Skriptfehler>(fehler(f->grund));
            ziel = std::get<int>(wert);
            return std::optional<Skriptfehler>();
        };
        if (IstAnweisung(zeile, "!frist")) {
            if (auto f = ms("!frist", 1, SkriptMaxFristMs, stand.fristMs)) return *f;
            continue;
        }
        if (IstAnweisung(zeile, "!rtt-max")) {
            if (auto f = ms("!rtt-max", 0, SkriptMaxFristMs, stand.rttMaxMs)) return *f;
            continue;
        }
        if (IstAnweisung(zeile, "!fall")) {
            const std::string_view fallname = Getrimmt(zeile.substr(5));
            if (fallname.empty()) return fehler("!fall ohne Namen");
            for (const char c : fallname)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return fehler("!fall: Steuerzeichen " + Maskieren(std::string(1, c)) +
                                  " im Namen");
            if (!skript.mitFaellen) {
                const Skriptfall& ohne = skript.faelle.front();
                if (!ohne.zeilen.empty() || !ohne.aufraeumen.empty() || imAufraeumen)
                    return fehler("!fall nach Zeilen außerhalb eines Falls (ab Zeile " +
                                  std::to_string(ohne.zeilen.empty() ? erstesAufraeumen
                                                                     : ohne.zeilen[0].zeile) +
                                  ")");
                // This ends the life of the case that ohne refers to, so ohne must not be used
                // from here on.
                skript.faelle.clear();
                skript.mitFaellen = true;
            }
            skript.faelle.push_back(Skriptfall{std::string(fallname), nummer, {}, {}});
            // Without this the new case's lines would go into its clean-up part, and its own
            // !aufraeumen would be refused as the second.
            imAufraeumen = false;
            continue;
        }
        if (IstAnweisung(zeile, "!unbekannt")) {
            const std::string_view text = Getrimmt(zeile.substr(10));
            if (text.empty()) return fehler("!unbekannt ohne Befehl");
            auto r = RahmenzeileLesen(text);
            if (auto* f = std::get_if<Zeilenfehler>(&r)) {
                // The position counts within the trimmed text, not within the line, so it is
                // cleared rather than reported.
                f->stelle = 0;
                return fehler("!unbekannt: " + Fehlertext(*f));
            }
            const Rahmenzeile& rahmen = std::get<Rahmenzeile>(r);
            // Only the command text is looked up; the terminator plays no part in whether the
            // frame is known.
            if (RahmenBekannt(rahmen.text))
                return fehler("!unbekannt: " + Maskieren(rahmen.text) +
                              " ist ein Befehl der Steuerung");
            skript.unbekannt.push_back(rahmen);
            continue;
        }
        // Everything else belongs to a case.
        Skriptfall& fall = skript.faelle.back();
        if (IstAnweisung(zeile, "!aufraeumen")) {
            if (!Getrimmt(zeile.substr(11)).empty()) return fehler("!aufraeumen nimmt keinen Wert");
            if (imAufraeumen) return fehler("zweites !aufraeumen im Fall");
            erstesAufraeumen = nummer;
            imAufraeumen = true;
            continue;
        }
        // Both references point into the current case and are taken anew for each line, because a
        // !fall can move the cases in memory.
        std::vector<Skriptzeile>& ziel = imAufraeumen ? fall.aufraeumen : fall.zeilen;
        Skriptzeile z;
        z.zeile = nummer;
        if (IstAnweisung(zeile, "!pause") || IstAnweisung(zeile, "!bis-leer")) {
            // Only two names get this far, and their second character tells them apart.
            const bool pause = zeile[1] == 'p';
            z.art = pause ? Skriptzeile::Art::Pause : Skriptzeile::Art::BisLeer;
            // Replaces the default CR, since this line sends no frame.
            z.abschluss = 0;
            if (auto f = pause ? ms("!pause", 0, SkriptMaxPauseMs, z.ms)
                               : ms("!bis-leer", 1, SkriptMaxBisLeerMs, z.ms))
                return *f;
            ziel.push_back(std::move(z));
            continue;
        }
        // Has to follow the tests for the known directives, as it refuses whatever else starts
        // with '!'. The cut at 20 bytes keeps the message short.
        if (zeile.front() == '!') {
            const std::string_view anweisung = zeile.substr(0, zeile.find(' '));
            std::string kurz = Maskieren(anweisung.substr(0, 20));
            if (anweisung.size() > 20) kurz += "…";
            return fehler("unbekannte Anweisung „" + kurz + "“");
        }
        auto r = RahmenLesen(zeile, stand);
        if (auto* f = std::get_if<Fehler>(&r)) return fehler(std::move(f->grund));
        Skriptzeile& rahmen = std::get<Skriptzeile>(r);
        // RahmenLesen does not know the line number, so it is set here before the line is stored.
        rahmen.zeile = nummer;
        ziel.push_back(std::move(rahmen));
    }
    return skript;
}
