// The script format: examples read to literal cases and lines, bad lines with their numbers,
// the check of a reply against what a line expects, and the script written back.
#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <string>

#include "antwortpruefung.h"
#include "maskierung.h"
#include "skript.h"
#include "skriptdatei.h"
#include "skriptschreiben.h"

using namespace std::string_literals;

// Readable failures: one line as it would be written.
void PrintTo(const Skriptzeile& z, std::ostream* os) {
    *os << "{Zeile " << z.zeile << ", ";
    // A pause carries no frame, so its wait in milliseconds is printed and the branch returns
    // before text, terminator and expectations, which mean nothing here.
    if (z.art == Skriptzeile::Art::Pause) {
        *os << "Pause " << z.ms << " ms}";
        return;
    }
    if (z.art == Skriptzeile::Art::BisLeer) {
        *os << "bis leer " << z.ms << " ms}";
        return;
    }
    *os << "Rahmen " << Maskieren(z.text) << "|Abschluss "
        << Maskieren(std::string(1, static_cast<char>(z.abschluss)));
    // The kind appears as its enumerator's number. The text is the masked spelling of the reply,
    // so a CR in an expectation shows as <CR> and does not break the failure message.
    for (const Erwartung& e : z.erwartet) *os << " erwartet " << int(e.art) << ":" << e.text;
    *os << " frist " << z.fristMs << " rtt-max " << z.rttMaxMs << "}";
}

namespace {

using Art = Skriptzeile::Art;

// Builds the expectation of an exact reply from its raw bytes. The masked text has to be made
// before the bytes are moved into the result, because after the move the parameter no longer holds
// them reliably.
Erwartung G(std::string bytes) {
    Erwartung e;
    e.art = Erwartung::Art::Genau;
    e.text = Maskieren(bytes);
    e.bytes = std::move(bytes);
    return e;
}

// Builds a pattern expectation. The caller passes the pattern without its "<~>" mark, which is put
// back for the text, and it is anchored so that it has to cover the whole reply. It is written
// against the masked spelling: a CR in the reply is matched as the four characters "<CR>".
Erwartung M(const std::string& muster) {
    Erwartung e;
    e.art = Erwartung::Art::Muster;
    e.text = "<~>" + muster;
    e.muster =
        QRegularExpression(QRegularExpression::anchoredPattern(QString::fromStdString(muster)));
    return e;
}

// Builds the expectation that no reply comes at all, written "<->" in a script. It has neither
// bytes nor a pattern to compare.
Erwartung K() {
    Erwartung e;
    e.art = Erwartung::Art::Keine;
    e.text = "<->";
    return e;
}

// Builds the frame line a script should yield. The defaults are what a script without settings
// gives: no expectation, a deadline of 3000 ms and an rtt-max of 0. The text excludes the
// terminator, which is passed apart as 0x0D for <CR> or 0x01 for <EOF>.
Skriptzeile R(int zeile, std::string text, unsigned char abschluss,
              std::vector<Erwartung> erwartet = {}, int frist = 3000, int rttMax = 0) {
    Skriptzeile z;
    z.zeile = zeile;
    z.text = std::move(text);
    z.abschluss = abschluss;
    z.erwartet = std::move(erwartet);
    z.fristMs = frist;
    z.rttMaxMs = rttMax;
    return z;
}

// Builds a waiting line, a pause or, with the other kind, a "!bis-leer". The terminator is cleared
// because nothing is sent. Deadline and rtt-max stay untouched: P(11, 60000, Art::BisLeer) is
// expected even for a line under "!frist 8000".
Skriptzeile P(int zeile, int ms, Art art = Art::Pause) {
    Skriptzeile z;
    z.art = art;
    z.abschluss = 0;
    z.ms = ms;
    z.zeile = zeile;
    return z;
}

// Reads a script that must be valid. A read error is recorded as a non-fatal failure and an empty
// script is returned, so the calling test keeps running. Callers therefore check the number of
// cases first or index with at(), which throws where operator[] would read out of bounds.
Skript Gut(std::string_view inhalt) {
    auto ergebnis = SkriptLesen(inhalt, "probe");
    if (auto* f = std::get_if<Skriptfehler>(&ergebnis)) {
        ADD_FAILURE() << Fehlertext(*f);
        return {};
    }
    return std::get<Skript>(ergebnis);
}

// The lines of a script without !fall.
std::vector<Skriptzeile> Zeilen(std::string_view inhalt) {
    // A script without "!fall" still has one case, which bears the name handed to the reader, here
    // "probe". This holds for empty content as well, so the size check below expects one and
    // guards the access to the first case.
    const Skript s = Gut(inhalt);
    EXPECT_FALSE(s.mitFaellen);
    if (s.faelle.size() != 1) {
        ADD_FAILURE() << s.faelle.size() << " Fälle";
        return {};
    }
    EXPECT_EQ(s.faelle[0].name, "probe");
    EXPECT_TRUE(s.faelle[0].aufraeumen.empty());
    return s.faelle[0].zeilen;
}

// Reads a script that must be refused and returns its error. If the script is accepted after all,
// the failure is recorded here and a default error goes back, so a caller's own comparisons may
// fail in addition.
Skriptfehler Schlecht(std::string_view inhalt) {
    auto ergebnis = SkriptLesen(inhalt, "probe");
    if (auto* f = std::get_if<Skriptfehler>(&ergebnis)) return *f;
    ADD_FAILURE() << "kein Fehler";
    return {};
}

// Written back, the script reads to the same cases and lines (line numbers aside).
void GleichZurueck(const Skript& s) {
    // The round trip goes through the public text form: write, read again under the same name,
    // compare. The ASSERTs below end this helper alone, not the test that called it.
    const std::string text = SkriptSchreiben(s);
    auto wieder = SkriptLesen(text, s.name);
    // The message calls std::get for the error, which would throw on a script that was read. That
    // is harmless because the streamed operands are evaluated only when the assertion fails.
    ASSERT_TRUE(std::holds_alternative<Skript>(wieder))
        << Fehlertext(std::get<Skriptfehler>(wieder)) << "\n"
        << text;
    const Skript& w = std::get<Skript>(wieder);
    // The three sizes are checked fatally before the loops, since these index both scripts with
    // the same i.
    ASSERT_EQ(w.mitFaellen, s.mitFaellen) << text;
    ASSERT_EQ(w.faelle.size(), s.faelle.size()) << text;
    ASSERT_EQ(w.unbekannt.size(), s.unbekannt.size()) << text;
    for (std::size_t i = 0; i < s.unbekannt.size(); ++i) EXPECT_EQ(w.unbekannt[i], s.unbekannt[i]);
    // Takes the lines by value and clears the numbers in the copy, leaving both scripts unchanged.
    // Comments and blank lines take up numbers in the original, so the same line may sit elsewhere
    // in the written text.
    const auto ohneNummern = [](std::vector<Skriptzeile> z) {
        for (Skriptzeile& x : z) x.zeile = 0;
        return z;
    };
    for (std::size_t i = 0; i < s.faelle.size(); ++i) {
        EXPECT_EQ(w.faelle[i].name, s.faelle[i].name);
        EXPECT_EQ(ohneNummern(w.faelle[i].zeilen), ohneNummern(s.faelle[i].zeilen)) << text;
        EXPECT_EQ(ohneNummern(w.faelle[i].aufraeumen), ohneNummern(s.faelle[i].aufraeumen)) << text;
    }
}

TEST(Skript, BeispielWirdZurErwartetenListe) {
    // The number behind each literal is the script line it stands for and the first argument of R
    // or P below. CRLF and bare LF are mixed on purpose of the check: both must end a line and
    // neither may shift the count.
    const std::string inhalt =
        "; Demonstration: Version, Ausgänge, eine Fahrt\r\n"   // 1
        "@V<CR>\t<02>V1.3<CR>\r\n"                             // 2
        "\r\n"                                                 // 3
        "A1,1\t0<CR>\n"                                        // 4
        "#S300<EOF>\t0<CR>\r\n"                                // 5
        "   \n"                                                // 6
        "!pause 250\r\n"                                       // 7
        ";#S300 steht hier nur im Kommentar\n"                 // 8
        "L1,x-200,y0,z0\n"                                     // 9
        "<CR>\t?<CR>\n"                                        // 10
        "<EOF>\n"                                              // 11
        "  #E1,700 <EOF>\n"                                    // 12
        "a<x3C>b<xfc><03>\t<03>\n"                             // 13
        "!pause 0\n"                                           // 14
        "!pause   3600000  \r\n"                               // 15
        "\n"                                                   // 16
        "012345678901234567890123456789<EOF>\t<00><x0A><CR>";  // 17, no line end
    const std::vector<Skriptzeile> erwartet = {
        R(2, "@V", 0x0D, {G("\x02V1.3\r")}),
        R(4, "A1,1", 0x0D, {G("0\r")}),
        R(5, "#S300", 0x01, {G("0\r")}),
        P(7, 250),
        R(9, "L1,x-200,y0,z0", 0x0D),
        R(10, "", 0x0D, {G("?\r")}),
        R(11, "", 0x01),
        R(12, "  #E1,700 ", 0x01),
        R(13, "a<b\xFC\x03", 0x0D, {G("\x03")}),
        P(14, 0),
        P(15, 3600000),
        R(17, "012345678901234567890123456789", 0x01, {G("\x00\n\r"s)}),
    };
    EXPECT_EQ(Zeilen(inhalt), erwartet);
    GleichZurueck(Gut(inhalt));
}

TEST(Skript, FaelleMusterFristenUndAufraeumen) {
    const std::string inhalt =
        "; Kopf: Einstellungen gelten ab hier\n"  // 1
        "!frist 8000\n"                           // 2
        "!unbekannt XYZ\n"                        // 3
        "!fall Version und Status\n"              // 4
        "@V\t<~>@V .+<CR>\n"                      // 5
        "@X<CR>\t<~>@X[0-9A-F ]{6}<CR>\n"         // 6
        "XYZ\t?<CR>\n"                            // 7
        "!fall  fahren  \n"                       // 8
        "!rtt-max 500\n"                          // 9
        "L1,x5000,y0,z0<EOF>\t0<CR>\tP<CR>\n"     // 10
        "!bis-leer 60000\n"                       // 11
        "!frist 1\n"                              // 12
        "@V\t<->\n"                               // 13
        "!aufraeumen\n"                           // 14
        "!rtt-max 0\n"                            // 15
        "@S\t0<CR>\n"                             // 16
        "!pause 10\n"                             // 17
        "!fall leer\n"                            // 18
        "!aufraeumen\n"                           // 19
        "A1,0<EOF>\t<~>0(<0[23]>)?<CR>\t<->\n";   // 20
    const Skript s = Gut(inhalt);
    EXPECT_TRUE(s.mitFaellen);
    EXPECT_EQ(s.name, "probe");
    ASSERT_EQ(s.unbekannt.size(), 1u);
    // "!unbekannt" takes a frame as a script line would write it, so the missing terminator
    // becomes CR here too.
    EXPECT_EQ(s.unbekannt[0], (Rahmenzeile{"XYZ", 0x0D}));
    ASSERT_EQ(s.faelle.size(), 3u);
    // The blanks around a case name are dropped, as the "fahren" case shows with two in front and
    // two behind, while those inside the name stay.
    EXPECT_EQ(s.faelle[0].name, "Version und Status");
    EXPECT_EQ(s.faelle[0].zeile, 4);
    EXPECT_EQ(s.faelle[0].zeilen,
              (std::vector<Skriptzeile>{R(5, "@V", 0x0D, {M("@V .+<CR>")}, 8000),
                                        R(6, "@X", 0x0D, {M("@X[0-9A-F ]{6}<CR>")}, 8000),
                                        R(7, "XYZ", 0x0D, {G("?\r")}, 8000)}));
    EXPECT_TRUE(s.faelle[0].aufraeumen.empty());
    EXPECT_EQ(s.faelle[1].name, "fahren");
    EXPECT_EQ(
        s.faelle[1].zeilen,
        (std::vector<Skriptzeile>{R(10, "L1,x5000,y0,z0", 0x01, {G("0\r"), G("P\r")}, 8000, 500),
                                  P(11, 60000, Art::BisLeer), R(13, "@V", 0x0D, {K()}, 1, 500)}));
    // The cleanup lines are kept apart from the lines of the case. They inherit the deadline of 1,
    // while rtt-max was just set back to 0.
    EXPECT_EQ(s.faelle[1].aufraeumen,
              (std::vector<Skriptzeile>{R(16, "@S", 0x0D, {G("0\r")}, 1, 0), P(17, 10)}));
    EXPECT_EQ(s.faelle[2].name, "leer");
    EXPECT_TRUE(s.faelle[2].zeilen.empty());
    // The third case sets nothing itself, so its 1 and 0 come from the case before. A "<->" is
    // allowed after another expectation as long as it is the last.
    EXPECT_EQ(s.faelle[2].aufraeumen,
              (std::vector<Skriptzeile>{R(20, "A1,0", 0x01, {M("0(<0[23]>)?<CR>"), K()}, 1, 0)}));
    // Frames are counted, waits are not, and cleanup is included: three in the first case, two
    // plus one in the second, one in the third.
    EXPECT_EQ(s.Rahmenzahl(), 7u);
    GleichZurueck(s);
}

// Anchoring is done by the reader, so a script's author writes the bare pattern. Both an extra
// character behind and one in front must make the match fail.
TEST(Skript, MusterGiltDerGanzenAntwort) {
    const Skript s = Gut("@X\t<~>@X[01]{6}<CR>\n");
    const Erwartung& e = s.faelle.at(0).zeilen.at(0).erwartet.at(0);
    EXPECT_TRUE(e.muster.match(QStringLiteral("@X010000<CR>")).hasMatch());
    EXPECT_FALSE(e.muster.match(QStringLiteral("@X010000<CR>x")).hasMatch());
    EXPECT_FALSE(e.muster.match(QStringLiteral("x@X010000<CR>")).hasMatch());
    // An alternative cannot escape the anchors.
    const Skript oder = Gut("@V\t<~>a|b\n");
    // The anchors enclose the pattern as a group. Merely put around "a|b", they would bind one to
    // each branch, and "ab" would match through its first letter.
    const Erwartung& o = oder.faelle.at(0).zeilen.at(0).erwartet.at(0);
    EXPECT_TRUE(o.muster.match(QStringLiteral("a")).hasMatch());
    EXPECT_FALSE(o.muster.match(QStringLiteral("ab")).hasMatch());
    // A quoted part that is closed stays a pattern.
    const Skript zitat = Gut("@V\t<~>\\Q@V \\E.+<CR>\n");
    // The \E ends the quoting before the closing anchor is appended. Left open, the \Q would quote
    // that anchor as well, which is the refused row MusterZitatOhneEnde in the table below.
    const Erwartung& z = zitat.faelle.at(0).zeilen.at(0).erwartet.at(0);
    EXPECT_TRUE(z.muster.match(QStringLiteral("@V SIM<CR>")).hasMatch());
}

TEST(Skript, LeererInhaltUndNurKommentare) {
    EXPECT_EQ(Zeilen(""), std::vector<Skriptzeile>{});
    // The comment holds a TAB, an unknown escape and a raw non-ASCII byte, each an error in a
    // frame line. None is reported, so comments are skipped before their content is examined.
    EXPECT_EQ(Zeilen("\n\n  \r\n; nur Kommentar\t<LF> \xFC\n;"), std::vector<Skriptzeile>{});
}

TEST(Skript, ByteReihenfolgeMarkeAmAnfangWirdUebergangen) {
    EXPECT_EQ(Zeilen("\xEF\xBB\xBF@V\n"), std::vector<Skriptzeile>{R(1, "@V", 0x0D)});
    EXPECT_EQ(Zeilen("\xEF\xBB\xBF; Kommentar\n@V\n"), std::vector<Skriptzeile>{R(2, "@V", 0x0D)});
    EXPECT_EQ(Schlecht("@V\n\xEF\xBB\xBF@V\n").zeile, 2);  // only at the very start
}

TEST(Skript, DreissigZeichenGehenEinunddreissigNicht) {
    const std::string dreissig(30, 'A');
    EXPECT_EQ(Zeilen(dreissig + "\n"), std::vector<Skriptzeile>{R(1, dreissig, 0x0D)});
    // The terminator does not count towards the 30, so a full frame may still name its own.
    EXPECT_EQ(Zeilen(dreissig + "<CR>\n"), std::vector<Skriptzeile>{R(1, dreissig, 0x0D)});
    // Escapes count as the one byte they stand for.
    std::string hex;
    // Thirty escapes of five characters make 150 characters of script but 30 bytes of frame,
    // exactly the limit.
    for (int i = 0; i < 30; ++i) hex += "<xFC>";
    EXPECT_EQ(Zeilen(hex + "<EOF>"), std::vector<Skriptzeile>{R(1, std::string(30, '\xFC'), 0x01)});
    // One character more is refused. Fehlertext puts the line number in front of the reason, which
    // the error holds separately.
    const Skriptfehler f = Schlecht(dreissig + "A<CR>");
    EXPECT_EQ(f.zeile, 1);
    EXPECT_EQ(Fehlertext(f), "Zeile 1: Befehl länger als 30 Zeichen");
}

// One row of the table of refused scripts: the test's name, the script, the line that must be
// blamed and the reason without its "Zeile n: " prefix.
struct SchlechteZeile {
    const char* name;
    std::string inhalt;
    int zeile;
    std::string grund;  // empty: any reason
};

// Names the row in test output, where the script itself may hold control bytes.
void PrintTo(const SchlechteZeile& s, std::ostream* os) {
    *os << s.name;
}

// The common tail of the messages about unknown escapes. It must stand before the table, because
// namespace-scope objects of one source file are initialised in order and the rows concatenate it.
const std::string bekannt = " (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)";

// Positions count from 1 in the script line as written, not in the decoded frame, and run on
// across TABs. In "L1<EOF>, TAB, 0<CR>, TAB, P<cr>" the frame takes 7 characters, the first TAB is
// 8, the reply 9 to 13, the second TAB 14 and P 15, so the bad escape is at 16. Rows with a raw
// zero byte need the s suffix, or the script would end there.
const SchlechteZeile schlechte[] = {
    {"ZuLang", "@V\n; ok\n0123456789012345678901234567890\n", 3, "Befehl länger als 30 Zeichen"},
    {"ZuLangMitEscapes",
     "<xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC>"
     "<xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC>"
     "<xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC>",
     1, "Befehl länger als 30 Zeichen"},
    {"NullbyteMaskiert", "@V\n@<00>V\n", 2, "Nullbyte im Befehl an Stelle 2"},
    {"NullbyteAmEnde", "A1,1<00>\n", 1, "Nullbyte im Befehl an Stelle 5"},
    {"NullbyteRoh", "\n\n@\x00V\n"s, 3,
     "unzulässiges Byte <00> an Stelle 2 (zu schreiben als <00>)"},
    {"CRMitten", "@<CR>V\n", 1, "Abschluss <CR> mitten im Befehl an Stelle 2 (nur am Ende)"},
    {"EOFMitten", "ok\n@<EOF>V<CR>\n", 2,
     "Abschluss <EOF> mitten im Befehl an Stelle 2 (nur am Ende)"},
    {"ZweiAbschluesse", "@V<CR><CR>\n", 1,
     "Abschluss <CR> mitten im Befehl an Stelle 3 (nur am Ende)"},
    {"CRUndEOF", "@V<CR><EOF>\n", 1, "Abschluss <CR> mitten im Befehl an Stelle 3 (nur am Ende)"},
    {"UnbekannteMaskierung", "@V<LF>\n", 1, "unbekannte Maskierung <LF> an Stelle 3" + bekannt},
    {"OffeneMaskierung", "@V<CR\n", 1, "„<“ ohne „>“ an Stelle 3 (als Zeichen: <x3C>)"},
    {"KleinesCR", "@V<cr>\n", 1, "unbekannte Maskierung <cr> an Stelle 3" + bekannt},
    {"HexStattName", "@V<x0D>\n", 1,
     "Maskierung <x0D> nicht zulässig an Stelle 3 (zu schreiben als <CR>)"},
    {"RohesUmlautUtf8", "Gr\xC3\xBC\xC3\x9F\n", 1,
     "unzulässiges Zeichen „ü“ an Stelle 3 (als Byte zu schreiben: <xFC>)"},
    {"EinzelnesCRMitten", "@V\rA1,1\n", 1,
     "unzulässiges Byte <CR> an Stelle 3 (zu schreiben als <CR>)"},
    {"AntwortFalschMaskiert", "@V\t0<CR\n", 1,
     "erwartete Antwort: „<“ ohne „>“ an Stelle 5 (als Zeichen: <x3C>)"},
    {"AntwortRohesCR", "@V\t0\r\r\n", 1,
     "erwartete Antwort: unzulässiges Byte <CR> an Stelle 5 (zu schreiben als <CR>)"},
    {"AntwortLeer", "@V\t\n", 1, "erwartete Antwort nach dem TAB fehlt"},
    {"NurTab", "\t\n", 1, "erwartete Antwort nach dem TAB fehlt"},
    {"TabAmEnde", "@V\t0<CR>\t\n", 1, "erwartete Antwort nach dem TAB fehlt"},
    {"ZweiTabsHintereinander", "@V\t0<CR>\t\tP<CR>\n", 1, "erwartete Antwort nach dem TAB fehlt"},
    {"ZweiteAntwortFalschMaskiert", "L1<EOF>\t0<CR>\tP<cr>\n", 1,
     "erwartete Antwort: unbekannte Maskierung <cr> an Stelle 16" + bekannt},
    {"KeineNichtZuletzt", "@V\t<->\t0<CR>\n", 1, "nach <-> keine weitere Antwort"},
    {"KeineMitRest", "@V\t<->x\n", 1,
     "erwartete Antwort: unbekannte Maskierung <-> an Stelle 4" + bekannt},
    {"MusterLeer", "@V\t<~>\n", 1, "Muster nach <~> fehlt"},
    {"MusterKaputt", "@V\t<~>@V(\n", 1, "Muster: missing closing parenthesis an Stelle 10"},
    {"MusterKaputtMitte", "@X\t0<CR>\t<~>a[b\n", 1,
     "Muster: missing terminating ] for character class an Stelle 16"},
    {"MusterUmlaut", "@V\t<~>@V \xC3\xA4\n", 1,
     "Muster: unzulässiges Byte <xC3> an Stelle 10 (das Muster gilt der Antwort, wie der "
     "Mitschnitt sie schreibt)"},
    // Valid alone, but the anchor's closing part would be quoted or commented out.
    {"MusterZitatOhneEnde", "+pp\t<~>\\Q\n", 1,
     "Muster: missing closing parenthesis (über die ganze Antwort verankert; \\Q ohne \\E "
     "oder ein Kommentar am Ende?)"},
    {"MusterKommentarAmEnde", "@V\t<~>(?x)abc#\n", 1,
     "Muster: missing closing parenthesis (über die ganze Antwort verankert; \\Q ohne \\E "
     "oder ein Kommentar am Ende?)"},
    {"FristNull", "!frist 0\n", 1, "!frist braucht ganze Millisekunden 1..600000"},
    {"FristZuGross", "!frist 600001\n", 1, "!frist über 600000 ms"},
    {"FristOhneZahl", "!frist\n", 1, "!frist ohne Millisekunden"},
    {"RttMaxNegativ", "!rtt-max -1\n", 1, "!rtt-max braucht ganze Millisekunden 0..600000"},
    {"RttMaxZuGross", "!rtt-max 600001\n", 1, "!rtt-max über 600000 ms"},
    {"BisLeerNull", "!bis-leer 0\n", 1, "!bis-leer braucht ganze Millisekunden 1..3600000"},
    {"BisLeerZuGross", "!bis-leer 3600001\n", 1, "!bis-leer über 3600000 ms"},
    {"BisLeerOhneZahl", "!bis-leer\n", 1, "!bis-leer ohne Millisekunden"},
    {"FallOhneName", "!fall   \n", 1, "!fall ohne Namen"},
    {"FallMitSteuerzeichen", "!fall a\rb\n", 1, "!fall: Steuerzeichen <CR> im Namen"},
    {"FallNachRahmen", "; Kopf\n!frist 100\n@V\n!fall a\n@V\n", 4,
     "!fall nach Zeilen außerhalb eines Falls (ab Zeile 3)"},
    {"FallNachAufraeumen", "!aufraeumen\n!fall a\n", 2,
     "!fall nach Zeilen außerhalb eines Falls (ab Zeile 1)"},
    {"ZweimalAufraeumen", "!fall a\n!aufraeumen\n@S\n!aufraeumen\n", 4,
     "zweites !aufraeumen im Fall"},
    {"AufraeumenMitWert", "!fall a\n!aufraeumen 5\n", 2, "!aufraeumen nimmt keinen Wert"},
    {"FallAngehaengt", "!fallen\n", 1, "unbekannte Anweisung „!fallen“"},
    {"UnbekanntOhneBefehl", "!unbekannt\n", 1, "!unbekannt ohne Befehl"},
    {"UnbekanntIstBefehl", "!unbekannt A1,1<EOF>\n", 1,
     "!unbekannt: A1,1 ist ein Befehl der Steuerung"},
    {"UnbekanntBeginntWieBefehl", "!unbekannt #Q\n", 1,
     "!unbekannt: #Q ist ein Befehl der Steuerung"},
    {"UnbekanntAbfrage", "!unbekannt @V\n", 1, "!unbekannt: @V ist ein Befehl der Steuerung"},
    {"UnbekanntKaputt", "!unbekannt X<LF>\n", 1,
     "!unbekannt: unbekannte Maskierung <LF>" + bekannt},
    {"UnbekannteAnweisung", "!warte 100\n", 1, "unbekannte Anweisung „!warte“"},
    {"GrossePause", "!Pause 100\n", 1, "unbekannte Anweisung „!Pause“"},
    {"NurAusrufezeichen", "!\n", 1, "unbekannte Anweisung „!“"},
    {"AnweisungMitTab", "!pause\t100\n", 1, "unbekannte Anweisung „!pause<x09>100“"},
    {"LangeAnweisung", "!abcdefghijklmnopqrstuvwxyz\n", 1,
     "unbekannte Anweisung „!abcdefghijklmnopqrs…“"},
    {"PauseOhneZahl", "!pause\n", 1, "!pause ohne Millisekunden"},
    {"PauseNurLeerzeichen", "!pause   \n", 1, "!pause ohne Millisekunden"},
    {"PauseNegativ", "!pause -1\n", 1, "!pause braucht ganze Millisekunden 0..3600000"},
    {"PausePlus", "!pause +5\n", 1, "!pause braucht ganze Millisekunden 0..3600000"},
    {"PauseKomma", "!pause 1.5\n", 1, "!pause braucht ganze Millisekunden 0..3600000"},
    {"PauseEinheit", "!pause 100ms\n", 1, "!pause braucht ganze Millisekunden 0..3600000"},
    {"PauseZweiZahlen", "!pause 5 6\n", 1, "!pause braucht ganze Millisekunden 0..3600000"},
    {"PauseZuGross", "!pause 3600001\n", 1, "!pause über 3600000 ms"},
    {"PauseUeberlauf", "!pause 99999999999999999999999999\n", 1, "!pause über 3600000 ms"},
    {"PauseHex", "!pause 0x10\n", 1, "!pause braucht ganze Millisekunden 0..3600000"},
    {"ErsterFehlerZaehlt", "@V\n\n; x\n!pause 1\n@V<LF>\n!nein\n", 5,
     "unbekannte Maskierung <LF> an Stelle 3" + bekannt},
    {"ZeilennummerMitCRLF", "@V\r\n\r\n!pause x\r\n", 3,
     "!pause braucht ganze Millisekunden 0..3600000"},
    {"LetzteZeileOhneEnde", "@V\n@V<", 2, "„<“ ohne „>“ an Stelle 3 (als Zeichen: <x3C>)"},
};

class Fehlerzeile : public ::testing::TestWithParam<SchlechteZeile> {};

// Line and reason are compared separately and the reason word for word, so changing a message in
// the reader means changing its row.
TEST_P(Fehlerzeile, WirdMitZeilennummerGemeldet) {
    const Skriptfehler f = Schlecht(GetParam().inhalt);
    EXPECT_EQ(f.zeile, GetParam().zeile);
    EXPECT_EQ(f.grund, GetParam().grund);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits; googletest rejects blanks and punctuation there.
INSTANTIATE_TEST_SUITE_P(Tabelle, Fehlerzeile, ::testing::ValuesIn(schlechte),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Skript, ZeileMitZehntausendZeichen) {
    // Exactly 10,000 characters is read (and then refused as a frame: too long); one more
    // is refused as a line, even as a comment.
    const std::string zehntausend(10000, 'A');
    // The message tells which limit struck: 10,000 characters pass the line check and fail at the
    // frame's 30.
    EXPECT_EQ(Schlecht("@V\n" + zehntausend + "\n").grund, "Befehl länger als 30 Zeichen");
    // The ";" and 9,999 characters make exactly 10,000, so the CR of the line end is not counted.
    EXPECT_EQ(Zeilen(";" + std::string(9999, 'x') + "\r\n@V"),
              std::vector<Skriptzeile>{R(2, "@V", 0x0D)});
    // Here the ";" comes on top of the 10,000, which makes 10,001. The two lines before it show
    // that the count of lines is right for this error too.
    const Skriptfehler f = Schlecht("@V\n\n;" + zehntausend + "\n@V\n");
    EXPECT_EQ(f.zeile, 3);
    EXPECT_EQ(Fehlertext(f), "Zeile 3: Zeile länger als 10000 Zeichen");
    EXPECT_EQ(Schlecht("@V\n" + std::string(10001, '<')).zeile, 2);
}

TEST(Skript, RiesigeZeilenOhneAbsturz) {
    // Lines of a megabyte, of '<', of escapes and without any line end: refused at once.
    EXPECT_EQ(Schlecht(std::string(1000000, '<')).zeile, 1);
    // The 200,000 escapes make a line of 800,000 characters, far over the line limit, behind a
    // valid first line.
    std::string escapes;
    for (int i = 0; i < 200000; ++i) escapes += "<CR>";
    EXPECT_EQ(Schlecht("; x\n" + escapes + "\n").zeile, 2);
    // Many short lines: linear in the script's length.
    std::string viele;
    for (int i = 0; i < 100000; ++i) viele += "@V<CR>\t0<CR>\r\n";
    auto ergebnis = SkriptLesen(viele + "@V<LF>\n", "viele");
    ASSERT_TRUE(std::holds_alternative<Skriptfehler>(ergebnis));
    EXPECT_EQ(std::get<Skriptfehler>(ergebnis).zeile, 100001);
}

TEST(Skript, NullbyteImInhalt) {
    // A raw zero byte anywhere in a frame line is refused; in a comment it is only text.
    EXPECT_EQ(Schlecht("@V\x00\n"s).zeile, 1);
    // Also in the expected reply a zero byte must be written as <00>; raw it is refused, although
    // the reply itself may contain one.
    EXPECT_EQ(Schlecht("@V\t0\x00\n"s).zeile, 1);
    // The zero byte follows the digit, so the value is no whole number. A reader that treated the
    // line as a C string would see a valid "!pause 1".
    EXPECT_EQ(Schlecht("!pause 1\x00\n"s).zeile, 1);
    EXPECT_EQ(Zeilen("; \x00\n@V\n"s), std::vector<Skriptzeile>{R(2, "@V", 0x0D)});
    // The reply may hold a zero byte: it is only compared.
    EXPECT_EQ(Zeilen("@V\t<00><CR>"), std::vector<Skriptzeile>{R(1, "@V", 0x0D, {G("\x00\r"s)})});
}

TEST(Skript, FehlertexteOhneTrennzeichen) {
    for (const SchlechteZeile& s : schlechte) {
        const Skriptfehler f = Schlecht(s.inhalt);
        // An error text must fit on one line and in one TAB-separated field. The zero byte is
        // appended as a char to a std::string, since a plain literal would end the search set
        // before it.
        EXPECT_EQ(Fehlertext(f).find_first_of("\t\r\n"s + '\0'), std::string::npos) << s.name;
    }
}

}  // namespace

namespace {

// What a reply must be to pass a line's expectation; written out by hand.
TEST(Skript, AntwortGegenErwartung) {
    const Skript s =
        Gut("@V\t0<CR>\n"               // exact
            "@V\t<03>\n"                // exact, no CR: only after the silence
            "@V\t<~>0(<0[23]>)?<CR>\n"  // pattern
            "@V\t<->\n");               // nothing
    // The pointers below lead into s, which has to outlive the table of cases; it is const, so its
    // vectors cannot move their elements.
    const auto& z = s.faelle.at(0).zeilen;
    const Erwartung* genau = &z.at(0).erwartet.at(0);
    const Erwartung* ohneCR = &z.at(1).erwartet.at(0);
    const Erwartung* muster = &z.at(2).erwartet.at(0);
    const Erwartung* keine = &z.at(3).erwartet.at(0);
    // One reply held against one expectation. A null e stands for a line without any expectation,
    // mitCR says whether the reply was ended by a CR, and an empty grund means that the reply
    // passes.
    struct Fall {
        const Erwartung* e;
        std::string bytes;
        bool mitCR;
        std::string grund;
    };
    // Exact and pattern expectations differ on the flow bytes: "0", 0x03, CR fails against the
    // exact "0<CR>" but would fit the pattern's optional part. "00" and "x0" fail because the
    // pattern covers the whole reply. A silent line passes only against "<->".
    const Fall faelle[] = {
        {genau, "0\r", true, ""},
        {genau, "0\x03\r", true, "andere Antwort als erwartet"},
        {genau, "", false, "keine Antwort"},
        {ohneCR, "\x03", false, ""},
        {muster, "0\r", true, ""},
        {muster, "0\x02\r", true, ""},
        {muster, "00\r", true, "Muster passt nicht"},
        {muster, "x0\r", true, "Muster passt nicht"},
        {muster, "", false, "keine Antwort"},
        {keine, "", false, ""},
        {keine, "0\r", true, "Antwort, wo keine erwartet war"},
        {keine, "0", false, "Antwort, wo keine erwartet war"},
        {nullptr, "0\r", true, ""},
        {nullptr, "0", false, "Antwort ohne CR"},
        {nullptr, "", false, "keine Antwort"},
        // "?" passes nothing but an exact expectation of it, flow bytes or not.
        {nullptr, "?\r", true, "Befehl abgelehnt (?)"},
        {nullptr, "?\x03\r", true, "Befehl abgelehnt (?)"},
        {muster, "?\r", true, "Befehl abgelehnt (?)"},
    };
    for (const Fall& f : faelle)
        EXPECT_EQ(AntwortPruefen(f.e, f.bytes, f.mitCR), f.grund)
            << Maskieren(f.bytes) << " gegen " << (f.e ? f.e->text : "(irgendeine)");
    // Only the bytes are set, so this relies on an Erwartung being of the exact kind by default.
    Erwartung fragezeichen;
    fragezeichen.bytes = "?\r";
    EXPECT_EQ(AntwortPruefen(&fragezeichen, "?\r", true), "");
    // Works on a copy, as muster points into the const script. The new pattern would fit "?<CR>",
    // so the result proves that a refusal is decided before the pattern is tried.
    Erwartung musterFrage = *muster;
    musterFrage.muster = QRegularExpression(QRegularExpression::anchoredPattern("\\?<CR>"));
    EXPECT_EQ(AntwortPruefen(&musterFrage, "?\r", true), "Befehl abgelehnt (?)");
}

TEST(Skript, DateiMitGrenze) {
    std::string grund;
    // A device without end is refused at the limit, not read until memory runs out.
    EXPECT_EQ(SkriptDateiLesen("/dev/zero", grund), std::nullopt);
    // The reason goes straight to the operator, so it names the path and the limit and says that
    // nothing was sent.
    EXPECT_EQ(grund, "Skript zu groß: /dev/zero hat mehr als 16 MiB (nichts gesendet)");
    EXPECT_EQ(SkriptDateiLesen("/gibt/es/nicht", grund), std::nullopt);
    // Only the beginning is compared, because the system's own error text follows the colon and
    // may vary with the locale.
    EXPECT_EQ(grund.rfind("Skript kann nicht gelesen werden: /gibt/es/nicht: ", 0), 0u) << grund;
    // An empty file is a valid result, an empty string, and must stay distinct from nullopt, which
    // means that reading failed.
    EXPECT_EQ(SkriptDateiLesen("/dev/null", grund), std::string());
    EXPECT_EQ(SkriptName("/a/b/abfragen.skript"), "abfragen");
    EXPECT_EQ(SkriptName("pruefung.txt"), "pruefung");
    // Nothing stands before the ending here, so the name is kept whole; cutting it off would leave
    // a script without a name.
    EXPECT_EQ(SkriptName(".txt"), ".txt");
    EXPECT_EQ(SkriptName("-"), "stdin");
}

// The limit's own edge: a script of exactly the limit is read whole, one byte more is not.
TEST(Skript, GrenzeAufDasByte) {
    // Both sizes run through the same steps, and SCOPED_TRACE tells in a failure which one it was.
    for (const std::size_t groesse : {SkriptMaxBytes, SkriptMaxBytes + 1}) {
        SCOPED_TRACE(groesse);
        QTemporaryFile datei;
        // The file has to be opened before fileName() is used below, as QTemporaryFile picks its
        // name on opening. It is removed when the object goes at the end of the round.
        ASSERT_TRUE(datei.open());
        // With its line feed each line has 1,024 bytes. The loop fills up in whole lines to at
        // least the size wanted, and resize then cuts to the exact byte.
        const std::string zeile(1023, ';');
        std::string inhalt;
        while (inhalt.size() < groesse) inhalt += zeile + '\n';
        inhalt.resize(groesse);
        ASSERT_EQ(datei.write(inhalt.data(), static_cast<qint64>(inhalt.size())),
                  static_cast<qint64>(inhalt.size()));
        // Closing flushes Qt's write buffer. Without it the reader, which opens the file by name,
        // could find fewer bytes than were written, and the result at the edge would be wrong.
        datei.close();
        std::string grund;
        const auto gelesen = SkriptDateiLesen(datei.fileName().toStdString(), grund);
        if (groesse <= SkriptMaxBytes) {
            ASSERT_TRUE(gelesen) << grund;
            EXPECT_EQ(gelesen->size(), groesse);
        } else {
            EXPECT_FALSE(gelesen);
            EXPECT_NE(grund.find("mehr als 16 MiB"), std::string::npos) << grund;
        }
    }
}

}  // namespace
