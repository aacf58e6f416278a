/*
 * Reads transcript lines back into their parts and checks them strictly. MitschnittzeileLesen
 * splits one line at its tabs and validates the fields in order, so the reason names the first one
 * that fails. MitschnittLesen cuts a stream into lines, numbers them and passes each parsed one to
 * a callback, tolerating a broken last line. MitschnittAusText collects the lines of a text in
 * memory.
 */
#include "mitschnittleser.h"

#include <cstdlib>
#include <sstream>

#include "maskierung.h"

namespace {

bool Ziffer(char c) {
    return c >= '0' && c <= '9';
}

// "YYYY-MM-DD HH:MM:SS.mmm"
bool Wandzeit(std::string_view f) {
    // A '0' stands for any digit, other characters for themselves. Only the shape is checked, not
    // whether the date exists.
    static constexpr std::string_view muster = "0000-00-00 00:00:00.000";
    if (f.size() != muster.size()) return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (muster[i] == '0' ? !Ziffer(f[i]) : f[i] != muster[i]) return false;
    return true;
}

// Digits, a point, exactly `stellen` digits; the value.
bool Festzahl(std::string_view f, int stellen, double& wert) {
    // For "3.205871" and 6 places the point is at 1, and 8 - 1 - 1 = 6 fits. A sign, a second
    // point or a missing whole part is refused, and `wert` is then left alone.
    const std::size_t punkt = f.find('.');
    if (punkt == 0 || punkt == std::string_view::npos ||
        f.size() - punkt - 1 != std::size_t(stellen))
        return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (i != punkt && !Ziffer(f[i])) return false;
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    wert = std::strtod(std::string(f).c_str(), nullptr);
    return true;
}

bool Endet(std::string_view s, std::string_view ende) {
    // The length is compared first because the subtraction is unsigned and would wrap for a
    // shorter string.
    return s.size() >= ende.size() && s.substr(s.size() - ende.size()) == ende;
}

std::string Zitat(std::string_view s) {
    // Shown as escapes: the reason stays one printable line whatever the file holds.
    if (s.size() > 40) s = s.substr(0, 40);
    return "\xE2\x80\x9E" + Maskieren(s) + "\xE2\x80\x9C";
}

}  // namespace

std::optional<Mitschnittzeile> MitschnittzeileLesen(std::string_view zeile, std::string* grund) {
    const auto nein = [grund](std::string text) -> std::optional<Mitschnittzeile> {
        if (grund) *grund = std::move(text);
        return std::nullopt;
    };
    if (zeile.size() > MitschnittMaxZeile) return nein("Zeile l\xC3\xA4nger als 1 MiB");
    std::vector<std::string_view> felder;
    // Empty fields count: "a", tab, "b", tab gives three, the last one empty. The views point into
    // `zeile` and are valid only as long as it is.
    for (std::size_t anfang = 0;;) {
        const std::size_t tab = zeile.find('\t', anfang);
        felder.push_back(zeile.substr(anfang, tab == std::string_view::npos ? tab : tab - anfang));
        if (tab == std::string_view::npos) break;
        anfang = tab + 1;
    }
    if (felder.size() < 4) return nein("weniger als vier Felder");
    Mitschnittzeile z;
    if (!Wandzeit(felder[0])) return nein("keine Uhrzeit am Anfang: " + Zitat(felder[0]));
    z.wand = std::string(felder[0]);
    if (felder[1] == "TX")
        z.art = Mitschnittzeile::Art::TX;
    else if (felder[1] == "RX")
        z.art = Mitschnittzeile::Art::RX;
    else if (felder[1] == "POLL")
        z.art = Mitschnittzeile::Art::Poll;
    else if (felder[1] == "INFO")
        z.art = Mitschnittzeile::Art::Info;
    else
        return nein("unbekannte Art " + Zitat(felder[1]));
    // The kind decides how the third field is undone: INFO text cannot fail here, masked bytes
    // can.
    if (z.art == Mitschnittzeile::Art::Info) {
        z.inhalt = InfoTextZurueck(felder[2]);
    } else {
        std::string warum;
        auto bytes = Demaskieren(felder[2], &warum);
        if (!bytes) return nein("Bytes nicht lesbar: " + warum);
        z.inhalt = std::move(*bytes);
    }
    if (felder[3].substr(0, 2) != "t=" || !Festzahl(felder[3].substr(2), 6, z.t))
        return nein("kein t= im vierten Feld: " + Zitat(felder[3]));
    for (std::size_t i = 4; i < felder.size(); ++i) {
        const std::string_view e = felder[i];
        if (e.substr(0, 4) == "rtt=" && z.art == Mitschnittzeile::Art::RX) {
            // The 6 is "rtt=" plus "ms": "rtt=4.301ms" has 11 characters, which leaves the 5 of
            // "4.301".
            if (!Endet(e, "ms") || !Festzahl(e.substr(4, e.size() - 6), 3, z.rttMs))
                return nein("rtt= nicht lesbar: " + Zitat(e));
        } else if (e.substr(0, 8) == "silence=" && z.art == Mitschnittzeile::Art::Info) {
            // Here 9 is "silence=" plus "s": 14 characters in "silence=2.000s" leave 5. On another
            // kind of line either key falls through to the last branch and is accepted unread.
            if (!Endet(e, "s") || !Festzahl(e.substr(8, e.size() - 9), 3, z.stilleS))
                return nein("silence= nicht lesbar: " + Zitat(e));
        } else if (e == "late" && z.art == Mitschnittzeile::Art::RX) {
            z.spaet = true;
        } else {
            // Newer writers may add keys: taken as long as they look like one.
            for (const char c : e)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    return nein("unlesbares Zusatzfeld " + Zitat(e));
        }
    }
    return z;
}

// Lines reach `jede` as they are read, so on an error the earlier ones have already been
// delivered.
bool MitschnittLesen(std::istream& ein, const std::function<bool(const Mitschnittzeile&)>& jede,
                     std::string* fehler, bool* abgeschnitten) {
    if (abgeschnitten) *abgeschnitten = false;
    std::string zeile;
    std::size_t nummer = 0;
    const auto nein = [&](const std::string& warum) {
        if (fehler) *fehler = "Zeile " + std::to_string(nummer) + ": " + warum;
        return false;
    };
    for (;;) {
        zeile.clear();
        // By hand, not std::getline: a line past the limit is refused without reading it whole.
        bool ende = false, lf = false, zulang = false;
        for (;;) {
            const int c = ein.get();
            if (c == std::char_traits<char>::eof()) {
                ende = true;
                break;
            }
            if (c == '\n') {
                lf = true;
                break;
            }
            // Checked before appending, so a line of exactly the limit passes, as in
            // MitschnittzeileLesen.
            if (zeile.size() >= MitschnittMaxZeile) {
                zulang = true;
                break;
            }
            zeile += static_cast<char>(c);
        }
        // The end right after a line feed is no further line and is not counted.
        if (ende && zeile.empty()) break;
        ++nummer;
        if (zulang) return nein("Zeile l\xC3\xA4nger als 1 MiB");
        std::string warum;
        const auto z = MitschnittzeileLesen(zeile, &warum);
        if (!z) {
            // A last line without its line feed that cannot be read is taken as cut off, for
            // example by a killed program, and everything before it stands. As the very first line
            // it is an error, since nothing shows that this is a transcript at all.
            if (!lf && nummer > 1) {
                if (abgeschnitten) *abgeschnitten = true;
                break;
            }
            return nein(warum);
        }
        Mitschnittzeile mit = std::move(*z);
        mit.nummer = nummer;
        // The caller wants no more lines; stopping early is a success, and the rest stays
        // unchecked.
        if (!jede(mit)) return true;
        if (ende) break;
    }
    if (nummer == 0) {
        if (fehler) *fehler = "leer: keine Zeile eines Mitschnitts";
        return false;
    }
    return true;
}

Mitschnittinhalt MitschnittAusText(std::string_view text) {
    Mitschnittinhalt r;
    std::istringstream ein{std::string(text)};
    const bool gut = MitschnittLesen(
        ein,
        [&r](const Mitschnittzeile& z) {
            r.zeilen.push_back(z);
            return true;
        },
        &r.fehler, &r.abgeschnitten);
    // The callback has already stored the lines before the faulty one; dropping them makes a
    // failed read give an error and no partial content. A transcript that was merely cut off keeps
    // its lines.
    if (!gut) r.zeilen.clear();
    return r;
}
