// Every button of the command catalogue: the bytes the controller receives and the panels.
#include <functional>
#include <map>
#include <thread>

#include "simulator_fixture.h"

namespace {

struct Fall {
    // This also becomes the last part of the test's name, so it has to be unique and may hold only
    // letters, digits and underscores.
    const char* name;
    void (*knopf)(Sitzung&);
    std::map<Eingabefeld, std::string> felder;          // changed from the start values
    std::map<Kontrollkaestchen, bool> haken;            // changed from the start state
    std::map<Auswahlgruppe, int> auswahl;               // changed from the start state
    std::vector<std::string> rahmen;                    // frames the controller receives
    // The empty default lets a row leave its check out; the test calls it only if it is set.
    std::function<void(const TZustand&)> pruefen = {};  // further checks on the record
};

// GoogleTest finds this through the namespace of Fall and uses it in failure messages. Without it
// the row would be printed as raw bytes.
void PrintTo(const Fall& f, std::ostream* os) {
    *os << f.name;
}

// Each row names only what differs from the start state. The rows also fix how numbers are read:
// leading blanks and a plus sign are skipped, reading stops at the first other character (" 12abc"
// gives 12), empty or wordy text gives 0, and values beyond 32 bits stop at the limit. A relative
// move uses small axis letters and leaves zero axes out, down to a bare "L1"; an absolute one uses
// capitals and keeps its zeros.
const Fall faelle[] = {
    {"Startgeschw", protokoll::StartgeschwButtonClick, {}, {}, {}, {EOF_("#S300")}},
    {"StartgeschwLeer",
     protokoll::StartgeschwButtonClick,
     {{Eingabefeld::Startgeschw, ""}},
     {},
     {},
     {EOF_("#S0")},
     [](const TZustand& z) { EXPECT_EQ(z.Startgeschwindigkeit, 0); }},
    {"StartgeschwBlankZiffernText",
     protokoll::StartgeschwButtonClick,
     {{Eingabefeld::Startgeschw, " 12abc"}},
     {},
     {},
     {EOF_("#S12")}},
    {"RampePlus",
     protokoll::RampenlaengeButtonClick,
     {{Eingabefeld::Rampenlaenge, "+7"}},
     {},
     {},
     {EOF_("#R7")},
     [](const TZustand& z) { EXPECT_EQ(z.Rampenlaenge, 7); }},
    {"Endgeschw",
     protokoll::EndgeschwButtonClick,
     {},
     {},
     {},
     {EOF_("#E1,1000,0"), EOF_("#E2,1000,0")}},
    {"BremswinkelNurReferenz",
     protokoll::BremswinkelButtonClick,
     {},
     {{Kontrollkaestchen::Vektorfahrt, false}},
     {},
     {EOF_("#E2,1000,0")}},
    {"EndgeschwNurVektor",
     protokoll::EndgeschwButtonClick,
     {{Eingabefeld::Endgeschw, "1500"}, {Eingabefeld::Bremswinkel, "-45"}},
     {{Kontrollkaestchen::Referenzfahrt, false}},
     {},
     {EOF_("#E1,1500,-45")},
     [](const TZustand& z) {
         // Only the vector frame goes out, but both numbers from the input fields must have
         // reached the record as well.
         EXPECT_EQ(z.Endgeschwindigkeit, 1500);
         EXPECT_EQ(z.Bremswinkel, -45);
     }},
    {"EndgeschwOhneHaken",
     protokoll::EndgeschwButtonClick,
     {{Eingabefeld::Endgeschw, "555"}, {Eingabefeld::Bremswinkel, "9"}},
     {{Kontrollkaestchen::Vektorfahrt, false}, {Kontrollkaestchen::Referenzfahrt, false}},
     {},
     {},
     [](const TZustand& z) {
         // With neither box ticked nothing is stored either: the fields hold 555 and 9, yet the
         // record keeps its start values 1000 and 0.
         EXPECT_EQ(z.Endgeschwindigkeit, 1000);
         EXPECT_EQ(z.Bremswinkel, 0);
     }},
    {"BremswinkelOhneHaken",
     protokoll::BremswinkelButtonClick,
     {{Eingabefeld::Bremswinkel, "9"}},
     {{Kontrollkaestchen::Vektorfahrt, false}, {Kontrollkaestchen::Referenzfahrt, false}},
     {},
     {}},
    // The longest end-speed frame: two numbers of eleven characters.
    {"EndgeschwGrenzwerte",
     protokoll::EndgeschwButtonClick,
     {{Eingabefeld::Endgeschw, "-99999999999"}, {Eingabefeld::Bremswinkel, "99999999999"}},
     {{Kontrollkaestchen::Referenzfahrt, false}},
     {},
     {EOF_("#E1,-2147483648,2147483647")}},
    {"RefOffsetNegativ",
     protokoll::RefOffsetButtonClick,
     {{Eingabefeld::RefOffset, "-5"}},
     {},
     {},
     {CR("#OX,-5"), CR("#OY,-5"), EOF_("#OZ,-5")}},
    {"RefRichtungNegativ",
     protokoll::RefRichtungButtonClick,
     {},
     {},
     {},
     {CR("#DX,0,2,2,2"), CR("#DY,0,2,2,2"), EOF_("#DZ,0,2,2,2")}},
    {"RefRichtungPositiv",
     protokoll::RefRichtungButtonClick,
     {},
     {},
     {{Auswahlgruppe::RefRichtung, 1}},
     {CR("#DX,1,2,2,2"), CR("#DY,1,2,2,2"), EOF_("#DZ,1,2,2,2")},
     [](const TZustand& z) { EXPECT_EQ(z.Referenzrichtung, 1); }},
    {"SetzeA1", protokoll::SetzeA1ButtonClick, {}, {}, {}, {EOF_("A1,1")}},
    {"ResetA1", protokoll::ResetA1ButtonClick, {}, {}, {}, {EOF_("A1,0")}},
    {"SetzeA2", protokoll::SetzeA2ButtonClick, {}, {}, {}, {EOF_("A2,1")}},
    {"ResetA2", protokoll::ResetA2ButtonClick, {}, {}, {}, {EOF_("A2,0")}},
    {"SetzeA3", protokoll::SetzeA3ButtonClick, {}, {}, {}, {EOF_("A3,1")}},
    {"ResetA3", protokoll::ResetA3ButtonClick, {}, {}, {}, {EOF_("A3,0")}},
    {"SetzeA4", protokoll::SetzeA4ButtonClick, {}, {}, {}, {EOF_("A4,1")}},
    {"ResetA4", protokoll::ResetA4ButtonClick, {}, {}, {}, {EOF_("A4,0")}},
    {"Wartezeit",
     protokoll::WartezeitButtonClick,
     {{Eingabefeld::Wartezeit, "250"}},
     {},
     {},
     {EOF_("W250")}},
    {"Reset", protokoll::ResetButtonClick, {}, {}, {}, {CR("@R")}},
    {"Stoppen", protokoll::StoppenButtonClick, {}, {}, {}, {CR("@S")}},
    {"Anhalten", protokoll::AnhaltenButtonClick, {}, {}, {}, {CR("@B")}},
    {"Unterbrechen", protokoll::UnterbrechenButtonClick, {}, {}, {}, {CR("@A")}},
    {"Weiterfahrt", protokoll::WeiterfahrtButtonClick, {}, {}, {}, {CR("@C")}},
    {"DelFestwertspeicher", protokoll::DelFestwertspeicherButtonClick, {}, {}, {}, {CR("@E")}},
    {"Referenz", protokoll::ReferenzButtonClick, {}, {}, {}, {EOF_("$Hxyz")}},
    {"ReferenzNurY",
     protokoll::ReferenzButtonClick,
     {},
     {{Kontrollkaestchen::RefX, false}, {Kontrollkaestchen::RefZ, false}},
     {},
     {EOF_("$Hy")}},
    {"ReferenzOhneAchse",
     protokoll::ReferenzButtonClick,
     {},
     {{Kontrollkaestchen::RefX, false},
      {Kontrollkaestchen::RefY, false},
      {Kontrollkaestchen::RefZ, false}},
     {},
     {}},
    {"Vektor", protokoll::VektorButtonClick, {}, {}, {}, {EOF_("L1,x-2000,y-2000,z-2000")}},
    {"VektorRelativMitNull",
     protokoll::VektorButtonClick,
     {{Eingabefeld::VektorX, "0"}},
     {},
     {},
     {EOF_("L1,y-2000,z-2000")},
     [](const TZustand& z) { EXPECT_EQ(z.VektorX, 0); }},
    {"VektorRelativAlleNull",
     protokoll::VektorButtonClick,
     {{Eingabefeld::VektorX, "0"}, {Eingabefeld::VektorY, ""}, {Eingabefeld::VektorZ, "x"}},
     {},
     {},
     {EOF_("L1")}},
    {"VektorAbsolutNull",
     protokoll::VektorButtonClick,
     {{Eingabefeld::VektorX, "0"}, {Eingabefeld::VektorY, "0"}, {Eingabefeld::VektorZ, "0"}},
     {},
     {{Auswahlgruppe::Vektor, 1}},
     {EOF_("L1,X0,Y0,Z0")},
     [](const TZustand& z) { EXPECT_EQ(z.Vektormodus, 1); }},
    {"VektorAbsolut",
     protokoll::VektorButtonClick,
     {},
     {},
     {{Auswahlgruppe::Vektor, 1}},
     {EOF_("L1,X-2000,Y-2000,Z-2000")}},
    // The longest frame of all: three seven-character values, 29 characters of text.
    {"VektorLaengster",
     protokoll::VektorButtonClick,
     {{Eingabefeld::VektorX, "-999999"},
      {Eingabefeld::VektorY, "-999999"},
      {Eingabefeld::VektorZ, "-999999"}},
     {},
     {},
     {EOF_("L1,x-999999,y-999999,z-999999")}},
};

// MitSimulator is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in the Test base class a second time.
class Katalog : public MitSimulator, public ::testing::WithParamInterface<Fall> {};

// Runs one row: it applies the row's inputs, lets the controller acknowledge, presses the button
// and then compares the frames received, the interlock and both panels. A new fixture for each row
// means that no input carries over from the row before.
TEST_P(Katalog, SendetDieRahmenUndZeigtSie) {
    const Fall& f = GetParam();
    for (const auto& [feld, text] : f.felder) S().Eingabe.Feld(feld) = text;
    for (const auto& [k, an] : f.haken) S().Eingabe.Haken_(k) = an;
    for (const auto& [g, i] : f.auswahl) S().Eingabe.Eintrag(g) = i;
    // Each frame is acknowledged; the vector move waits for two acknowledgements.
    sim->setResponder([](const vsim::Frame& r) {
        vsim::Reply antwort{{std::chrono::milliseconds(0), "K\r"}};
        // The second acknowledgement has its own letter and comes 150 ms later, so the panel tells
        // which wait read last: "QCR" after both waits, "KCR" if the move had stopped waiting
        // after the first.
        if (r.text.rfind("L1", 0) == 0) antwort.push_back({std::chrono::milliseconds(150), "Q\r"});
        return std::optional<vsim::Reply>(antwort);
    });
    // A known text in both panels tells an untouched panel from one that was emptied. Rows that
    // send nothing must leave it standing.
    fenster.panels[PanelGesendet] = "vorher";
    fenster.panels[PanelEmpfangen] = "vorher";

    f.knopf(S());

    EXPECT_EQ(Empfangen(), f.rahmen);
    EXPECT_EQ(Z().Belegt, 0);
    if (f.rahmen.empty()) {
        EXPECT_EQ(fenster.panels[PanelGesendet], "vorher");
        EXPECT_EQ(fenster.panels[PanelEmpfangen], "vorher");
        EXPECT_TRUE(fenster.verlauf.empty());
    } else {
        const std::string& letzter = f.rahmen.back();
        // The last frame is shown with its raw end byte and that byte's name, so "@R\r" appears as
        // "@R\r" followed by "CR", and a frame ending in 0x01 is followed by "EOF".
        EXPECT_EQ(fenster.panels[PanelGesendet], letzter + (letzter.back() == '\r' ? "CR" : "EOF"));
        EXPECT_EQ(fenster.panels[PanelEmpfangen], letzter.rfind("L1", 0) == 0 ? "QCR" : "KCR");
    }
    if (f.pruefen) f.pruefen(Z());
}

// Names each test after its row, so a failure reads
// Katalog.SendetDieRahmenUndZeigtSie/VektorAbsolut instead of ending in a row number.
INSTANTIATE_TEST_SUITE_P(Knoepfe, Katalog, ::testing::ValuesIn(faelle),
                         [](const auto& info) { return std::string(info.param.name); });

// A closed port stops the sending but not the storing: the three parameters reach the record, as
// 777, 12 and -3, while no panel changes and no frame leaves. The interlock is free again
// afterwards.
TEST_F(MitSimulator, OhnePortWerdenParameterGespeichertUndNichtsGezeigt) {
    SchnittstelleSchliessen(S());
    S().Eingabe.Feld(Eingabefeld::Startgeschw) = "777";
    S().Eingabe.Feld(Eingabefeld::VektorX) = "12";
    S().Eingabe.Feld(Eingabefeld::RefOffset) = "-3";
    fenster.verlauf.clear();
    protokoll::StartgeschwButtonClick(S());
    protokoll::VektorButtonClick(S());
    protokoll::RefOffsetButtonClick(S());
    protokoll::SetzeA1ButtonClick(S());
    EXPECT_EQ(Z().Startgeschwindigkeit, 777);
    EXPECT_EQ(Z().VektorX, 12);
    EXPECT_EQ(Z().Referenzoffset, -3);
    EXPECT_TRUE(fenster.verlauf.empty());
    EXPECT_EQ(sim->frameCount(), 0U);
    EXPECT_EQ(Z().Belegt, 0);
}

// The interlock is looked at before anything else. Unlike with a closed port, the 777 in the field
// does not reach the record, which keeps 300, and the refused clicks leave Belegt at 1 because
// they did not take it.
TEST_F(MitSimulator, BelegtVerhindertJedenBefehl) {
    Z().Belegt = 1;
    S().Eingabe.Feld(Eingabefeld::Startgeschw) = "777";
    for (auto knopf :
         {protokoll::StartgeschwButtonClick, protokoll::VektorButtonClick,
          protokoll::ResetButtonClick, protokoll::VersionsabfrageButtonClick,
          protokoll::BefehlsfolgeButtonClick, protokoll::InFestwertspeicherButtonClick})
        knopf(S());
    EXPECT_EQ(Z().Startgeschwindigkeit, 300);
    EXPECT_EQ(Z().Belegt, 1);
    EXPECT_TRUE(fenster.verlauf.empty());
    // A frame sent by mistake would need a moment to reach the controller, so the count is taken
    // only after this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim->frameCount(), 0U);
}

// The vector move waits twice; a controller that acknowledges once leaves the second wait to
// its time-out.
TEST_F(MitSimulator, VektorMitNurEinerQuittung) {
    AntwortetMit("K\r");
    const auto start = std::chrono::steady_clock::now();
    protokoll::VektorButtonClick(S());
    const double dauer = SekundenSeit(start);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "keine Quittierung");
    // The first wait ends at once with "K", the second after about 3 s of silence. The lower bound
    // shows that the second wait took place, the upper one that it was the only one to time out,
    // since two would need at least 6 s.
    EXPECT_GE(dauer, 2.95);
    EXPECT_LT(dauer, 6.0);
    EXPECT_EQ(Empfangen(), std::vector<std::string>{EOF_("L1,x-2000,y-2000,z-2000")});
}

// The same single acknowledgement, but with 0x03 in front. With the buffer full, the second wait
// ends without the message about a missing acknowledgement: the receive panel is left empty and
// the full buffer is shown instead.
TEST_F(MitSimulator, VektorMitNurEinerQuittungBeiVollemPuffer) {
    AntwortetMit("\x03K\r");
    protokoll::VektorButtonClick(S());
    EXPECT_EQ(Z().PufferVoll, 1);
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "");
    EXPECT_EQ(fenster.panels[PanelSpeicher], "voll");
}

// A text no frame can carry is said, not sent, and nothing waits for its acknowledgement.
TEST_F(MitSimulator, ZuLangerTextWirdGesagtNichtGesendet) {
    // One text is a single character over the limit of 30, the other holds a zero byte. The length
    // 3 has to be given for the second, because a string built from the bare literal would end at
    // that zero.
    for (const std::string& text : {std::string(31, 'A'), std::string("A\0B", 3)}) {
        fenster.hinweise.clear();
        Auftrag a;
        a.art = Auftrag::Art::Senden;
        a.text = text;
        const auto start = std::chrono::steady_clock::now();
        S().Ausfuehren(a);
        // An acknowledgement wait would take about 3 s, so ending below 2 s shows that none was
        // started for a text that never went out.
        EXPECT_LT(SekundenSeit(start), 2.0) << "no acknowledgement wait";
        ASSERT_EQ(fenster.hinweise.size(), 1U);
        EXPECT_EQ(fenster.hinweise[0].rfind("Befehl nicht gesendet", 0), 0U) << fenster.hinweise[0];
        EXPECT_NE(fenster.panels[PanelEmpfangen], "keine Quittierung");
    }
    EXPECT_EQ(sim->frameCount(), 0U);
    EXPECT_EQ(Z().Belegt, 0);
}

}  // namespace
