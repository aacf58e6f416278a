// Fuzzes the writers a CI reads: JUnit XML, TAP version 13 and the JSON lines, with any names,
// frames, replies, reasons and transcript lines (the input's first byte picks the writer, the
// rest is read as the results of a few scripts). Each document is read back by a reader of its own
// kind (Qt's XML stream reader, Qt's JSON parser, a TAP reader here) and must hold exactly the
// cases, counts and texts given, the texts as clean UTF-8.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "maskierung.h"
#include "skriptbericht.h"

namespace {

// A view, not a copy: it points into the buffer handed to the fuzzer entry point and is set again
// on each run, so it must not be read after that call returns.
std::string_view eingabe;
// Holds the text the chosen writer gave. Each checker stores it here before its first check, so
// that a failed check can print it.
std::string dokument;

// The abort is what makes the fuzzer keep the input as a failure. Because this never returns, code
// after a failed check may rely on the condition checked, such as an index being in range. Input
// and document are cut to 2000 and 4000 bytes before masking, which keeps the report readable.
[[noreturn]] void Verletzt(const std::string& was) {
    std::fprintf(stderr, "Berichte: %s\n  input: \"%s\"\n  document: \"%s\"\n", was.c_str(),
                 Maskieren(eingabe.substr(0, 2000)).c_str(),
                 Maskieren(std::string_view(dokument).substr(0, 4000)).c_str());
    std::abort();
}

// The input as a stream of small values.
struct Leser {
    std::string_view rest;
    // An exhausted input reads as zeros rather than failing, so any input, even an empty one,
    // gives a complete set of results. An empty input yields one script with an empty name, time 0
    // and no cases.
    unsigned Byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        return b;
    }
    // The low five bits give a length of 0 to 31, cut to what is left: a length byte of 40 asks
    // for 40 & 31 = 8 bytes. The bytes are taken raw, so zero bytes, controls and broken UTF-8
    // reach the writers.
    std::string Text() {
        const unsigned laenge = Byte() & 31;  // taken before the rest is measured
        const std::size_t n = std::min<std::size_t>(laenge, rest.size());
        std::string t(rest.substr(0, n));
        rest.remove_prefix(n);
        return t;
    }
    // Times as a session measures them: milliseconds, up to about an hour.
    double Zeit() {
        // The high byte is read in its own statement because the operands of | have no fixed order
        // of evaluation. Bytes 0x01 0x00 give 256 * 0.055 = 14.08, and the largest value is 65535
        // * 0.055 = 3604.425. Multiples of 0.055 need no more than three decimals.
        const unsigned hoch = Byte();
        return (hoch << 8 | Byte()) * 55.0 / 1000.0;
    }
};

// Builds one or two scripts with up to three cases each, and up to two lines and two transcript
// entries per case. The order of the reads defines the input format: moving one changes what saved
// inputs mean.
std::vector<Skriptergebnis> Ergebnisse(Leser& l) {
    std::vector<Skriptergebnis> r(l.Byte() % 2 + 1);
    for (Skriptergebnis& s : r) {
        s.name = l.Text();
        s.sekunden = l.Zeit();
        s.faelle.resize(l.Byte() % 4);
        for (Fallergebnis& f : s.faelle) {
            f.name = l.Text();
            // One byte carries two choices: the low two bits are the verdict, bit 4 says whether a
            // reason follows. A value of 5 is verdict 1 with a reason. The cast relies on the
            // verdicts being numbered 0 to 3.
            const unsigned art = l.Byte();
            f.urteil = static_cast<Urteil>(art % 4);
            if (art & 4) f.grund = l.Text();
            f.sekunden = l.Zeit();
            f.zeilen.resize(l.Byte() % 3);
            for (Zeilenergebnis& z : f.zeilen) {
                z.zeile = static_cast<int>(l.Byte());
                z.rahmen = l.Text();
                z.erwartet = l.Text();
                z.erhalten = l.Text();
                // Flags packed as for the case. For 29 (16 + 8 + 4 + 1) the verdict is 1, a time
                // is read, a reason is read and the clean-up mark is set. Without bit 4 the time
                // is -1, which stands for no measurement.
                const unsigned b = l.Byte();
                z.urteil = static_cast<Urteil>(b % 4);
                z.rttMs = (b & 4) ? l.Zeit() : -1;
                if (b & 8) z.grund = l.Text();
                z.aufraeumen = b & 16;
            }
            f.mitschnitt.resize(l.Byte() % 3);
            for (std::string& m : f.mitschnitt) m = l.Text();
        }
    }
    return r;
}

// Qt's JSON reader drops a U+FEFF at a string's start as a byte order mark, but only in a
// string without escapes: JSON texts are compared without one.
QString OhneBom(QString q) {
    while (!q.isEmpty() && q[0] == QChar(0xFEFF)) q.remove(0, 1);
    // Callers apply this to both sides of a comparison, so a difference in leading U+FEFF alone
    // goes unreported. The loop takes off several in a row; one further inside the text stays and
    // is compared.
    return q;
}

// UTF-8 to text as the XML reader gives it: a leading U+FEFF is a character of the text.
QString Q(const std::string& utf8) {
    // fromUtf8 swallows one leading byte order mark, so it is put back below. A text that starts
    // with two of them keeps both.
    QString q = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) q.prepend(QChar(0xFEFF));
    return q;
}

// SauberesUtf8's promise, checked apart: valid UTF-8 without control characters (C0 but TAB
// where allowed, DEL, C1), surrogates and U+FFFE/U+FFFF; and clean text stays as it is.
void Sauber(const std::string& roh, bool tab) {
    // Decodes the cleaned text by hand instead of with Qt, so the check does not lean on a decoder
    // that quietly replaces bad bytes.
    const std::string s = SauberesUtf8(roh, tab);
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::uint32_t code = b0;
        std::size_t n = 1;
        if (b0 >= 0x80) {
            // The lead byte gives the length, and the mask keeps its payload bits: 0x1F for two
            // bytes, 0x0F for three, 0x07 for four. E2 80 A8 starts with 2, becomes 0x80 after the
            // second byte and 0x2028 after the third.
            n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
            code = b0 & (0x7Fu >> n);
            // Rejects stray continuation bytes (0x80 to 0xBF, which got length 2 above), the
            // always overlong leads C0 and C1, and leads beyond U+10FFFF. The length test must
            // come before the loop, which reads n - 1 more bytes.
            if (b0 < 0xC2 || b0 > 0xF4 || i + n > s.size())
                Verletzt("SauberesUtf8 gave invalid UTF-8: \"" + Maskieren(s) + "\"");
            for (std::size_t k = 1; k < n; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                if ((b & 0xC0) != 0x80)
                    Verletzt("SauberesUtf8 gave invalid UTF-8: \"" + Maskieren(s) + "\"");
                code = code << 6 | (b & 0x3Fu);
            }
            // Smallest code point allowed for each length, indexed by n, to catch overlong forms:
            // E0 80 80 decodes to 0, below the 0x800 that three bytes need. Leads F4 and ED pass
            // the test above, so the upper limit and the surrogates are checked here as well.
            const std::uint32_t kleinst[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < kleinst[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                Verletzt("SauberesUtf8 gave invalid UTF-8: \"" + Maskieren(s) + "\"");
        }
        if ((code < 0x20 && !(tab && code == '\t')) || (code >= 0x7F && code <= 0x9F) ||
            code == 0xFFFE || code == 0xFFFF)
            Verletzt("SauberesUtf8 left a control: \"" + Maskieren(s) + "\"");
        i += n;
    }
    // Cleaning twice must equal cleaning once; otherwise a text passed through more than one layer
    // would change along the way.
    if (SauberesUtf8(s, tab) != s) Verletzt("SauberesUtf8 changed clean text");
}

// A missing attribute gives an empty text, which fails the conversion, so absence and a malformed
// number are reported alike.
int Zahl(const QXmlStreamAttributes& a, const char* name) {
    bool ok = false;
    const int n = a.value(QLatin1String(name)).toInt(&ok);
    if (!ok) Verletzt(std::string("attribute ") + name + " is no number");
    return n;
}

void Zeit(const QXmlStreamAttributes& a) {
    bool ok = false;
    const double t = a.value(QLatin1String("time")).toDouble(&ok);
    // Written as !(t >= 0) rather than t < 0 because each comparison with NaN is false; this form
    // rejects NaN too. Infinity is left to isfinite.
    if (!ok || !(t >= 0) || !std::isfinite(t)) Verletzt("a time that is no number of seconds");
}

// Walks the document in step with the results: skript and fall say which script and case the next
// element must describe. Counts are compared on two levels, declared against found within a suite,
// and the root's against the sum of the suites.
void JUnitPruefen(const std::vector<Skriptergebnis>& r) {
    dokument = JUnitXml(r);
    // One reader for all inputs: building one costs more than reading a document.
    static QXmlStreamReader x;
    // The reader is static and still holds the previous document's state; without the clear, the
    // new data would be appended to it.
    x.clear();
    x.addData(QByteArray(dokument.data(), static_cast<int>(dokument.size())));
    int summe[4] = {0, 0, 0, 0};  // tests, failures, errors, skipped
    // Starting at -1 makes a document without a testsuites root fail the final comparison, even
    // when there are no cases and the sums are 0.
    int oben[4] = {-1, -1, -1, -1};
    std::size_t skript = 0, fall = 0;
    // zahl counts the elements met in the current suite, soll holds what its attributes claim.
    // Both use the slot order of summe.
    int zahl[4] = {0, 0, 0, 0}, soll[4] = {0, 0, 0, 0};
    QString text;
    // atEnd also becomes true after a parse error, so the loop ends on broken XML and the error is
    // reported after it.
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto a = x.attributes();
            const QStringView name = x.name();
            if (name == QLatin1String("testsuites")) {
                oben[0] = Zahl(a, "tests"), oben[1] = Zahl(a, "failures");
                oben[2] = Zahl(a, "errors");
                // The schema CI tools validate against allows no skipped count on the root.
                if (a.hasAttribute(QLatin1String("skipped")))
                    Verletzt("a skipped count on the testsuites root");
                Zeit(a);
            } else if (name == QLatin1String("testsuite")) {
                if (skript >= r.size()) Verletzt("more testsuites than scripts");
                const Skriptergebnis& s = r[skript];
                if (a.value(QLatin1String("name")) != Q(SauberesUtf8(s.name, true)))
                    Verletzt("a testsuite's name \"" +
                             a.value(QLatin1String("name")).toString().toStdString() +
                             "\" is not the script's \"" + SauberesUtf8(s.name, true) + "\"");
                soll[0] = Zahl(a, "tests"), soll[1] = Zahl(a, "failures");
                soll[2] = Zahl(a, "errors"), soll[3] = Zahl(a, "skipped");
                Zeit(a);
                // The declared counts go into the sum here, before they are confirmed; the suite's
                // end element compares them with the elements found.
                for (int i = 0; i < 4; ++i) zahl[i] = 0, summe[i] += soll[i];
                fall = 0;
            } else if (name == QLatin1String("testcase")) {
                const Skriptergebnis& s = r[skript];
                if (fall >= s.faelle.size()) Verletzt("more testcases than cases");
                if (a.value(QLatin1String("name")) != Q(SauberesUtf8(s.faelle[fall].name, true)) ||
                    a.value(QLatin1String("classname")) != Q(SauberesUtf8(s.name, true)))
                    Verletzt("a testcase's name or classname is not the case's");
                Zeit(a);
                ++zahl[0];
                // Raised at the start tag, so while a case's children are read, the open case is
                // fall - 1.
                ++fall;
            } else {
                // The index serves both the counters and the verdict table below. The first entry
                // of that table is a filler for slot 0, since a passed case has no child element
                // of its own.
                const int k = name == QLatin1String("failure")   ? 1
                              : name == QLatin1String("error")   ? 2
                              : name == QLatin1String("skipped") ? 3
                                                                 : -1;
                if (k < 0) Verletzt("an element of no JUnit kind");
                const Fallergebnis& f = r[skript].faelle[fall - 1];
                const Urteil u[] = {Urteil::Bestanden, Urteil::Fehlgeschlagen, Urteil::Abgebrochen,
                                    Urteil::Uebersprungen};
                if (f.urteil != u[k]) Verletzt("a case's element is not its verdict's");
                ++zahl[k];
                // Drops whitespace gathered between earlier elements, so that text holds just this
                // element's content at its end tag.
                text.clear();
            }
        } else if (x.isCharacters()) {
            // The reader may hand over one text in several pieces, so they are appended.
            text += x.text();
        } else if (x.isEndElement()) {
            const QStringView name = x.name();
            // A skipped element's text is not compared. Two transcript lines "a" and "b" are
            // expected as "a\nb\n", and an empty transcript as an empty text.
            if (name == QLatin1String("failure") || name == QLatin1String("error")) {
                // The case's transcript lines, one a line.
                std::string soll;
                for (const std::string& m : r[skript].faelle[fall - 1].mitschnitt)
                    soll += SauberesUtf8(m, true) + "\n";
                if (text != Q(soll)) Verletzt("a failure's text is not the case's transcript");
            } else if (name == QLatin1String("testsuite")) {
                // Zero counts are compared too, so a suite that declares a skipped case without
                // its element fails here.
                for (int i = 0; i < 4; ++i)
                    if (zahl[i] != soll[i])
                        Verletzt("a testsuite's counts disagree with its elements");
                if (fall != r[skript].faelle.size()) Verletzt("fewer testcases than cases");
                ++skript;
            }
        }
    }
    if (x.hasError()) Verletzt("not well-formed XML: " + x.errorString().toStdString());
    if (skript != r.size()) Verletzt("fewer testsuites than scripts");
    // Stops before the skipped slot: the root carries no such count, and oben[3] is still -1.
    for (int i = 0; i < 3; ++i)
        if (oben[i] != summe[i]) Verletzt("the testsuites' counts disagree with the suites'");
}

// A TAP description's text with the writer's backslash escapes taken off; false if an
// unescaped '#' (a directive) is in it.
bool TapZurueck(std::string_view d, std::string& aus) {
    aus.clear();
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d[i] == '#') return false;
        // An escape adds the character after it, whatever that is, so \# passes as '#'. In \\# the
        // first pair gives a backslash and the '#' is then unescaped, hence false. A lone
        // backslash at the end stands for itself.
        if (d[i] == '\\' && i + 1 < d.size()) ++i;
        aus += d[i];
    }
    return true;
}

// A YAML double-quoted scalar as the writer makes it: quotes, and only \", \\ and the
// separators' \L and \P escaped.
bool YamlZurueck(std::string_view v, std::string& aus) {
    aus.clear();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c == '"') return false;
        if (c == '\\') {
            // The escaped character must lie before the closing quote. For the three characters
            // "\" the backslash is at 1 and 1 + 2 reaches the size, so the scalar counts as
            // unterminated.
            if (i + 2 >= v.size()) return false;
            c = v[++i];
            if (c == 'L' || c == 'P') {
                aus += c == 'L' ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
                continue;
            }
            if (c != '"' && c != '\\') return false;
        }
        aus += c;
    }
    return true;
}

// Splits the document into lines, then consumes them with z in the order of the cases. Each
// verdict decides how many lines a case may take: one for ok, one plus a YAML block for not ok.
void TapPruefen(const std::vector<Skriptergebnis>& r) {
    dokument = ::Tap(r);
    // Some readers end a line at U+2028 and U+2029 too.
    for (const char* trenner : {"\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (dokument.find(trenner) != std::string::npos)
            Verletzt("TAP holds a line or paragraph separator");
    std::vector<std::string_view> zeilen;
    for (std::size_t a = 0; a < dokument.size();) {
        const std::size_t lf = dokument.find('\n', a);
        if (lf == std::string::npos) Verletzt("TAP without its last line end");
        zeilen.emplace_back(dokument.data() + a, lf - a);
        a = lf + 1;
    }
    std::size_t faelle = 0;
    for (const auto& s : r) faelle += s.faelle.size();
    if (zeilen.size() < 2 || zeilen[0] != "TAP version 13" ||
        zeilen[1] != "1.." + std::to_string(faelle))
        Verletzt("TAP without its version and plan 1..N");
    std::size_t z = 2, nummer = 0;
    std::string klar;
    for (const Skriptergebnis& s : r) {
        for (const Fallergebnis& f : s.faelle) {
            ++nummer;
            if (z >= zeilen.size()) Verletzt("fewer test points than cases");
            // A skipped case counts as ok in TAP; the directive alone tells it from a passed one.
            const bool gut = f.urteil == Urteil::Bestanden || f.urteil == Urteil::Uebersprungen;
            const std::string kopf = (gut ? "ok " : "not ok ") + std::to_string(nummer) + " - ";
            const std::string_view punkt = zeilen[z++];
            if (punkt.substr(0, kopf.size()) != kopf) Verletzt("test point " + kopf + "expected");
            std::string_view beschreibung = punkt.substr(kopf.size());
            // The mark needs a space right before '#', so an escaped "\# SKIP" in a name does not
            // match. The 8 used below is the mark's length.
            const std::size_t skip = beschreibung.find(" # SKIP ");
            if (f.urteil == Urteil::Uebersprungen) {
                if (skip == std::string_view::npos) Verletzt("a skipped case without # SKIP");
                if (!TapZurueck(beschreibung.substr(skip + 8), klar))
                    Verletzt("a '#' in a skip's reason");
                beschreibung = beschreibung.substr(0, skip);
            }
            if (!TapZurueck(beschreibung, klar))
                Verletzt("a '#' in a description: a directive the case does not have");
            // Compared after unescaping, and against the one-line form, because a line break in a
            // name would split the test point.
            if (klar != EinzeiligesUtf8(s.name + ": " + f.name))
                Verletzt("a test point's description is not \"script: case\"");
            // Nothing may follow an ok point, so a stray YAML block would be met as the next test
            // point or as a leftover line.
            if (gut) continue;
            if (z >= zeilen.size() || zeilen[z++] != "  ---") Verletzt("a failure without YAML");
            // Checks the form of the block: two spaces of indent, a key and a value. The values
            // are not compared with the case's data, and klar is just scratch space here.
            for (;;) {
                if (z >= zeilen.size()) Verletzt("a YAML block without its end");
                const std::string_view y = zeilen[z++];
                if (y == "  ...") break;
                const std::size_t doppel = y.find(": ");
                if (y.substr(0, 2) != "  " || y[2] == ' ' || doppel == std::string_view::npos)
                    Verletzt("a YAML line that is no key: value");
                const std::string_view wert = y.substr(doppel + 2);
                if (wert.empty()) Verletzt("a YAML key without its value");
                if (wert.front() == '"' && !YamlZurueck(wert, klar))
                    Verletzt("a YAML value quoted wrongly");
                if (wert.front() != '"' &&
                    wert.find_first_of("\"'#:{}[],&*!|>%@`") != std::string_view::npos)
                    Verletzt("a plain YAML value with a character of YAML's syntax");
                // Looks at the raw value before unescaping, and a TAB counts as a control here.
                for (const unsigned char c : wert)
                    if (c < 0x20 || c == 0x7F) Verletzt("a control character in YAML");
            }
        }
    }
    if (z != zeilen.size()) Verletzt("lines after the last test point's block");
}

// The array is flat: one object for each line run, in the order scripts, cases, lines. k follows
// the nested loops, so a swapped order shows up as wrong fields.
void JsonPruefen(const std::vector<Skriptergebnis>& r) {
    dokument = JsonZeilen(r);
    QJsonParseError fehler;
    const QJsonDocument d = QJsonDocument::fromJson(
        QByteArray(dokument.data(), static_cast<int>(dokument.size())), &fehler);
    if (fehler.error != QJsonParseError::NoError || !d.isArray())
        Verletzt("JSON lines not a JSON array: " + fehler.errorString().toStdString());
    const QJsonArray a = d.array();
    int k = 0;
    for (const Skriptergebnis& s : r)
        for (const Fallergebnis& f : s.faelle)
            for (const Zeilenergebnis& z : f.zeilen) {
                if (k >= a.size()) Verletzt("fewer JSON lines than lines run");
                const QJsonObject o = a[k++].toObject();
                // Both sides go through OhneBom, and the expected text is cleaned first, since the
                // writer is to give the cleaned form of raw bytes.
                const auto gleich = [&](const char* feld, const std::string& wert) {
                    if (OhneBom(o.value(QLatin1String(feld)).toString()) !=
                        OhneBom(Q(SauberesUtf8(wert, true))))
                        Verletzt(std::string("JSON field ") + feld + " is \"" +
                                 o.value(QLatin1String(feld)).toString().toStdString() +
                                 "\", not \"" + SauberesUtf8(wert, true) + "\"");
                };
                gleich("skript", s.name);
                gleich("fall", f.name);
                gleich("rahmen", z.rahmen);
                gleich("erwartet", z.erwartet);
                gleich("erhalten", z.erhalten);
                gleich("urteil", Urteilname(z.urteil));
                // The default of -1 cannot equal a generated line number, which is 0 to 255, so a
                // missing or non-numeric field fails.
                if (o.value(QLatin1String("zeile")).toInt(-1) != z.zeile)
                    Verletzt("JSON field zeile");
                // An unmeasured time must be an explicit null: a missing key reads as undefined,
                // which isNull does not accept. The tolerance is half a unit of the third decimal
                // plus a sliver for floating-point error, so rounding to three decimals passes.
                const QJsonValue rtt = o.value(QLatin1String("rtt_ms"));
                if (z.rttMs < 0
                        ? !rtt.isNull()
                        : !rtt.isDouble() || std::fabs(rtt.toDouble() - z.rttMs) > 0.0005001)
                    Verletzt("JSON field rtt_ms");
            }
    // The loops catch too few entries; this catches extra ones.
    if (k != a.size()) Verletzt("more JSON lines than lines run");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    eingabe = std::string_view(reinterpret_cast<const char*>(daten), groesse);
    // The checks before the writer runs can fail too, and their report must not show the previous
    // input's document.
    dokument.clear();
    // Its own promise on the input's start: the writers pass every text through it anyway.
    const std::string anfang(eingabe.substr(0, 64));
    Sauber(anfang, false);
    Sauber(anfang, true);
    // The one JSON escaper: clean UTF-8 for any bytes, and a string that reads back as the
    // clean text.
    const std::string json = JsonText(anfang);
    // The escaped text must already be clean as it stands, so cleaning it again may not change a
    // byte.
    if (SauberesUtf8(json) != json) Verletzt("JsonText gave more than clean UTF-8");
    // Wrapped in brackets because QJsonDocument takes an array or object at the top level, not a
    // bare string.
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"));
    if (!d.isArray() ||
        OhneBom(d.array().at(0).toString()) != OhneBom(Q(SauberesUtf8(anfang, true))))
        Verletzt("JsonText does not read back: " + json);
    // The first byte picks the writer, the rest are the results.
    Leser l{eingabe};
    // Leser works on its own copy of the view, so eingabe stays whole for a report. Byte 4, for
    // example, gives 4 % 3 = 1 and picks TAP.
    const unsigned schreiber = l.Byte() % 3;
    const auto r = Ergebnisse(l);
    if (schreiber == 0) JUnitPruefen(r);
    if (schreiber == 1) TapPruefen(r);
    if (schreiber == 2) JsonPruefen(r);
    return 0;
}
