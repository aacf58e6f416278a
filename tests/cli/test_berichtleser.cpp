// The runner's reports as CI reads them: the JUnit file validated by xmllint against the
// common JUnit schema and read by junitparser, TAP read by prove (Perl's TAP::Harness) and
// node's tap-parser, the JSON by Python's strict reader. varnek_cli runs as a child process
// against the simulated controller on a pseudo-terminal; our own readers play no part.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "varnek_sim.h"

namespace {

using Ergebnis = testprog::Result;

Ergebnis Starten(std::vector<std::string> woerter) {
    testprog::Options o;
    o.nullInput = true;
    testprog::Child kind(std::move(woerter), o);
    Ergebnis r = kind.finish(60000);
    if (r.timedOut) ADD_FAILURE() << "did not end";
    return r;
}

std::string Verzeichnis() {
    std::string muster = ::testing::TempDir() + "varnek_leser_XXXXXX";
    const char* d = ::mkdtemp(muster.data());
    return d != nullptr ? std::string(d) : std::string();
}

std::string Datei(const std::string& pfad, const std::string& inhalt) {
    std::ofstream(pfad, std::ios::binary) << inhalt;
    return pfad;
}

QJsonObject Json(const std::string& text) {
    QJsonParseError f;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(text), &f);
    EXPECT_EQ(f.error, QJsonParseError::NoError) << text;
    return d.object();
}

// Four cases: two pass (their names hold a line separator and a '#'), one fails, and the
// last is skipped after it (--sofort-ende).
const std::string Trennzeichen =
    "a\xE2\x80\xA8"
    "b";
const std::string Skripttext = "!fall " + Trennzeichen +
                               "\n@V\n"
                               "!fall raute # x\n@X\n"
                               "!fall falsch\n@V\t0<CR>\n"
                               "!fall danach\n@V\n";
const std::vector<std::string> Namen = {Trennzeichen, "raute # x", "falsch", "danach"};

class Berichtleser : public ::testing::Test {
  protected:
    void SetUp() override {
        vsim::Options o;
        o.timeScale = 0;
        sim_ = std::make_unique<vsim::Controller>(o);
        ASSERT_TRUE(sim_->start());
        dir_ = Verzeichnis();
        skript_ = Datei(dir_ + "/leser.txt", Skripttext);
        junit_ = dir_ + "/j.xml";
        lauf_ = Starten({VARNEK_CLI_PROGRAMM, "--port", sim_->devicePath(), "skript", skript_,
                         "--sofort-ende", "--tap", "--junit", junit_});
        ASSERT_EQ(lauf_.status, 1) << lauf_.out << lauf_.err;
        tap_ = Datei(dir_ + "/t.tap", lauf_.out);
    }
    std::unique_ptr<vsim::Controller> sim_;
    std::string dir_, skript_, junit_, tap_;
    Ergebnis lauf_;
};

TEST_F(Berichtleser, JUnitGiltNachDemSchemaUndJunitparserLiestEs) {
    const Ergebnis x = Starten({"xmllint", "--noout", "--schema", VARNEK_JUNIT_XSD, junit_});
    EXPECT_EQ(x.status, 0) << x.err;

    const Ergebnis p = Starten({"/usr/bin/python3", VARNEK_LESER "/junit_lesen.py", junit_});
    ASSERT_EQ(p.status, 0) << p.err;
    const QJsonObject j = Json(p.out);
    EXPECT_EQ(j.value("tests").toInt(), 4);
    EXPECT_EQ(j.value("failures").toInt(), 1);
    EXPECT_EQ(j.value("errors").toInt(), 0);
    EXPECT_EQ(j.value("skipped").toInt(), 1);
    const QJsonArray suiten = j.value("suiten").toArray();
    ASSERT_EQ(suiten.size(), 1);
    const QJsonObject s = suiten[0].toObject();
    EXPECT_EQ(s.value("name").toString(), "leser");
    EXPECT_EQ(s.value("tests").toInt(), 4);
    EXPECT_EQ(s.value("failures").toInt(), 1);
    EXPECT_EQ(s.value("skipped").toInt(), 1);
    const QJsonArray faelle = s.value("faelle").toArray();
    ASSERT_EQ(faelle.size(), 4);
    const char* arten[] = {"", "", "failure", "skipped"};
    double summe = 0;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject f = faelle[i].toObject();
        EXPECT_EQ(f.value("name").toString().toStdString(), Namen[static_cast<std::size_t>(i)]);
        EXPECT_EQ(f.value("classname").toString(), "leser");
        EXPECT_EQ(f.value("art").toString().toStdString(), arten[i]);
        ASSERT_TRUE(f.value("time").isDouble()) << i;
        EXPECT_GE(f.value("time").toDouble(), 0);
        EXPECT_LT(f.value("time").toDouble(), 30);
        summe += f.value("time").toDouble();
    }
    EXPECT_NE(faelle[2].toObject().value("message").toString().indexOf("erwartet 0<CR>"), -1)
        << faelle[2].toObject().value("message").toString().toStdString();
    // The suite's time holds its cases' (each rounded to a millisecond).
    EXPECT_GE(s.value("time").toDouble() + 0.004, summe);
}

TEST_F(Berichtleser, ProveUndTapParserLesenJedenFall) {
    const Ergebnis p = Starten({"prove", "-e", "cat", tap_});
    EXPECT_EQ(p.status, 1) << p.out;  // one case failed
    EXPECT_NE(p.out.find("Tests: 4 Failed: 1"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("Failed test:  3\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("less 1 skipped subtest: 2 okay"), std::string::npos) << p.out;

    // tap-parser from the build tree, our TAP on its standard input.
    testprog::Options o;
    std::vector<std::string> env = {"NODE_PATH=" VARNEK_NODE_MODULE};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    o.env = env;
    testprog::Child node({"node", VARNEK_LESER "/tap_lesen.js"}, o);
    node.write(lauf_.out);
    node.closeInput();
    const Ergebnis r = node.finish(60000);
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject j = Json(r.out);
    EXPECT_EQ(j.value("count").toInt(), 4) << r.out;
    EXPECT_EQ(j.value("pass").toInt(), 3) << r.out;
    EXPECT_EQ(j.value("fail").toInt(), 1) << r.out;
    EXPECT_EQ(j.value("skip").toInt(), 1) << r.out;
    EXPECT_EQ(j.value("plan").toObject().value("end").toInt(), 4) << r.out;
    const QJsonArray punkte = j.value("punkte").toArray();
    ASSERT_EQ(punkte.size(), 4) << r.out;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject pt = punkte[i].toObject();
        EXPECT_EQ(pt.value("id").toInt(), i + 1);
        EXPECT_EQ(pt.value("ok").toBool(), i != 2) << i;
        // One line each: the separator stands as an escape, the '#' as "\#".
        const std::string name = pt.value("name").toString().toStdString();
        EXPECT_EQ(name.rfind("leser: ", 0), 0u) << name;
        EXPECT_EQ(name.find("\xE2\x80\xA8"), std::string::npos) << name;
    }
    EXPECT_EQ(punkte[0].toObject().value("name").toString().toStdString(), "leser: a<U+2028>b");
    EXPECT_EQ(punkte[1].toObject().value("name").toString().toStdString(), "leser: raute # x");
    EXPECT_TRUE(punkte[3].toObject().value("skip").isString()) << r.out;
    EXPECT_EQ(punkte[2].toObject().value("diag").toObject().value("zeile").toInt(), 6) << r.out;
}

// The runner's JSON is valid UTF-8 whatever the words held: a byte 0xFF and a C1 control in
// the port's name, read by Python's strict decoder.
TEST(BerichtleserJson, GueltigesUtf8AuchAusRohenBytes) {
    const std::string dir = Verzeichnis();
    const Ergebnis r =
        Starten({VARNEK_CLI_PROGRAMM, "--json", "--port", "/dev/x\xFF\xC2\x85y", "version"});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string datei = Datei(dir + "/bericht.json", r.out);
    const Ergebnis p =
        Starten({"/usr/bin/python3", "-c",
                 "import json,sys; j=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'));"
                 "print(j['port'])",
                 datei});
    EXPECT_EQ(p.status, 0) << p.err << r.out;
    EXPECT_EQ(p.out, "/dev/x<xFF><xC2><x85>y\n") << r.out;
}

}  // namespace
