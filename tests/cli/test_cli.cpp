// varnek_cli as an operator's script runs it: a child process with pipes on its standard
// streams, against the simulated controller on a real pseudo-terminal. What the controller
// received is read from the simulator, never from the runner's own output.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "maskierung.h"
#include "varnek_sim.h"

using namespace std::chrono_literals;

namespace {

using Ergebnis = testprog::Result;
using testprog::Child;

// Its end; one still running after 30 s is killed, and that fails the test.
Ergebnis Ende(Child& kind) {
    // ADD_FAILURE records the failure but lets the helper return its result, which the fatal
    // ASSERT and FAIL macros cannot do in a function with a return value. The caller's own checks
    // on status and output still run afterwards.
    Ergebnis r = kind.finish(30000);
    if (r.timedOut) ADD_FAILURE() << "still running after 30000 ms: killed";
    return r;
}

// The runner's command line with the port first.
std::vector<std::string> MitPort(const std::string& port, std::vector<std::string> args) {
    // The arguments come in by value, so a caller's table entry is left as it was. {"version"}
    // becomes the program, "--port", the port, "version"; options a test puts into args therefore
    // follow the port.
    args.insert(args.begin(), {VARNEK_CLI_PROGRAMM, "--port", port});
    return args;
}

// Runs one command from start to end and blocks until then. Tests that must signal the runner, or
// watch the controller while it works, build the Child themselves with MitPort and collect it with
// Ende.
Ergebnis Cli(const std::string& port, const std::vector<std::string>& args,
             const std::string& eingabe = {}) {
    Child kind(MitPort(port, args));
    kind.write(eingabe);
    return Ende(kind);
}

// A final newline adds no empty element: "a\nb\n" gives two lines, so back() is the last line
// printed. Empty text gives an empty vector, so callers check for that before they use back(). A
// '\r' before the newline stays in the line.
std::vector<std::string> Zeilen(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    for (std::string z; std::getline(in, z);) r.push_back(z);
    return r;
}

// Splits at tabs and keeps empty fields: "a\t\tb" gives three, the middle one empty, and an empty
// line gives one empty field. On the last field tab is npos, so the length passed to substr is far
// too large and is cut at the end of the line.
std::vector<std::string> Felder(const std::string& zeile) {
    std::vector<std::string> r;
    std::size_t anfang = 0;
    for (;;) {
        const std::size_t tab = zeile.find('\t', anfang);
        r.push_back(zeile.substr(anfang, tab - anfang));
        if (tab == std::string::npos) return r;
        anfang = tab + 1;
    }
}

// For trace messages only: the words are joined by blanks without quoting, so an empty argument or
// one with a blank in it cannot be told apart in the result.
std::string Befehlszeile(const std::vector<std::string>& args) {
    std::string r;
    for (const auto& a : args) r += (r.empty() ? "" : " ") + a;
    return r;
}

// A frame ended by a carriage return, which scripts write as <CR>.
std::string R(const std::string& text) {
    return text + '\r';
}
// A frame ended by the byte 0x01, which scripts write as <EOF>. R and E let the tables state the
// terminator of each frame, since the comparison covers that byte too.
std::string E(const std::string& text) {
    return text + '\x01';
}

// The count is cast to an unsigned size, so n must not be negative.
std::vector<std::string> Mal(int n, const std::string& rahmen) {
    return std::vector<std::string>(static_cast<std::size_t>(n), rahmen);
}

// A fresh directory per test for script files and logs.
std::string Verzeichnis() {
    // mkdtemp writes the final name over the six X's in place, which is why the pattern is a
    // modifiable string and not a literal. A failure gives an empty string.
    std::string muster = ::testing::TempDir() + "varnek_cli_XXXXXX";
    const char* d = ::mkdtemp(muster.data());
    return d != nullptr ? std::string(d) : std::string();
}

// The stream is a temporary that ends with its statement, so the file is flushed and closed before
// the path is returned and a child can read it at once. Binary mode and the string's own length
// keep '\r' and zero bytes as given. Returning the path lets a call stand directly inside an
// argument list.
std::string Datei(const std::string& pfad, const std::string& inhalt) {
    std::ofstream(pfad, std::ios::binary) << inhalt;
    return pfad;
}

// Owns one simulated controller for the length of a test. The dot reaches this wrapper's helpers,
// such as Rahmen and Port, while the arrow reaches the simulator itself, as in
// sim->receivedBytes().
class Controller {
  public:
    // timeScale 0: moves take no time, the buffer never fills.
    explicit Controller(bool paced = false, double timeScale = 0) {
        // The simulator takes its options when it is constructed, so they are filled in first.
        vsim::Options o;
        o.timeScale = timeScale;
        o.paced = paced;
        sim_ = std::make_unique<vsim::Controller>(o);
        // A constructor cannot use ASSERT_TRUE, so the outcome is kept, and each test asserts
        // Gestartet() before it asks for the port.
        gestartet_ = sim_->start();
    }
    bool Gestartet() const { return gestartet_; }
    vsim::Controller& operator*() { return *sim_; }
    vsim::Controller* operator->() { return sim_.get(); }
    std::string Port() const { return sim_->devicePath(); }
    // Each frame as its text and its terminator byte.
    std::vector<std::string> Rahmen() const {
        // A copy of what has arrived up to this call. While a runner is still sending, two calls
        // can give different lengths, so tests take it after the runner has ended or gone quiet.
        std::vector<std::string> r;
        for (const auto& f : sim_->frames()) r.push_back(f.text + f.terminator);
        return r;
    }

  private:
    std::unique_ptr<vsim::Controller> sim_;
    bool gestartet_ = false;
};

// ---------------------------------------------------------------------------------------
// Every command's frames, byte for byte.

struct Rahmenfall {
    // The words after the port, with the verb usually first; the help test reads its list of verbs
    // from here.
    std::vector<std::string> args;
    std::vector<std::string> rahmen;
    int status = 0;  // 1: the controller answers "?"
};

// The table serves two tests: the frame test runs every row, and the help test collects the verbs
// from the first words. A row for a new verb therefore also changes the number of names the help
// test expects.
std::vector<Rahmenfall> Rahmenfaelle() {
    // 23 frames, of which only the last ends in 0x01 and the others in a carriage return.
    const std::vector<std::string> folge = {
        R("A1,1"),          R("A2,0"), R("#S,350"), R("#E1,700"),        R("L1,x400,y0,z0"),
        R("W500"),          R("A1,0"), R("A2,1"),   R("L1,x-200,y0,z0"), R("W500"),
        R("&V1"),           R("A1,1"), R("A2,0"),   R("#S,350"),         R("#E1,350"),
        R("L1,x200,y0,z0"), R("W500"), R("A1,0"),   R("A2,1"),           R("L1,x-200,y0,z0"),
        R("W500"),          R("A1,0"), E("A2,0")};
    // Storing sends the same sequence with "@F" in front, 24 frames in all. The tests for an
    // interrupted and for a parallel "speichern" rely on that number.
    std::vector<std::string> speichern = folge;
    speichern.insert(speichern.begin(), R("@F"));
    // A relative move leaves out axes that are zero, so "0 5 0" gives "L1,y5"; with --absolut zero
    // is a position and all three are sent. Axis letters are accepted in either case and any
    // order, so "ZY" gives "$Hyz". Rows with status 1 still list a frame, because the refusal
    // comes from the controller after the frame was sent.
    return {
        {{"version"}, {R("@V")}},
        {{"status"}, {R("@X")}},
        {{"position"}, {R("@LX")}},
        {{"position", "x"}, {R("@LX")}},
        {{"position", "y"}, {R("@LY")}},
        {{"position", "z"}, {R("@LZ")}},
        {{"startgeschw"}, {E("#S300")}},
        {{"startgeschw", "450"}, {E("#S450")}},
        {{"rampenlaenge"}, {E("#R100")}},
        {{"rampenlaenge", "250"}, {E("#R250")}},
        {{"endgeschw"}, {E("#E1,1000,0"), E("#E2,1000,0")}},
        {{"endgeschw", "1500", "30"}, {E("#E1,1500,30"), E("#E2,1500,30")}},
        {{"endgeschw", "--nur-vektor"}, {E("#E1,1000,0")}},
        {{"endgeschw", "--nur-referenz"}, {E("#E2,1000,0")}},
        {{"bremswinkel", "45"}, {E("#E1,1000,45"), E("#E2,1000,45")}},
        {{"bremswinkel", "45", "800", "--nur-referenz"}, {E("#E2,800,45")}},
        {{"refoffset"}, {R("#OX,25"), R("#OY,25"), E("#OZ,25")}},
        {{"refoffset", "-7"}, {R("#OX,-7"), R("#OY,-7"), E("#OZ,-7")}},
        {{"refrichtung"}, {R("#DX,0,2,2,2"), R("#DY,0,2,2,2"), E("#DZ,0,2,2,2")}},
        {{"refrichtung", "positiv"}, {R("#DX,1,2,2,2"), R("#DY,1,2,2,2"), E("#DZ,1,2,2,2")}},
        {{"ausgang", "A1", "setzen"}, {E("A1,1")}},
        {{"ausgang", "A1", "ruecksetzen"}, {E("A1,0")}},
        {{"ausgang", "A2", "setzen"}, {E("A2,1")}},
        {{"ausgang", "A2", "ruecksetzen"}, {E("A2,0")}},
        {{"ausgang", "A3", "setzen"}, {E("A3,1")}},
        {{"ausgang", "a3", "ruecksetzen"}, {E("A3,0")}},
        {{"ausgang", "A4", "setzen"}, {E("A4,1")}},
        {{"ausgang", "A4", "ruecksetzen"}, {E("A4,0")}},
        {{"wartezeit"}, {E("W0")}},
        {{"wartezeit", "500"}, {E("W500")}},
        {{"reset"}, {R("@R")}},
        {{"stoppen"}, {R("@S")}},
        {{"anhalten"}, {R("@B")}},
        {{"pause"}, {R("@A")}},
        {{"weiterfahrt"}, {R("@C")}},
        {{"loeschen"}, {R("@E")}},
        {{"referenzfahrt"}, {E("$Hxyz")}},
        {{"referenzfahrt", "--achsen", "xz"}, {E("$Hxz")}},
        {{"referenzfahrt", "--achsen", "ZY"}, {E("$Hyz")}},
        {{"vektor"}, {E("L1,x-2000,y-2000,z-2000")}},
        {{"vektor", "--absolut"}, {E("L1,X-2000,Y-2000,Z-2000")}},
        {{"vektor", "0", "5", "0"}, {E("L1,y5")}},
        {{"vektor", "--absolut", "0", "5", "0"}, {E("L1,X0,Y5,Z0")}},
        {{"vektor", "0", "-2147483648", "2147483647"}, {E("L1,y-2147483648,z2147483647")}},
        {{"folge"}, folge},
        {{"speichern"}, speichern},
        {{"dauerbetrieb", "--anzahl", "5"}, Mal(5, R("L1,x4000,y4000,z4000"))},
        {{"senden", "#S,777"}, {R("#S,777")}},
        {{"senden", "A3,1", "--eof"}, {E("A3,1")}},
        // Options after the verb, negative numbers, "--", and texts that look like neither.
        {{"vektor", "--absolut", "-2000", "-2000", "-2000"}, {E("L1,X-2000,Y-2000,Z-2000")}},
        {{"--anzahl", "3", "dauerbetrieb"}, Mal(3, R("L1,x4000,y4000,z4000"))},
        {{"startgeschw", "--", "-5"}, {E("#S-5")}, 1},
        {{"senden", "@zahl0"}, {R("@zahl0")}, 1},
        {{"senden", "--", "--eof"}, {R("--eof")}, 1},
        {{"senden", "<CR>"}, {R("")}, 1},
        {{"senden", "B<x80><02><EOF>"}, {E("B\x80\x02")}, 1},
    };
}

// Each row gets its own controller, so frames and state from one command cannot show up in the
// comparison for the next.
TEST(CliRahmen, JederBefehlSendetGenauSeineRahmen) {
    for (const Rahmenfall& fall : Rahmenfaelle()) {
        SCOPED_TRACE(Befehlszeile(fall.args));
        Controller sim;
        ASSERT_TRUE(sim.Gestartet());
        const Ergebnis r = Cli(sim.Port(), fall.args);
        EXPECT_EQ(r.status, fall.status) << r.err;
        // The frames are compared first, because a difference there names the frame; the raw bytes
        // below then catch anything that lies outside a frame.
        EXPECT_EQ(sim.Rahmen(), fall.rahmen);
        // Nothing between or after the frames either.
        std::string alle;
        for (const auto& f : fall.rahmen) alle += f;
        EXPECT_EQ(sim->receivedBytes(), alle);
    }
}

// ---------------------------------------------------------------------------------------
// What the queries print.

struct Abfragefall {
    // Each entry is a complete run of the runner by itself, so what the query later reports was
    // kept by the controller and not by the runner.
    std::vector<std::vector<std::string>> vorher;  // runs that set the controller up
    std::vector<std::string> args;
    // The expected last line of standard output, without its newline.
    std::string zeile;
};

// Only the last line is compared, since the transcript of the exchange is printed before it.
// Setting A2 and then running the reference move, for example, turns the second and the sixth
// place of the status line from 0 to 1.
TEST(CliAbfrage, DruckenDasErgebnisAlsZeile) {
    const Abfragefall faelle[] = {
        {{}, {"version"}, "Version: SIM 1.0<CR>CR"},
        {{}, {"status"}, "Status: 0 - 0 - 0 - 0 - 0 - 0"},
        {{{"ausgang", "A2", "setzen"}, {"referenzfahrt"}},
         {"status"},
         "Status: 0 - 1 - 0 - 0 - 0 - 1"},
        {{}, {"position", "z"}, "Position: 0<CR>CR"},
        {{{"vektor", "0", "5", "0"}}, {"position", "y"}, "Position: 5<CR>CR"},
        {{{"vektor", "--absolut", "-7", "0", "0"}}, {"position"}, "Position: -7<CR>CR"},
    };
    for (const Abfragefall& fall : faelle) {
        SCOPED_TRACE(Befehlszeile(fall.args));
        Controller sim;
        ASSERT_TRUE(sim.Gestartet());
        // A set-up run that fails ends the test here; otherwise the query would be judged against
        // a state that was never reached.
        for (const auto& v : fall.vorher) ASSERT_EQ(Cli(sim.Port(), v).status, 0);
        const Ergebnis r = Cli(sim.Port(), fall.args);
        EXPECT_EQ(r.status, 0) << r.err;
        const auto zeilen = Zeilen(r.out);
        ASSERT_FALSE(zeilen.empty());
        EXPECT_EQ(zeilen.back(), fall.zeile) << r.out;
    }
}

// Compares the whole of standard output, so an added or missing line shows here even when the
// result line is right.
TEST(CliAbfrage, VersionGanzeAusgabe) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const Ergebnis r = Cli(sim.Port(), {"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Serial Output: @V<CR>CR\tSerial Input: @V SIM 1.0<CR>CR\tSpeicher: leer\n"
              "Version: SIM 1.0<CR>CR\n");
}

// ---------------------------------------------------------------------------------------
// Scripts.

const char* const GutesSkript =
    "; speeds first, then a query with its reply\n"
    "#S300<EOF>\n"
    "\n"
    "@V<CR>\t@V SIM 1.0<CR>\n"
    "   \n"
    "!pause 250\n"
    "A1,1<EOF>\t0<CR>\r\n"
    "@X\t@X100000<CR>\n";

// Eight script lines give four frames: the comment, the empty line, the line of blanks and
// "!pause" send nothing. "@X" has no terminator in the script and goes out with a carriage return,
// and the "\r\n" after "A1,1" adds nothing to its frame.
const std::vector<std::string> GuteRahmen = {E("#S300"), R("@V"), E("A1,1"), R("@X")};

// Line 3 expects a position the controller does not report.
const char* const FalschesSkript =
    "@V\t@V SIM 1.0<CR>\n"
    "; wrong on purpose\n"
    "@LX\t@LX99<CR>\n"
    "A1,1<EOF>\t0<CR>\n";

TEST(CliSkript, KommentarePauseErwartungenUndBeideAbschluesse) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const std::string dir = Verzeichnis();
    const Ergebnis r = Cli(sim.Port(), {"skript", Datei(dir + "/gut.txt", GutesSkript)});
    EXPECT_EQ(r.status, 0) << r.err;
    // Every expected reply matched, so no mismatch line may appear here.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sim.Rahmen(), GuteRahmen);
    const auto f = sim->frames();
    // Fatal, because the next check indexes the third frame.
    ASSERT_EQ(f.size(), 4u);
    // The pause stands between the second and third frame, f[1] and f[2]. The bound is 10 ms below
    // the 250 ms the script asks for, which leaves room for the way arrival times are measured.
    EXPECT_GE(f[2].time - f[1].time, 240ms) << "the pause between @V and A1,1";
}

TEST(CliSkript, AbweichungGibtEinsUndDieZeilennummer) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const std::string dir = Verzeichnis();
    const Ergebnis r = Cli(sim.Port(), {"skript", Datei(dir + "/falsch.txt", FalschesSkript)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "varnek_cli: Zeile 3: erwartet @LX99<CR>, erhalten @LX0<CR>\n");
    // A mismatch is reported; the script still runs to its end.
    EXPECT_EQ(sim.Rahmen(), (std::vector<std::string>{R("@V"), R("@LX"), E("A1,1")}));
}

TEST(CliSkript, VonDerStandardeingabe) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    // The same text as in the file test, given through the pipe instead, must lead to the same
    // frames.
    const Ergebnis r = Cli(sim.Port(), {"skript", "-"}, GutesSkript);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.Rahmen(), GuteRahmen);
}

// ---------------------------------------------------------------------------------------
// Exit statuses.

TEST(CliExit, ZeitueberschreitungGibtEins) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    // Set before the runner starts, so its first frame already goes unanswered.
    sim->setSilent(true);
    const Ergebnis r = Cli(sim.Port(), {"version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Serial Input: keine Quittierung"), std::string::npos) << r.out;
    // Without a reply there is no version to print, so the result line must be missing and not
    // merely empty.
    EXPECT_EQ(r.out.find("Version:"), std::string::npos) << r.out;
    // Exactly one frame: the runner does not send the query again after the timeout.
    EXPECT_EQ(sim.Rahmen(), std::vector<std::string>{R("@V")});
}

struct Aufruffall {
    const char* name;
    // "@fehlt" is a second placeholder, for a path in the test's directory where no file is
    // created.
    std::vector<std::string> args;  // "@skript" stands for the script file
    std::string skript;
    // A part of the message is enough; the "varnek_cli: " prefix is checked separately for every
    // case.
    std::string meldung;  // on stderr
};

// In the script cases the first line is a valid "@V", yet nothing may arrive: the whole script has
// to be checked before its first frame goes out. Positions in messages count characters from 1, so
// the "ü" of "Grüße", two bytes in UTF-8, is at 3.
TEST(CliExit, AufruffehlerGebenZweiUndSendenNichts) {
    // The two sides of the line limit. A line of 10000 characters passes it and is then refused as
    // a command longer than 30; one character more is refused as a line.
    const std::string lang(10000, 'A'), laenger(10001, 'A');
    const Aufruffall faelle[] = {
        {"no command", {}, "", "no command given"},
        {"unknown command", {"fliegen"}, "", "unknown command: fliegen"},
        {"unknown option", {"--fliegen", "version"}, "", "fliegen"},
        {"senden without text", {"senden"}, "", "usage: senden TEXT"},
        {"senden too long", {"senden", std::string(31, 'W')}, "", "länger als 30 Zeichen"},
        {"past 2^31", {"startgeschw", "2147483648"}, "", "not a 32-bit number: 2147483648"},
        {"below -2^31", {"vektor", "0", "0", "-2147483649"}, "", "not a 32-bit number"},
        {"not a number", {"wartezeit", "fuenf"}, "", "not a 32-bit number: fuenf"},
        {"too many arguments", {"version", "jetzt"}, "", "too many arguments for version"},
        {"output A5", {"ausgang", "A5", "setzen"}, "", "usage: ausgang A1..A4"},
        {"output without state", {"ausgang", "A1"}, "", "usage: ausgang A1..A4"},
        {"axis w", {"position", "w"}, "", "position takes x, y or z, not w"},
        {"direction", {"refrichtung", "links"}, "", "negativ or positiv"},
        {"reference axes", {"referenzfahrt", "--achsen", "xw"}, "", "--achsen takes"},
        {"no reference axes", {"referenzfahrt", "--achsen", ""}, "", "--achsen takes"},
        {"option of another verb", {"--anzahl", "5", "version"}, "", "does not apply"},
        {"senden's option elsewhere", {"--eof", "version"}, "", "does not apply"},
        {"senden empty", {"senden", ""}, "", "the empty frame is written '<CR>'"},
        {"senden UTF-8", {"senden", "Grüße<"}, "", "unzulässiges Zeichen „ü“ an Stelle 3"},
        {"senden zero byte", {"senden", "A<00>B"}, "", "senden: "},
        {"two coordinates", {"vektor", "1", "2"}, "", "usage: vektor"},
        {"zero frames", {"dauerbetrieb", "--anzahl", "0"}, "", "--anzahl must be"},
        {"past 10^9 frames", {"dauerbetrieb", "--anzahl", "1000000001"}, "", "--anzahl must be"},
        {"10000 characters",
         {"skript", "@skript"},
         "@V\n" + lang + "\n",
         "Zeile 2: Befehl länger als 30 Zeichen"},
        {"10001 characters",
         {"skript", "@skript"},
         "@V\n" + laenger + "\n",
         "Zeile 2: Zeile länger als 10000 Zeichen"},
        {"zero byte",
         {"skript", "@skript"},
         std::string("@V\n@X\nA1") + '\0' + ",1<EOF>\n",
         "Zeile 3: unzulässiges Byte <00> an Stelle 3"},
        {"bad pause", {"skript", "@skript"}, "@V\n!pause bald\n", "Zeile 2: !pause"},
        {"missing file", {"skript", "@fehlt"}, "", "Skript kann nicht gelesen werden"},
        {"endless script", {"skript", "/dev/zero"}, "", "mehr als 16 MiB (nichts gesendet)"},
        {"script without file", {"skript"}, "", "usage: skript FILE|-"},
    };
    const std::string dir = Verzeichnis();
    for (const Aufruffall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // The table is const, so the placeholders are replaced in a copy.
        std::vector<std::string> args = fall.args;
        for (auto& a : args) {
            // The script file has one name for all cases and is written anew for each, just before
            // the run that reads it.
            if (a == "@skript") a = Datei(dir + "/skript.txt", fall.skript);
            if (a == "@fehlt") a = dir + "/nicht-da.txt";
        }
        // A working port is offered in every case, so status 2 can only come from the words or the
        // script and not from a port that fails to open, which would give 3.
        Controller sim;
        ASSERT_TRUE(sim.Gestartet());
        const Ergebnis r = Cli(sim.Port(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(fall.meldung), std::string::npos) << r.err;
        // rfind with position 0 looks only at the start, so this is a test for the prefix.
        EXPECT_EQ(r.err.rfind("varnek_cli: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        // Give a stray byte time to arrive before saying none came.
        EXPECT_FALSE(sim->waitForFrames(1, 100ms));
        // The wait above sees frames; this also shows a byte that arrived without completing one.
        EXPECT_EQ(sim->receivedBytes(), "");
    }
}

// Three ways to fail: a path that does not exist, a character device that is no terminal, and an
// ordinary file. They share the status and the general message, and differ in the reason given.
TEST(CliExit, PortNichtZuOeffnenGibtDrei) {
    const std::string dir = Verzeichnis();
    const struct {
        std::string port, grund;
    } faelle[] = {
        {dir + "/kein-geraet", "nicht vorhanden"},
        {"/dev/null", "Gerät /dev/null: keine serielle Schnittstelle"},
        {Datei(dir + "/datei", "x"), "keine serielle Schnittstelle"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.port);
        const Ergebnis r = Cli(fall.port, {"version"});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("kann nicht geöffnet werden"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(fall.grund), std::string::npos) << r.err;
        // No frame may be shown as sent when the port never opened.
        EXPECT_EQ(r.out.find("Serial Output"), std::string::npos) << r.out;
    }
}

// The controller here is the varnek_sim program: the first runner holds its port while a
// second one tries the same.
TEST(CliExit, BelegterPortGibtDreiMitBelegt) {
    const std::string dir = Verzeichnis();
    const std::string log = dir + "/sim.log";
    Child sim({VARNEK_SIM_PROGRAMM, "--time-scale", "0", "--paced", "--log", log});
    // The simulator's first line is the path of its port, so nothing can be started against it
    // before that line is there.
    ASSERT_TRUE(sim.waitForLines(1, 10000));
    const std::string port = Zeilen(sim.output()).front();
    ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;

    Child erster(MitPort(port, {"dauerbetrieb"}));
    // Three printed lines prove that the first runner has the port open; started earlier, the
    // second one might win the port instead.
    ASSERT_TRUE(erster.waitForLines(3, 10000)) << "the first runner sends frames";
    const Ergebnis zweiter = Cli(port, {"version"});
    EXPECT_EQ(zweiter.status, 3);
    EXPECT_NE(zweiter.err.find("belegt"), std::string::npos) << zweiter.err;

    ASSERT_EQ(::kill(erster.pid(), SIGINT), 0);
    // A run stopped by a signal ends with 1, not 0, although every frame it sent was answered.
    EXPECT_EQ(Ende(erster).status, 1);
    sim.closeInput();  // ends the simulator, which closes its log
    // The log is read only after the simulator has ended, when it is complete.
    EXPECT_EQ(Ende(sim).status, 0);

    std::ifstream in(log);
    int l1 = 0;
    for (std::string z; std::getline(in, z);) {
        // "dauerbetrieb" never sends "@V", so one in the log could only come from the second
        // runner. The count of moves below shows that the log did record the first one.
        EXPECT_EQ(z.find("@V"), std::string::npos) << "the second runner sent: " << z;
        if (z.find(" L1,x4000,y4000,z4000<CR>") != std::string::npos) ++l1;
    }
    EXPECT_GE(l1, 3);
}

// ---------------------------------------------------------------------------------------
// Ctrl+C.

// SIGTERM and SIGHUP (a kill, a closed terminal) stop as Ctrl+C does.
TEST(CliStopp, CtrlCSendetAtSNachDemLaufendenRahmen) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        Controller sim(true);
        ASSERT_TRUE(sim.Gestartet());
        // Built directly and not through Cli, which would return only after the run had ended and
        // leave nothing to signal.
        Child lauf(MitPort(sim.Port(), {"dauerbetrieb"}));
        // The signal has to fall in the middle of the run, so the test waits until the simulator
        // has seen 50 frames.
        ASSERT_TRUE(sim->waitForFrames(50, 20s));
        ASSERT_EQ(::kill(lauf.pid(), signal), 0);
        const Ergebnis r = Ende(lauf);
        EXPECT_EQ(r.status, 1);

        const auto rahmen = sim.Rahmen();
        ASSERT_FALSE(rahmen.empty());
        // Every frame up to the one in flight is the run's; "@S" comes next and last.
        EXPECT_EQ(rahmen.back(), R("@S"));
        // The number of moves, without the closing "@S". The signal takes a moment to act, so it
        // may be more than the 50 waited for.
        const std::size_t n = rahmen.size() - 1;
        EXPECT_GE(n, 50u);
        EXPECT_LT(n, 1000u) << "the run went on to its end";
        EXPECT_EQ(std::vector<std::string>(rahmen.begin(), rahmen.begin() + static_cast<long>(n)),
                  Mal(static_cast<int>(n), R("L1,x4000,y4000,z4000")));
        // The runner's own count must agree with what the simulator received: with 57 moves before
        // "@S" it has to say "nach 57 Rahmen".
        EXPECT_NE(r.out.find("Abbruch durch Bediener nach " + std::to_string(n) + " Rahmen"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Serial Output: @S<CR>CR"), std::string::npos) << r.out;
    }
}

// Declared here because the exit tests use it before its definition beside the --json tests.
QJsonObject LetzteZeileAlsJson(const std::string& aus);

// The buffer state each frame's line shows, in order.
std::vector<std::string> Speicherstaende(const std::string& aus) {
    // Takes only lines that begin with "Serial Output: " and carry a buffer field. "\tSpeicher: "
    // is 11 characters long, so the rest of the line from there is the state, such as "leer" or
    // "voll".
    std::vector<std::string> r;
    for (const std::string& z : Zeilen(aus)) {
        const auto stelle = z.find("\tSpeicher: ");
        if (z.rfind("Serial Output: ", 0) == 0 && stelle != std::string::npos)
            r.push_back(z.substr(stelle + 11));
    }
    return r;
}

// Moves that take time fill the controller's buffer. Ctrl+C right after a frame went out:
// its acknowledgement, still on the line, is taken in before "@S", which empties the buffer,
// so the last state shown is that of "@S"'s own reply.
TEST(CliStopp, CtrlCBeiVollemPufferZeigtZuletztLeer) {
    // With time scale 1 the moves last, so frames arrive faster than they are worked off and the
    // buffer can fill.
    Controller sim(true, 1);
    ASSERT_TRUE(sim.Gestartet());
    Child lauf(MitPort(sim.Port(), {"dauerbetrieb"}));
    // The buffer holds 16: from the 16th on, every acknowledgement says full. The 16th line
    // is printed as the 17th frame goes out: the stop comes with its reply on the line.
    ASSERT_TRUE(sim->waitForFrames(16, 20s));
    // Waits on the runner's output as well as on the simulator: a printed line shows that the
    // reply to that frame has been read.
    ASSERT_TRUE(lauf.waitForLines(16, 20000)) << lauf.output();
    ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
    const Ergebnis r = Ende(lauf);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto rahmen = sim.Rahmen();
    ASSERT_FALSE(rahmen.empty());
    EXPECT_EQ(rahmen.back(), R("@S"));
    const auto staende = Speicherstaende(r.out);
    // At least two states are needed, one full and the final empty one; it also makes back() below
    // valid.
    ASSERT_GE(staende.size(), 2u) << r.out;
    EXPECT_NE(std::find(staende.begin(), staende.end(), "voll"), staende.end())
        << "the buffer was never full:\n"
        << r.out;
    EXPECT_EQ(staende.back(), "leer") << r.out;
    EXPECT_NE(r.out.find("Serial Output: @S<CR>CR"), std::string::npos) << r.out;
}

// A stop while the sequence is being stored leaves the controller storing: the operator is
// told on standard error, not only in the transcript.
TEST(CliStopp, SpeichernAbgebrochenWarnt) {
    Controller sim(true);
    ASSERT_TRUE(sim.Gestartet());
    Child lauf(MitPort(sim.Port(), {"speichern"}));
    // Three frames are "@F" and two of the sequence, so the controller is storing when the signal
    // comes.
    ASSERT_TRUE(sim->waitForFrames(3, 20s));
    ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
    const Ergebnis r = Ende(lauf);
    EXPECT_EQ(r.status, 1);
    // The complete run is 24 frames, "@F" and 23 more; fewer proves that it was cut short.
    EXPECT_LT(sim.Rahmen().size(), 24u) << "the sequence went on to its end";
    EXPECT_NE(r.err.find("varnek_cli: Warnung: der Controller bleibt im Speichermodus"),
              std::string::npos)
        << r.err;
}

// While the stop's "@S" waits for an acknowledgement that never comes, a second signal ends
// the runner by itself instead of after the wait.
TEST(CliStopp, ZweitesSignalBeendetSofort) {
    Controller sim(true);
    ASSERT_TRUE(sim.Gestartet());
    Child lauf(MitPort(sim.Port(), {"dauerbetrieb"}));
    ASSERT_TRUE(sim->waitForFrames(10, 20s));
    sim->setSilent(true);
    // A reply already on its way brings one more frame; then the runner waits in silence.
    std::size_t vorher = 0;
    // Repeats until two counts taken 200 ms apart are equal. At least 10 frames have arrived, so
    // the loop is entered although vorher starts at 0, and afterwards vorher is the settled count.
    while (sim->frames().size() != vorher) {
        vorher = sim->frames().size();
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
    // One frame beyond the settled count can only be the answer to the signal. The second signal
    // must wait for it, or it could arrive before the runner has begun its stop.
    ASSERT_TRUE(sim->waitForFrames(vorher + 1, 10s)) << "no @S after the first signal";
    ASSERT_EQ(sim.Rahmen().back(), R("@S"));
    ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
    const Ergebnis r = Ende(lauf);
    // A stop that runs its course ends with 1, so 128 + 2 = 130 shows that the second signal cut
    // the wait short.
    EXPECT_EQ(r.status, 128 + SIGINT) << "ended on its own, not by the second signal";
}

// A script whose device goes during a pause: the frames after it are never sent, and that is
// a failure, named; the port's panel shows the port and its state, not the last query.
TEST(CliExit, VerlorenerPortGibtEins) {
    const std::string skript = "@X\t@X000000<CR>\n!pause 1500\n@V\n@X\n";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        Controller sim;
        ASSERT_TRUE(sim.Gestartet());
        const std::string dir = Verzeichnis();
        std::vector<std::string> args = {"skript", Datei(dir + "/s.txt", skript)};
        if (json) args.insert(args.begin(), "--json");
        Child lauf(MitPort(sim.Port(), args));
        // In the pause after the first frame, once its reply (due within a millisecond) is out.
        ASSERT_TRUE(sim->waitForFrames(1, 10s));
        // 300 ms is long enough for the first reply to be taken in and well short of the pause's
        // end, so the loss falls between two frames.
        std::this_thread::sleep_for(300ms);
        sim->hangUp();
        const Ergebnis r = Ende(lauf);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // The frames received before the hang-up can still be read from the simulator.
        EXPECT_EQ(sim.Rahmen(), std::vector<std::string>{R("@X")});
        if (json) {
            const QJsonObject j = LetzteZeileAlsJson(r.out);
            // The default of -1 makes a missing key fail the check; plain toInt() would turn it
            // into 0, which is a valid status.
            EXPECT_EQ(j.value("exit").toInt(-1), 1);
            // The port's loss, and the line that could not be sent for it.
            const QJsonArray fehler = j.value("fehler").toArray();
            ASSERT_EQ(fehler.size(), 2) << r.out;
            EXPECT_EQ(fehler[0].toObject().value("art").toString().toStdString(), "Port verloren");
            EXPECT_EQ(fehler[1].toObject().value("zeile").toInt(), 3);
        } else {
            EXPECT_NE(r.err.find("varnek_cli: Port verloren"), std::string::npos) << r.err;
            // The panel is printed again when the state changes, so each match replaces the one
            // before and the last one is compared.
            std::string panel;
            for (const std::string& z : Zeilen(r.out))
                if (z.rfind("Schnittstelle: ", 0) == 0) panel = z;
            // substr(5) drops "/dev/": a port at /dev/pts/3 is shown as "pts/3".
            EXPECT_EQ(panel, "Schnittstelle: " + sim.Port().substr(5) + " getrennt") << r.out;
        }
    }
}

// "?" refuses a frame: a failure, unless a script line expects exactly it.
TEST(CliExit, AbgelehnterRahmenGibtEins) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const Ergebnis r = Cli(sim.Port(), {"--json", "senden", "XYZ"});
    EXPECT_EQ(r.status, 1);
    const QJsonObject j = LetzteZeileAlsJson(r.out);
    EXPECT_EQ(j.value("abgelehnt").toInt(-1), 1);
    const QJsonArray fehler = j.value("fehler").toArray();
    ASSERT_EQ(fehler.size(), 1) << r.out;
    EXPECT_EQ(fehler[0].toObject().value("art").toString().toStdString(), "abgelehnt");
    // The refused frame is reported with its terminator written out, here the carriage return that
    // "senden" adds by default.
    EXPECT_EQ(fehler[0].toObject().value("text").toString().toStdString(), "XYZ<CR>");

    // "-5" is taken as a number and not as an option, even without "--" in front, so the frame
    // reaches the controller and is refused there.
    const Ergebnis text = Cli(sim.Port(), {"startgeschw", "-5"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("Serial Input: ?CR"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("varnek_cli: abgelehnt: #S-5<EOF>"), std::string::npos) << text.err;

    const std::string dir = Verzeichnis();
    // The script names "?" as the reply to its first line, so the refusal counts as a match and
    // the run ends with 0.
    const Ergebnis erwartet =
        Cli(sim.Port(), {"skript", Datei(dir + "/s.txt", "XYZ\t?<CR>\n@V\n")});
    EXPECT_EQ(erwartet.status, 0) << erwartet.err;
}

// ---------------------------------------------------------------------------------------
// Two runners at once.

TEST(CliZweiPorts, ZweiLaeufeNebeneinander) {
    Controller a(true), b(true);
    ASSERT_TRUE(a.Gestartet());
    ASSERT_TRUE(b.Gestartet());
    Child laufA(MitPort(a.Port(), {"dauerbetrieb", "--anzahl", "100"}));
    Child laufB(MitPort(b.Port(), {"speichern"}));
    // Both children are already running when the first wait begins, so waiting for them one after
    // the other does not make them run in turn.
    const Ergebnis ra = Ende(laufA), rb = Ende(laufB);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(a.Rahmen(), Mal(100, R("L1,x4000,y4000,z4000")));
    const auto rb_ = b.Rahmen();
    ASSERT_EQ(rb_.size(), 24u);
    EXPECT_EQ(rb_.front(), R("@F"));
    EXPECT_EQ(rb_.back(), E("A2,0"));
    // None of the first run's moves may turn up at the second controller.
    EXPECT_EQ(std::count(rb_.begin(), rb_.end(), R("L1,x4000,y4000,z4000")), 0);
    // They did run at the same time: each line was busy while the other was.
    const auto fa = a->frames(), fb = b->frames();
    // Each run must begin before the other ends; both conditions together mean that the two spans
    // overlap. One alone would also hold for runs that followed each other.
    EXPECT_LT(fa.front().time, fb.back().time);
    EXPECT_LT(fb.front().time, fa.back().time);
}

// ---------------------------------------------------------------------------------------
// --json

QJsonObject LetzteZeileAlsJson(const std::string& aus) {
    const auto zeilen = Zeilen(aus);
    // No output gives an empty object without a failure here; the callers' lookups then return
    // their defaults and fail there.
    if (zeilen.empty()) return {};
    QJsonParseError f{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(zeilen.back()), &f);
    // Non-fatal, as the function returns a value. The line itself is added to the message, so a
    // parse error can be read from the test log.
    EXPECT_EQ(f.error, QJsonParseError::NoError) << zeilen.back();
    EXPECT_TRUE(d.isObject()) << zeilen.back();
    return d.object();
}

TEST(CliJson, DauerbetriebZaehlt) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const Ergebnis r = Cli(sim.Port(), {"--json", "dauerbetrieb", "--anzahl", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    const QJsonObject j = LetzteZeileAlsJson(r.out);
    EXPECT_EQ(j.value("exit").toInt(-1), 0);
    EXPECT_EQ(j.value("rahmen").toInt(-1), 5);
    EXPECT_EQ(j.value("antworten").toInt(-1), 5);
    EXPECT_EQ(j.value("zeitueberschreitungen").toInt(-1), 0);
    // Compared as a JSON value, because toBool() would give false for a missing key as well.
    EXPECT_EQ(j.value("abgebrochen"), QJsonValue(false));
    // toArray() gives an empty array for a missing key too, so the type is checked before the
    // emptiness.
    ASSERT_TRUE(j.value("fehler").isArray());
    EXPECT_TRUE(j.value("fehler").toArray().isEmpty());
    EXPECT_EQ(sim.Rahmen().size(), 5u);
}

TEST(CliJson, FehlschlagendesSkript) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const std::string dir = Verzeichnis();
    const Ergebnis r =
        Cli(sim.Port(), {"--json", "skript", Datei(dir + "/falsch.txt", FalschesSkript)});
    EXPECT_EQ(r.status, 1);
    const QJsonObject j = LetzteZeileAlsJson(r.out);
    EXPECT_EQ(j.value("exit").toInt(-1), 1);
    EXPECT_EQ(j.value("rahmen").toInt(-1), 3);
    EXPECT_EQ(j.value("antworten").toInt(-1), 3);
    const QJsonArray fehler = j.value("fehler").toArray();
    ASSERT_EQ(fehler.size(), 1);
    const QJsonObject f = fehler[0].toObject();
    EXPECT_EQ(f.value("art").toString().toStdString(), "Abweichung");
    EXPECT_EQ(f.value("zeile").toInt(-1), 3);
    EXPECT_EQ(f.value("text").toString().toStdString(), "erwartet @LX99<CR>, erhalten @LX0<CR>");
}

// ---------------------------------------------------------------------------------------
// --mitschnitt -

TEST(CliMitschnitt, TxZeilenSindGenauDieGesendetenBytes) {
    // The status beside each command is 1 for the text the controller refuses; the transcript must
    // be exact for refused frames too.
    const std::vector<std::pair<std::vector<std::string>, int>> faelle = {
        {{"refrichtung", "positiv"}, 0},
        {{"senden", "Gr<xFC><xDF>e<x3C>"}, 1},  // bytes past ASCII and the escape's own '<'
        {{"folge"}, 0},
    };
    for (const auto& [args, status] : faelle) {
        SCOPED_TRACE(Befehlszeile(args));
        Controller sim;
        ASSERT_TRUE(sim.Gestartet());
        std::vector<std::string> mit = {"--mitschnitt", "-"};
        // The transcript option goes before the verb, followed by the case's own words unchanged.
        mit.insert(mit.end(), args.begin(), args.end());
        const Ergebnis r = Cli(sim.Port(), mit);
        EXPECT_EQ(r.status, status) << r.err;
        std::string tx;
        int txZeilen = 0, rxZeilen = 0;
        for (const std::string& z : Zeilen(r.out)) {
            const auto f = Felder(z);
            // With "-" the transcript goes to standard output, and each line there must have at
            // least four tab-separated fields. Fatal, since fields 1 and 2 are read next.
            ASSERT_GE(f.size(), 4u) << "not a transcript line: " << z;
            if (f[1] == "RX") ++rxZeilen;
            if (f[1] != "TX") continue;
            ++txZeilen;
            std::string grund;
            // Field 2 holds the bytes in escaped form. Turning them back, "<x3C>" into '<' for
            // example, lets the sum be compared with what arrived.
            const auto bytes = Demaskieren(f[2], &grund);
            ASSERT_TRUE(bytes.has_value()) << f[2] << ": " << grund;
            tx += *bytes;
        }
        // Without these checks a transcript with no TX lines could pass as an empty match or hide
        // that nothing was exchanged.
        EXPECT_GT(txZeilen, 0);
        EXPECT_GT(rxZeilen, 0);
        EXPECT_FALSE(tx.empty());
        EXPECT_EQ(tx, sim->receivedBytes());
    }
}

// ---------------------------------------------------------------------------------------
// --help

// The commands the help lists: the first word of each entry under "Commands", and each of
// the words joined by " | ".
std::set<std::string> Hilfebefehle(const std::string& hilfe) {
    std::set<std::string> r;
    for (const std::string& z : Zeilen(hilfe)) {
        // An entry is a line with exactly two blanks and then a small letter. Option lines, whose
        // third character is '-', and deeper indented lines are passed over.
        if (z.size() < 3 || z.compare(0, 2, "  ") != 0 || z[2] < 'a' || z[2] > 'z') continue;
        // The entry ends at the next pair of blanks, where its description begins. If there is
        // none, find returns npos and the length is cut at the end of the line.
        std::string eintrag = z.substr(2, z.find("  ", 2) - 2);
        // Goes through the alternatives of one entry: "pause | reset N" gives "pause" and "reset",
        // as only the first word of each part is kept. The step of 3 is the length of " | ", and
        // npos ends the loop after the last part.
        for (std::size_t anfang = 0; anfang != std::string::npos;) {
            const std::size_t strich = eintrag.find(" | ", anfang);
            const std::string teil = eintrag.substr(anfang, strich - anfang);
            r.insert(teil.substr(0, teil.find(' ')));
            anfang = strich == std::string::npos ? strich : strich + 3;
        }
    }
    return r;
}

TEST(CliHilfe, NenntJedenBefehl) {
    Controller sim;
    ASSERT_TRUE(sim.Gestartet());
    const Ergebnis r = Cli(sim.Port(), {"--help"});
    EXPECT_EQ(r.status, 0);
    // "skript" has no row in the frame table, so it is added by hand.
    std::set<std::string> namen = {"skript"};
    // Rows that start with an option, such as "--anzahl 3 dauerbetrieb", are skipped; their verb
    // has a row of its own.
    for (const Rahmenfall& fall : Rahmenfaelle())
        if (fall.args.front()[0] != '-') namen.insert(fall.args.front());
    // 23 verbs from the table and "skript". The number guards the test itself: a row lost from the
    // table would otherwise quietly shorten the list that is checked.
    ASSERT_EQ(namen.size(), 24u);
    const std::set<std::string> gelistet = Hilfebefehle(r.out);
    for (const std::string& name : namen)
        EXPECT_EQ(gelistet.count(name), 1u) << name << " missing from the help:\n" << r.out;
    for (const char* option : {"--port", "--json", "--mitschnitt", "--eof", "--absolut", "--achsen",
                               "--anzahl", "--nur-vektor", "--nur-referenz"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // A port is given along with --help, yet no frame may reach it.
    EXPECT_FALSE(sim->waitForFrames(1, 100ms));
}

}  // namespace
