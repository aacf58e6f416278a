// What a frame does to the controller, by its text, written out by hand: what the suites'
// safety rests on. Anything not a query must count as a change.
#include <gtest/gtest.h>

#include <string>

#include "fallwirkung.h"
#include "skript.h"
#include "skriptdatei.h"
#include "wirkung.h"

namespace {

using A = Wirkung::Art;

// One row of the table below: a frame's text without its terminator, and the kind and description
// that RahmenWirkung must give for it.
struct Fall {
    std::string text;
    A art;
    // Compared character for character, so a trailing space in a rejected frame, as in "@V ", must
    // show up here too.
    std::string was;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Fall's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Fall& f, std::ostream* os) {
    *os << f.text;
}

// Near misses stand beside valid forms: "$Hxz" is a reference run but "$Hzx" is unknown, "A4,0" is
// an output but "A5,1" is not. The case of an axis letter matters: "x5000" moves by 5000, "X0"
// moves to 0.
const Fall faelle[] = {
    {"@V", A::Keine, ""},
    {"@X", A::Keine, ""},
    {"@LX", A::Keine, ""},
    {"@LY", A::Keine, ""},
    {"@LZ", A::Keine, ""},
    {"#S300", A::Einstellung, "Startgeschwindigkeit 300 Hz"},
    {"#S,350", A::Einstellung, "Startgeschwindigkeit 350 Hz"},
    {"#R100", A::Einstellung, "Rampenlänge 100 ms"},
    {"#E1,1000,0", A::Einstellung, "Endgeschwindigkeit 1000 Hz, Bremswinkel 0° (Vektorfahrt)"},
    {"#E2,700,5", A::Einstellung, "Endgeschwindigkeit 700 Hz, Bremswinkel 5° (Referenzfahrt)"},
    {"#E1,700", A::Einstellung, "Endgeschwindigkeit 700 Hz (Vektorfahrt)"},
    {"#OX,25", A::Einstellung, "Referenzoffset X 25"},
    {"#OZ,-5", A::Einstellung, "Referenzoffset Z -5"},
    {"#DY,1,2,2,2", A::Einstellung, "Referenzrichtung Y positiv"},
    {"#DX,0,2,2,2", A::Einstellung, "Referenzrichtung X negativ"},
    {"W500", A::Einstellung, "Wartezeit 500 ms"},
    {"&V1", A::Einstellung, "Bahnmodus 1"},
    {"A1,1", A::Ausgang, "Ausgang A1 setzen"},
    {"A4,0", A::Ausgang, "Ausgang A4 rücksetzen"},
    {"L1,x5000,y0,z0", A::Fahrt, "Achse X um 5000 (relativ)"},
    {"L1,y-2000,z-2000", A::Fahrt, "Achse Y um -2000 (relativ), Achse Z um -2000 (relativ)"},
    {"L1,X0,Y0,Z10", A::Fahrt,
     "Achse X auf 0 (absolut), Achse Y auf 0 (absolut), Achse Z auf 10 (absolut)"},
    {"L1", A::Fahrt, "Vektorfahrt ohne Weg"},
    {"$Hxyz", A::Fahrt, "Referenzfahrt X, Y, Z"},
    {"$Hxz", A::Fahrt, "Referenzfahrt X, Z"},
    {"@R", A::Steuerung, "Reset"},
    {"@S", A::Steuerung, "Achsen sofort stoppen"},
    {"@E", A::Steuerung, "Festwertspeicher löschen"},
    {"@F", A::Steuerung, "Befehle in den Festwertspeicher"},
    // Malformed or unknown: the controller may still act on it.
    {"XYZ", A::Unbekannt, "unbekannter Befehl XYZ"},
    {"", A::Unbekannt, "unbekannter Befehl "},
    {"@V ", A::Unbekannt, "unbekannter Befehl @V "},
    {"@LW", A::Unbekannt, "unbekannter Befehl @LW"},
    {"A5,1", A::Unbekannt, "unbekannter Befehl A5,1"},
    {"A1,2", A::Unbekannt, "unbekannter Befehl A1,2"},
    {"$Hzx", A::Unbekannt, "unbekannter Befehl $Hzx"},
    {"$H", A::Unbekannt, "unbekannter Befehl $H"},
    {"L1,x5000,x1", A::Unbekannt, "unbekannter Befehl L1,x5000,x1"},
    {"L1,q5", A::Unbekannt, "unbekannter Befehl L1,q5"},
    {"#Sabc", A::Unbekannt, "unbekannter Befehl #Sabc"},
    {"#DX,2,2,2,2", A::Unbekannt, "unbekannter Befehl #DX,2,2,2,2"},
};

class Frame : public ::testing::TestWithParam<Fall> {};

TEST_P(Frame, WirktWieImKatalog) {
    const Wirkung w = RahmenWirkung(GetParam().text);
    EXPECT_EQ(w.art, GetParam().art);
    EXPECT_EQ(w.text, GetParam().was);
}

// Instances are numbered by position in the table, so a row inserted in the middle shifts the
// numbers of all later tests.
INSTANTIATE_TEST_SUITE_P(Tabelle, Frame, ::testing::ValuesIn(faelle));

TEST(Wirkung, WieEinBefehlBeginntIstBekannt) {
    // Only the beginning counts here, so this is looser than the table: "A2,9" and "A4" are
    // recognised although their values are wrong or absent.
    for (const char* t : {"@V", "A1,1", "#Q", "@Q", "$x", "&", "L1x", "W", "A2,9", "A4"})
        EXPECT_TRUE(RahmenBekannt(t)) << t;
    for (const char* t : {"XYZ", "Q", "?", "", "0", "V@"}) EXPECT_FALSE(RahmenBekannt(t)) << t;
}

TEST(Wirkung, FallAenderungenAusDenRahmenSamtAufraeumen) {
    // A script that does not read makes std::get throw, which fails the test here instead of at a
    // later comparison.
    auto s =
        std::get<Skript>(SkriptLesen("!unbekannt XYZ\n"
                                     "!fall abfragen\n@V\n@X\nXYZ\t?<CR>\n@LZ\n"
                                     "!fall eof\nXYZ<EOF>\n"
                                     "!fall ausgang\nA1,1<EOF>\n@X\nA1,1<EOF>\n"
                                     "!aufraeumen\nA1,0<EOF>\n"
                                     "!fall nur aufraeumen\n@V\n!aufraeumen\n@S\n",
                                     "probe"));
    // Must stop the test on failure, because the lines below index all four cases.
    ASSERT_EQ(s.faelle.size(), 4u);
    // XYZ counts as harmless only through the !unbekannt line, which stands before the first case;
    // hence the whole script is passed along with the case.
    EXPECT_EQ(FallAenderungen(s, s.faelle[0]), std::vector<std::string>{});
    // Only the frame as named, terminator included, is harmless.
    EXPECT_EQ(FallAenderungen(s, s.faelle[1]), std::vector<std::string>{"unbekannter Befehl XYZ"});
    // "A1,1" is sent twice but listed once, "@X" adds nothing, and the clean-up's change follows
    // those of the case itself.
    EXPECT_EQ(FallAenderungen(s, s.faelle[2]),
              (std::vector<std::string>{"Ausgang A1 setzen", "Ausgang A1 rücksetzen"}));
    // The case's own line only queries; its clean-up alone makes it a changing case.
    EXPECT_EQ(FallAenderungen(s, s.faelle[3]), std::vector<std::string>{"Achsen sofort stoppen"});
}

}  // namespace

namespace {

// The shipped suites: each reads, every case changes nothing or has a clean-up, and only
// the cases that merely query run without --bewegen.
TEST(Suiten, LesenSichUndSindSicherOhneBewegen) {
    struct Erwartet {
        const char* name;
        // Holds for every case in the suite, so a case that only queries, added to "fahrten",
        // would fail the comparison below.
        bool aendert;
    };
    // Kept by hand: a new suite is not checked until it is entered here.
    const Erwartet suiten[] = {{"abfragen", false}, {"einstellungen", true}, {"ausgaenge", true},
                               {"fahrten", true},   {"puffer", true},        {"stopp", true}};
    for (const Erwartet& e : suiten) {
        const std::string pfad = std::string(VARNEK_SUITEN) + "/" + e.name + ".skript";
        std::string grund;
        const std::optional<std::string> inhalt = SkriptDateiLesen(pfad, grund);
        ASSERT_TRUE(inhalt) << grund;
        auto gelesen = SkriptLesen(*inhalt, SkriptName(pfad));
        // The message's std::get is evaluated only when the assertion fails, so it does not throw
        // for a script that was read.
        ASSERT_TRUE(std::holds_alternative<Skript>(gelesen))
            << e.name << ": " << Fehlertext(std::get<Skriptfehler>(gelesen));
        const Skript& s = std::get<Skript>(gelesen);
        EXPECT_EQ(s.name, e.name);
        // A script without !fall lines still yields one case, so a non-empty list alone would not
        // prove that the suite is divided into cases.
        EXPECT_TRUE(s.mitFaellen) << e.name;
        ASSERT_FALSE(s.faelle.empty()) << e.name;
        for (const Skriptfall& f : s.faelle) {
            const bool aendert = !FallAenderungen(s, f).empty();
            EXPECT_EQ(aendert, e.aendert) << e.name << ": " << f.name;
            if (aendert) EXPECT_FALSE(f.aufraeumen.empty()) << e.name << ": " << f.name;
        }
    }
}

}  // namespace
