// The frame line of the send line, scripts and the runner's `senden`: what it reads, what it
// refuses, and the reason with its position, written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "rahmenzeile.h"

namespace {

using namespace std::string_literals;

// Checks how a written frame line is turned into frame text and terminator, or into an error with
// position and message. One table lists lines that must be accepted, a second lists lines that
// must be refused, and each has its own parameterised test. Both go through RahmenzeileLesen,
// whose result holds either a Rahmenzeile or a Zeilenfehler. A last test runs single bytes through
// Maskieren and back, tying the writing side to the reading side.
struct Gut {
    const char* name;
    std::string zeile;
    // The terminator used when the line writes none; a written <CR> or <EOF> wins over it, as
    // "@V<CR>" with 0x01 gives 0x0D.
    unsigned char vorgabe;
    // The text after unescaping and without the terminator.
    std::string text;
    unsigned char abschluss;
};

void PrintTo(const Gut& g, std::ostream* os) {
    *os << g.name;
}

// The 30 character limit counts the unescaped text: thirty times "<xFC>" is 150 characters of
// input but 30 bytes of frame, and is accepted. A terminator does not count either, so 30 nines
// plus <EOF> still fit.
const Gut gute[] = {
    {"Abfrage", "@V", 0x0D, "@V", 0x0D},
    {"VorgabeEOF", "#S300", 0x01, "#S300", 0x01},
    {"EOFGeschrieben", "#S300<EOF>", 0x0D, "#S300", 0x01},
    {"CRGeschriebenGegenVorgabe", "@V<CR>", 0x01, "@V", 0x0D},
    {"NurAbschluss", "<CR>", 0x01, "", 0x0D},
    {"NurEOF", "<EOF>", 0x0D, "", 0x01},
    {"Leer", "", 0x01, "", 0x01},
    {"Leerzeichen", "  #E1,700 ", 0x0D, "  #E1,700 ", 0x0D},
    {"SpitzeKlammerMaskiert", "a<x3C>b", 0x0D, "a<b", 0x0D},
    {"KleineHexziffern", "<xfc><x3c>", 0x0D, "\xFC<", 0x0D},
    {"Flusszeichen", "A<02><03>", 0x0D, "A\x02\x03", 0x0D},
    {"GroesserZeichen", "a>b", 0x0D, "a>b", 0x0D},
    {"Tilde", "~-", 0x0D, "~-", 0x0D},
    {"DreissigZeichen", std::string(30, '9'), 0x0D, std::string(30, '9'), 0x0D},
    {"DreissigMitAbschluss", std::string(30, '9') + "<EOF>", 0x0D, std::string(30, '9'), 0x01},
    {"DreissigMaskiert",
     "<xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC>"
     "<xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC>"
     "<xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC><xFC>",
     0x0D, std::string(30, '\xFC'), 0x0D},
};

class Angenommen : public ::testing::TestWithParam<Gut> {};

TEST_P(Angenommen, GibtTextUndAbschluss) {
    const Gut& g = GetParam();
    const auto r = RahmenzeileLesen(g.zeile, g.vorgabe);
    // Stops here on a refusal, since std::get on the wrong alternative throws. The message is only
    // evaluated when the check fails, so its own std::get finds the error it asks for.
    ASSERT_TRUE(std::holds_alternative<Rahmenzeile>(r)) << Fehlertext(std::get<Zeilenfehler>(r));
    EXPECT_EQ(std::get<Rahmenzeile>(r).text, g.text);
    // Compared as int so that a failure prints numbers instead of control characters.
    EXPECT_EQ(int(std::get<Rahmenzeile>(r).abschluss), int(g.abschluss));
}

INSTANTIATE_TEST_SUITE_P(Tabelle, Angenommen, ::testing::ValuesIn(gute),
                         [](const auto& info) { return std::string(info.param.name); });

struct Schlecht {
    const char* name;
    std::string zeile;
    // Counted from 1 in the line as written, pointing at the "<" for an escape: "@V<x0d>" gives 3.
    // It is 0 when the text is too long, and that message names no position.
    std::size_t stelle;
    std::string text;  // Fehlertext
};

void PrintTo(const Schlecht& s, std::ostream* os) {
    *os << s.name;
}

// Literals are split where a hex digit follows a hex escape, as in "\x9F" "e". The raw null case
// needs the s suffix, because a plain literal would end at the null and leave just "@". An escape
// is refused where the byte has another spelling: <x41> must be written "A", <x0d> as <CR>. The
// length cases have 31 bytes after unescaping, once as 31 nines and once as 30 nines plus <02>.
const Schlecht schlechte[] = {
    {"UmlautUtf8",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     3, "unzulässiges Zeichen „ü“ an Stelle 3 (als Byte zu schreiben: <xFC>)"},
    {"UmlautWindows1252",
     "Gr\xFC\xDF"
     "e",
     3, "unzulässiges Byte <xFC> an Stelle 3 (zu schreiben als <xFC>)"},
    {"Omega", "A\xCE\xA9", 2,
     "unzulässiges Zeichen „Ω“ an Stelle 2 (außer druckbarem ASCII nur Bytes als <xHH>)"},
    {"Euro",
     "\xE2\x82\xAC"
     "5",
     1, "unzulässiges Zeichen „€“ an Stelle 1 (außer druckbarem ASCII nur Bytes als <xHH>)"},
    // A C1 control in UTF-8 (U+009B) is named by its bytes: the message stays free of controls.
    {"C1Steuerzeichen",
     "\xC2\x9B"
     "b",
     1, "unzulässiges Byte <xC2> an Stelle 1 (zu schreiben als <xC2>)"},
    // So are the line and paragraph separators, which a text layout breaks the line at.
    {"Zeilentrenner", "\xE2\x80\xA9", 1,
     "unzulässiges Byte <xE2> an Stelle 1 (zu schreiben als <xE2>)"},
    {"Tab", "A\tB", 2, "unzulässiges Byte <x09> an Stelle 2 (zu schreiben als <x09>)"},
    {"RohesCR", "@V\r", 3, "unzulässiges Byte <CR> an Stelle 3 (zu schreiben als <CR>)"},
    {"RohesNull", "@\x00V"s, 2, "unzulässiges Byte <00> an Stelle 2 (zu schreiben als <00>)"},
    {"DEL", "\x7F", 1, "unzulässiges Byte <x7F> an Stelle 1 (zu schreiben als <x7F>)"},
    {"EinsamesKleiner", "Gr<", 3, "„<“ ohne „>“ an Stelle 3 (als Zeichen: <x3C>)"},
    {"OffenesCR", "AB<CR", 3, "„<“ ohne „>“ an Stelle 3 (als Zeichen: <x3C>)"},
    {"KleinerMitLeerzeichen", "a < b > c", 3, "„<“ ohne „>“ an Stelle 3 (als Zeichen: <x3C>)"},
    {"KleinerVorMaskierung", "<<CR>", 1, "„<“ ohne „>“ an Stelle 1 (als Zeichen: <x3C>)"},
    {"LangesWortInKlammern", "<abcdefghij>", 1, "„<“ ohne „>“ an Stelle 1 (als Zeichen: <x3C>)"},
    {"Unbekannt", "A<foo>", 2,
     "unbekannte Maskierung <foo> an Stelle 2 (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)"},
    {"KleinesCR", "@V<cr>", 3,
     "unbekannte Maskierung <cr> an Stelle 3 (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)"},
    {"LeereKlammern", "<>", 1,
     "unbekannte Maskierung <> an Stelle 1 (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)"},
    {"MusterMarke", "<~>@V", 1,
     "unbekannte Maskierung <~> an Stelle 1 (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)"},
    {"HexFuerBuchstabe", "<x41>", 1,
     "Maskierung <x41> nicht zulässig an Stelle 1 (zu schreiben als „A“)"},
    {"HexFuerCR", "@V<x0d>", 3,
     "Maskierung <x0d> nicht zulässig an Stelle 3 (zu schreiben als <CR>)"},
    {"CRMitten", "A<CR>B", 2, "Abschluss <CR> mitten im Befehl an Stelle 2 (nur am Ende)"},
    {"EOFMitten", "@<EOF>V<CR>", 2, "Abschluss <EOF> mitten im Befehl an Stelle 2 (nur am Ende)"},
    {"ZweiAbschluesse", "@V<CR><CR>", 3,
     "Abschluss <CR> mitten im Befehl an Stelle 3 (nur am Ende)"},
    {"NullbyteMaskiert", "A1<00>,1", 3, "Nullbyte im Befehl an Stelle 3"},
    {"NullbyteVorAbschluss", "A<00><EOF>", 2, "Nullbyte im Befehl an Stelle 2"},
    {"EinunddreissigZeichen", std::string(31, '9'), 0, "Befehl länger als 30 Zeichen"},
    {"EinunddreissigNachMaskierung", std::string(30, '9') + "<02><CR>", 0,
     "Befehl länger als 30 Zeichen"},
    // The first fault of the line is named.
    {"ErsterFehler", "a<x41>\xFC<foo>", 2,
     "Maskierung <x41> nicht zulässig an Stelle 2 (zu schreiben als „A“)"},
};

class Abgelehnt : public ::testing::TestWithParam<Schlecht> {};

TEST_P(Abgelehnt, MitStelleUndGrund) {
    const Schlecht& s = GetParam();
    // Refusal, position and message must be the same whichever terminator is the default.
    for (const unsigned char vorgabe : {0x0D, 0x01}) {
        const auto r = RahmenzeileLesen(s.zeile, vorgabe);
        // Guards the std::get below, which would throw if the line had been accepted.
        ASSERT_TRUE(std::holds_alternative<Zeilenfehler>(r));
        const Zeilenfehler& f = std::get<Zeilenfehler>(r);
        EXPECT_EQ(f.stelle, s.stelle);
        EXPECT_EQ(Fehlertext(f), s.text);
        // Printable on one line whatever the input held.
        EXPECT_EQ(Fehlertext(f).find_first_of("\t\r\n"s + '\0'), std::string::npos);
    }
}

// The prefix is the same as for the accepted lines; the fixture name keeps the full test names
// apart.
INSTANTIATE_TEST_SUITE_P(Tabelle, Abgelehnt, ::testing::ValuesIn(schlechte),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers 253 single bytes in both directions, so a change to the escapes in Maskieren or in
// RahmenzeileLesen alone shows up here.
TEST(Rahmenzeile, JedesByteHatGenauEineSchreibweise) {
    // Every byte as Maskieren writes it reads back; printable bytes raw, the rest only
    // escaped.
    for (int b = 0; b < 256; ++b) {
        if (b == 0x00 || b == 0x01 || b == 0x0D) continue;  // no frame text holds these
        const std::string byte(1, static_cast<char>(b));
        // The escaped form has to be accepted for every byte, including printable ones, for which
        // Maskieren must return a form the reader takes.
        const auto maskiert = RahmenzeileLesen(Maskieren(byte));
        ASSERT_TRUE(std::holds_alternative<Rahmenzeile>(maskiert)) << b;
        EXPECT_EQ(std::get<Rahmenzeile>(maskiert).text, byte) << b;
        // Of the 95 printable ASCII bytes only "<" is left out, because raw it opens an escape; it
        // is written <x3C>. ">" stays raw.
        const bool druckbar = b >= 0x20 && b <= 0x7E && b != '<';
        // Checks both directions at once: a printable byte must be accepted raw, and any other,
        // such as 0x7F or 0xFC, must be refused raw.
        EXPECT_EQ(std::holds_alternative<Rahmenzeile>(RahmenzeileLesen(byte)), druckbar) << b;
    }
}

}  // namespace
