// Bad operator input: what a field's text is read as, and the frames the commands then send.
#include <climits>
#include <clocale>
#include <cstdlib>

#include "simulator_fixture.h"

namespace {

struct Eingabe {
    const char* name;
    std::string text;
    std::int32_t wert;
};

void PrintTo(const Eingabe& e, std::ostream* os) {
    *os << e.name;
}

const std::string zehntausendNeunen(10000, '9');

const Eingabe eingaben[] = {
    {"Leer", "", 0},
    {"NurPlus", "+", 0},
    {"NurMinus", "-", 0},
    {"PlusMinus", "+-5", 0},
    {"MinusBlank", "- 5", 0},
    {"DoppelMinus", "--5", 0},
    {"BlankVorZeichen", " + 5", 0},
    {"JedeArtLeerraum", " \t\n\v\f\r-17", -17},
    {"LeerraumDanach", "42 \t", 42},
    {"FuehrendeNullen", "007", 7},
    {"VieleFuehrendeNullen", "-" + std::string(40, '0') + "12", -12},
    {"ZiffernDannText", "5-3", 5},
    {"Exponent", "1e3", 1},
    {"Hex", "0x1A", 0},
    {"Int32Max", "2147483647", INT32_MAX},
    {"Int32Min", "-2147483648", INT32_MIN},
    {"UeberInt32", "2147483648", INT32_MAX},
    {"UnterInt32", "-2147483649", INT32_MIN},
    {"Int64Max", "9223372036854775807", INT32_MAX},
    {"UeberInt64", "9223372036854775808", INT32_MAX},
    {"UnterInt64", "-9223372036854775809", INT32_MIN},
    {"Ueber2Hoch64", "18446744073709551617", INT32_MAX},
    {"NullenVorUeberlauf", std::string(30, '0') + "2147483648", INT32_MAX},
    {"ZehntausendZiffern", zehntausendNeunen, INT32_MAX},
    {"ZehntausendZiffernNegativ", "-" + zehntausendNeunen, INT32_MIN},
    {"ZehntausendZeichenText", "7" + std::string(9999, 'x'), 7},
    {"ZehntausendBlanks", std::string(9998, ' ') + "42", 42},
    // Windows-1252 bytes: neither white space nor digits in the C locale.
    {"Umlaut", "\xE4", 0},
    {"UmlautNachZiffer", "5\xE4", 5},
    {"GeschuetztesLeerzeichen",
     "\xA0"
     "5",
     0},
    {"Hochzwei", "\xB2", 0},
    {"Utf8ArabischeDrei", "\xD9\xA3", 0},
    {"Nullbyte",
     std::string("12\0"
                 "34",
                 5),
     12},
};

// The C library's reading of the text, in the C locale, brought into the 32-bit range.
std::int32_t BibliothekLiest(const std::string& text) {
    const std::string vorher = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    std::setlocale(LC_ALL, vorher.c_str());
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

class Feldinhalt : public MitSimulator, public ::testing::WithParamInterface<Eingabe> {};

TEST_P(Feldinhalt, WirdGelesenUndGesendet) {
    const Eingabe& e = GetParam();
    EXPECT_EQ(TextZuZahl(e.text), e.wert);
    EXPECT_EQ(BibliothekLiest(e.text), e.wert) << "table disagrees with strtoll";

    S().Eingabe.Feld(Eingabefeld::Startgeschw) = e.text;
    EXPECT_EQ(FeldLesen(S(), Eingabefeld::Startgeschw), e.wert);

    // The shortest and the longest frames with a read number, each from the window's fields
    // as they were at its click.
    Eingaben klick = Eingaben::Startwerte();
    klick.Feld(Eingabefeld::Startgeschw) = e.text;
    S().Ausfuehren(Auftrag::Knopf(*KnopfbefehlZu("StartgeschwButton"), klick));
    klick = Eingaben::Startwerte();
    klick.Feld(Eingabefeld::Endgeschw) = e.text;
    klick.Feld(Eingabefeld::Bremswinkel) = e.text;
    S().Ausfuehren(Auftrag::Knopf(*KnopfbefehlZu("EndgeschwButton"), klick));
    const std::string n = std::to_string(e.wert);
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{EOF_("#S" + n), EOF_("#E1," + n + "," + n),
                                                     EOF_("#E2," + n + "," + n)}));
    EXPECT_EQ(Z().Startgeschwindigkeit, e.wert);
    EXPECT_EQ(Z().Endgeschwindigkeit, e.wert);
    EXPECT_EQ(Z().Bremswinkel, e.wert);
    EXPECT_EQ(fenster.Panel(PanelGesendet), EOF_("#E2," + n + "," + n) + "EOF");
    EXPECT_EQ(Z().Belegt, 0);
}

INSTANTIATE_TEST_SUITE_P(Texte, Feldinhalt, ::testing::ValuesIn(eingaben),
                         [](const auto& info) { return std::string(info.param.name); });

// The window lets the vector fields hold 7 characters; the widest values give the longest
// frame, 29 characters and EOF, in both modes.
TEST_F(MitSimulator, VektorMitSiebenZeichenJeAchse) {
    for (auto f : {Eingabefeld::VektorX, Eingabefeld::VektorY, Eingabefeld::VektorZ})
        S().Eingabe.Feld(f) = "-999999";
    // Each vector frame is acknowledged twice.
    sim->setResponder([](const vsim::Frame&) {
        return std::optional<vsim::Reply>(vsim::Reply{{std::chrono::milliseconds(0), "0\r"},
                                                      {std::chrono::milliseconds(100), "P\r"}});
    });
    protokoll::VektorButtonClick(S());
    S().Eingabe.Eintrag(Auswahlgruppe::Vektor) = 1;
    protokoll::VektorButtonClick(S());
    const std::string relativ = "L1,x-999999,y-999999,z-999999";
    const std::string absolut = "L1,X-999999,Y-999999,Z-999999";
    ASSERT_EQ(relativ.size(), 29U);
    EXPECT_EQ(Empfangen(), (std::vector<std::string>{EOF_(relativ), EOF_(absolut)}));
    EXPECT_EQ(fenster.Panel(PanelGesendet), EOF_(absolut) + "EOF");
    EXPECT_EQ(Z().VektorX, -999999);
    EXPECT_EQ(Z().Vektormodus, 1);
}

}  // namespace
