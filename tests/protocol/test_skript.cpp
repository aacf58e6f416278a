// The script format: one example read to a literal list, bad lines with their numbers.
#include <gtest/gtest.h>

#include <string>

#include "maskierung.h"
#include "skript.h"

using namespace std::string_literals;

// Readable failures: one line as it would be written.
void PrintTo(const Skriptzeile& z, std::ostream* os) {
    *os << "{Zeile " << z.zeile << ", ";
    if (z.art == Skriptzeile::Art::Pause) {
        *os << "Pause " << z.pauseMs << " ms}";
        return;
    }
    *os << "Rahmen " << Maskieren(z.text) << "|Abschluss "
        << Maskieren(std::string(1, static_cast<char>(z.abschluss)));
    if (z.erwartet) *os << " erwartet " << Maskieren(*z.erwartet);
    *os << "}";
}

namespace {

using Art = Skriptzeile::Art;

Skriptzeile R(int zeile, std::string text, unsigned char abschluss,
              std::optional<std::string> erwartet = std::nullopt) {
    return {Art::Rahmen, std::move(text), abschluss, std::move(erwartet), 0, zeile};
}

Skriptzeile P(int zeile, int ms) {
    return {Art::Pause, "", 0, std::nullopt, ms, zeile};
}

std::vector<Skriptzeile> Gut(std::string_view inhalt) {
    auto ergebnis = SkriptLesen(inhalt);
    if (auto* f = std::get_if<Skriptfehler>(&ergebnis)) {
        ADD_FAILURE() << Fehlertext(*f);
        return {};
    }
    return std::get<std::vector<Skriptzeile>>(ergebnis);
}

Skriptfehler Schlecht(std::string_view inhalt) {
    auto ergebnis = SkriptLesen(inhalt);
    if (auto* f = std::get_if<Skriptfehler>(&ergebnis)) return *f;
    ADD_FAILURE() << "kein Fehler, " << std::get<0>(ergebnis).size() << " Zeilen";
    return {};
}

TEST(Skript, BeispielWirdZurErwartetenListe) {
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
        R(2, "@V", 0x0D, "\x02V1.3\r"),
        R(4, "A1,1", 0x0D, "0\r"),
        R(5, "#S300", 0x01, "0\r"),
        P(7, 250),
        R(9, "L1,x-200,y0,z0", 0x0D),
        R(10, "", 0x0D, "?\r"),
        R(11, "", 0x01),
        R(12, "  #E1,700 ", 0x01),
        R(13, "a<b\xFC\x03", 0x0D, "\x03"),
        P(14, 0),
        P(15, 3600000),
        R(17, "012345678901234567890123456789", 0x01, "\x00\n\r"s),
    };
    EXPECT_EQ(Gut(inhalt), erwartet);
}

TEST(Skript, LeererInhaltUndNurKommentare) {
    EXPECT_EQ(Gut(""), std::vector<Skriptzeile>{});
    EXPECT_EQ(Gut("\n\n  \r\n; nur Kommentar\t<LF> \xFC\n;"), std::vector<Skriptzeile>{});
}

TEST(Skript, ByteReihenfolgeMarkeAmAnfangWirdUebergangen) {
    EXPECT_EQ(Gut("\xEF\xBB\xBF@V\n"), std::vector<Skriptzeile>{R(1, "@V", 0x0D)});
    EXPECT_EQ(Gut("\xEF\xBB\xBF; Kommentar\n@V\n"), std::vector<Skriptzeile>{R(2, "@V", 0x0D)});
    EXPECT_EQ(Schlecht("@V\n\xEF\xBB\xBF@V\n").zeile, 2);  // only at the very start
}

TEST(Skript, DreissigZeichenGehenEinunddreissigNicht) {
    const std::string dreissig(30, 'A');
    EXPECT_EQ(Gut(dreissig + "\n"), std::vector<Skriptzeile>{R(1, dreissig, 0x0D)});
    EXPECT_EQ(Gut(dreissig + "<CR>\n"), std::vector<Skriptzeile>{R(1, dreissig, 0x0D)});
    // Escapes count as the one byte they stand for.
    std::string hex;
    for (int i = 0; i < 30; ++i) hex += "<xFC>";
    EXPECT_EQ(Gut(hex + "<EOF>"), std::vector<Skriptzeile>{R(1, std::string(30, '\xFC'), 0x01)});
    const Skriptfehler f = Schlecht(dreissig + "A<CR>");
    EXPECT_EQ(f.zeile, 1);
    EXPECT_EQ(Fehlertext(f), "Zeile 1: Befehl länger als 30 Zeichen");
}

struct SchlechteZeile {
    const char* name;
    std::string inhalt;
    int zeile;
    std::string grund;  // empty: any reason
};

void PrintTo(const SchlechteZeile& s, std::ostream* os) {
    *os << s.name;
}

const std::string bekannt = " (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)";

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
    {"ZweiTabs", "@V\t0<CR>\t1<CR>\n", 1, "mehr als ein TAB"},
    {"NurTab", "\t\n", 1, "erwartete Antwort nach dem TAB fehlt"},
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

TEST_P(Fehlerzeile, WirdMitZeilennummerGemeldet) {
    const Skriptfehler f = Schlecht(GetParam().inhalt);
    EXPECT_EQ(f.zeile, GetParam().zeile);
    EXPECT_EQ(f.grund, GetParam().grund);
}

INSTANTIATE_TEST_SUITE_P(Tabelle, Fehlerzeile, ::testing::ValuesIn(schlechte),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Skript, ZeileMitZehntausendZeichen) {
    // Exactly 10,000 characters is read (and then refused as a frame: too long); one more
    // is refused as a line, even as a comment.
    const std::string zehntausend(10000, 'A');
    EXPECT_EQ(Schlecht("@V\n" + zehntausend + "\n").grund, "Befehl länger als 30 Zeichen");
    EXPECT_EQ(Gut(";" + std::string(9999, 'x') + "\r\n@V"),
              std::vector<Skriptzeile>{R(2, "@V", 0x0D)});
    const Skriptfehler f = Schlecht("@V\n\n;" + zehntausend + "\n@V\n");
    EXPECT_EQ(f.zeile, 3);
    EXPECT_EQ(Fehlertext(f), "Zeile 3: Zeile länger als 10000 Zeichen");
    EXPECT_EQ(Schlecht("@V\n" + std::string(10001, '<')).zeile, 2);
}

TEST(Skript, RiesigeZeilenOhneAbsturz) {
    // Lines of a megabyte, of '<', of escapes and without any line end: refused at once.
    EXPECT_EQ(Schlecht(std::string(1000000, '<')).zeile, 1);
    std::string escapes;
    for (int i = 0; i < 200000; ++i) escapes += "<CR>";
    EXPECT_EQ(Schlecht("; x\n" + escapes + "\n").zeile, 2);
    // Many short lines: linear in the script's length.
    std::string viele;
    for (int i = 0; i < 100000; ++i) viele += "@V<CR>\t0<CR>\r\n";
    auto ergebnis = SkriptLesen(viele + "@V<LF>\n");
    ASSERT_TRUE(std::holds_alternative<Skriptfehler>(ergebnis));
    EXPECT_EQ(std::get<Skriptfehler>(ergebnis).zeile, 100001);
}

TEST(Skript, NullbyteImInhalt) {
    // A raw zero byte anywhere in a frame line is refused; in a comment it is only text.
    EXPECT_EQ(Schlecht("@V\x00\n"s).zeile, 1);
    EXPECT_EQ(Schlecht("@V\t0\x00\n"s).zeile, 1);
    EXPECT_EQ(Schlecht("!pause 1\x00\n"s).zeile, 1);
    EXPECT_EQ(Gut("; \x00\n@V\n"s), std::vector<Skriptzeile>{R(2, "@V", 0x0D)});
    // The reply may hold a zero byte: it is only compared.
    EXPECT_EQ(Gut("@V\t<00><CR>"), std::vector<Skriptzeile>{R(1, "@V", 0x0D, "\x00\r"s)});
}

TEST(Skript, FehlertexteOhneTrennzeichen) {
    for (const SchlechteZeile& s : schlechte) {
        const Skriptfehler f = Schlecht(s.inhalt);
        EXPECT_EQ(Fehlertext(f).find_first_of("\t\r\n"s + '\0'), std::string::npos) << s.name;
    }
}

}  // namespace
