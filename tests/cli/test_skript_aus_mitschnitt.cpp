// varnek_cli skript-aus-mitschnitt as a child process: a transcript the runner recorded
// against the simulated controller becomes a script, with no port opened; a file that is
// no transcript is refused before anything is printed.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "transcript.h"
#include "varnek_sim.h"

namespace {

using Ergebnis = testprog::Result;

// The runner with no input, its end within 30 s; -1 when it did not exit by itself.
Ergebnis Cli(const QStringList& args) {
    std::vector<std::string> woerter{VARNEK_CLI_PROGRAMM};
    for (const QString& a : args) woerter.push_back(a.toStdString());
    testprog::Options ohneEingabe;
    ohneEingabe.nullInput = true;
    Ergebnis r = testprog::run(woerter, {}, 30000, ohneEingabe);
    if (r.timedOut) ADD_FAILURE() << "varnek_cli did not end";
    if (r.signal != 0) r.status = -1;
    return r;
}

// A simulator at `zeitmass` and a directory of its own, where the runner records its
// transcript in lauf.txt.
struct Aufnahme {
    explicit Aufnahme(double zeitmass) : sim(Optionen(zeitmass)) {}
    static vsim::Options Optionen(double zeitmass) {
        vsim::Options o;
        o.timeScale = zeitmass;
        return o;
    }
    // One command of the runner against the simulator, recorded.
    Ergebnis Aufnehmen(const QStringList& befehl) {
        const QString port = QString::fromStdString(sim.devicePath());
        return Cli(QStringList{"--port", port, "--mitschnitt", datei} + befehl);
    }
    vsim::Controller sim;
    QTemporaryDir dir;
    const QString datei = dir.filePath(QStringLiteral("lauf.txt"));
};

TEST(SkriptAusMitschnitt, AusEinemAufgenommenenLauf) {
    Aufnahme a(0);
    ASSERT_TRUE(a.sim.start());
    ASSERT_TRUE(a.dir.isValid());
    const QString& datei = a.datei;
    for (const QStringList& befehl :
         {QStringList{"version"}, QStringList{"dauerbetrieb", "--anzahl", "3"}}) {
        const Ergebnis e = a.Aufnehmen(befehl);
        ASSERT_EQ(e.status, 0) << e.err;
    }
    const std::size_t gesendet = a.sim.frameCount();
    ASSERT_EQ(gesendet, 4U);

    // A port that cannot be opened: the verb never tries.
    const Ergebnis e =
        Cli({"--port", a.dir.filePath("kein-geraet"), "skript-aus-mitschnitt", datei});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(a.sim.frameCount(), gesendet) << "a frame went out";
    std::vector<std::string> zeilen;
    std::istringstream ein(e.out);
    for (std::string z; std::getline(ein, z);)
        if (!z.empty() && z[0] != ';') zeilen.push_back(z);
    const std::string lauf = "L1,x4000,y4000,z4000<CR>\t0<CR>";
    EXPECT_EQ(zeilen, (std::vector<std::string>{"!fall Start 1", "@V<CR>\t@V SIM 1.0<CR>",
                                                "!fall Start 2, Dauerbetrieb 1", lauf, lauf, lauf}))
        << e.out;
    EXPECT_EQ(e.out.rfind("; Skript aus dem Mitschnitt " + datei.toStdString() + "\n", 0), 0U)
        << e.out;
    EXPECT_NE(e.out.find("\n; bewegt Achsen (zuerst L1,x4000,y4000,z4000<CR>)\n"),
              std::string::npos)
        << e.out;
}

// A recording made a regression test passes against the same recording played back: every
// line, with and without patterns.
TEST(SkriptAusMitschnitt, GegenDieWiedergabeBestehtJedeZeile) {
    Aufnahme a(0.05);  // moves take a little time: the buffer fills, 0x03 and 0x02 come
    ASSERT_TRUE(a.sim.start());
    ASSERT_TRUE(a.dir.isValid());
    const QString& datei = a.datei;
    for (const QStringList& befehl :
         {QStringList{"version"}, QStringList{"status"}, QStringList{"position"},
          QStringList{"ausgang", "A1", "setzen"}, QStringList{"vektor", "100", "0", "0"},
          QStringList{"dauerbetrieb", "--anzahl", "30"}, QStringList{"senden", "XYZ"}}) {
        const Ergebnis e = a.Aufnehmen(befehl);
        ASSERT_NE(e.status, -1) << e.err;
    }
    std::ifstream aufnahme(datei.toStdString(), std::ios::binary);
    std::string fehler;
    std::shared_ptr<vsim::Recording> r = vsim::Recording::read(aufnahme, fehler);
    ASSERT_TRUE(r) << fehler;
    vsim::Options w;
    w.timeScale = 0;
    vsim::Controller wiedergabe(w);
    wiedergabe.setReplay(r);
    ASSERT_TRUE(wiedergabe.start());
    const QString wport = QString::fromStdString(wiedergabe.devicePath());
    for (const char* muster : {"", "--muster"}) {
        SCOPED_TRACE(muster);
        QStringList args{"skript-aus-mitschnitt", datei};
        if (*muster) args << muster;
        const Ergebnis s = Cli(args);
        ASSERT_EQ(s.status, 0) << s.err;
        const QString skript = a.dir.filePath(QStringLiteral("skript%1.txt").arg(muster));
        std::ofstream(skript.toStdString()) << s.out;
        const Ergebnis e = Cli({"--port", wport, "skript", skript});
        EXPECT_EQ(e.status, 0) << e.out << e.err;
        EXPECT_NE(e.out.find(": 7 bestanden, 0 fehlgeschlagen, 0 \xC3\xBC"
                             "bersprungen"),
                  std::string::npos)
            << e.out;
    }
}

TEST(SkriptAusMitschnitt, KeinMitschnittGibtZwei) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString skript = dir.filePath(QStringLiteral("skript.txt"));
    std::ofstream(skript.toStdString()) << "@V<CR>\t@V SIM 1.0<CR>\n";
    struct Fall {
        QStringList args;
        std::string fehler;
    };
    const Fall faelle[] = {
        {{"skript-aus-mitschnitt", skript},
         "varnek_cli: " + skript.toStdString() +
             ": kein Mitschnitt: Zeile 1: weniger als vier Felder\n"},
        {{"skript-aus-mitschnitt", dir.filePath("fehlt")},
         "varnek_cli: cannot read " + dir.filePath("fehlt").toStdString() +
             ": No such file or directory\n"},
        {{"skript-aus-mitschnitt"}, "varnek_cli: usage: skript-aus-mitschnitt FILE [--muster]"},
        {{"--json", "skript-aus-mitschnitt", skript}, "varnek_cli: skript-aus-mitschnitt prints"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.args.join(' ').toStdString());
        const Ergebnis e = Cli(f.args);
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err.substr(0, f.fehler.size()), f.fehler);
    }
}

}  // namespace
