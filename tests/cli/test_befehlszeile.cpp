// The runner's command line read into a command, in-process: what reaches the session (the
// row of the catalogue and the operator's input it reads) or which usage error. What the
// frames are on the wire is test_cli's part.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "befehlszeile.h"
#include "kommando.h"
#include "sitzung.h"

namespace {

// Renders a command line for failure messages. Each word is quoted so that empty words and blanks
// stay visible: {"senden", ""} becomes 'senden' ''.
std::string Zeile(const std::vector<std::string>& args) {
    std::string r;
    for (const auto& a : args) r += (r.empty() ? "" : " ") + ("'" + a + "'");
    return r;
}

// Parses `args` and returns the command's single order, or null after a usage error, which is also
// recorded as a test failure. The parsed line goes into the caller's `b` so that the command the
// pointer was obtained from outlives this call; keep `b` in scope as long as the order is read.
const Auftrag* AuftragZu(const std::vector<std::string>& args, Befehlszeile& b) {
    auto r = BefehlszeileLesen(args);
    // The error alternative is looked at first, since std::get on the other one would throw.
    if (auto* f = std::get_if<Aufruffehler>(&r)) {
        ADD_FAILURE() << "usage error: " << f->text;
        return nullptr;
    }
    b = std::get<Befehlszeile>(std::move(r));
    EXPECT_NE(b.kommando, nullptr);
    return b.kommando ? b.kommando->Einzelauftrag() : nullptr;
}

// Fields and choices that differ from the window's start values.
struct Knopffall {
    std::vector<std::string> args;
    const char* knopf;
    // The defaults let a row stop after the button's name. A map left empty means that the
    // window's start values are expected there.
    std::map<Eingabefeld, std::string> felder = {};
    std::map<Auswahlgruppe, int> auswahl = {};
    std::map<Kontrollkaestchen, bool> haken = {};
};

// The rows mix options and numbers on purpose. "-1" and "-22" are coordinates even with --absolut
// between them, "--port" takes "-x" as its value, and numbers arrive normalised: "+5", "007" and
// "-0" become "5", "7" and "0".
TEST(Befehlszeile, DokumentierteFormenErreichenIhreZeile) {
    using F = Eingabefeld;
    using G = Auswahlgruppe;
    using K = Kontrollkaestchen;
    const Knopffall faelle[] = {
        {{"vektor", "--absolut", "-2000", "-2000", "-2000"}, "VektorButton", {}, {{G::Vektor, 1}}},
        {{"vektor", "-1", "--absolut", "-22", "-333"},
         "VektorButton",
         {{F::VektorX, "-1"}, {F::VektorY, "-22"}, {F::VektorZ, "-333"}},
         {{G::Vektor, 1}}},
        {{"vektor", "+5", "007", "-0"},
         "VektorButton",
         {{F::VektorX, "5"}, {F::VektorY, "7"}, {F::VektorZ, "0"}}},
        {{"dauerbetrieb", "--anzahl", "5"}, "DauerbetriebButton"},
        {{"--anzahl=5", "dauerbetrieb"}, "DauerbetriebButton"},
        {{"referenzfahrt", "--achsen", "xz"}, "ReferenzButton", {}, {}, {{K::RefY, false}}},
        {{"referenzfahrt", "--achsen=Y"},
         "ReferenzButton",
         {},
         {},
         {{K::RefX, false}, {K::RefZ, false}}},
        {{"refoffset", "-7"}, "RefOffsetButton", {{F::RefOffset, "-7"}}},
        {{"startgeschw", "--", "-5"}, "StartgeschwButton", {{F::Startgeschw, "-5"}}},
        {{"--port", "-x", "wartezeit", "2147483647"},
         "WartezeitButton",
         {{F::Wartezeit, "2147483647"}}},
        {{"bremswinkel", "45", "800", "--nur-referenz"},
         "BremswinkelButton",
         {{F::Bremswinkel, "45"}, {F::Endgeschw, "800"}},
         {},
         {{K::Vektorfahrt, false}}},
        {{"endgeschw", "--nur-vektor"}, "EndgeschwButton", {}, {}, {{K::Referenzfahrt, false}}},
        {{"position", "Z"}, "PositionButton", {}, {{G::Position, 2}}},
        {{"refrichtung", "positiv"}, "RefRichtungButton", {}, {{G::RefRichtung, 1}}},
        {{"ausgang", "a3", "ruecksetzen"}, "ResetA3Button"},
        {{"ausgang", "A4", "setzen"}, "SetzeA4Button"},
        {{"version", "--json"}, "VersionsabfrageButton"},
    };
    for (const Knopffall& fall : faelle) {
        SCOPED_TRACE(Zeile(fall.args));
        Befehlszeile b;
        const Auftrag* a = AuftragZu(fall.args, b);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->art, Auftrag::Art::Knopf);
        ASSERT_NE(a->befehl, nullptr);
        // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(a->befehl->Knopf, fall.knopf);
        // The expectation starts from all start values and changes only what the row names.
        // Comparing the whole containers then also catches a word that altered a field, choice or
        // box it has nothing to do with.
        Eingaben soll = Eingaben::Startwerte();
        for (const auto& [f, t] : fall.felder) soll.Feld(f) = t;
        for (const auto& [g, i] : fall.auswahl) soll.Eintrag(g) = i;
        for (const auto& [k, h] : fall.haken) soll.Haken_(k) = h;
        EXPECT_EQ(a->eingaben.Felder, soll.Felder);
        EXPECT_EQ(a->eingaben.Auswahl, soll.Auswahl);
        EXPECT_EQ(a->eingaben.Haken, soll.Haken);
    }
}

// Every button has a verb, and its verb and words reach that row and no other, with the
// window's start values.
TEST(Befehlszeile, JedeZeileDesKatalogsIstErreichbar) {
    // The loop variable must stay a reference, because the check below compares the row's address
    // and a copy would have another one.
    for (const Knopfbefehl& k : Knopfbefehle) {
        SCOPED_TRACE(k.Knopf);
        // Fatal, because the next statement builds a string from this pointer and must not see
        // null.
        ASSERT_NE(k.Verb.Verb, nullptr);
        std::vector<std::string> args = {k.Verb.Verb};
        std::string w;
        // Splits the row's words at blanks. The blank added at the end flushes the last word,
        // which would otherwise be left in `w`; several blanks in a row add no empty word.
        for (const char c : std::string(k.Verb.Woerter) + ' ') {
            if (c != ' ') {
                w += c;
            } else if (!w.empty()) {
                args.push_back(w);
                w.clear();
            }
        }
        SCOPED_TRACE(Zeile(args));
        Befehlszeile b;
        const Auftrag* a = AuftragZu(args, b);
        ASSERT_NE(a, nullptr);
        // The same object, not merely an equal one: two rows sharing a verb and words would show
        // up here.
        EXPECT_EQ(a->befehl, &k);
        EXPECT_EQ(a->eingaben.Felder, Eingaben::Startwerte().Felder);
    }
}

// A dash does not always make an option: "-5" and "-" are texts, and after "--" even "--eof" is
// one. The terminator comes from --eof on either side of the text or from an escape at its end,
// and is 0x0D otherwise.
TEST(Befehlszeile, SendenNimmtDieRahmenzeile) {
    const struct {
        std::vector<std::string> args;
        // The text after escapes are resolved, without its terminator, so "<CR>" alone leaves it
        // empty. One expected literal is split in two because a hex escape takes every hex digit
        // that follows: \xDF directly before an 'e' would be read as one longer escape.
        std::string text;
        unsigned char abschluss;
    } faelle[] = {
        {{"senden", "@zahl0"}, "@zahl0", 0x0D},
        {{"senden", "A3,1", "--eof"}, "A3,1", 0x01},
        {{"senden", "--eof", "A3,1"}, "A3,1", 0x01},
        {{"senden", "-5"}, "-5", 0x0D},
        {{"senden", "--", "--eof"}, "--eof", 0x0D},
        {{"senden", "-"}, "-", 0x0D},
        {{"senden", "<CR>"}, "", 0x0D},
        {{"senden", "X<EOF>"}, "X", 0x01},
        {{"senden", "Gr<xFC><xDF>e<x3C>"},
         "Gr\xFC\xDF"
         "e<",
         0x0D},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(Zeile(fall.args));
        Befehlszeile b;
        const Auftrag* a = AuftragZu(fall.args, b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->art, Auftrag::Art::Senden);
        EXPECT_EQ(a->text, fall.text);
        EXPECT_EQ(a->abschluss, fall.abschluss);
    }
}

TEST(Befehlszeile, Aufruffehler) {
    const struct {
        std::vector<std::string> args;
        std::string meldung;
    } faelle[] = {
        {{"--anzahl", "5", "version"}, "--anzahl does not apply to version"},
        {{"--eof", "version"}, "--eof does not apply to version"},
        {{"vektor", "1", "2", "3", "--achsen", "x"}, "--achsen does not apply to vektor"},
        {{"referenzfahrt", "--achsen", ""}, "--achsen takes some of x, y and z"},
        {{"referenzfahrt", "--achsen", "xw"}, "--achsen takes some of x, y and z"},
        {{"senden", ""}, "empty text; the empty frame is written '<CR>'"},
        {{"senden", "Grüße<"}, "unzulässiges Zeichen „ü“ an Stelle 3"},
        {{"senden", "A<00>B"}, "senden: "},
        {{"senden", "a", "b"}, "usage: senden TEXT [--eof]"},
        {{"dauerbetrieb", "--anzahl", "0"}, "--anzahl must be a number from 1 to 1000000000"},
        {{"dauerbetrieb", "--anzahl", "1000000001"}, "--anzahl must be a number from 1"},
        {{"dauerbetrieb", "--anzahl", "5x"}, "--anzahl must be a number from 1"},
        {{"dauerbetrieb", "--anzahl"}, "--anzahl needs a value (N)"},
        {{"--json=ja", "version"}, "--json takes no value"},
        {{"-x", "version"}, "unknown option -x"},
        {{"--fliegen", "version"}, "unknown option --fliegen"},
        {{}, "no command given"},
        {{"--port", "COM2"}, "no command given"},
        {{"fliegen"}, "unknown command: fliegen"},
        {{"version", "jetzt"}, "too many arguments for version"},
        {{"startgeschw", "1", "2"}, "too many arguments for startgeschw"},
        {{"startgeschw", "2147483648"}, "not a 32-bit number: 2147483648"},
        {{"startgeschw", "-2147483649"}, "not a 32-bit number: -2147483649"},
        {{"startgeschw", "99999999999999999999"}, "not a 32-bit number"},
        // 19 digits no longer fit a long long: refused, not wrapped.
        {{"startgeschw", "9999999999999999999"}, "not a 32-bit number: 9999999999999999999"},
        {{"startgeschw", "-9999999999999999999"}, "not a 32-bit number"},
        {{"startgeschw", "+-5"}, "not a 32-bit number: +-5"},
        {{"startgeschw", "+"}, "not a 32-bit number: +"},
        {{"startgeschw", " 5"}, "not a 32-bit number"},
        {{"startgeschw", "-"}, "not a 32-bit number: -"},
        {{"vektor", "1", "2"}, "usage: vektor [X Y Z] [--absolut]"},
        {{"vektor", "--absolut", "-2000000000", "-2000000000", "-2000"}, "at most 30"},
        {{"ausgang", "A5", "setzen"}, "usage: ausgang A1..A4 setzen|ruecksetzen"},
        {{"ausgang", "A1"}, "usage: ausgang A1..A4"},
        {{"ausgang", "A1", "setzen", "1"}, "too many arguments for ausgang"},
        {{"position", "w"}, "position takes x, y or z, not w"},
        {{"refrichtung", "links"}, "refrichtung takes negativ or positiv, not links"},
        {{"endgeschw", "--nur-vektor", "--nur-referenz"}, "exclude each other"},
        {{"skript"}, "usage: skript FILE|-"},
        {{"--json", "--mitschnitt", "-", "version"}, "each own standard output"},
        {{"dauerbetrieb", "--mitschnitt=-", "--json"}, "each own standard output"},
        // The words are quoted as escapes where they hold what a terminal would act on.
        {{"senden\n"}, "unknown command: senden<x0A>"},
        {{"\x1b[2Jx"}, "unknown command: <x1B>[2Jx"},
        {{"--\xc2\x9b"}, "unknown option --<xC2><x9B>"},
        {{"version", "\xe2\x80\xa8"}, "too many arguments for version"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(Zeile(fall.args));
        const auto r = BefehlszeileLesen(fall.args);
        const auto* f = std::get_if<Aufruffehler>(&r);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->text.find(fall.meldung), std::string::npos) << f->text;
        // One clean line, whatever the words held.
        for (const unsigned char c : f->text) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << f->text;
        EXPECT_EQ(f->text.find("\xc2\x9b"), std::string::npos) << f->text;
    }
}

// The general options are accepted after the verb, with the value as the next word or behind "=".
TEST(Befehlszeile, AllgemeineOptionenUeberall) {
    Befehlszeile b;
    ASSERT_NE(AuftragZu({"version", "--port", "COM3", "--mitschnitt=m.txt", "--json"}, b), nullptr);
    EXPECT_EQ(b.allgemein.port, "COM3");
    EXPECT_EQ(b.allgemein.mitschnitt, std::optional<std::string>("m.txt"));
    EXPECT_TRUE(b.allgemein.json);
    // Options and their values are taken out; only the verb is left.
    EXPECT_EQ(b.woerter, std::vector<std::string>{"version"});

    // This verb is a usage error on its own, but --help takes precedence over it.
    const auto h = BefehlszeileLesen({"fliegen", "--help"});
    ASSERT_TRUE(std::holds_alternative<Befehlszeile>(h));
    EXPECT_TRUE(std::get<Befehlszeile>(h).hilfe);
}

}  // namespace
