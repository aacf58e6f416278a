// What a CI reads of a script run: the JUnit document read back with QXmlStreamReader and its
// counts checked against its elements, TAP read line by line, the JSON list, for hostile names
// and texts too.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <map>
#include <random>
#include <string>

#include "skriptbericht.h"

using namespace std::string_literals;

namespace {

// Builds one line result. A negative rtt stands for "not measured": the tests below expect it to
// leave rtt_ms out of the TAP block and to give a null in the JSON.
Zeilenergebnis Z(int zeile, std::string rahmen, std::string erwartet, std::string erhalten,
                 double rtt, Urteil u, std::string grund = {}) {
    Zeilenergebnis z;
    z.zeile = zeile;
    z.rahmen = std::move(rahmen);
    z.erwartet = std::move(erwartet);
    z.erhalten = std::move(erhalten);
    z.rttMs = rtt;
    z.urteil = u;
    z.grund = std::move(grund);
    return z;
}

// Builds one case result. The transcript, mitschnitt, stays empty here; a caller that wants one
// sets it on the returned value, as Beispiel does for "status".
Fallergebnis F(std::string name, Urteil u, std::vector<Zeilenergebnis> zeilen,
               std::string grund = {}, double sekunden = 0.25) {
    Fallergebnis f;
    f.name = std::move(name);
    f.urteil = u;
    f.zeilen = std::move(zeilen);
    f.grund = std::move(grund);
    f.sekunden = sekunden;
    return f;
}

// Two suites: one of every verdict, one empty.
std::vector<Skriptergebnis> Beispiel() {
    // The order of cases and lines is part of the fixture, because the tests index into it. The
    // cases hold 1, 2, 0 and 1 lines, so the JSON list has 4 entries; a case added in front of the
    // others shifts the expected positions in all three formats.
    Skriptergebnis a;
    a.name = "abfragen";
    a.sekunden = 3.5;
    a.faelle.push_back(
        F("version", Urteil::Bestanden,
          {Z(3, "@V<CR>", "<~>@V .+<CR>", "@V SIM 1.0<CR>", 4.3, Urteil::Bestanden)}));
    Fallergebnis status =
        F("status", Urteil::Fehlgeschlagen,
          {Z(5, "@X<CR>", "<~>@X[01]{6}<CR>", "", -1, Urteil::Fehlgeschlagen, "keine Antwort"),
           Z(6, "@LX<CR>", "", "", -1, Urteil::Uebersprungen)},
          {}, 3.001);
    status.mitschnitt = {"2026-12-24 10:00:00.000\tTX\t@X<CR>\tt=1.000000",
                         "2026-12-24 10:00:03.000\tINFO\tkeine Quittierung\tt=4.000000"};
    a.faelle.push_back(status);
    // No line ran here, so the reason on the case is the only source for the skip message.
    a.faelle.push_back(F("ausgang", Urteil::Uebersprungen, {},
                         "ändert die Steuerung (--bewegen): Ausgang A1 setzen"));
    a.faelle.push_back(F("stopp", Urteil::Abgebrochen,
                         {Z(9, "L1,x5000,y0,z0<EOF>", "0<CR>\tP<CR>", "0<CR>", 2.0,
                            Urteil::Abgebrochen, "Abbruch durch Bediener")}));
    Skriptergebnis leer;
    leer.name = "leer";
    return {a, leer};
}

// The document as a reader sees it. Counts are taken from the elements met, apart from the written
// attributes, so that the tests can hold one against the other.
struct Gelesen {
    bool wohlgeformt = false;
    std::string fehler;
    // Per testsuite: its attributes and what its elements hold.
    struct Suite {
        std::map<std::string, std::string> attribute;
        int testcases = 0, failures = 0, errors = 0, skipped = 0;
        std::vector<std::map<std::string, std::string>> faelle;  // testcase attributes
        // In document order across the three kinds. A passed case adds nothing, so in Beispiel
        // index 0 is "status", 1 is "ausgang" and 2 is "stopp".
        std::vector<std::string> meldungen;                      // failure/error/skipped
        // Skipped elements add no text, so an index here can differ from the one in meldungen.
        std::vector<std::string> texte;                          // failure/error text
    };
    std::map<std::string, std::string> wurzel;
    std::vector<Suite> suites;
};

std::map<std::string, std::string> Attribute(const QXmlStreamReader& r) {
    std::map<std::string, std::string> a;
    for (const QXmlStreamAttribute& x : r.attributes())
        a[x.name().toString().toStdString()] = x.value().toString().toStdString();
    return a;
}

// Reads the document as a flat stream of start elements and credits each one to the suite opened
// last. That is enough for suites that follow one another; it does not track nesting.
Gelesen JUnitLesen(const std::string& xml) {
    Gelesen g;
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    // atEnd() also turns true on a parse error, so broken XML ends the loop and shows up in
    // hasError() below.
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QString n = r.name().toString();
        if (n == "testsuites") g.wurzel = Attribute(r);
        // Positional initialisation: attributes, four counts, three lists. A field added to Suite
        // or moved within it has to be followed here.
        if (n == "testsuite") g.suites.push_back({Attribute(r), 0, 0, 0, 0, {}, {}, {}});
        // The root element comes before any suite, and back() on an empty vector is undefined.
        if (g.suites.empty()) continue;
        // Fetched anew for each element, since push_back on suites may move the earlier ones and
        // leave an old reference dangling.
        Gelesen::Suite& s = g.suites.back();
        if (n == "testcase") {
            ++s.testcases;
            s.faelle.push_back(Attribute(r));
        }
        if (n == "failure" || n == "error" || n == "skipped") {
            (n == "failure" ? s.failures : n == "error" ? s.errors : s.skipped)++;
            // Has to come before readElementText(), which moves the reader on to the end tag,
            // where the attributes are gone. A missing message is stored as an empty string, so
            // the indexes still match the elements.
            s.meldungen.push_back(Attribute(r)["message"]);
            // readElementText() raises an error on a child element, so markup that leaked
            // unescaped from a transcript makes the document count as not well-formed.
            if (n != "skipped") s.texte.push_back(r.readElementText().toStdString());
        }
    }
    g.wohlgeformt = !r.hasError();
    g.fehler = r.errorString().toStdString();
    return g;
}

TEST(JUnit, ZaehlerStimmenMitDenElementen) {
    const Gelesen g = JUnitLesen(JUnitXml(Beispiel()));
    ASSERT_TRUE(g.wohlgeformt) << g.fehler;
    // Four cases in "abfragen" and none in "leer". Fehlgeschlagen counts as a failure, Abgebrochen
    // as an error, and a skipped case still counts as a test.
    EXPECT_EQ(g.wurzel.at("tests"), "4");
    EXPECT_EQ(g.wurzel.at("failures"), "1");
    EXPECT_EQ(g.wurzel.at("errors"), "1");
    // The root has no skipped count: the common schema refuses it there.
    EXPECT_EQ(g.wurzel.count("skipped"), 0u);
    // ASSERT, not EXPECT, because the lines below index into suites.
    ASSERT_EQ(g.suites.size(), 2u);
    for (const Gelesen::Suite& s : g.suites) {
        EXPECT_EQ(s.attribute.at("tests"), std::to_string(s.testcases));
        EXPECT_EQ(s.attribute.at("failures"), std::to_string(s.failures));
        EXPECT_EQ(s.attribute.at("errors"), std::to_string(s.errors));
        EXPECT_EQ(s.attribute.at("skipped"), std::to_string(s.skipped));
    }
    const Gelesen::Suite& a = g.suites[0];
    EXPECT_EQ(a.attribute.at("name"), "abfragen");
    // Times are written with three decimals, so 3.5 becomes "3.500".
    EXPECT_EQ(a.attribute.at("time"), "3.500");
    ASSERT_EQ(a.faelle.size(), 4u);
    EXPECT_EQ(a.faelle[1].at("name"), "status");
    EXPECT_EQ(a.faelle[1].at("classname"), "abfragen");
    EXPECT_EQ(a.faelle[1].at("time"), "3.001");
    // The failure names the line, frame, expected, got; the text holds the case's transcript.
    EXPECT_EQ(a.meldungen[0],
              "Zeile 5: @X<CR> erwartet <~>@X[01]{6}<CR>, erhalten nichts: keine Antwort");
    EXPECT_EQ(a.texte[0],
              "2026-12-24 10:00:00.000\tTX\t@X<CR>\tt=1.000000\n"
              "2026-12-24 10:00:03.000\tINFO\tkeine Quittierung\tt=4.000000\n");
    EXPECT_EQ(a.meldungen[1], "ändert die Steuerung (--bewegen): Ausgang A1 setzen");
    // A TAB between two expected replies survives the attribute.
    EXPECT_EQ(a.meldungen[2],
              "Zeile 9: L1,x5000,y0,z0<EOF> erwartet 0<CR>\tP<CR>, erhalten 0<CR>, Rundlauf "
              "2.000 ms: Abbruch durch Bediener");
    // A suite without cases is still written, with its counts at zero.
    EXPECT_EQ(g.suites[1].attribute.at("tests"), "0");
}

// Names and texts as hostile as bytes can be.
std::string Zufallstext(std::mt19937& z, std::size_t n) {
    // Bytes that matter to at least one format: markup, quotes, line ends, controls, parts of
    // UTF-8 sequences, "]]>", and the '#' and backslash of TAP. The NUL is appended separately and
    // counts towards size(), which makes 24 entries.
    static const std::string gemein =
        "<>&\"'\t\n\r\x01\x7F\xC3\xA4\xC2\x9B\xFF\xEF\xBF\xBE]]>#\\"s + std::string(1, '\0');
    std::uniform_int_distribution<int> wahl(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string t;
    // About one byte in four is drawn from the whole range, the others from gemein. A draw of 47
    // gives 47 % 24 = 23, the NUL. Sequences are picked byte by byte, so most multi-byte
    // characters come out broken.
    for (std::size_t i = 0; i < n; ++i)
        t += wahl(z) == 0 ? static_cast<char>(byte(z))
                          : gemein[static_cast<std::size_t>(byte(z)) % gemein.size()];
    return t;
}

// Draws 0 to 4 suites with 0 to 4 cases each, so empty reports and empty suites occur too. Each
// case gets exactly one line, whose verdict is drawn apart from the case's; a failed case may hold
// a passed line.
std::vector<Skriptergebnis> Zufallsbericht(std::mt19937& z) {
    std::uniform_int_distribution<int> anzahl(0, 4);
    // The number is cast to Urteil, so the range has to match the values of the enumeration; a
    // verdict outside it would not be drawn.
    std::uniform_int_distribution<int> urteil(0, 3);
    std::vector<Skriptergebnis> v(static_cast<std::size_t>(anzahl(z)));
    for (Skriptergebnis& s : v) {
        s.name = Zufallstext(z, 12);
        s.faelle.resize(static_cast<std::size_t>(anzahl(z)));
        for (Fallergebnis& f : s.faelle) {
            f.name = Zufallstext(z, 10);
            f.urteil = static_cast<Urteil>(urteil(z));
            // About one case in five has no reason, which sends the writers down the path without
            // one.
            f.grund = anzahl(z) == 0 ? std::string() : Zufallstext(z, 20);
            f.mitschnitt = {Zufallstext(z, 30)};
            f.zeilen.push_back(Z(1, Zufallstext(z, 8), Zufallstext(z, 8), Zufallstext(z, 8), 1.5,
                                 static_cast<Urteil>(urteil(z)), Zufallstext(z, 8)));
        }
    }
    return v;
}

TEST(JUnit, WohlgeformtWasImmerDieNamenHalten) {
    // The fixed seed repeats the same reports in every run of one build, so the round number
    // printed on a failure is enough to find it again.
    std::mt19937 z(4711);
    for (int runde = 0; runde < 300; ++runde) {
        const auto bericht = Zufallsbericht(z);
        const Gelesen g = JUnitLesen(JUnitXml(bericht));
        ASSERT_TRUE(g.wohlgeformt) << runde << ": " << g.fehler << "\n" << JUnitXml(bericht);
        ASSERT_EQ(g.suites.size(), bericht.size());
        for (std::size_t i = 0; i < bericht.size(); ++i) {
            const Gelesen::Suite& s = g.suites[i];
            // Stops the test on a mismatch, because the name check below uses the report's index k
            // on the cases read back.
            ASSERT_EQ(s.testcases, static_cast<int>(bericht[i].faelle.size()));
            EXPECT_EQ(s.attribute.at("failures"), std::to_string(s.failures));
            EXPECT_EQ(s.attribute.at("errors"), std::to_string(s.errors));
            EXPECT_EQ(s.attribute.at("skipped"), std::to_string(s.skipped));
            // Clean names pass unchanged; the rest is at least valid UTF-8.
            for (std::size_t k = 0; k < bericht[i].faelle.size(); ++k)
                EXPECT_EQ(s.faelle[k].at("name"), SauberesUtf8(bericht[i].faelle[k].name, true));
        }
    }
}

TEST(JUnit, SauberesUtf8BehaeltGutesUndSchreibtDenRestAus) {
    EXPECT_EQ(SauberesUtf8("Grüße <&> 5 °C"), "Grüße <&> 5 °C");
    // A TAB is written out by default and kept only when the second argument is true, which is the
    // form the JUnit names are compared with.
    EXPECT_EQ(SauberesUtf8("a\tb"), "a<x09>b");
    EXPECT_EQ(SauberesUtf8("a\tb", true), "a\tb");
    EXPECT_EQ(SauberesUtf8("Gr\xFC\xDF"), "Gr<xFC><xDF>");  // Windows-1252, not UTF-8
    // The literal is split because a hex escape takes every hex digit that follows: "\x9Bb" would
    // be read as one escape.
    EXPECT_EQ(SauberesUtf8("\xC2\x9B"
                           "b"),
              "<xC2><x9B>b");                                    // a C1 control
    EXPECT_EQ(SauberesUtf8("\xEF\xBF\xBE"), "<xEF><xBF><xBE>");  // U+FFFE
    EXPECT_EQ(SauberesUtf8("\xED\xA0\x80"), "<xED><xA0><x80>");  // a surrogate
    EXPECT_EQ(SauberesUtf8("\xC3"), "<xC3>");                    // cut short
    // The s suffix keeps the length. As a plain C string the text would end at its first byte and
    // the test would check an empty one.
    EXPECT_EQ(SauberesUtf8("\x00\x7F"s), "<x00><x7F>");
    EXPECT_EQ(SauberesUtf8("\xF0\x9F\x99\x82"), "\xF0\x9F\x99\x82");
}

// TAP ---------------------------------------------------------------------------------------

struct Tappunkt {
    bool ok = false;
    int nummer = 0;
    // direktive is everything after the '#', including the blank, so a skip reads " SKIP reason".
    // It stays as written, while beschreibung has its backslash escapes removed.
    std::string beschreibung, direktive;
    std::map<std::string, std::string> yaml;
};

// A reader of what we write: version, plan, test points, YAML blocks; nothing else.
std::vector<Tappunkt> TapLesen(const std::string& tap, std::string& fehler) {
    // Splits at LF. A final LF adds no empty line: "a\nb\n" gives two. Without a final LF,
    // substr() clamps the huge count to what is left. fehler is written only on a problem, so the
    // caller has to pass it in empty.
    std::vector<std::string> zeilen;
    std::size_t a = 0;
    while (a < tap.size()) {
        const std::size_t lf = tap.find('\n', a);
        zeilen.push_back(tap.substr(a, lf - a));
        a = lf == std::string::npos ? tap.size() : lf + 1;
    }
    std::vector<Tappunkt> punkte;
    // rfind(x, 0) == 0 means "starts with x". The plan "1..4" leaves "4" for stoi.
    if (zeilen.size() < 2 || zeilen[0] != "TAP version 13" || zeilen[1].rfind("1..", 0) != 0) {
        fehler = "no version or plan";
        return {};
    }
    const int plan = std::stoi(zeilen[1].substr(3));
    bool imYaml = false;
    for (std::size_t i = 2; i < zeilen.size(); ++i) {
        const std::string& z = zeilen[i];
        if (imYaml) {
            if (z == "  ...") {
                imYaml = false;
                continue;
            }
            // The first ": " splits key from value, so later ones stay in the value. In "  zeile:
            // 5" it is at 7, and substr(2, 5) gives "zeile".
            const std::size_t doppel = z.find(": ");
            if (z.rfind("  ", 0) != 0 || doppel == std::string::npos) {
                fehler = "bad YAML line: " + z;
                return {};
            }
            std::string wert = z.substr(doppel + 2);
            if (!wert.empty() && wert[0] == '"') {
                std::string klar;
                for (std::size_t k = 1; k + 1 < wert.size(); ++k) {
                    if (wert[k] == '\\') ++k;
                    klar += wert[k];
                }
                // A lone quote is its own first and last character, hence the length check.
                if (wert.size() < 2 || wert.back() != '"') {
                    fehler = "unterminated YAML string: " + z;
                    return {};
                }
                wert = klar;
            }
            punkte.back().yaml[z.substr(2, doppel - 2)] = wert;
            continue;
        }
        // A block belongs to the point before it. One that comes before any point falls through
        // and is reported as not a test point, so punkte.back() above always has an element.
        if (z == "  ---" && !punkte.empty()) {
            imYaml = true;
            continue;
        }
        Tappunkt p;
        std::size_t rest = 0;
        if (z.rfind("ok ", 0) == 0) {
            p.ok = true;
            rest = 3;
        } else if (z.rfind("not ok ", 0) == 0) {
            rest = 7;
        } else {
            fehler = "not a test point: " + z;
            return {};
        }
        std::size_t ende = 0;
        // ende is how many characters the number took. For "ok 12 - x", rest is 3 and ende 2, so
        // text starts at 5 with " - x".
        p.nummer = std::stoi(z.substr(rest), &ende);
        std::string text = z.substr(rest + ende);
        if (text.rfind(" - ", 0) != 0) {
            fehler = "no description: " + z;
            return {};
        }
        text = text.substr(3);
        // An unescaped '#' starts the directive.
        for (std::size_t k = 0; k < text.size(); ++k) {
            // An escaped character goes into the description as it is, so "\#" yields '#' and
            // starts no directive.
            if (text[k] == '\\') {
                ++k;
                p.beschreibung += text[k];
                continue;
            }
            if (text[k] == '#') {
                // " # SKIP ...": the blank before the '#' is the directive's.
                if (!p.beschreibung.empty() && p.beschreibung.back() == ' ')
                    p.beschreibung.pop_back();
                p.direktive = text.substr(k + 1);
                break;
            }
            p.beschreibung += text[k];
        }
        punkte.push_back(p);
    }
    // Unlike the early returns, these two checks still hand back the points read, so callers have
    // to look at fehler first.
    if (imYaml) fehler = "YAML block not closed";
    if (static_cast<int>(punkte.size()) != plan) fehler = "plan and points differ";
    return punkte;
}

TEST(Tap, EinPunktJeFallMitYamlBeimFehler) {
    std::string fehler;
    const std::string tap = Tap(Beispiel());
    const std::vector<Tappunkt> p = TapLesen(tap, fehler);
    ASSERT_EQ(fehler, "") << tap;
    ASSERT_EQ(p.size(), 4u);
    // Numbers start at 1, while the vector starts at 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[static_cast<std::size_t>(i)].nummer, i + 1);
    EXPECT_TRUE(p[0].ok);
    EXPECT_EQ(p[0].beschreibung, "abfragen: version");
    EXPECT_TRUE(p[0].yaml.empty());
    EXPECT_FALSE(p[1].ok);
    EXPECT_EQ(p[1].yaml.at("zeile"), "5");
    EXPECT_EQ(p[1].yaml.at("rahmen"), "@X<CR>");
    EXPECT_EQ(p[1].yaml.at("erwartet"), "<~>@X[01]{6}<CR>");
    // at() demands that the key is there: an empty reply is written as an empty value, whereas a
    // round trip not measured has no key at all.
    EXPECT_EQ(p[1].yaml.at("erhalten"), "");
    EXPECT_EQ(p[1].yaml.count("rtt_ms"), 0u);
    // TAP reports a skipped test as "ok" with a SKIP directive; an aborted one is "not ok" and
    // differs from a failure by its severity.
    EXPECT_TRUE(p[2].ok);
    EXPECT_EQ(p[2].direktive, " SKIP ändert die Steuerung (--bewegen): Ausgang A1 setzen");
    EXPECT_FALSE(p[3].ok);
    EXPECT_EQ(p[3].yaml.at("severity"), "abgebrochen");
    EXPECT_EQ(p[3].yaml.at("rtt_ms"), "2.000");
}

TEST(Tap, GueltigWasImmerDieNamenHalten) {
    std::mt19937 z(815);
    for (int runde = 0; runde < 300; ++runde) {
        const auto bericht = Zufallsbericht(z);
        std::string fehler;
        const std::string tap = Tap(bericht);
        const std::vector<Tappunkt> p = TapLesen(tap, fehler);
        ASSERT_EQ(fehler, "") << runde << "\n" << tap;
        // Runs on across the suites, because TAP has one flat list of points in the order of the
        // report.
        std::size_t i = 0;
        for (const Skriptergebnis& s : bericht) {
            for (const Fallergebnis& f : s.faelle) {
                const Tappunkt& t = p.at(i++);
                // Compared in the default form, so a TAB in a name has to arrive as <x09>, and a
                // '#' or backslash has to come back through the reader's unescaping.
                EXPECT_EQ(t.beschreibung, SauberesUtf8(s.name + ": " + f.name)) << runde;
                EXPECT_EQ(t.ok, f.urteil == Urteil::Bestanden || f.urteil == Urteil::Uebersprungen);
                EXPECT_EQ(t.direktive.rfind(" SKIP ", 0) == 0, f.urteil == Urteil::Uebersprungen);
            }
        }
    }
}

// JSON --------------------------------------------------------------------------------------

TEST(JsonZeilen, EineZeileJeGelaufenerZeile) {
    QJsonParseError fehler;
    const QJsonDocument d =
        QJsonDocument::fromJson(QByteArray::fromStdString(JsonZeilen(Beispiel())), &fehler);
    ASSERT_EQ(fehler.error, QJsonParseError::NoError) << fehler.errorString().toStdString();
    const QJsonArray a = d.array();
    // One entry per line, not per case: 1 + 2 + 0 + 1. The skipped "ausgang" has no lines and does
    // not appear.
    ASSERT_EQ(a.size(), 4);
    const QJsonObject erste = a[0].toObject();
    EXPECT_EQ(erste["skript"].toString(), "abfragen");
    EXPECT_EQ(erste["fall"].toString(), "version");
    EXPECT_EQ(erste["zeile"].toInt(), 3);
    EXPECT_EQ(erste["rahmen"].toString(), "@V<CR>");
    EXPECT_EQ(erste["erwartet"].toString(), "<~>@V .+<CR>");
    EXPECT_EQ(erste["erhalten"].toString(), "@V SIM 1.0<CR>");
    EXPECT_DOUBLE_EQ(erste["rtt_ms"].toDouble(), 4.3);
    EXPECT_EQ(erste["urteil"].toString(), "bestanden");
    const QJsonObject zweite = a[1].toObject();
    // A missing key would be undefined, not null, so this also demands that rtt_ms is present.
    EXPECT_TRUE(zweite["rtt_ms"].isNull());
    EXPECT_EQ(zweite["urteil"].toString(), "fehlgeschlagen");
    EXPECT_EQ(zweite["grund"].toString(), "keine Antwort");
    EXPECT_EQ(a[3].toObject()["erwartet"].toString(), "0<CR>\tP<CR>");

    std::mt19937 z(99);
    // Checks only that the text parses. Some rounds draw no suites, and even then a document is
    // needed, since Qt reports empty input as an error.
    for (int runde = 0; runde < 300; ++runde) {
        const std::string j = JsonZeilen(Zufallsbericht(z));
        QJsonDocument::fromJson(QByteArray::fromStdString(j), &fehler);
        ASSERT_EQ(fehler.error, QJsonParseError::NoError) << runde << ": " << j;
    }
}

}  // namespace
