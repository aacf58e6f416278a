// The shipped suites and the script outputs a CI reads, as a CI runs them: varnek_cli as a
// child process against varnek_sim (the program, with its misbehaviour switches) on a real
// pseudo-terminal. The JUnit file is read back with QXmlStreamReader, TAP line by line; what
// the controller received is read from the simulator's log.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child.h"

namespace {

using Ergebnis = testprog::Result;

// The runner to its end; -1 when it did not exit by itself.
Ergebnis Cli(const QStringList& args, int grenzeMs = 120000) {
    // The program comes first in the word list, followed by the arguments as they stand; no shell
    // splits or expands them.
    std::vector<std::string> woerter{VARNEK_CLI_PROGRAMM};
    for (const QString& a : args) woerter.push_back(a.toStdString());
    Ergebnis r = testprog::run(woerter, {}, grenzeMs);
    if (r.timedOut) ADD_FAILURE() << "varnek_cli did not end: " << args.join(' ').toStdString();
    // A run ended by a signal gets -1, so a crash cannot pass for one of the statuses 0, 1 or 2
    // that the tests expect.
    if (r.signal != 0) r.status = -1;
    return r;
}

// varnek_sim with its options, logging every frame it receives.
class Simulator {
  public:
    // The path of the log is built from dir_, so dir_ must stay declared before log_. The child is
    // started in the body, once its word list is complete, which is why p_ is an optional.
    explicit Simulator(const QStringList& optionen)
        : log_(dir_.filePath(QStringLiteral("sim.log"))) {
        std::vector<std::string> woerter{VARNEK_SIM_PROGRAMM};
        for (const QString& o : optionen) woerter.push_back(o.toStdString());
        for (const QString& o : {QStringLiteral("--log"), log_, QStringLiteral("--no-stdin")})
            woerter.push_back(o.toStdString());
        p_.emplace(std::move(woerter));
        // The simulator's first output line is the name of its port, awaited for up to 10 s. Tests
        // check that it is not empty before they use it, so a simulator that failed to start ends
        // the test there.
        port_ = QString::fromStdString(p_->line(10000)).trimmed();
    }
    QString Port() const { return port_; }
    // Each frame received, as the log writes it ("A1,1<EOF>").
    std::vector<std::string> Rahmen() const {
        // Reads the whole log afresh on each call, so a test can poll it while the simulator is
        // running. A log that cannot be opened yet counts as no frames.
        std::vector<std::string> r;
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly)) return r;
        for (const QByteArray& zeile : f.readAll().split('\n')) {
            // The frame starts behind the third space and keeps any spaces of its own: "a b c
            // A1,1<EOF>" gives "A1,1<EOF>".
            const int leer = zeile.indexOf(' ', zeile.indexOf(' ', zeile.indexOf(' ') + 1) + 1);
            if (leer < 0) continue;
            const QByteArray rahmen = zeile.mid(leer + 1);
            // Drops log lines that are not complete frames, including a last line whose terminator
            // has not been written yet.
            if (rahmen.endsWith("<CR>") || rahmen.endsWith("<EOF>"))
                r.push_back(rahmen.toStdString());
        }
        return r;
    }

  private:
    QTemporaryDir dir_;
    QString log_, port_;
    // Declared last and so destroyed first: the child object goes before dir_ removes the
    // directory that holds its log.
    std::optional<testprog::Child> p_;
};

struct Fall {
    // An empty string means passed, because JUnit marks a passed case by having no child element.
    std::string name, klasse, art;  // art: "", "failure", "error", "skipped"
    std::string meldung, text;
};

struct Junit {
    bool gut = false;
    std::string fehler;
    std::map<std::string, int> summe;                          // testsuites' attributes
    // Each suite holds two sets of counts: "tests", "failures" and so on from the attributes, and
    // keys with a leading "#", such as "#failure", counted from the elements found.
    std::map<std::string, std::map<std::string, int>> suiten;  // per testsuite
    std::vector<Fall> faelle;
};

// Besides parsing, this checks that the file agrees with itself, so every test that reads a JUnit
// file also tests its counts. Callers must still check gut before they rely on the cases.
Junit JunitLesen(const QString& pfad) {
    Junit j;
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly)) {
        j.fehler = "no file";
        return j;
    }
    QXmlStreamReader r(&f);
    std::map<std::string, int> gezaehlt;
    std::string suite;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const auto a = r.attributes();
        // A missing attribute reads as 0, so one left out shows up below only if elements of that
        // kind exist.
        const auto zahl = [&](const char* n) { return a.value(QLatin1String(n)).toInt(); };
        if (r.name() == QLatin1String("testsuites") || r.name() == QLatin1String("testsuite")) {
            std::map<std::string, int> m;
            for (const char* n : {"tests", "failures", "errors", "skipped"}) m[n] = zahl(n);
            if (r.name() == QLatin1String("testsuites")) {
                j.summe = m;
            } else {
                // The reader delivers a flat stream of elements, so the current suite is
                // remembered here for the cases that follow it.
                suite = a.value(QLatin1String("name")).toString().toStdString();
                j.suiten[suite] = m;
            }
        } else if (r.name() == QLatin1String("testcase")) {
            j.faelle.push_back({a.value(QLatin1String("name")).toString().toStdString(),
                                a.value(QLatin1String("classname")).toString().toStdString(), "",
                                "", ""});
            ++j.suiten[suite]["#tests"];
        } else if (!j.faelle.empty()) {
            Fall& fall = j.faelle.back();
            // Any other element after a case is taken as that case's outcome, with the element's
            // name as the kind. A new kind of child element in the output would need a branch of
            // its own before this one.
            fall.art = r.name().toString().toStdString();
            fall.meldung = a.value(QLatin1String("message")).toString().toStdString();
            ++j.suiten[suite]["#" + fall.art];
            // Reading the text moves the reader to the element's end tag. A skipped case carries
            // its reason in the message attribute, so its text is not read.
            if (fall.art != "skipped") fall.text = r.readElementText().toStdString();
        }
    }
    // atEnd() is also true after a parse error, so the loop ends on a truncated file as well; only
    // hasError() tells the two apart.
    j.gut = !r.hasError();
    j.fehler = r.errorString().toStdString();
    // The counts in the attributes agree with the elements.
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    for (auto& [name, m] : j.suiten) {
        // operator[] creates a missing key with 0, so a suite without failures compares 0 with 0
        // although "#failure" was never counted.
        EXPECT_EQ(m["tests"], m["#tests"]) << name;
        EXPECT_EQ(m["failures"], m["#failure"]) << name;
        EXPECT_EQ(m["errors"], m["#error"]) << name;
        EXPECT_EQ(m["skipped"], m["#skipped"]) << name;
        tests += m["tests"], failures += m["failures"], errors += m["errors"],
            skipped += m["skipped"];
    }
    EXPECT_EQ(j.summe["tests"], tests);
    EXPECT_EQ(j.summe["failures"], failures);
    EXPECT_EQ(j.summe["errors"], errors);
    EXPECT_EQ(j.summe["skipped"], skipped);
    return j;
}

const std::set<std::string> Abfragerahmen = {"@V<CR>",  "@X<CR>",  "@LX<CR>",
                                             "@LY<CR>", "@LZ<CR>", "XYZ<CR>"};

TEST(Pruefen, OhneBewegenNurAbfragenUndNichtsSonstGesendet) {
    Simulator sim({});
    ASSERT_FALSE(sim.Port().isEmpty());
    QTemporaryDir dir;
    const QString junit = dir.filePath(QStringLiteral("j.xml"));
    const Ergebnis r = Cli({"--port", sim.Port(), "pruefen", "--junit", junit});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const Junit j = JunitLesen(junit);
    ASSERT_TRUE(j.gut) << j.fehler;
    // Suites that may not run are still listed, with their cases skipped, so a CI sees what was
    // left out.
    EXPECT_EQ(j.suiten.size(), 6u);
    EXPECT_EQ(j.summe.at("failures") + j.summe.at("errors"), 0);
    for (const Fall& f : j.faelle) {
        if (f.klasse == "abfragen") {
            EXPECT_EQ(f.art, "") << f.name;
        } else {
            EXPECT_EQ(f.art, "skipped") << f.klasse << ": " << f.name;
            EXPECT_NE(f.meldung.find("nur mit --bewegen"), std::string::npos) << f.meldung;
        }
    }
    // The four cases of abfragen are the only ones run; everything else must carry the skip reason
    // checked above.
    EXPECT_EQ(j.summe.at("tests") - j.summe.at("skipped"), 4);
    for (const std::string& rahmen : sim.Rahmen())
        EXPECT_TRUE(Abfragerahmen.count(rahmen)) << "sent without --bewegen: " << rahmen;
    // The set check does not notice a frame that is missing or sent twice; the total does.
    EXPECT_EQ(sim.Rahmen().size(), 6u);
    // The summary line says how many were skipped.
    EXPECT_NE(r.out.find("abfragen: 4 bestanden, 0 fehlgeschlagen, 0 übersprungen"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("ausgaenge: 0 bestanden, 0 fehlgeschlagen, 4 übersprungen"),
              std::string::npos)
        << r.out;
}

// A reader of the TAP we write: the plan and every test point, YAML blocks skipped.
struct Tap {
    // Stays at -1 until a plan has been read, so it cannot be mistaken for a valid plan of 0
    // tests.
    int plan = -1;
    std::vector<std::pair<bool, std::string>> punkte;  // ok?, description with directive
    std::vector<std::string> yaml, kommentare;
    std::string fehler;
};

Tap TapLesen(const std::string& text) {
    Tap t;
    std::vector<std::string> z;
    for (const QByteArray& l : QByteArray::fromStdString(text).split('\n'))
        z.push_back(l.toStdString());
    // Splitting text that ends in a newline leaves one empty last piece. Just that one is removed;
    // a blank line elsewhere is reported as stray.
    if (!z.empty() && z.back().empty()) z.pop_back();
    if (z.size() < 2 || z[0] != "TAP version 13" || z[1].rfind("1..", 0) != 0) {
        t.fehler = "no version or plan";
        return t;
    }
    // Skips the "1..", so "1..15" gives 15.
    t.plan = std::stoi(z[1].substr(3));
    bool yaml = false;
    for (std::size_t i = 2; i < z.size(); ++i) {
        if (yaml) {
            // The closing "  ..." ends the block and is not stored; until then no line is read as
            // a test point, even if it starts with "ok ".
            yaml = z[i] != "  ...";
            if (yaml) t.yaml.push_back(z[i]);
        } else if (z[i] == "  ---") {
            yaml = true;
        } else if (z[i].rfind("ok ", 0) == 0 || z[i].rfind("not ok ", 0) == 0) {
            // Only "ok " and "not ok " reach this line, so the first letter is enough to tell them
            // apart.
            t.punkte.push_back({z[i][0] == 'o', z[i]});
        } else if (z[i].rfind("# ", 0) == 0) {
            t.kommentare.push_back(z[i]);
        } else {
            t.fehler = "stray line: " + z[i];
        }
    }
    if (yaml) t.fehler = "YAML block not closed";
    return t;
}

TEST(Pruefen, MitBewegenBestehenAlleSuitenGegenDenSimulator) {
    Simulator sim({});
    ASSERT_FALSE(sim.Port().isEmpty());
    const Ergebnis r = Cli({"--port", sim.Port(), "pruefen", "--bewegen", "--tap"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const Tap t = TapLesen(r.out);
    ASSERT_EQ(t.fehler, "") << r.out;
    // A run that stops early still has its plan at the top, but fewer points than it promised.
    EXPECT_EQ(t.plan, static_cast<int>(t.punkte.size()));
    EXPECT_GE(t.plan, 15);
    for (const auto& [ok, zeile] : t.punkte) {
        EXPECT_TRUE(ok) << zeile;
        // TAP reports a skipped case as "ok", so the check above would let it through; with
        // --bewegen nothing may be skipped.
        EXPECT_EQ(zeile.find("# SKIP"), std::string::npos) << zeile;
    }
    EXPECT_EQ(t.kommentare.size(), 6u);  // one summary per suite, as TAP comments
    // Every clean-up ran: no output left on.
    const std::vector<std::string> rahmen = sim.Rahmen();
    // One switch-off per output could be the clean-up alone, as the noise run below shows. A
    // passing run also sends the ones in its cases, hence at least two.
    for (const char* a : {"A1,0<EOF>", "A2,0<EOF>", "A3,0<EOF>", "A4,0<EOF>"})
        EXPECT_GE(std::count(rahmen.begin(), rahmen.end(), a), 2) << a;
}

struct Stoerung {
    // Names the test instance, so it must be a valid test name without spaces. The test body also
    // compares it to choose its extra checks; after a renaming here those checks would silently
    // not run.
    const char* name;
    QStringList sim;
    QStringList args;
};

// Against a misbehaving controller the cases that depend on the replies fail, each on its
// first line, and every clean-up still runs.
void PrintTo(const Stoerung& s, std::ostream* os) {
    *os << s.name;
}

class Gestoert : public ::testing::TestWithParam<Stoerung> {};

TEST_P(Gestoert, DieRichtigenFaelleFallenDurch) {
    {
        const Stoerung& s = GetParam();
        Simulator sim(s.sim);
        ASSERT_FALSE(sim.Port().isEmpty());
        QTemporaryDir dir;
        const QString junit = dir.filePath(QStringLiteral("j.xml"));
        const Ergebnis r =
            Cli(QStringList{"--port", sim.Port(), "pruefen", "--junit", junit} + s.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const Junit j = JunitLesen(junit);
        ASSERT_TRUE(j.gut) << j.fehler;
        // Equal totals mean that no case passed, was skipped or ended as an error.
        EXPECT_EQ(j.summe.at("failures"), j.summe.at("tests"));
        for (const Fall& f : j.faelle) EXPECT_EQ(f.art, "failure") << f.name;
        // Silent, every case times out; late, the first does, and each late reply then
        // stands in the next case's wait (the script's !frist is the remedy, below).
        ASSERT_FALSE(j.faelle.empty());
        for (std::size_t i = 0; i < j.faelle.size(); ++i) {
            // The runner's wait is 3000 ms here. A delay of 3500 ms therefore misses the first
            // case's wait by 500 ms and falls into a later one, where the failure is a wrong reply
            // and not a time-out.
            const bool zeit =
                j.faelle[i].meldung.find(": keine Antwort in 3000 ms") != std::string::npos;
            if (std::string(s.name) == "still" || (std::string(s.name) == "spaet" && i == 0))
                EXPECT_TRUE(zeit) << j.faelle[i].meldung;
            // The failure's text is the case's transcript, from its start to its end.
            const std::string& text = j.faelle[i].text;
            // The tab behind the name marks the start line; the end line has a colon there. The
            // name alone would match both.
            const std::string anfang = "\tINFO\tFall " + j.faelle[i].name + "\t";
            const std::string ende = "\tINFO\tFall " + j.faelle[i].name + ": fehlgeschlagen";
            // The start must stand in the transcript's first line. If it is missing, find() gives
            // npos, which is not less than any position, and the check fails too.
            EXPECT_LT(text.find(anfang), text.find('\n')) << text;
            EXPECT_NE(text.find("\tTX\t"), std::string::npos) << text;
            EXPECT_NE(text.rfind(ende), std::string::npos) << text;
            // The first newline behind the end line must be the text's last character, so nothing
            // from the next case or from the clean-up of a later one has slipped in.
            EXPECT_EQ(text.find("\n", text.rfind(ende)), text.size() - 1) << text;
            if (std::string(s.name) == "rauschen") {
                EXPECT_FALSE(zeit) << j.faelle[i].meldung;
                // Noise ends the wait with a wrong reply instead of a time-out, and the message
                // has to quote what was received.
                EXPECT_NE(j.faelle[i].meldung.find("erhalten U"), std::string::npos)
                    << j.faelle[i].meldung;
            }
        }
        if (std::string(s.name) == "rauschen") {
            const std::vector<std::string> rahmen = sim.Rahmen();
            // Exactly one: the cases fail on their first line and never reach their own
            // switch-off, so the single frame comes from the clean-up.
            for (const char* a : {"A1,0<EOF>", "A2,0<EOF>", "A3,0<EOF>", "A4,0<EOF>"})
                EXPECT_EQ(std::count(rahmen.begin(), rahmen.end(), a), 1) << a << " (clean-up)";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simulator, Gestoert,
                         ::testing::Values(Stoerung{"still", {"--silent"}, {"abfragen"}},
                                           Stoerung{"rauschen",
                                                    {"--noise", "55"},
                                                    {"--bewegen", "abfragen", "ausgaenge"}},
                                           Stoerung{"spaet", {"--delay", "3500"}, {"abfragen"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Skript, FristMachtAusDerVerspaetungEinBestehen) {
    Simulator sim({"--delay", "3500"});
    ASSERT_FALSE(sim.Port().isEmpty());
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("spaet.skript")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The deadline of 5000 ms leaves room for the 3500 ms delay. The file's lines count from 1 and
    // include the directives: "!frist" is 1, "@V" is 3 and "@X" is 5, the number expected in the
    // JSON below.
    f.write("!frist 5000\n!fall version\n@V\t<~>@V.+<CR>\n!fall status\n@X\t<~>@X[01]{6}<CR>\n");
    // Closing writes the buffered text to disk before the runner opens the file.
    f.close();
    const Ergebnis r = Cli({"--port", sim.Port(), "--json", "skript", f.fileName()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The JSON object carries the lines: case, line, frame, expected, got, round trip, verdict.
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out).trimmed().split('\n').last())
            .object();
    const QJsonArray zeilen = o.value("zeilen").toArray();
    // Only the two lines that send a frame have an entry; the three directives have none.
    ASSERT_EQ(zeilen.size(), 2);
    const QJsonObject z = zeilen[1].toObject();
    // The script's name is its file name without directory and extension.
    EXPECT_EQ(z.value("skript").toString(), "spaet");
    EXPECT_EQ(z.value("fall").toString(), "status");
    EXPECT_EQ(z.value("zeile").toInt(), 5);
    EXPECT_EQ(z.value("rahmen").toString(), "@X<CR>");
    EXPECT_EQ(z.value("erwartet").toString(), "<~>@X[01]{6}<CR>");
    EXPECT_TRUE(z.value("erhalten").toString().startsWith("@X"));
    // The round trip includes the simulator's delay, so a smaller value would mean it was not
    // measured up to the reply.
    EXPECT_GE(z.value("rtt_ms").toDouble(), 3500.0);
    EXPECT_EQ(z.value("urteil").toString(), "bestanden");
}

// Ctrl+C in a pause: the run ends at once with the stop's "@S" and no clean-up; the case is
// reported stopped, the next one skipped, and the JUnit file is still written.
TEST(Skript, StrgCInDerPauseStopptOhneAufraeumen) {
    Simulator sim({});
    ASSERT_FALSE(sim.Port().isEmpty());
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("lang.skript")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "!fall lang\nA1,1<EOF>\t0<CR>\n!pause 600000\n@V\n!aufraeumen\nA1,0<EOF>\n"
        "!fall danach\n@X\n");
    f.close();
    const QString junit = dir.filePath(QStringLiteral("j.xml"));
    // Started directly and not through Cli, which returns only after the runner's end; this test
    // has to send a signal while it is running.
    testprog::Child p({VARNEK_CLI_PROGRAMM, "--port", sim.Port().toStdString(), "skript", "--junit",
                       junit.toStdString(), f.fileName().toStdString()});
    ASSERT_TRUE(p.started());
    // Once the first frame is through, the script sits in its pause.
    for (int i = 0; i < 200 && sim.Rahmen().empty(); ++i) QThread::msleep(20);
    ASSERT_EQ(sim.Rahmen(), std::vector<std::string>{"A1,1<EOF>"});
    // The log shows that the simulator has the frame, not that the runner has its reply. This
    // gives the reply time to arrive and the pause time to begin.
    QThread::msleep(200);
    ::kill(p.pid(), SIGINT);
    // The pause lasts 600 s, so an end within 20 s can only come from the signal.
    ASSERT_NE(p.wait(20000), -1) << "the stop did not wake the pause";
    EXPECT_EQ(p.wait(), 1);
    // The simulator may log the "@S" a little after the runner has exited, so the log is polled
    // for up to about 2 s.
    for (int i = 0; i < 100 && sim.Rahmen().size() < 2; ++i) QThread::msleep(20);
    // Neither the "@V" behind the pause nor the clean-up's "A1,0" may appear: after a stop the
    // "@S" is the last frame.
    EXPECT_EQ(sim.Rahmen(), (std::vector<std::string>{"A1,1<EOF>", "@S<CR>"}));
    const Junit j = JunitLesen(junit);
    ASSERT_TRUE(j.gut) << j.fehler;
    ASSERT_EQ(j.faelle.size(), 2u);
    // A stopped case is an error and not a failure, because no reply was wrong.
    EXPECT_EQ(j.faelle[0].art, "error");
    EXPECT_NE(j.faelle[0].meldung.find("Abbruch durch Bediener"), std::string::npos)
        << j.faelle[0].meldung;
    EXPECT_EQ(j.faelle[1].art, "skipped");
}

TEST(Skript, AusgabenSchliessenEinanderAusUndGrenzenGelten) {
    // Hides the Fall of the JUnit reader inside this test.
    struct Fall {
        QStringList args;
        std::string meldung;
    };
    // The first two give standard output to two writers at once. /dev/zero reports no size and
    // never ends, so the limit has to act while reading.
    const Fall faelle[] = {
        {{"--json", "skript", "--tap", "x"}, "each own standard output"},
        {{"--mitschnitt", "-", "pruefen", "--tap"}, "each own standard output"},
        {{"skript", "/dev/zero"}, "mehr als 16 MiB"},
        {{"pruefen", "gibtsnicht"}, "unknown suite gibtsnicht (known: abfragen, ausgaenge, "},
        {{"pruefen", "--liste", "--bewegen"}, "--liste runs nothing"},
    };
    for (const Fall& f : faelle) {
        // A port that is no controller: nothing may reach it.
        const Ergebnis r = Cli(QStringList{"--port", "/dev/null"} + f.args);
        // Status 2 marks a refused command line, apart from the 1 of a run whose cases failed.
        EXPECT_EQ(r.status, 2) << f.args.join(' ').toStdString() << ": " << r.err;
        EXPECT_NE(r.err.find(f.meldung), std::string::npos) << r.err;
    }
    // --liste opens no port and says what each case changes.
    const Ergebnis l = Cli({"--port", "/dev/null", "pruefen", "--liste", "abfragen", "fahrten"});
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("  version: ändert nichts\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("  vektorfahrt: ändert (nur mit --bewegen): Achse X um 200 (relativ)"),
              std::string::npos)
        << l.out;
    // Only the suites named on the command line are listed; einstellungen was not asked for.
    EXPECT_EQ(l.out.find("einstellungen"), std::string::npos) << l.out;
}

}  // namespace
