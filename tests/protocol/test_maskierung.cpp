// The transcript's byte rendering: hand-written expected texts, round trips, refusals.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "maskierung.h"

namespace {

using namespace std::string_literals;

// A pair for both tables in this file. In the table of INFO texts further down, bytes holds the
// plain text and text its escaped form.
struct Darstellung {
    std::string bytes;
    std::string text;
};

// Prints both strings as escaped literals, so control bytes and zero bytes stay visible in a
// failure message.
void PrintTo(const Darstellung& d, std::ostream* os) {
    *os << ::testing::PrintToString(d.bytes) << " / " << ::testing::PrintToString(d.text);
}

// Written out by hand, not computed.
const Darstellung darstellungen[] = {
    {"", ""},
    {"@V\r", "@V<CR>"},
    {"@V\x01", "@V<EOF>"},
    {"\x02"
     "0\r",
     "<02>0<CR>"},
    {"\x03", "<03>"},
    {"\x00"s, "<00>"},
    {"\x00\x00"s, "<00><00>"},
    {"<", "<x3C>"},
    {"<CR>", "<x3C>CR>"},
    {">", ">"},
    {"\xFC", "<xFC>"},
    {"\x80", "<x80>"},
    {"\xFF", "<xFF>"},
    {"\x7F", "<x7F>"},
    {"\t", "<x09>"},
    {"\n", "<x0A>"},
    {"\r\n", "<CR><x0A>"},
    {"\x04", "<x04>"},
    {"\x1B", "<x1B>"},
    {"\x1F", "<x1F>"},
    {" ", " "},
    {"~", "~"},
    {"\\", "\\"},
    {"#S300\x01", "#S300<EOF>"},
    {"L1,x-200,y0,z0\r", "L1,x-200,y0,z0<CR>"},
    {"&V1\r", "&V1<CR>"},
    {"a<b", "a<x3C>b"},
    {"Gr\xFC\xDF", "Gr<xFC><xDF>"},
    {"\xC3\xBC", "<xC3><xBC>"},
    {"?\r", "?<CR>"},
};

class Maskierung : public ::testing::TestWithParam<Darstellung> {};

// Compared with the hand-written text, because a round trip alone would not notice an error that
// both directions share.
TEST_P(Maskierung, WieVonHandGeschrieben) {
    EXPECT_EQ(Maskieren(GetParam().bytes), GetParam().text);
}

// The same table read backwards: each text must give exactly its bytes, including zero bytes and
// the empty string.
TEST_P(Maskierung, ZurueckZuDenBytes) {
    EXPECT_EQ(Demaskieren(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Tabelle, Maskierung, ::testing::ValuesIn(darstellungen));

// A transcript line uses TAB between its fields and LF at its end, so one of these inside a field
// would break the line apart. CR is ruled out as well.
bool OhneTrenner(const std::string& s) {
    return s.find_first_of("\t\n\r") == std::string::npos;
}

TEST(MaskierungEigenschaften, JedesEinzelneByteHinUndZurueck) {
    for (int b = 0; b < 256; ++b) {
        // Built with a length of 1, so that the zero byte gives a string of one byte and not an
        // empty one.
        const std::string bytes(1, static_cast<char>(b));
        const std::string text = Maskieren(bytes);
        EXPECT_EQ(Demaskieren(text), bytes) << "Byte " << b << " als " << text;
        EXPECT_TRUE(OhneTrenner(text)) << "Byte " << b;
        for (char c : text) {
            // The cast matters where char is signed: a byte such as 0xFC would be negative there
            // and fail the lower bound instead of the upper one.
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "Byte " << b;
            EXPECT_LE(static_cast<unsigned char>(c), 0x7E) << "Byte " << b;
        }
    }
}

TEST(MaskierungEigenschaften, ZufaelligeBytefolgenHinUndZurueck) {
    // The fixed seed gives the same byte strings on each run with the same library, so a failing
    // round can be repeated.
    std::mt19937 zufall(20240611);
    std::uniform_int_distribution<int> laenge(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> auswahl(0, 3);
    // The suffix s keeps the zero byte and what follows it; a plain literal would end there. With
    // its nine characters the remainder below gives an index from 0 to 8.
    const std::string haeufig = "<>\r\x01\x02\x03\x00xX"s;
    for (int runde = 0; runde < 5000; ++runde) {
        std::string bytes;
        const int n = laenge(zufall);
        for (int i = 0; i < n; ++i) {
            // Every fourth byte from the tricky ones, so '<', '>' and the named bytes meet.
            if (auswahl(zufall) == 0)
                bytes += haeufig[static_cast<std::size_t>(byte(zufall)) % haeufig.size()];
            else
                bytes += static_cast<char>(byte(zufall));
        }
        const std::string text = Maskieren(bytes);
        ASSERT_EQ(Demaskieren(text), bytes) << "Runde " << runde << ": " << text;
        ASSERT_TRUE(OhneTrenner(text)) << "Runde " << runde;
    }
}

// Reading takes hex digits in either case, although writing uses capitals only. The x in front has
// to be small: "<X3C>" is in the list of refused texts.
TEST(MaskierungEigenschaften, KleineHexziffernWerdenAngenommen) {
    EXPECT_EQ(Demaskieren("<xfc>"), "\xFC");
    EXPECT_EQ(Demaskieren("<x3c>"), "<");
    EXPECT_EQ(Demaskieren("<x0a><xAb><xaB>"), "\n\xAB\xAB");
}

// Each text here is refused.
const std::string abgelehnt[] = {
    "<",
    "a<",
    "<C",
    "<CR",
    "@V<CR",
    "<EOF",
    "<x",
    "<x3",
    "<x3C",
    "<>",
    "<cr>",
    "<Cr>",
    "<eof>",
    "<LF>",
    "<TAB>",
    "<01>",
    "<04>",
    "<0>",
    "<x3G>",
    "<xG3>",
    "<X3C>",
    "<x 3C>",
    "<x3C >",
    "<x123>",
    "<x-1>",
    // one spelling per byte: these bytes have a name or stand for themselves
    "<x0D>",
    "<x0d>",
    "<x01>",
    "<x02>",
    "<x03>",
    "<x00>",
    "<x41>",
    "<x20>",
    "<x3E>",
    "<x7E>",
    // raw bytes outside 0x20..0x7E
    "\t",
    "a\tb",
    "\n",
    "\r",
    "@V\r",
    "\x01",
    "\x00"s,
    "\x7F",
    "\x80",
    "\xFC",
    "\xC3\xBC",
};

class Abgelehnt : public ::testing::TestWithParam<std::string> {};

// The reason is optional, so the call has to refuse with and without it. A given reason must not
// be empty, nor may it pass on a TAB or line break from a refused text such as "a\tb".
TEST_P(Abgelehnt, GibtNichts) {
    std::string grund;
    EXPECT_EQ(Demaskieren(GetParam()), std::nullopt);
    EXPECT_EQ(Demaskieren(GetParam(), &grund), std::nullopt);
    EXPECT_FALSE(grund.empty());
    EXPECT_TRUE(OhneTrenner(grund)) << grund;
}

INSTANTIATE_TEST_SUITE_P(Tabelle, Abgelehnt, ::testing::ValuesIn(abgelehnt));

// Places count from 1 and name where the trouble starts: in "@V<LF>" the bracket has index 2 and
// is reported at 3. Where the byte can be written another way the reason gives that spelling, for
// instance plain A for <x41>.
TEST(MaskierungGrund, NenntDieStelle) {
    std::string grund;
    EXPECT_EQ(Demaskieren("@V<LF>", &grund), std::nullopt);
    EXPECT_EQ(grund,
              "unbekannte Maskierung <LF> an Stelle 3 (bekannt: <CR> <EOF> <02> <03> <00> <xHH>)");
    EXPECT_EQ(Demaskieren("ab\xFC", &grund), std::nullopt);
    EXPECT_EQ(grund, "unzulässiges Byte <xFC> an Stelle 3 (zu schreiben als <xFC>)");
    EXPECT_EQ(Demaskieren("x<CR", &grund), std::nullopt);
    EXPECT_EQ(grund, "„<“ ohne „>“ an Stelle 2 (als Zeichen: <x3C>)");
    EXPECT_EQ(Demaskieren("<x41>", &grund), std::nullopt);
    EXPECT_EQ(grund, "Maskierung <x41> nicht zulässig an Stelle 1 (zu schreiben als „A“)");
}

TEST(MaskierungGrund, LangeEingabeBleibtLinear) {
    // 200,000 '<' starting no escape, then the same count of good ones: linear time, no crash.
    EXPECT_EQ(Demaskieren(std::string(200000, '<')), std::nullopt);
    std::string viele;
    // These make 1,000,000 characters. A reader that searched to the end of the text from every
    // opening bracket would need some 20 billion steps for the 200,000 brackets above.
    for (int i = 0; i < 200000; ++i) viele += "<x3C>";
    EXPECT_EQ(Demaskieren(viele), std::string(200000, '<'));
}

// INFO texts ---------------------------------------------------------------------------

const Darstellung infotexte[] = {
    {"", ""},
    {"Port geöffnet", "Port geöffnet"},
    {"a\tb", "a\\tb"},
    {"a\nb", "a\\nb"},
    {"a\r\nb", "a\\r\\nb"},
    {"C:\\temp", "C:\\\\temp"},
    {"\\t", "\\\\t"},
    {"\\", "\\\\"},
    {"\\\\n", "\\\\\\\\n"},
    {"\t\t", "\\t\\t"},
    {"<CR>", "<CR>"},
};

class Infotext : public ::testing::TestWithParam<Darstellung> {};

// INFO texts have an escaping of their own: only backslash, TAB, CR and LF change, so "<CR>" stays
// as it is, while a backslash is doubled to keep a typed \t apart from a real TAB.
TEST_P(Infotext, WieVonHandGeschrieben) {
    EXPECT_EQ(InfoText(GetParam().bytes), GetParam().text);
    EXPECT_TRUE(OhneTrenner(InfoText(GetParam().bytes)));
}

TEST_P(Infotext, ZurueckZumText) {
    EXPECT_EQ(InfoTextZurueck(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Tabelle, Infotext, ::testing::ValuesIn(infotexte));

TEST(InfotextEigenschaften, ZufaelligeTexteHinUndZurueck) {
    std::mt19937 zufall(77);
    // Backslashes meet the letters t, n and r here, so a real TAB and a backslash followed by t
    // occur side by side and must not be confused. The last two characters are the halves of one
    // UTF-8 letter and may come apart, so broken UTF-8 has to survive too.
    const std::string zeichen = "\\\t\n\rtnr ab\xC3\xB6";
    std::uniform_int_distribution<int> laenge(0, 30);
    std::uniform_int_distribution<std::size_t> wahl(0, zeichen.size() - 1);
    for (int runde = 0; runde < 3000; ++runde) {
        std::string text;
        const int n = laenge(zufall);
        for (int i = 0; i < n; ++i) text += zeichen[wahl(zufall)];
        const std::string info = InfoText(text);
        ASSERT_TRUE(OhneTrenner(info)) << runde;
        ASSERT_EQ(InfoTextZurueck(info), text) << runde;
    }
}

// Reading INFO texts refuses nothing, unlike Demaskieren: a backslash before an unknown letter, or
// at the very end, is taken as it stands.
TEST(InfotextEigenschaften, FremderBackslashBleibtStehen) {
    EXPECT_EQ(InfoTextZurueck("a\\xb"), "a\\xb");
    EXPECT_EQ(InfoTextZurueck("a\\"), "a\\");
}

}  // namespace
