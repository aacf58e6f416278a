// The transcript recorder on a session against the simulated controller: what the file holds
// for a query, a continuous run, replies in pieces, time-outs, late replies and the poll; a
// killed writer; files that cannot be opened or written; the figures of a run report.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "maskierung.h"
#include "mitschnitt.h"
#include "mitschnittleser.h"
#include "simulator_fixture.h"
#include "skript.h"
#include "skriptausmitschnitt.h"
#include "skriptlauf.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One line of the file, split at its TABs.
struct Zeile {
    // feld is kept as it stands in the file, still escaped, so tests can compare the written form;
    // Bytes() gives the decoded one. extras holds whatever follows the fourth field.
    std::string wand, art, feld;
    double t = 0;
    std::vector<std::string> extras;

    bool Hat(const std::string& extra) const {
        return std::find(extras.begin(), extras.end(), extra) != extras.end();
    }
    // The value of `schluessel=...`, or empty.
    std::string Wert(const std::string& schluessel) const {
        // The equals sign belongs to the comparison, so a longer key that begins the same way does
        // not match. An empty result can also mean a key without a value.
        for (const std::string& e : extras)
            if (e.rfind(schluessel + "=", 0) == 0) return e.substr(schluessel.size() + 1);
        return {};
    }
    // For the byte kinds TX, RX and POLL. A field that cannot be decoded gives a text that fails
    // the comparison, so the test goes on instead of throwing.
    std::string Bytes() const { return Demaskieren(feld).value_or("<unlesbar>"); }
};

// Gives one part more than there are separators and keeps empty parts: "a\t\tb" gives "a", "" and
// "b". An empty string gives one empty part.
std::vector<std::string> Teilen(const std::string& s, char trenner) {
    std::vector<std::string> teile;
    std::string::size_type anfang = 0;
    for (;;) {
        const auto ende = s.find(trenner, anfang);
        // For the last part ende is npos and the length becomes huge, which substr cuts to what is
        // left.
        teile.push_back(s.substr(anfang, ende - anfang));
        if (ende == std::string::npos) return teile;
        anfang = ende + 1;
    }
}

// Binary mode brings back line ends exactly as written. A file that cannot be opened gives an
// empty string, so callers who need content have to check for it.
std::string Inhalt(const std::filesystem::path& pfad) {
    std::ifstream d(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// Every line ends with LF and reads back: 4+ fields, local time, a known kind, a field 3 that
// unescapes for byte kinds, t= with six decimals that never goes back.
std::vector<Zeile> Zerlegen(const std::string& inhalt) {
    // The helper reports a badly formed line as a test failure and still returns what it could
    // read, so it serves both as a reader and as a format check on every file it is given.
    static const std::regex wand(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
    static const std::regex t(R"(t=\d+\.\d{6})");
    std::vector<Zeile> zeilen;
    if (inhalt.empty()) return zeilen;
    EXPECT_EQ(inhalt.back(), '\n') << "the file ends inside a line";
    std::vector<std::string> roh = Teilen(inhalt, '\n');
    roh.pop_back();  // after the last LF, or the torn rest
    double vorher = 0;
    for (const std::string& r : roh) {
        const std::vector<std::string> f = Teilen(r, '\t');
        if (f.size() < 4) {
            ADD_FAILURE() << "fewer than 4 fields: " << r;
            // The line is skipped because the code below reads the fields up to index 3 and takes
            // the extras from index 4.
            continue;
        }
        Zeile z;
        z.wand = f[0];
        z.art = f[1];
        z.feld = f[2];
        z.extras.assign(f.begin() + 4, f.end());
        EXPECT_TRUE(std::regex_match(f[0], wand)) << r;
        EXPECT_TRUE(std::regex_match(f[3], t)) << r;
        EXPECT_TRUE(z.art == "TX" || z.art == "RX" || z.art == "POLL" || z.art == "INFO") << r;
        if (z.art != "INFO") {
            EXPECT_TRUE(Demaskieren(z.feld).has_value()) << r;
        }
        // Skips the two characters of "t=". Equal times on neighbouring lines are allowed, only
        // going back is a failure.
        z.t = std::atof(f[3].c_str() + 2);
        EXPECT_GE(z.t, vorher) << r;
        vorher = z.t;
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

std::vector<Zeile> Art(const std::vector<Zeile>& zeilen, const std::string& art) {
    std::vector<Zeile> r;
    std::copy_if(zeilen.begin(), zeilen.end(), std::back_inserter(r),
                 [&](const Zeile& z) { return z.art == art; });
    return r;
}

// How a reply falls into reads depends on timing, so the tests compare the joined bytes and not
// the single chunks.
std::string Verbunden(const std::vector<Zeile>& zeilen) {
    std::string r;
    for (const Zeile& z : zeilen) r += z.Bytes();
    return r;
}

// Finds the first INFO line that begins this way, or nullptr. The pointer leads into the caller's
// vector, so the vector must outlive it and a temporary must not be passed.
const Zeile* InfoMit(const std::vector<Zeile>& zeilen, const std::string& anfang) {
    for (const Zeile& z : zeilen)
        if (z.art == "INFO" && z.feld.rfind(anfang, 0) == 0) return &z;
    return nullptr;
}

// Writes three decimals as the report does, so figures can be compared as text.
std::string Fest3(double x) {
    char p[32];
    std::snprintf(p, sizeof p, "%.3f", x);
    return p;
}

// A fresh directory for the files of one test.
std::filesystem::path Verzeichnis() {
    // mkdtemp writes the chosen name over the six X, so it needs a string of its own to change. An
    // empty path reports failure, and the callers test for that.
    std::string muster = (std::filesystem::temp_directory_path() / "mitschnitt-XXXXXX").string();
    if (::mkdtemp(muster.data()) == nullptr) return {};
    return muster;
}

class Aufnahme : public MitSimulator {
  protected:
    // What the responders count and send: on the fixture, not on a test's stack, which the
    // simulator's thread must not touch once the test's body has returned.
    std::atomic<int> nummer{0}, abgelehnt{0};
    // The responders run on the simulator's thread while the test reads from its own, so the
    // collected text needs a lock; the counters are atomic for the same reason.
    std::mutex gesendetSperre;
    std::string gesendet;
    std::filesystem::path dir;
    std::filesystem::path datei;
    std::unique_ptr<Mitschnitt> m = std::make_unique<Mitschnitt>();

    void SetUp() override {
        MitSimulator::SetUp();
        // A fatal failure in the base class only leaves that function. Without this check the
        // recorder would be attached to a session that did not come up.
        if (HasFatalFailure()) return;
        dir = Verzeichnis();
        ASSERT_FALSE(dir.empty());
        datei = dir / "mitschnitt.txt";
        std::string grund;
        ASSERT_TRUE(m->DateiOeffnen(datei.string(), grund)) << grund;
        S().Anmelden(m.get());
    }
    void TearDown() override {
        // The session was given a bare pointer to the recorder, so the base part is torn down
        // while the recorder still lives. The directory goes last, once the recorder has let go of
        // its file.
        MitSimulator::TearDown();
        m.reset();
        std::error_code egal;
        std::filesystem::remove_all(dir, egal);
    }

    // Everything queued written, the writer ended, the file read back.
    std::vector<Zeile> Zeilen() {
        m->Ende();
        return Zerlegen(Inhalt(datei));
    }
};

TEST_F(Aufnahme, VersionsabfrageTxUndRx) {
    const vsim::Reply antwort = {{milliseconds(0), "@V SIM"}, {milliseconds(20), " 1.0\r"}};
    sim->setResponder(
        [antwort](const vsim::Frame&) { return std::optional<vsim::Reply>(antwort); });
    protokoll::VersionsabfrageButtonClick(S());
    const auto zeilen = Zeilen();

    const auto tx = Art(zeilen, "TX");
    ASSERT_EQ(tx.size(), 1U);
    EXPECT_EQ(tx[0].feld, "@V<CR>");
    EXPECT_TRUE(tx[0].extras.empty());
    const auto rx = Art(zeilen, "RX");
    ASSERT_EQ(rx.size(), 2U);
    EXPECT_EQ(Verbunden(rx), "@V SIM 1.0\r");
    // The first piece has no CR and does not end the reply, so it carries no round trip.
    EXPECT_EQ(rx[0].Wert("rtt"), "");
    // The round trip is on the chunk that ends the reply, counted from the write: at least the
    // simulator's pause between the pieces.
    const std::string rtt = rx[1].Wert("rtt");
    ASSERT_TRUE(std::regex_match(rtt, std::regex(R"(\d+\.\d{3}ms)"))) << rtt;
    EXPECT_GE(std::atof(rtt.c_str()), 20.0);
    // The round trip is given in milliseconds and t= in seconds. Both describe the same span from
    // write to last chunk, and the tolerance of 1.5 ms covers rounding and the moment at which
    // each is taken.
    EXPECT_NEAR(std::atof(rtt.c_str()) / 1000.0, rx[1].t - tx[0].t, 0.0015);
    // The panel text ends with a raw CR and its name; the INFO line escapes the raw one as a
    // backslash and r. The echoed @V is no longer part of it.
    EXPECT_NE(InfoMit(zeilen, "Version: SIM 1.0\\rCR"), nullptr);
}

TEST_F(Aufnahme, DauerbetriebUndSeinBericht) {
    // Every 100th frame refused; 0x03 on frame 500, 0x02 on frame 600. The responder counts
    // what it did: the report must say the same.
    sim->setResponder([this](const vsim::Frame&) {
        const int n = ++nummer;
        std::string a = "0\r";
        if (n % 100 == 0) {
            a = "?\r";
            ++abgelehnt;
        }
        if (n == 500) a = "\x03" + a;
        if (n == 600) a = "\x02" + a;
        std::lock_guard<std::mutex> g(gesendetSperre);
        gesendet += a;
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0), a}});
    });
    std::vector<std::shared_ptr<const Laufbericht>> berichte;
    m->Bericht([&](std::shared_ptr<const Laufbericht> b) { berichte.push_back(std::move(b)); });
    m->Reihen(true);
    protokoll::DauerbetriebButtonClick(S());
    const auto zeilen = Zeilen();

    const auto frames = sim->frames();
    ASSERT_EQ(frames.size(), 1000U);
    const auto tx = Art(zeilen, "TX");
    EXPECT_EQ(tx.size(), frames.size());
    for (const Zeile& z : tx) ASSERT_EQ(z.Bytes(), CR(DauerbetriebBefehl));
    const auto rx = Art(zeilen, "RX");
    EXPECT_EQ(Verbunden(rx), gesendet);
    std::vector<double> rtt;
    for (const Zeile& z : rx)
        if (!z.Wert("rtt").empty()) rtt.push_back(std::atof(z.Wert("rtt").c_str()));
    ASSERT_EQ(rtt.size(), frames.size());

    const Zeile* kopf = InfoMit(zeilen, "Bericht Dauerbetrieb:");
    ASSERT_NE(kopf, nullptr);
    EXPECT_EQ(kopf->feld, "Bericht Dauerbetrieb: " + std::to_string(frames.size()) + " Rahmen, " +
                              std::to_string(rtt.size()) +
                              " Antworten, 0 Zeit\xC3\xBC"
                              "berschreitungen, " +
                              std::to_string(abgelehnt.load()) + " abgelehnt (?)");
    const Zeile* puffer = InfoMit(zeilen, "Puffer: ");
    ASSERT_NE(puffer, nullptr);
    EXPECT_TRUE(puffer->feld.rfind("Puffer: 03 1-mal, 02 1-mal, voll ", 0) == 0) << puffer->feld;
    // The quantiles by nearest rank of the rtt= values: the same values, rounded alike.
    std::sort(rtt.begin(), rtt.end());
    const Zeile* rundlauf = InfoMit(zeilen, "Rundlauf ms:");
    ASSERT_NE(rundlauf, nullptr);
    EXPECT_EQ(rundlauf->feld, "Rundlauf ms: min " + Fest3(rtt.front()) + " / Median " +
                                  Fest3(rtt[499]) + " / p99 " + Fest3(rtt[989]) + " / max " +
                                  Fest3(rtt.back()));
    const Zeile* dauer = InfoMit(zeilen, "Dauer ");
    ASSERT_NE(dauer, nullptr);
    // An unpaced pseudo-terminal carries far more than 19200 baud.
    EXPECT_TRUE(std::regex_match(
        dauer->feld,
        std::regex(R"(Dauer \d+\.\d{3} s, \d+\.\d Rahmen/s, Leitung schneller als 19200 Baud)")))
        << dauer->feld;

    ASSERT_EQ(berichte.size(), 1U);
    ASSERT_NE(berichte[0], nullptr);
    const Laufbericht& b = *berichte[0];
    EXPECT_EQ(b.rahmen, 1000);
    EXPECT_EQ(b.antworten, 1000);
    EXPECT_EQ(b.abgelehnt, abgelehnt.load());
    EXPECT_EQ(b.rtt.size(), 1000U);
    EXPECT_EQ(b.vollBei, std::vector<int>{500});
    EXPECT_EQ(b.leerBei, std::vector<int>{600});
    EXPECT_TRUE(b.stilleBei.empty());
    EXPECT_EQ(b.bytesGesendet, static_cast<std::int64_t>(sim->receivedBytes().size()));
    EXPECT_EQ(b.bytesEmpfangen, static_cast<std::int64_t>(gesendet.size()));
    EXPECT_EQ(b.Zeilen().front(), kopf->feld);
}

TEST_F(Aufnahme, JedesByteAufDerLeitung) {
    // Replies in three pieces, with bytes that need escapes; what the responder hands out is
    // what went on the wire.
    sim->setResponder([this](const vsim::Frame& f) {
        // The length 8 has to be given because the text holds a zero byte. With it go an opening
        // bracket, a byte above 0x7F and a TAB, all of which the transcript has to escape.
        std::string a = f.text == "@V" ? std::string("@V<\xE4\x00x\t\r", 8) : "0\r";
        if (f.text.rfind("@L", 0) == 0) a = "+123\x7F\r";
        if (f.text.rfind("L1", 0) == 0) a = "0\rP\r";  // a move is acknowledged twice
        vsim::Reply r;
        // Rounded up, so the step is at least 1 and a reply falls into three pieces at most: 8
        // bytes give 3, 3 and 2. Two bytes give only two pieces.
        const std::size_t drittel = (a.size() + 2) / 3;
        for (std::size_t i = 0; i < a.size(); i += drittel)
            r.push_back({milliseconds(i == 0 ? 0 : 15), a.substr(i, drittel)});
        std::lock_guard<std::mutex> g(gesendetSperre);
        gesendet += a;
        return std::optional<vsim::Reply>(r);
    });
    protokoll::VersionsabfrageButtonClick(S());
    protokoll::PositionButtonClick(S());
    protokoll::StartgeschwButtonClick(S());
    protokoll::SetzeA2ButtonClick(S());
    protokoll::VektorButtonClick(S());
    protokoll::ReferenzButtonClick(S());
    const auto zeilen = Zeilen();

    const auto tx = Art(zeilen, "TX");
    // Six buttons are pressed and one of them may send several frames, so the number is only a
    // lower bound. The comparison of all bytes below is the exact check.
    ASSERT_GE(tx.size(), 6U);
    EXPECT_EQ(Verbunden(tx), sim->receivedBytes());
    const auto rx = Art(zeilen, "RX");
    EXPECT_EQ(Verbunden(rx), gesendet);
    EXPECT_GT(rx.size(), tx.size());  // the pieces came as chunks of their own
    for (const Zeile& z : rx) EXPECT_FALSE(z.Hat("late")) << z.feld;
}

TEST_F(Aufnahme, ZeitueberschreitungUndSpaeteAntwort) {
    // The first frame is answered 3.2 s late: its wait ends after 3 s of silence, and the next
    // frame takes the reply in before it goes out.
    sim->setResponder([this](const vsim::Frame&) {
        // The first reply comes 200 ms after its wait has ended. The test then sleeps until 3.5 s
        // after the start, so the reply lies unread in the input when the second frame is about to
        // go out.
        const auto pause = milliseconds(++nummer == 1 ? 3200 : 0);
        return std::optional<vsim::Reply>(vsim::Reply{{pause, "0\r"}});
    });
    const auto start = std::chrono::steady_clock::now();
    protokoll::SetzeA1ButtonClick(S());
    while (SekundenSeit(start) < 3.5) std::this_thread::sleep_for(milliseconds(20));
    protokoll::ResetA1ButtonClick(S());
    const auto zeilen = Zeilen();

    const Zeile* still = InfoMit(zeilen, "keine Quittierung");
    ASSERT_NE(still, nullptr);
    // Accepts a silence from 3.000 s to 3.099 s: the wait has to last its full 3 s and may run
    // over only slightly.
    EXPECT_TRUE(std::regex_match(still->Wert("silence"), std::regex(R"(3\.0\d\ds)")))
        << still->Wert("silence");
    const auto rx = Art(zeilen, "RX");
    ASSERT_EQ(rx.size(), 2U);
    EXPECT_EQ(rx[0].feld, "0<CR>");
    EXPECT_TRUE(rx[0].Hat("late"));
    // A late reply belongs to a wait that is already over, so it gets the mark "late" and no round
    // trip; the second frame is measured by its own reply alone.
    EXPECT_EQ(rx[0].Wert("rtt"), "");
    EXPECT_FALSE(rx[1].Hat("late"));
    EXPECT_NE(rx[1].Wert("rtt"), "");
    const auto tx = Art(zeilen, "TX");
    ASSERT_EQ(tx.size(), 2U);
    // Taken in before the second frame went out, and after the time-out.
    EXPECT_LT(rx[0].t, tx[1].t);
    EXPECT_GT(rx[0].t, still->t);
}

TEST_F(Aufnahme, AbfragetaktMitDaten) {
    AntwortetMit(
        "\x03"
        "0\r");
    protokoll::SetzeA1ButtonClick(S());
    ASSERT_EQ(Z().PufferVoll, 1);
    sim->send("\x02");
    const auto ende = std::chrono::steady_clock::now() + seconds(5);
    while (Z().PufferVoll == 1 && std::chrono::steady_clock::now() < ende) {
        S().Takt();
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(Z().PufferVoll, 0);
    const auto zeilen = Zeilen();

    const auto poll = Art(zeilen, "POLL");
    // The loop may tick many times before the byte arrives, but only the tick that read something
    // leaves a line.
    ASSERT_EQ(poll.size(), 1U);
    EXPECT_EQ(poll[0].feld, "<02>");
    EXPECT_TRUE(poll[0].extras.empty());
    const auto rx = Art(zeilen, "RX");
    ASSERT_EQ(rx.size(), 1U);
    EXPECT_EQ(rx[0].feld, "<03>0<CR>");
    const Zeile* voll = InfoMit(zeilen, "Puffer voll (03)");
    const Zeile* leer = InfoMit(zeilen, "Puffer leer (02)");
    ASSERT_NE(voll, nullptr);
    ASSERT_NE(leer, nullptr);
    EXPECT_GE(leer->t, poll[0].t);
}

// A program killed during a continuous run leaves whole lines, and no more than the last
// moments are missing.
TEST_F(Aufnahme, GetoetetBleibenGanzeZeilen) {
    // 1000 frames at 5 ms each take at least 5 s, so the kill after 300 frames lands well inside
    // the run.
    sim->setReplyDelay(milliseconds(5));  // a run of several seconds
    SchnittstelleSchliessen(S());         // the child opens the device itself
    const std::string pfad = (dir / "kind.txt").string();
    // Parent and child count from the same moment. The child's recorder takes it as its zero, so
    // its t= values can be compared with the time of the kill measured in the parent.
    const Zeitpunkt beginn = Uhr::now();
    // Only the calling thread continues in the child. The simulator's thread stays in the parent,
    // so the controller goes on answering after the child is killed.
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        Sitzung s;
        Mitschnitt k(beginn);
        std::string grund;
        // Leaves without running destructors or the test framework's exit code, both of which
        // belong to the parent. The exit codes 2, 3 and 4 tell how far the child came.
        if (!k.DateiOeffnen(pfad, grund)) ::_exit(2);
        s.Anmelden(&k);
        IniSerielleSchnittstelle(s);
        if (s.PortOffen() != 1) ::_exit(3);
        protokoll::DauerbetriebButtonClick(s);
        ::_exit(4);  // the run outlasts the kill
    }
    // The result is checked only after waitpid, so the child is killed and collected even if the
    // frames never came.
    const bool mitten = sim->waitForFrames(300, seconds(30));
    const Zeitpunkt getoetet = Uhr::now();
    ::kill(kind, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(mitten) << "child status " << status;
    // A child that ended by itself would have closed its file in good order, and the test would
    // show nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    const auto frames = sim->frames();
    ASSERT_LT(frames.size(), 1000U);

    const auto zeilen = Zerlegen(Inhalt(pfad));
    ASSERT_FALSE(zeilen.empty());
    const double tKill = std::chrono::duration<double>(getoetet - beginn).count();
    EXPECT_GT(zeilen.back().t, tKill - 0.5) << "last line at t=" << zeilen.back().t;
    EXPECT_LE(zeilen.back().t, tKill + 0.5);
    // Every frame the controller had half a second before the kill is in the file.
    const auto tx = Art(zeilen, "TX");
    // Counts the frames the controller had more than 500 ms before the kill. Each needs its TX
    // line; younger ones may still have been waiting for the writer.
    const auto alt = std::count_if(frames.begin(), frames.end(), [&](const vsim::Frame& f) {
        return f.time < getoetet - milliseconds(500);
    });
    EXPECT_GE(static_cast<long>(tx.size()), static_cast<long>(alt));
    // The file must not claim more frames than the controller received.
    EXPECT_LE(tx.size(), frames.size());
    for (const Zeile& z : tx) ASSERT_EQ(z.Bytes(), CR(DauerbetriebBefehl));
}

TEST(MitschnittDatei, KannNichtGeoeffnetWerden) {
    const std::filesystem::path dir = Verzeichnis();
    ASSERT_FALSE(dir.empty());
    // The reason has to name the path as well as the cause, since the operator chooses the file by
    // its path.
    struct Fall {
        std::filesystem::path pfad;
        const char* grund;
    };
    const Fall faelle[] = {
        {dir / "fehlt" / "mitschnitt.txt", "Verzeichnis nicht vorhanden"},
        {dir, "ist ein Verzeichnis"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.pfad.string());
        Mitschnitt m;
        std::string grund;
        EXPECT_FALSE(m.DateiOeffnen(f.pfad.string(), grund));
        EXPECT_NE(grund.find(f.pfad.string()), std::string::npos) << grund;
        EXPECT_NE(grund.find(f.grund), std::string::npos) << grund;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Aufnahme, SchreibfehlerEinmalUndWeiter) {
    // The fixture's recorder goes on writing its own file; this one writes to a full device.
    Mitschnitt voll;
    std::string grund;
    // This device can be opened, but every write to it fails as if the disk were full, so the
    // error appears only in the writer.
    ASSERT_TRUE(voll.DateiOeffnen("/dev/full", grund)) << grund;
    std::mutex sperre;
    std::vector<std::string> fehler;
    // Called from the writer and not from the test's own steps, so the list is locked. It is read
    // without the lock only after Ende() has stopped the writer.
    voll.Schreibfehler([&](const std::string& f) {
        std::lock_guard<std::mutex> g(sperre);
        fehler.push_back(f);
    });
    S().Anmelden(&voll);
    for (int i = 0; i < 3; ++i) {
        protokoll::VersionsabfrageButtonClick(S());
        // Apart by more than the writer's gathering pause: each in a batch of its own.
        std::this_thread::sleep_for(milliseconds(60));
    }
    fenster.panels[PanelEmpfangen].clear();
    protokoll::SetzeA1ButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
    // Taken off the session before it ends and goes out of scope, because the session holds only
    // its address.
    S().Abmelden(&voll);
    voll.Ende();
    ASSERT_EQ(fehler.size(), 1U);
    EXPECT_NE(fehler[0].find("Datentr\xC3\xA4ger voll"), std::string::npos) << fehler[0];
    // Three queries and one output command. The second recorder on the same session kept all of
    // them, so one recorder's failed writes do not disturb another.
    EXPECT_EQ(Art(Zeilen(), "TX").size(), 4U);
}

// The transcript follows the verdict table: a silence while the buffer is full is written as
// such (its silence field kept for the readers), and the run's report counts no time-out.
TEST(MitschnittUrteil, StilleBeiVollemPufferIstKeineZeitueberschreitung) {
    Mitschnitt m;
    std::vector<std::string> zeilen;
    std::mutex sperre;
    m.Ausgabe([&](const std::vector<std::string>& z) {
        std::lock_guard<std::mutex> g(sperre);
        zeilen.insert(zeilen.end(), z.begin(), z.end());
    });
    const Zeitpunkt t = Uhr::now();
    m.AblaufBeginn(Ablauf::Befehlsfolge, t);
    m.Geschrieben("A2,0\x01", t);
    m.RahmenGesendet({"A2,0", AbschlussEOF}, t);
    m.QuittungErwartet(t);
    m.Gelesen("0\x03\r", Leseart::Antwort, t);
    m.AntwortEnde({"0\x03\r", Warteende::MitCR}, t);
    m.Pufferzustand(true, t);
    m.AntwortEnde({"\x02", Warteende::Stille}, t);
    m.Pufferzustand(false, t);
    m.AntwortEnde({"", Warteende::Stille}, t);  // the buffer empty again: a time-out
    m.AblaufEnde(Ablauf::Befehlsfolge, false, 1, t);
    m.Ende();
    std::vector<std::string> info;
    for (const std::string& z : zeilen)
        if (z.find("\tINFO\t") != std::string::npos)
            info.push_back(z.substr(z.find("\tINFO\t") + 6));
    auto mit = [&](const std::string& anfang) {
        for (const std::string& i : info)
            if (i.rfind(anfang, 0) == 0) return i;
        return std::string();
    };
    EXPECT_NE(mit("Stille bei vollem Puffer: <02>\t").find("\tsilence="), std::string::npos)
        << mit("Stille bei vollem Puffer");
    EXPECT_NE(mit("keine Quittierung\t"), "");
    EXPECT_EQ(mit("Antwort ohne CR"), "");
    EXPECT_NE(mit("Bericht Befehlsfolge: 1 Rahmen, 1 Antworten, 1 Zeitüberschreitungen"), "")
        << mit("Bericht");
}

TEST(Laufbericht, RundlaufNaechsterRang) {
    std::vector<double> hundert, zweihundert;
    for (int i = 1; i <= 100; ++i) hundert.push_back(i);
    for (int i = 200; i >= 1; --i) zweihundert.push_back(i);
    struct Fall {
        const char* name;
        std::vector<double> rtt;
        double min, median, p99, max;
    };
    const Fall faelle[] = {
        {"keiner", {}, 0, 0, 0, 0},           {"keine Antwort", {-1, -1}, 0, 0, 0, 0},
        {"einer", {5.5}, 5.5, 5.5, 5.5, 5.5}, {"drei", {3, 1, 2}, 1, 2, 3, 3},
        {"vier", {4, 1, 3, 2}, 1, 2, 4, 4},   {"ohne Antworten", {4, -1, 2, -1, 8}, 2, 4, 8, 8},
        {"hundert", hundert, 1, 50, 99, 100}, {"zweihundert", zweihundert, 1, 100, 198, 200},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Laufbericht b;
        b.Reihe(f.rtt);
        const Laufbericht::Quantile q = b.Rundlauf();
        EXPECT_EQ(q.min, f.min);
        EXPECT_EQ(q.median, f.median);
        EXPECT_EQ(q.p99, f.p99);
        EXPECT_EQ(q.max, f.max);
    }
}

// The report prints a round trip as %.3f ms: the distribution counts it under that same
// value, also where the µs product rounds the other way (1.0005 is 1.000499... in binary).
TEST(Laufbericht, RundlaufWieGedruckt) {
    struct Fall {
        double ms;
        const char* gedruckt;
    };
    const Fall faelle[] = {
        {1.0005, "1.000"}, {0.1235, "0.123"}, {0.0125, "0.013"}, {1.2345, "1.234"},
        {2.0004, "2.000"}, {2.0006, "2.001"}, {0.0, "0.000"},    {1234.5678, "1234.568"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.ms);
        Laufbericht b;
        b.Reihe({f.ms});
        const std::string g = f.gedruckt;
        EXPECT_EQ(b.Zeilen()[2],
                  "Rundlauf ms: min " + g + " / Median " + g + " / p99 " + g + " / max " + g);
    }
}

namespace {

// One frame with a reply after `ns` (none when negative), and 0x03 when `voll`.
void Rahmenpaar(Laufstatistik& l, Zeitpunkt& t, long long ns, bool voll = false) {
    l.Geschrieben("XYZ\r", t);
    if (ns >= 0) {
        t += std::chrono::nanoseconds(ns);
        l.Gelesen("0\r", Leseart::Antwort, t);
        l.AntwortEnde({"0\r", Warteende::MitCR}, t);
    }
    if (voll) l.Pufferzustand(true, t);
    t += std::chrono::microseconds(50);
}

}  // namespace

// The runner's statistics keep counts and the distribution of round trips, no series per
// frame; the window's keep the series for the chart, up to a limit.
TEST(Laufstatistik, ReihenNurWoEinDiagrammSieWill) {
    // Frame i replies after i*10 µs + 400 ns; every 50th frame gets no reply; 0x03 at 5.
    const auto lauf = [](Laufstatistik& l, int rahmen) {
        std::shared_ptr<const Laufbericht> bericht;
        l.BeiLaufende([&](std::shared_ptr<const Laufbericht> b) { bericht = std::move(b); });
        Zeitpunkt t = Uhr::now();
        l.AblaufBeginn(Ablauf::Dauerbetrieb, t);
        for (int i = 1; i <= rahmen; ++i)
            Rahmenpaar(l, t, i % 50 == 0 ? -1 : (i % 200) * 10000LL + 400, i == 5);
        l.AblaufEnde(Ablauf::Dauerbetrieb, false, rahmen, t);
        return bericht;
    };
    {
        Laufstatistik l;
        const auto b = lauf(l, 200);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->rahmen, 200);
        EXPECT_EQ(b->voll, 1);
        EXPECT_TRUE(b->rtt.empty());
        EXPECT_TRUE(b->vollBei.empty());
        EXPECT_FALSE(b->reiheGekuerzt);
        // 196 replies of 10..1990 µs, without 500, 1000, 1500, 2000.
        EXPECT_EQ(b->Zeilen()[2], "Rundlauf ms: min 0.010 / Median 0.990 / p99 1.980 / max 1.990");
        EXPECT_EQ(l.Gesamt().Zeilen()[2], b->Zeilen()[2]);
        EXPECT_TRUE(l.Gesamt().rtt.empty());
    }
    {
        Laufstatistik l;
        l.Reihen(true);
        const auto b = lauf(l, 200);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->rtt.size(), 200U);
        EXPECT_NEAR(b->rtt[0], 0.0104, 1e-9);
        EXPECT_EQ(b->rtt[49], -1);
        EXPECT_EQ(b->vollBei, std::vector<int>{5});
        EXPECT_EQ(b->Zeilen()[2], "Rundlauf ms: min 0.010 / Median 0.990 / p99 1.980 / max 1.990");
        EXPECT_TRUE(l.Gesamt().rtt.empty());
    }
    {
        // Past the limit the series ends; the counts and quantiles still take every frame.
        Laufstatistik l;
        l.Reihen(true);
        const int n = Laufbericht::Reihengrenze + 1000;
        const auto b = lauf(l, n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->rahmen, n);
        EXPECT_EQ(b->rtt.size(), static_cast<std::size_t>(Laufbericht::Reihengrenze));
        EXPECT_TRUE(b->reiheGekuerzt);
        EXPECT_EQ(b->rundlaeufe.Anzahl(), n - n / 50);
    }
}

// A round trip ends where the reply wait ends: on a chunk whose last byte is CR, zero bytes
// before it or not. A zero byte after the CR leaves the wait, and the round trip, open.
TEST(Rundlaufuhr, EndetWoDasWartenEndet) {
    using namespace std::string_literals;
    struct Fall {
        const char* name;
        std::string bytes;
        Leseart art;
        bool endet;
    };
    const Fall faelle[] = {
        {"Quittung", "0\r", Leseart::Antwort, true},
        {"nur CR", "\r", Leseart::Antwort, true},
        {"ohne CR", "AB", Leseart::Antwort, false},
        {"CR nach Nullbyte",
         "~~~\0\x80\xFF"
         "0\r"s,
         Leseart::Antwort, true},
        {"CR vor Nullbyte", "0\r\0"s, Leseart::Antwort, false},
        {"Abfragetakt", "\x02\r", Leseart::Abfrage, false},
        {"spaet", "P\r", Leseart::Vorab, false},
        {"Fertigmeldung einer Fahrt", "P\r", Leseart::Meldung, false},
    };
    const Zeitpunkt t0 = Uhr::now();
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Rundlaufuhr uhr;
        uhr.Geschrieben(t0);
        const std::optional<double> ms =
            uhr.Gelesen(f.bytes, f.art, t0 + std::chrono::milliseconds(4));
        EXPECT_EQ(ms.has_value(), f.endet);
        if (ms) EXPECT_DOUBLE_EQ(*ms, 4.0);
        // Once ended, a later chunk of the same wait ends nothing.
        if (ms)
            EXPECT_FALSE(uhr.Gelesen("0\r", Leseart::Antwort, t0 + std::chrono::milliseconds(9)));
    }
}

TEST(Laufbericht, LeitungUndRahmenrate) {
    struct Fall {
        int rahmen;
        std::int64_t gesendet, empfangen;
        double wand;
        double rate, leitung;
    };
    // With 8N1 a byte takes 10 bits on the line. Bytes in both directions are added: 960 and 960
    // need 19,200 bits, so 1 s of the 2 s, a share of 0.5. A duration of 0 gives 0 for both
    // figures instead of a division by zero.
    const Fall faelle[] = {
        {1000, 960, 960, 2.0, 500, 0.5},  // 1920 bytes are 1 s at 19200 baud 8N1
        {1000, 21000, 2000, 12.5, 80, 23000 * 10.0 / 19200 / 12.5},
        {10, 210, 0, 0.0, 0, 0},  // no time: no figures
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.rahmen);
        Laufbericht b;
        b.rahmen = f.rahmen;
        b.bytesGesendet = f.gesendet;
        b.bytesEmpfangen = f.empfangen;
        b.wandSekunden = f.wand;
        EXPECT_DOUBLE_EQ(b.RahmenProSekunde(), f.rate);
        EXPECT_DOUBLE_EQ(b.Leitungsauslastung(), f.leitung);
    }
}

TEST(Laufbericht, Zeilen) {
    Laufbericht b;
    b.name = "Dauerbetrieb";
    b.abgebrochen = true;
    b.rahmen = 4;
    b.antworten = 3;
    b.zeitueberschreitungen = 1;
    b.abgelehnt = 1;
    b.voll = 1;
    b.leer = 1;
    b.vollSekunden = 0.25;
    b.wandSekunden = 2.0;
    b.bytesGesendet = 960;
    b.bytesEmpfangen = 960;
    b.Reihe({3, 4, -1, 5});
    const std::vector<std::string> erwartet = {
        "Bericht Dauerbetrieb (abgebrochen durch Bediener): 4 Rahmen, 3 Antworten, 1 "
        "Zeit\xC3\xBC"
        "berschreitungen, 1 abgelehnt (?)",
        "Puffer: 03 1-mal, 02 1-mal, voll 0.250 s",
        "Rundlauf ms: min 3.000 / Median 4.000 / p99 5.000 / max 5.000",
        "Dauer 2.000 s, 2.0 Rahmen/s, Leitung 50.0 % von 19200 Baud 8N1",
    };
    EXPECT_EQ(b.Zeilen(), erwartet);
    // The line's share up to a full line, and past it no figure (3840 bytes are 2 s).
    struct Fall {
        std::int64_t bytes;
        const char* leitung;
    };
    const Fall faelle[] = {
        {3840, "Leitung 100.0 % von 19200 Baud 8N1"},
        {3841, "Leitung schneller als 19200 Baud"},
        {88800, "Leitung schneller als 19200 Baud"},
    };
    for (const Fall& f : faelle) {
        b.bytesGesendet = f.bytes;
        b.bytesEmpfangen = 0;
        EXPECT_EQ(b.Zeilen().back(), std::string("Dauer 2.000 s, 2.0 Rahmen/s, ") + f.leitung);
    }
}

// The file's system calls, watched and bent: every write and sync is recorded with the file's
// size at that moment; a byte budget plays a full disk, and chosen calls fail.
class Naht : public Schreibnaht {
  public:
    // The size the file had when the sync was asked for. Compared with the final size it shows
    // which lines had been written by then.
    struct Sync {
        off_t groesse;
    };
    std::size_t hoechstens = SIZE_MAX;  // bytes one write takes at most (short writes)
    bool unterbrechen = false;          // every other write fails with EINTR first
    std::int64_t platz = INT64_MAX;     // bytes the disk still takes
    // 0 lets the call succeed; another value is the errno with which it fails.
    int syncFehler = 0, closeFehler = 0;

    // Returns a copy taken under the lock, because the recorder's writer may still be adding
    // entries.
    std::vector<std::string> Schreibvorgaenge() {
        std::lock_guard<std::mutex> g(m_);
        return schreiben_;
    }
    std::vector<Sync> Syncs() {
        std::lock_guard<std::mutex> g(m_);
        return syncs_;
    }
    int Kuerzungen() {
        std::lock_guard<std::mutex> g(m_);
        return kuerzen_;
    }

    ssize_t Schreiben(int fd, const char* daten, std::size_t n) override {
        std::lock_guard<std::mutex> g(m_);
        // The first, third and every further odd call fails without taking a byte, so the caller
        // has to repeat the same data to get on.
        if (unterbrechen && (zaehler_++ % 2 == 0)) {
            errno = EINTR;
            return -1;
        }
        n = std::min(n, hoechstens);
        if (platz <= 0) {
            errno = ENOSPC;
            return -1;
        }
        // Takes what still fits, as a real disk does: with 60 bytes left, a line of 80 is taken in
        // part and only the next call fails with ENOSPC. That is how a torn line comes about.
        n = std::min<std::size_t>(n, static_cast<std::size_t>(platz));
        const ssize_t r = ::write(fd, daten, n);
        if (r > 0) {
            platz -= r;
            // Records only the bytes that write accepted, so the entries joined together are the
            // file's content as long as nothing is cut off.
            schreiben_.emplace_back(daten, static_cast<std::size_t>(r));
        }
        return r;
    }
    int Synchronisieren(int fd) override {
        std::lock_guard<std::mutex> g(m_);
        syncs_.push_back({::lseek(fd, 0, SEEK_END)});
        if (syncFehler != 0) {
            errno = syncFehler;
            return -1;
        }
        return ::fsync(fd);
    }
    // Counts the call and really shortens the file, so a test can check both the number of cuts
    // and the result on disk.
    int Kuerzen(int fd, off_t laenge) override {
        std::lock_guard<std::mutex> g(m_);
        ++kuerzen_;
        return ::ftruncate(fd, laenge);
    }
    int Schliessen(int fd) override {
        // The descriptor is really closed even when a failure is reported afterwards, so none
        // stays open between the cases.
        const int r = ::close(fd);
        if (closeFehler != 0) {
            errno = closeFehler;
            return -1;
        }
        return r;
    }

  private:
    std::mutex m_;
    std::vector<std::string> schreiben_;
    std::vector<Sync> syncs_;
    int kuerzen_ = 0;
    int zaehler_ = 0;
};

// The same session and simulator, the file written through a seam.
class MitNaht : public MitSimulator {
  protected:
    std::filesystem::path dir, datei;
    // Shared between the recorder and the test, which goes on reading the recorded calls after the
    // recorder has ended.
    std::shared_ptr<Naht> naht = std::make_shared<Naht>();
    std::unique_ptr<Mitschnitt> m = std::make_unique<Mitschnitt>();
    std::mutex sperre;
    std::vector<std::string> fehler;

    void SetUp() override {
        MitSimulator::SetUp();
        if (HasFatalFailure()) return;
        dir = Verzeichnis();
        ASSERT_FALSE(dir.empty());
        datei = dir / "mitschnitt.txt";
        m->Schreibfehler([this](const std::string& f) {
            std::lock_guard<std::mutex> g(sperre);
            fehler.push_back(f);
        });
    }
    // Kept out of SetUp so that a test can bend the seam first. The recorder is given the seam on
    // opening.
    void Oeffnen() {
        std::string grund;
        ASSERT_TRUE(m->DateiOeffnen(datei.string(), grund, naht)) << grund;
        S().Anmelden(m.get());
    }
    void TearDown() override {
        MitSimulator::TearDown();
        m.reset();
        std::error_code egal;
        std::filesystem::remove_all(dir, egal);
    }
    std::vector<std::string> Fehler() {
        std::lock_guard<std::mutex> g(sperre);
        return fehler;
    }
    // Waits until the file holds a line that begins so (the writer's own pace).
    bool Warten(const std::string& info) {
        const auto ende = std::chrono::steady_clock::now() + seconds(10);
        while (std::chrono::steady_clock::now() < ende) {
            // Reads the file from disk each time, so only what has really been written counts. The
            // TABs around INFO tie the text to the start of the third field.
            if (Inhalt(datei).find("\tINFO\t" + info) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
};

// One write a line, and a sync once a run's report is in the file and once the port's close is.
TEST_F(MitNaht, JedeZeileEinSchreibenSyncNachLaufUndSchluss) {
    Oeffnen();
    AntwortetMit("0\r");
    S().Laufanzahl = 20;
    protokoll::DauerbetriebButtonClick(S());
    ASSERT_TRUE(Warten("Dauer "));
    // The report's last line is in the file before its sync is made. The pause gives that sync
    // time to happen, and a surplus one time to show up.
    std::this_thread::sleep_for(milliseconds(100));
    const auto nachLauf = naht->Syncs();
    ASSERT_EQ(nachLauf.size(), 1U) << "one sync at the run's end";
    const std::string bisLauf = Inhalt(datei);
    // A sync made before the last report line would have seen a smaller file.
    EXPECT_EQ(nachLauf[0].groesse, static_cast<off_t>(bisLauf.size()))
        << "synced after the report's lines";
    EXPECT_NE(bisLauf.find("\tINFO\tDauer "), std::string::npos);

    SchnittstelleSchliessen(S());
    ASSERT_TRUE(Warten("Port geschlossen"));
    std::this_thread::sleep_for(milliseconds(100));
    const auto nachSchluss = naht->Syncs();
    ASSERT_EQ(nachSchluss.size(), 2U) << "one sync at the port's close";
    EXPECT_EQ(nachSchluss[1].groesse, static_cast<off_t>(Inhalt(datei).size()));
    m->Ende();

    const std::string inhalt = Inhalt(datei);
    const auto zeilen = Zerlegen(inhalt);
    const auto schreiben = naht->Schreibvorgaenge();
    // One write for each line means that a program killed between two writes leaves only whole
    // lines. The loop below checks that each write ends with its single LF.
    ASSERT_EQ(schreiben.size(), zeilen.size());
    std::string zusammen;
    for (const std::string& w : schreiben) {
        EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
        EXPECT_EQ(w.back(), '\n') << w;
        zusammen += w;
    }
    EXPECT_EQ(zusammen, inhalt);
    EXPECT_TRUE(Fehler().empty());
}

// Writes that the system takes only in part, or interrupts: the file is whole all the same.
TEST_F(MitNaht, KurzeUndUnterbrocheneSchreibvorgaengeWerdenVollendet) {
    struct Fall {
        const char* name;
        std::size_t hoechstens;
        bool unterbrechen;
    };
    const Fall faelle[] = {
        {"kurz", 7, false}, {"unterbrochen", SIZE_MAX, true}, {"beides", 3, true}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Each case gets its own seam and recorder and starts with no file, so lines from the case
        // before cannot make up for lost ones. The old recorder was taken off the session at the
        // end of its round.
        naht = std::make_shared<Naht>();
        naht->hoechstens = f.hoechstens;
        naht->unterbrechen = f.unterbrechen;
        m = std::make_unique<Mitschnitt>();
        std::filesystem::remove(datei);
        Oeffnen();
        // The simulator collects bytes over all the cases, so only those after this mark belong to
        // the present one.
        const std::size_t vorher = sim->receivedBytes().size();
        protokoll::VersionsabfrageButtonClick(S());
        protokoll::SetzeA1ButtonClick(S());
        S().Abmelden(m.get());
        m->Ende();
        const auto zeilen = Zerlegen(Inhalt(datei));
        EXPECT_EQ(Verbunden(Art(zeilen, "TX")), sim->receivedBytes().substr(vorher));
        EXPECT_NE(InfoMit(zeilen, "Version: "), nullptr);
        EXPECT_TRUE(Fehler().empty()) << Fehler().front();
    }
}

// A disk that fills in the middle of a line: the file is cut back to its last whole line,
// it is said once, and the console goes on without the file.
TEST_F(MitNaht, VollePlatteEndetAufGanzerZeile) {
    naht->platz = 300;  // a few lines, then full in the middle of one
    Oeffnen();
    for (int i = 0; i < 5; ++i) {
        protokoll::VersionsabfrageButtonClick(S());
        std::this_thread::sleep_for(milliseconds(40));  // batches of their own
    }
    fenster.panels[PanelEmpfangen].clear();
    protokoll::SetzeA1ButtonClick(S());
    EXPECT_EQ(fenster.panels[PanelEmpfangen], "0CR");
    S().Abmelden(m.get());
    m->Ende();
    const std::string inhalt = Inhalt(datei);
    ASSERT_FALSE(inhalt.empty());
    // The limit of 300 bytes fell inside a line, so cutting that line off must leave less than
    // 300.
    EXPECT_LT(inhalt.size(), 300U);
    EXPECT_EQ(inhalt.back(), '\n') << inhalt;
    // Called for its checks alone: every line that is left must still be well formed.
    Zerlegen(inhalt);
    EXPECT_EQ(naht->Kuerzungen(), 1);
    const auto f = Fehler();
    ASSERT_EQ(f.size(), 1U);
    EXPECT_NE(f[0].find("Datentr\xC3\xA4ger voll"), std::string::npos) << f[0];
}

// A sync or a close that fails is said like a failed write.
TEST_F(MitNaht, SyncUndCloseFehlerWerdenGesagt) {
    struct Fall {
        int sync, close;
        const char* text;
    };
    const Fall faelle[] = {
        {EIO, 0, "Mitschnitt kann nicht gesichert werden: Ein-/Ausgabefehler"},
        {0, EIO, "Mitschnitt kann nicht geschlossen werden: Ein-/Ausgabefehler"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text);
        naht = std::make_shared<Naht>();
        naht->syncFehler = f.sync;
        naht->closeFehler = f.close;
        m = std::make_unique<Mitschnitt>();
        m->Schreibfehler([this](const std::string& t) {
            std::lock_guard<std::mutex> g(sperre);
            fehler.push_back(t);
        });
        fehler.clear();
        Oeffnen();
        protokoll::SetzeA1ButtonClick(S());
        S().Abmelden(m.get());
        m->Ende();
        // Exactly one message for each failing call. In the second case the sync works and only
        // the close fails, so the two messages cannot be mixed up.
        EXPECT_EQ(Fehler(), std::vector<std::string>{f.text});
    }
}

// A writer that cannot keep up: the session never waits, and past the queue's bound the
// transcript ends with one line that says so, after a gapless start.
TEST(MitschnittWarteschlange, UeberlaufEndetMitEinerZeile) {
    const std::filesystem::path dir = Verzeichnis();
    ASSERT_FALSE(dir.empty());
    const std::filesystem::path datei = dir / "m.txt";
    // Keeps the writer inside its first write until the test releases it, so the queue fills
    // however fast the disk is.
    struct Haltende : Schreibnaht {
        std::mutex m;
        std::condition_variable cv;
        bool frei = false;
        ssize_t Schreiben(int fd, const char* d, std::size_t n) override {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [this] { return frei; });
            return ::write(fd, d, n);
        }
    };
    auto naht = std::make_shared<Haltende>();
    std::vector<std::string> fehler;
    {
        Mitschnitt m(Uhr::now(), 64 * 1024);
        m.Schreibfehler([&](const std::string& f) { fehler.push_back(f); });
        std::string grund;
        ASSERT_TRUE(m.DateiOeffnen(datei.string(), grund, naht)) << grund;
        const std::string rahmen(500, 'A');
        // About 500,000 bytes go in against a bound of 65,536. Were the session's side to wait for
        // the writer, this loop would never end, since the release comes only afterwards. The
        // running number in each frame makes a gap visible.
        for (int i = 0; i < 1000; ++i) m.Geschrieben(rahmen + std::to_string(i) + "\r", Uhr::now());
        {
            std::lock_guard<std::mutex> g(naht->m);
            // Set under the mutex the writer waits with, so the change cannot fall between its
            // check and its sleep and go unnoticed.
            naht->frei = true;
        }
        naht->cv.notify_all();
        // Once it has caught up, nothing more is taken: no line after a gap.
        std::this_thread::sleep_for(milliseconds(200));
        for (int i = 0; i < 10; ++i) m.Geschrieben("B\r", Uhr::now());
        m.Ende();
    }
    const auto zeilen = Zerlegen(Inhalt(datei));
    ASSERT_GE(zeilen.size(), 2U);
    const auto tx = Art(zeilen, "TX");
    ASSERT_GT(tx.size(), 10U);
    ASSERT_LT(tx.size(), 1000U);
    // What was kept must run from frame 0 without a gap, so the overflow costs the end of the
    // transcript and never its middle.
    for (std::size_t i = 0; i < tx.size(); ++i)
        ASSERT_EQ(tx[i].Bytes(), std::string(500, 'A') + std::to_string(i) + "\r");
    EXPECT_EQ(zeilen.back().art, "INFO");
    EXPECT_EQ(zeilen.back().feld,
              "Mitschnitt endet hier: mehr als 64 KiB warten auf das Schreiben");
    // The notice is the only line besides the frames: the ten frames offered after the queue had
    // drained left nothing, although there was room again.
    EXPECT_EQ(zeilen.size(), tx.size() + 1);
    ASSERT_EQ(fehler.size(), 1U);
    EXPECT_EQ(fehler[0], "Mitschnitt endet: mehr als 64 KiB warten auf das Schreiben");
    std::filesystem::remove_all(dir);
}

// The buffer's full time counts from each 0x03 to its 0x02, as the RX lines' t= show them.
TEST_F(Aufnahme, VollzeitVonDreiBisZwei) {
    sim->setResponder([this](const vsim::Frame&) {
        const int n = ++nummer;
        std::string a = "0\r";
        if (n == 20 || n == 70) a = "\x03" + a;
        if (n == 40 || n == 90) a = "\x02" + a;
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(2), a}});
    });
    S().Laufanzahl = 100;
    protokoll::DauerbetriebButtonClick(S());
    const auto zeilen = Zeilen();
    // seit is -1 while the buffer is not full. The expected time is added up from the t= values of
    // the two spans, frames 20 to 40 and 70 to 90.
    double erwartet = 0, seit = -1;
    for (const Zeile& z : Art(zeilen, "RX")) {
        if (z.feld.find("<03>") != std::string::npos) seit = z.t;
        if (z.feld.find("<02>") != std::string::npos && seit >= 0) {
            erwartet += z.t - seit;
            seit = -1;
        }
    }
    // Each span covers 20 replies delayed by 2 ms, so about 40 ms, and the two together at least
    // 80 ms. The check makes sure that there is something to compare.
    ASSERT_GT(erwartet, 0.05);
    const Zeile* puffer = InfoMit(zeilen, "Puffer: ");
    ASSERT_NE(puffer, nullptr);
    std::smatch treffer;
    ASSERT_TRUE(std::regex_match(puffer->feld, treffer,
                                 std::regex(R"(Puffer: 03 2-mal, 02 2-mal, voll (\d+\.\d{3}) s)")))
        << puffer->feld;
    EXPECT_NEAR(std::atof(treffer[1].str().c_str()), erwartet, 0.003) << puffer->feld;
}

// Before a view is there, only the newest events are kept, unformatted; the view gets them
// first, then what follows.
TEST(MitschnittVerlauf, AnsichtBekommtDieNeuestenFrueherenZeilen) {
    struct Sammler : Mitschnittziel {
        std::mutex m;
        std::vector<std::string> zeilen;
        void Zeilen(const std::vector<std::string>& z) override {
            std::lock_guard<std::mutex> g(m);
            zeilen.insert(zeilen.end(), z.begin(), z.end());
        }
    };
    auto ansicht = std::make_shared<Sammler>();
    {
        Mitschnitt m;
        // Of the eight frames F0 to F7 only the last five are kept, so the view begins with F3. F8
        // comes after it is attached and must follow them.
        m.Verlauf(5);
        for (int i = 0; i < 8; ++i) m.Geschrieben("F" + std::to_string(i) + "\r", Uhr::now());
        std::this_thread::sleep_for(milliseconds(100));
        m.Ansicht(ansicht);
        // Gives the kept lines time to reach the view before the next frame, so that the order
        // seen is the one under test.
        std::this_thread::sleep_for(milliseconds(100));
        m.Geschrieben("F8\r", Uhr::now());
        m.Ende();
    }
    std::vector<std::string> felder;
    // The view gets its lines without an LF. One is added to each, so the same splitting and the
    // same checks apply as for a file.
    for (const Zeile& z : Zerlegen([&] {
             std::string s;
             for (const auto& z : ansicht->zeilen) s += z + "\n";
             return s;
         }()))
        felder.push_back(z.feld);
    EXPECT_EQ(felder, (std::vector<std::string>{"F3<CR>", "F4<CR>", "F5<CR>", "F6<CR>", "F7<CR>",
                                                "F8<CR>"}));
}

// Events held while nobody wants lines: a file opened later starts with what follows its
// opening, a view shown later gets the held ones first, in order; a run's report is still
// handed on while nothing else is.
TEST(MitschnittVerlauf, GehalteneEreignisseNurFuerDieAnsicht) {
    struct Sammler : Mitschnittziel {
        std::mutex m;
        std::vector<std::string> zeilen;
        void Zeilen(const std::vector<std::string>& z) override {
            std::lock_guard<std::mutex> g(m);
            zeilen.insert(zeilen.end(), z.begin(), z.end());
        }
    };
    const auto felder = [](const std::string& inhalt) {
        std::vector<std::string> f;
        for (const Zeile& z : Zerlegen(inhalt))
            if (z.art == "TX") f.push_back(z.feld);
        return f;
    };
    const std::filesystem::path dir = Verzeichnis();
    ASSERT_FALSE(dir.empty());
    const std::filesystem::path datei = dir / "m.txt";
    auto ansicht = std::make_shared<Sammler>();
    std::atomic<int> berichte{0};
    {
        Mitschnitt m;
        m.Verlauf(100);
        m.Bericht([&](std::shared_ptr<const Laufbericht>) { ++berichte; });
        // The writer is asleep by now: only the report may wake it.
        std::this_thread::sleep_for(milliseconds(100));
        m.AblaufBeginn(Ablauf::Dauerbetrieb, Uhr::now());
        for (int i = 0; i < 3; ++i) m.Geschrieben("F" + std::to_string(i) + "\r", Uhr::now());
        m.AblaufEnde(Ablauf::Dauerbetrieb, false, 3, Uhr::now());
        const auto bis = std::chrono::steady_clock::now() + seconds(5);
        while (berichte == 0 && std::chrono::steady_clock::now() < bis)
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_EQ(berichte, 1);
        m.Geschrieben("F3\r", Uhr::now());
        std::string grund;
        ASSERT_TRUE(m.DateiOeffnen(datei.string(), grund)) << grund;
        m.Geschrieben("F4\r", Uhr::now());
        m.Ansicht(ansicht);
        m.Geschrieben("F5\r", Uhr::now());
        m.Ende();
    }
    EXPECT_EQ(felder(Inhalt(datei)), (std::vector<std::string>{"F4<CR>", "F5<CR>"}));
    std::string gesehen;
    for (const auto& z : ansicht->zeilen) gesehen += z + "\n";
    EXPECT_EQ(felder(gesehen), (std::vector<std::string>{"F0<CR>", "F1<CR>", "F2<CR>", "F3<CR>",
                                                         "F4<CR>", "F5<CR>"}));
    std::filesystem::remove_all(dir);
}

// The reader against the writer: a recording of a session with every kind of line reads back
// to what the test's own splitting of the file finds.
TEST_F(Aufnahme, LeserLiestWasDerSchreiberSchrieb) {
    sim->setResponder([this](const vsim::Frame&) {
        const int n = ++nummer;
        if (n == 1)
            return std::optional<vsim::Reply>(
                vsim::Reply{{milliseconds(0), "@V S"}, {milliseconds(15), "IM\t<\r"}});
        // A time-out, and its reply taken in late, before the next frame.
        if (n == 2) return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(3100), "0\r"}});
        return std::optional<vsim::Reply>(vsim::Reply{{milliseconds(0),
                                                       "\x03"
                                                       "0\r"}});
    });
    protokoll::VersionsabfrageButtonClick(S());
    protokoll::SetzeA1ButtonClick(S());
    std::this_thread::sleep_for(milliseconds(300));
    protokoll::ResetA1ButtonClick(S());
    sim->send("\x02");
    const auto ende = std::chrono::steady_clock::now() + seconds(5);
    while (Z().PufferVoll == 1 && std::chrono::steady_clock::now() < ende) {
        S().Takt();
        std::this_thread::sleep_for(milliseconds(10));
    }
    const auto erwartet = Zeilen();
    std::ifstream ein(datei, std::ios::binary);
    std::vector<Mitschnittzeile> gelesen;
    std::string fehler;
    ASSERT_TRUE(MitschnittLesen(
        ein,
        [&](const Mitschnittzeile& z) {
            gelesen.push_back(z);
            return true;
        },
        &fehler))
        << fehler;
    ASSERT_EQ(gelesen.size(), erwartet.size());
    const char* arten[] = {"TX", "RX", "POLL", "INFO"};
    bool rtt = false, still = false, poll = false, spaet = false;
    for (std::size_t i = 0; i < gelesen.size(); ++i) {
        const Mitschnittzeile& g = gelesen[i];
        const Zeile& e = erwartet[i];
        SCOPED_TRACE(e.feld);
        EXPECT_EQ(g.nummer, i + 1);
        EXPECT_EQ(g.wand, e.wand);
        EXPECT_EQ(arten[static_cast<int>(g.art)], e.art);
        EXPECT_EQ(g.inhalt, e.art == "INFO" ? InfoTextZurueck(e.feld) : e.Bytes());
        EXPECT_NEAR(g.t, e.t, 1e-9);
        EXPECT_EQ(g.spaet, e.Hat("late"));
        EXPECT_EQ(g.meldung, e.Hat("report"));
        EXPECT_EQ(g.rttMs >= 0, !e.Wert("rtt").empty());
        if (g.rttMs >= 0) {
            EXPECT_NEAR(g.rttMs, std::atof(e.Wert("rtt").c_str()), 1e-9);
        }
        EXPECT_EQ(g.stilleS >= 0, !e.Wert("silence").empty());
        rtt |= g.rttMs >= 0;
        still |= g.stilleS >= 0;
        poll |= g.art == Mitschnittzeile::Art::Poll;
        spaet |= g.spaet;
    }
    EXPECT_TRUE(rtt && still && poll && spaet) << "the recording lacks a kind of line";
}

// A transcript line written by hand, its wall time following t= (within a minute).
std::string L(double t, const char* art, const std::string& feld, const std::string& extras = {}) {
    char z[128];
    // The seconds and milliseconds of the wall time are taken from t, so 0.5 gives 00.500. Several
    // extras are passed as one string with TABs between them.
    std::snprintf(z, sizeof z, "2026-12-24 10:00:%02d.%03d\t%s\t", static_cast<int>(t),
                  static_cast<int>(t * 1000) % 1000, art);
    char tt[32];
    std::snprintf(tt, sizeof tt, "\tt=%.6f", t);
    return z + feld + tt + (extras.empty() ? "" : "\t" + extras) + "\n";
}

TEST(MitschnittLeser, Verweigert) {
    const std::string gut = L(0.5, "TX", "@V<CR>");
    struct Fall {
        std::string text, fehler;
    };
    // Each text has one error, some of them behind a good line, so the line number in the message
    // is checked too.
    const Fall faelle[] = {
        {"", "leer: keine Zeile eines Mitschnitts"},
        {"Hallo Welt\n", "Zeile 1: weniger als vier Felder"},
        {"#S300<EOF>\t0<CR>\n", "Zeile 1: weniger als vier Felder"},
        {gut + "\n", "Zeile 2: weniger als vier Felder"},
        {gut + "2026-12-24 10:00\tTX\tA\tt=0.000001\n", "Zeile 2: keine Uhrzeit am Anfang"},
        {L(1, "XX", "A"), "Zeile 1: unbekannte Art \xE2\x80\x9EXX\xE2\x80\x9C"},
        {L(1, "RX", "A<B"), "Zeile 1: Bytes nicht lesbar: "},
        {L(1, "TX", "\xC3\xA4"), "Zeile 1: Bytes nicht lesbar: "},
        {gut + "2026-12-24 10:00:00.000\tTX\tA\tt=1.5\n", "Zeile 2: kein t= im vierten Feld"},
        {"2026-12-24 10:00:00.000\tTX\tA\tx=1.500000\n", "Zeile 1: kein t= im vierten Feld"},
        {L(1, "RX", "0<CR>", "rtt=abc"), "Zeile 1: rtt= nicht lesbar"},
        {L(1, "INFO", "keine Quittierung", "silence=3s"), "Zeile 1: silence= nicht lesbar"},
        {L(1, "TX", "A", "neu=\x01"), "Zeile 1: unlesbares Zusatzfeld"},
        {gut + L(1, "TX", std::string(MitschnittMaxZeile, 'A')),
         "Zeile 2: Zeile l\xC3\xA4nger als 1 MiB"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text.substr(0, 80));
        const Mitschnittinhalt r = MitschnittAusText(f.text);
        EXPECT_FALSE(r.Gelesen());
        // A refused text gives no lines at all, not even the good ones before the error.
        EXPECT_TRUE(r.zeilen.empty());
        // Only the beginning is compared, since some messages go on with the decoder's own reason.
        EXPECT_EQ(r.fehler.substr(0, f.fehler.size()), f.fehler) << r.fehler;
    }
    // A torn last line (a writer killed long ago) is left out and said; a torn only line is
    // no transcript.
    const Mitschnittinhalt torn = MitschnittAusText(gut + gut.substr(0, 20));
    ASSERT_TRUE(torn.Gelesen()) << torn.fehler;
    EXPECT_EQ(torn.zeilen.size(), 1U);
    EXPECT_TRUE(torn.abgeschnitten);
    EXPECT_FALSE(MitschnittAusText(gut.substr(0, 20)).Gelesen());
    // Keys of newer writers are taken; the last line may lack its LF.
    std::string ohne = L(1, "RX", "0<CR>", "rtt=1.500ms\tneu=1");
    // Takes the LF off. The line is otherwise complete and must be read as whole, unlike the torn
    // one above, which breaks off inside a field.
    ohne.pop_back();
    const Mitschnittinhalt ohneLf = MitschnittAusText(gut + ohne);
    ASSERT_TRUE(ohneLf.Gelesen()) << ohneLf.fehler;
    ASSERT_EQ(ohneLf.zeilen.size(), 2U);
    EXPECT_EQ(ohneLf.zeilen[1].rttMs, 1.5);
    EXPECT_FALSE(ohneLf.abgeschnitten);
}

std::string Umgesetzt(const std::string& mitschnitt, bool muster, std::string* fehler = nullptr) {
    std::istringstream ein(mitschnitt);
    std::ostringstream aus;
    Skriptumsetzung wie;
    wie.muster = muster;
    wie.quelle = "m.txt";
    std::string f;
    if (!SkriptAusMitschnitt(ein, wie, aus, &f)) {
        if (fehler) *fehler = f;
        return "VERWEIGERT";
    }
    return aus.str();
}

// The script's lines without its head (the first three comment lines).
std::string Rumpf(const std::string& skript) {
    std::string r = skript;
    // Each pass removes the text up to and including the first LF, so one line of the head.
    for (int i = 0; i < 3; ++i) r.erase(0, r.find('\n') + 1);
    return r;
}

TEST(SkriptAusMitschnitt, Umsetzung) {
    struct Fall {
        const char* name;
        std::string mitschnitt;
        std::string skript;  // without the head
    };
    const Fall faelle[] = {
        {"Antwort in Stuecken, ein Rahmen ohne Antwort",
         L(0.1, "TX", "@V<CR>") + L(0.2, "RX", "@V S") + L(0.3, "RX", "IM<CR>", "rtt=200.000ms") +
             L(0.31, "INFO", "Version: SIM\\rCR") + L(0.4, "TX", "A1,1<EOF>") +
             L(3.4, "INFO", "keine Quittierung", "silence=3.000s") + L(3.5, "TX", "@R<CR>"),
         "; Start 1 am 2026-12-24 10:00:00.100\n!fall Start 1\n@V<CR>\t@V SIM<CR>\nA1,1<EOF>\t<->\n"
         "@R<CR>\n"},
        {"spaet, POLL, zweite Antwort, Antwort ohne CR",
         L(0.1, "TX", "L1,x5<EOF>") + L(0.2, "RX", "0<CR>", "rtt=1.000ms") + L(0.5, "RX", "P<CR>") +
             L(0.6, "TX", "@X<CR>") + L(0.7, "RX", "@X0") +
             L(3.7, "INFO", "Antwort ohne CR: @X0", "silence=3.000s") +
             L(3.8, "RX", "00000<CR>", "late") + L(3.9, "POLL", "<02>") +
             L(4.0, "INFO", "Puffer leer (02)"),
         "; Start 1 am 2026-12-24 10:00:00.100\n!fall Start "
         "1\nL1,x5<EOF>\t0<CR>\tP<CR>\n@X<CR>\t@X0\n"
         "; sp\xC3\xA4t: 00000<CR>\n; POLL: <02>\n"},
        {"die Fertigmeldung einer Fahrt im Warten des naechsten Rahmens",
         L(0.1, "TX", "L1,x5<EOF>") + L(0.2, "RX", "0<CR>", "rtt=1.000ms") +
             L(3.2, "INFO", "keine Quittierung", "silence=3.000s") + L(3.3, "TX", "@X<CR>") +
             L(3.4, "RX", "P<CR>", "report") + L(3.5, "RX", "@X000000<CR>", "rtt=200.000ms"),
         "; Start 1 am 2026-12-24 10:00:00.100\n!fall Start 1\nL1,x5<EOF>\t0<CR>\t<->\n"
         "; Fertigmeldung: P<CR>\n@X<CR>\t@X000000<CR>\n"},
        {"Neustart und Lauf",
         L(0.1, "INFO",
           "Port COM1 ge\xC3\xB6"
           "ffnet: /dev/ttyS0, 19200 Baud 8N1") +
             L(0.2, "TX", "@V<CR>") + L(0.3, "RX", "V<CR>", "rtt=1.000ms") +
             L(0.05, "TX", "@X<CR>") + L(0.06, "INFO", "Dauerbetrieb Beginn") +
             L(0.07, "TX", "L1<CR>") + L(0.08, "RX", "<03>0<CR>", "rtt=1.000ms") +
             L(0.09, "INFO", "Dauerbetrieb Ende: 1 Rahmen gesendet") + L(0.1, "TX", "@S<CR>") +
             L(0.2, "RX", "0<CR>", "rtt=1.000ms"),
         "; Start 1 am 2026-12-24 10:00:00.100\n; Port COM1 ge\xC3\xB6"
         "ffnet: /dev/ttyS0, 19200 Baud 8N1\n"
         "!fall Start 1\n@V<CR>\tV<CR>\n; Start 2 am 2026-12-24 10:00:00.050\n!fall Start "
         "2\n@X<CR>\n"
         "!fall Start 2, Dauerbetrieb 1\nL1<CR>\t<03>0<CR>\n!fall Start 2, nach Dauerbetrieb 1\n"
         "@S<CR>\t0<CR>\n"},
        {"ein kurzer Start nach einem kurzen: t= steigt, die Uhr springt",
         L(0.1, "TX", "@V<CR>") + L(0.2, "RX", "V<CR>", "rtt=1.000ms") +
             "2026-12-24 10:00:07.300\tTX\t@X<CR>\tt=0.300000\n" +
             "2026-12-24 10:00:57.300\tTX\t@R<CR>\tt=50.300000\n",
         "; Start 1 am 2026-12-24 10:00:00.100\n!fall Start 1\n@V<CR>\tV<CR>\n; Start 2 am "
         "2026-12-24 10:00:07.300\n!fall Start 2\n@X<CR>\n@R<CR>\n"},
        {"Rahmen, die kein Skript senden kann",
         L(0.1, "TX", "A1,") + L(0.2, "TX", std::string(31, 'A') + "<CR>") + L(0.3, "TX", "@V<CR>"),
         "; Start 1 am 2026-12-24 10:00:00.100\n; Zeile 1: Rahmen A1, nicht als Skriptzeile: ohne "
         "Abschlusszeichen\n; Zeile 2: Rahmen " +
             std::string(31, 'A') +
             "<CR> nicht als Skriptzeile: Befehl l\xC3\xA4nger als 30 Zeichen\n!fall Start "
             "1\n@V<CR>\n"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Rumpf(Umgesetzt(f.mitschnitt, false)), f.skript);
    }
}

TEST(SkriptAusMitschnitt, KopfSagtHerkunftUndObEsBewegt) {
    const std::string ruhig = L(0.1, "TX", "@V<CR>") + L(0.2, "RX", "V<CR>", "rtt=1.000ms");
    const std::string kopf =
        "; Skript aus dem Mitschnitt m.txt\n; 1 Rahmen in 1 F\xC3\xA4llen, 2026-12-24 "
        "10:00:00.100 bis 2026-12-24 10:00:00.200\n; bewegt keine Achse\n; Start 1 am";
    EXPECT_EQ(Umgesetzt(ruhig, false).substr(0, kopf.size()), kopf);
    // Two kinds of frame count as moving an axis, those with L1 and those with $H. The head names
    // the first such frame, so the harmless query before it must not appear there.
    for (const char* rahmen : {"L1,x5,y0,z0<EOF>", "$Hxz<EOF>", "L1,x4000,y4000,z4000<CR>"}) {
        SCOPED_TRACE(rahmen);
        const std::string s = Umgesetzt(ruhig + L(0.3, "TX", rahmen), false);
        EXPECT_NE(s.find("\n; bewegt Achsen (zuerst " + std::string(rahmen) + ")\n"),
                  std::string::npos)
            << s;
    }
    std::string fehler;
    EXPECT_EQ(Umgesetzt(ruhig + "kein Mitschnitt\n", false, &fehler), "VERWEIGERT");
    EXPECT_EQ(fehler, "kein Mitschnitt: Zeile 3: weniger als vier Felder");
}

// The patterns of --muster: what a controller may answer otherwise and still pass.
TEST(SkriptAusMitschnitt, MusterPassenAufDasLayout) {
    struct Fall {
        std::string antwort, frage;
        std::vector<std::string> passt, passtNicht;
    };
    // The layout depends on the question: @X needs exactly six characters, @LX an optional sign
    // and digits or nothing, and other replies must match literally, so the dot in "1.0" does not
    // accept an x. Buffer signals may stand anywhere in a reply that ends with CR. A reply without
    // CR takes such a signal in front, but no CR and no further character.
    const Fall faelle[] = {
        {"@X000000\r",
         "@X",
         {"@X000000\r", "@X1A0 F9\r", "\x03@X000000\r",
          "@X00\x01"
          "000\r",
          "@X000000\x02\r"},
         {"@X00000\r", "@X0000000\r", "@Y000000\r", "@X000000"}},
        {"@LX0\r",
         "@LX",
         {"@LX0\r", "@LX-2000\r", "\x02@LX+15\r", "@LX\x03\r"},
         {"@LY5\r", "@LX5", "@LXa\r"}},
        {"\x03"
         "0\r",
         "A1,1",
         {"0\r",
          "\x02"
          "0\r",
          "0\x03\r",
          "\x03\x02"
          "0\r"},
         {"?\r", "00\r", "0"}},
        {"0\rP\r", "L1", {"0\rP\r", "0\x03\rP\x02\r"}, {"0\r", "0\rQ\r"}},
        {"@V 1.0 (x)\r",
         "@V",
         {"@V 1.0 (x)\r", "\x03@V 1.0 (x)\r"},
         {"@V 1x0 (x)\r", "@V 1.0 x\r"}},
        {"@X0", "@X", {"@X0", "\x03@X0"}, {"@X0\r", "@X00"}},
    };
    for (const Fall& f : faelle) {
        const std::string muster = AntwortMuster(f.antwort, f.frage);
        SCOPED_TRACE(muster);
        // Anchored to the whole text, because otherwise a pattern for "0<CR>" would also be found
        // inside "00<CR>". The pattern works on the escaped form, so the replies are escaped
        // before matching.
        const QRegularExpression re(
            QRegularExpression::anchoredPattern(QString::fromStdString(muster)));
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        for (const std::string& a : f.passt)
            EXPECT_TRUE(re.match(QString::fromStdString(Maskieren(a))).hasMatch()) << Maskieren(a);
        for (const std::string& a : f.passtNicht)
            EXPECT_FALSE(re.match(QString::fromStdString(Maskieren(a))).hasMatch()) << Maskieren(a);
    }
    // In the script, behind the marker; the other replies stay exact without --muster.
    const std::string m = L(0.1, "TX", "@LZ<CR>") + L(0.2, "RX", "@LZ-7<CR>", "rtt=1.000ms");
    EXPECT_NE(Umgesetzt(m, true).find("\n@LZ<CR>\t<~>" + AntwortMuster("@LZ-7\r", "@LZ") + "\n"),
              std::string::npos);
    EXPECT_NE(Umgesetzt(m, false).find("\n@LZ<CR>\t@LZ-7<CR>\n"), std::string::npos);
    // A rejection passes a line only when expected exactly: it stays so.
    const std::string nein = L(0.1, "TX", "XYZ<CR>") + L(0.2, "RX", "?<03><CR>", "rtt=1.000ms");
    EXPECT_NE(Umgesetzt(nein, true).find("\nXYZ<CR>\t?<03><CR>\n"), std::string::npos);
}

// A port that cannot be opened is in the transcript: the port, the device and the reason, as
// the error box gives them; an open names the settings the port set.
TEST(MitschnittPort, OeffnenUndScheitern) {
    const std::filesystem::path dir = Verzeichnis();
    ASSERT_FALSE(dir.empty());
    const std::filesystem::path datei = dir / "m.txt";
    const std::string fehlt = (dir / "fehlt").string();
    vsim::Options o;
    o.timeScale = 0;
    vsim::Controller sim(o);
    ASSERT_TRUE(sim.start());
    {
        Sitzung s;
        Mitschnitt m;
        std::string grund;
        ASSERT_TRUE(m.DateiOeffnen(datei.string(), grund)) << grund;
        s.Anmelden(&m);
        // One session tries all three in turn: a path that does not exist, a device that opens but
        // is no terminal, and the simulator. That the third opens also shows that the failures
        // before it leave nothing behind that blocks the port.
        for (const std::string& geraet : {fehlt, std::string("/dev/null"), sim.devicePath()}) {
            ::setenv("VARNEK_COM1", geraet.c_str(), 1);
            IniSerielleSchnittstelle(s);
        }
        SchnittstelleSchliessen(s);
        s.Abmelden(&m);
        m.Ende();
    }
    ::unsetenv("VARNEK_COM1");
    std::vector<std::string> info;
    for (const Zeile& z : Zerlegen(Inhalt(datei)))
        if (z.art == "INFO" && z.feld.rfind("Port ", 0) == 0) info.push_back(z.feld);
    // Two failures, one opening and one closing. The failed attempts must not be followed by a
    // closing line of their own.
    ASSERT_EQ(info.size(), 4U);
    const std::string kann =
        "Port COM1 kann nicht ge\xC3\xB6"
        "ffnet werden: Ger\xC3\xA4t ";
    EXPECT_EQ(info[0], kann + fehlt + ": Ger\xC3\xA4t nicht vorhanden");
    // The system's own words for a device that is no terminal.
    EXPECT_EQ(info[1].rfind(kann + "/dev/null: ", 0), 0U) << info[1];
    EXPECT_GT(info[1].size(), (kann + "/dev/null: ").size()) << info[1];
    EXPECT_EQ(info[2],
              "Port COM1 ge\xC3\xB6"
              "ffnet: " +
                  sim.devicePath() + ", 19200 Baud 8N1");
    EXPECT_EQ(info[3], "Port geschlossen");
    std::filesystem::remove_all(dir);
}

// A script's failed lines: each in the transcript, its cases' begin and end too, and the
// script's report counts them.
TEST_F(Aufnahme, SkriptAbweichungenImMitschnittUndBericht) {
    AntwortetMit("0\r");
    auto gelesen = SkriptLesen(
        "!fall eins\nA1,1<EOF>\t0<CR>\nA1,0<EOF>\t?<CR>\n!fall zwei\n@V\t@V SIM<CR>\n", "t");
    ASSERT_TRUE(std::holds_alternative<Skript>(gelesen));
    const Auftrag a =
        SkriptAuftrag(std::make_shared<const Skript>(std::get<Skript>(std::move(gelesen))), {});
    std::vector<std::shared_ptr<const Laufbericht>> berichte;
    m->Bericht([&](std::shared_ptr<const Laufbericht> b) { berichte.push_back(std::move(b)); });
    S().Ausfuehren(a);
    const auto zeilen = Zeilen();
    std::vector<std::string> info;
    for (const Zeile& z : zeilen)
        if (z.art == "INFO" && (z.feld.rfind("Zeile ", 0) == 0 || z.feld.rfind("Fall ", 0) == 0))
            info.push_back(z.feld.substr(0, z.feld.find(", Rundlauf")));
    ASSERT_EQ(info.size(), 6U);
    EXPECT_EQ(info[0], "Fall eins");
    EXPECT_EQ(info[1], "Zeile 3: A1,0<EOF> erwartet ?<CR>, erhalten 0<CR>");
    EXPECT_EQ(info[2].rfind("Fall eins: fehlgeschlagen", 0), 0U) << info[2];
    EXPECT_EQ(info[3], "Fall zwei");
    EXPECT_EQ(info[4], "Zeile 5: @V<CR> erwartet @V SIM<CR>, erhalten 0<CR>");
    EXPECT_EQ(info[5].rfind("Fall zwei: fehlgeschlagen", 0), 0U) << info[5];
    ASSERT_EQ(berichte.size(), 1U);
    EXPECT_EQ(berichte[0]->abweichungen, 2);
    const Zeile* kopf = InfoMit(zeilen, "Bericht Skript:");
    ASSERT_NE(kopf, nullptr);
    EXPECT_EQ(kopf->feld,
              "Bericht Skript: 3 Rahmen, 3 Antworten, 0 Zeit\xC3\xBC"
              "berschreitungen, 0 abgelehnt (?), 2 Abweichungen");
}

}  // namespace
