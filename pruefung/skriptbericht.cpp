/*
 * Turns finished script results into text for people and for CI tools, without running or judging
 * anything itself. The writers walk scripts, then cases, then where needed lines, and append to
 * one string, so the order of the results is the order of the output. They share no state; what
 * they have in common is the helpers above them. Names, frames and replies can hold any character,
 * so each passes through the escaper of its format on the way out. A new field has to take the
 * same path.
 */
#include "skriptbericht.h"

#include <cstdint>
#include <cstdio>

#include "klartext.h"
#include "maskierung.h"

namespace {

// A negative time is written as "0.000"; 1.5 gives "1.500".
std::string Sekunden(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s < 0 ? 0.0 : s);
    return text;
}

// Unlike Sekunden this does not clamp: callers test rttMs >= 0 first, since a negative value means
// that no round trip was measured.
std::string Millisekunden(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// Going byte by byte is enough, because the escaped characters are ASCII and never occur inside a
// multi-byte UTF-8 character. Masked frames hold angle brackets, so a reply "<02>" becomes
// "&lt;02&gt;". `attribut` only changes how a TAB is written.
std::string Xml(const std::string& text, bool attribut) {
    std::string aus;
    for (const char c : SauberesUtf8(text, true)) {
        switch (c) {
            case '&':
                aus += "&amp;";
                break;
            case '<':
                aus += "&lt;";
                break;
            case '>':
                aus += "&gt;";
                break;
            case '"':
                aus += "&quot;";
                break;
            case '\t':
                // An attribute's TAB would be read back as a blank.
                aus += attribut ? "&#9;" : "\t";
                break;
            default:
                aus += c;
        }
    }
    return aus;
}

// The failed (or stopped) line of a case, or nullptr.
const Zeilenergebnis* ErsterFehler(const Fallergebnis& f) {
    // Cleanup lines stand behind the case's own lines, so a failed cleanup line is found only when
    // nothing before it failed. The pointer points into `f` and must not outlive it.
    for (const Zeilenergebnis& z : f.zeilen)
        if (z.urteil == Urteil::Fehlgeschlagen || z.urteil == Urteil::Abgebrochen) return &z;
    return nullptr;
}

// The case's own reason comes first (a skipped case has one), then the message of its first failed
// line, and last the name of the verdict, so that a report still has a text when neither exists.
std::string Fallgrund(const Fallergebnis& f) {
    if (!f.grund.empty()) return f.grund;
    if (const Zeilenergebnis* z = ErsterFehler(f)) return z->Meldung();
    return Urteilname(f.urteil);
}

// A YAML double-quoted scalar; the text is clean UTF-8 without controls by then.
std::string Yaml(const std::string& text) {
    std::string aus = "\"";
    for (const char c : SauberesUtf8(text)) {
        // Both characters have a meaning between double quotes: a"b is written as "a\"b".
        if (c == '"' || c == '\\') aus += '\\';
        aus += c;
    }
    return aus + "\"";
}

// A TAP description: one line, and '#' would start a directive.
std::string TapText(const std::string& text) {
    std::string aus;
    for (const char c : SauberesUtf8(text)) {
        // The backslash is escaped too, so that one in a name is not read as the start of an
        // escape: "a#1" becomes "a\#1". Tap adds its own " # SKIP " after this call, which keeps
        // that one a directive.
        if (c == '#' || c == '\\') aus += '\\';
        aus += c;
    }
    return aus;
}

}  // namespace

std::vector<std::string> Fallzeilen(const Skriptergebnis& ergebnis) {
    std::vector<std::string> z;
    for (const Fallergebnis& f : ergebnis.faelle) {
        // The line is put together first and cleaned as a whole, so name and reason need no
        // cleaning of their own.
        z.push_back(SauberesUtf8("Fall " + f.name + ": " + Urteilname(f.urteil) +
                                 (f.urteil == Urteil::Uebersprungen && !f.grund.empty()
                                      ? " (" + f.grund + ")"
                                      : std::string())));
        if (const Zeilenergebnis* fehler = ErsterFehler(f))
            z.push_back(SauberesUtf8("  " + fehler->Meldung()));
    }
    return z;
}

// The totals stand in the root element's attributes, ahead of the suites, so they are summed in a
// pass of their own. Stopped cases count as errors, failed ones as failures, matching the elements
// written below.
std::string JUnitXml(const std::vector<Skriptergebnis>& skripte) {
    int tests = 0, fehler = 0, abbrueche = 0, uebersprungen = 0;
    double zeit = 0;
    for (const Skriptergebnis& s : skripte) {
        tests += static_cast<int>(s.faelle.size());
        fehler += s.Anzahl(Urteil::Fehlgeschlagen);
        abbrueche += s.Anzahl(Urteil::Abgebrochen);
        uebersprungen += s.Anzahl(Urteil::Uebersprungen);
        zeit += s.sekunden;
    }
    // Root and suites use the same attributes. The first four arguments are all int, so a swapped
    // pair would compile: tests, failures, errors, skipped.
    const auto zaehler = [](int t, int f, int e, int s, double sek) {
        return " tests=\"" + std::to_string(t) + "\" failures=\"" + std::to_string(f) +
               "\" errors=\"" + std::to_string(e) + "\" skipped=\"" + std::to_string(s) +
               "\" time=\"" + Sekunden(sek) + "\"";
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"varnek\"" + zaehler(tests, fehler, abbrueche, uebersprungen, zeit) +
         ">\n";
    for (const Skriptergebnis& s : skripte) {
        const std::string klasse = Xml(s.name, true);
        x += "  <testsuite name=\"" + klasse + "\"" +
             zaehler(static_cast<int>(s.faelle.size()), s.Anzahl(Urteil::Fehlgeschlagen),
                     s.Anzahl(Urteil::Abgebrochen), s.Anzahl(Urteil::Uebersprungen), s.sekunden) +
             ">\n";
        for (const Fallergebnis& f : s.faelle) {
            x += "    <testcase name=\"" + Xml(f.name, true) + "\" classname=\"" + klasse +
                 "\" time=\"" + Sekunden(f.sekunden) + "\"";
            if (f.urteil == Urteil::Bestanden) {
                x += "/>\n";
                continue;
            }
            x += ">\n";
            // Escaped as an attribute, since it goes into message="..." in both branches.
            const std::string grund = Xml(Fallgrund(f), true);
            if (f.urteil == Urteil::Uebersprungen) {
                x += "      <skipped message=\"" + grund + "\"/>\n";
            } else {
                // Passed and skipped cases are dealt with by now, so whatever is not a failure is
                // written as an error.
                const char* art = f.urteil == Urteil::Fehlgeschlagen ? "failure" : "error";
                x += std::string("      <") + art + " message=\"" + grund + "\">";
                // This is element text, where a TAB can stay as it is.
                for (const std::string& zeile : f.mitschnitt) x += Xml(zeile, false) + "\n";
                x += std::string("</") + art + ">\n";
            }
            x += "    </testcase>\n";
        }
        x += "  </testsuite>\n";
    }
    x += "</testsuites>\n";
    return x;
}

std::string Tap(const std::vector<Skriptergebnis>& skripte) {
    // The plan line comes before the test points and needs their number. Numbering runs on across
    // scripts: with 2 and 3 cases the plan is "1..5" and the second script starts at 3.
    std::size_t n = 0;
    for (const Skriptergebnis& s : skripte) n += s.faelle.size();
    std::string t = "TAP version 13\n1.." + std::to_string(n) + "\n";
    std::size_t nummer = 0;
    for (const Skriptergebnis& s : skripte) {
        for (const Fallergebnis& f : s.faelle) {
            ++nummer;
            // TAP marks a skipped test as "ok" and leaves it to the directive to tell it from a
            // passed one.
            const bool gut = f.urteil == Urteil::Bestanden || f.urteil == Urteil::Uebersprungen;
            t += std::string(gut ? "ok " : "not ok ") + std::to_string(nummer) + " - " +
                 TapText(s.name + ": " + f.name);
            if (f.urteil == Urteil::Uebersprungen) t += " # SKIP " + TapText(Fallgrund(f));
            t += "\n";
            if (gut) continue;
            t += "  ---\n";
            t += "  message: " + Yaml(Fallgrund(f)) + "\n";
            t += std::string("  severity: ") +
                 (f.urteil == Urteil::Abgebrochen ? "abgebrochen" : "fehlgeschlagen") + "\n";
            // Without a failed line the block still has its message and severity.
            if (const Zeilenergebnis* z = ErsterFehler(f)) {
                t += "  zeile: " + std::to_string(z->zeile) + "\n";
                t += "  rahmen: " + Yaml(z->rahmen) + "\n";
                t += "  erwartet: " + Yaml(z->erwartet) + "\n";
                t += "  erhalten: " + Yaml(z->erhalten) + "\n";
                if (z->rttMs >= 0) t += "  rtt_ms: " + Millisekunden(z->rttMs) + "\n";
            }
            t += "  ...\n";
        }
    }
    return t;
}

// Only line results make objects, so a case skipped as a whole leaves no trace here, and a run
// without lines gives "[]".
std::string JsonZeilen(const std::vector<Skriptergebnis>& skripte) {
    std::string j = "[";
    bool erste = true;
    for (const Skriptergebnis& s : skripte) {
        for (const Fallergebnis& f : s.faelle) {
            for (const Zeilenergebnis& z : f.zeilen) {
                // The flag lives outside all three loops, because the comma has to be right across
                // cases and scripts too.
                if (!erste) j += ",";
                erste = false;
                // "rtt_ms" is present in each object, as null if need be, while "grund" and
                // "aufraeumen" are left out when there is nothing to say.
                j += "{\"skript\":" + JsonText(s.name) + ",\"fall\":" + JsonText(f.name) +
                     ",\"zeile\":" + std::to_string(z.zeile) + ",\"rahmen\":" + JsonText(z.rahmen) +
                     ",\"erwartet\":" + JsonText(z.erwartet) +
                     ",\"erhalten\":" + JsonText(z.erhalten) + ",\"rtt_ms\":" +
                     (z.rttMs >= 0 ? Millisekunden(z.rttMs) : std::string("null")) +
                     ",\"urteil\":" + JsonText(Urteilname(z.urteil)) +
                     (z.grund.empty() ? "" : ",\"grund\":" + JsonText(z.grund)) +
                     (z.aufraeumen ? ",\"aufraeumen\":true" : "") + "}";
            }
        }
    }
    return j + "]";
}
