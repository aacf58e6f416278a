// The transcript recorder on a session against the simulated controller: what the file holds
// for a query, a continuous run, replies in pieces, time-outs, late replies and the poll; a
// killed writer; files that cannot be opened or written; the figures of a run report.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "maskierung.h"
#include "mitschnitt.h"
#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One line of the file, split at its TABs.
struct Zeile {
    std::string wand, art, feld;
    double t = 0;
    std::vector<std::string> extras;

    bool Hat(const std::string& extra) const {
        return std::find(extras.begin(), extras.end(), extra) != extras.end();
    }
    // The value of `schluessel=...`, or empty.
    std::string Wert(const std::string& schluessel) const {
        for (const std::string& e : extras)
            if (e.rfind(schluessel + "=", 0) == 0) return e.substr(schluessel.size() + 1);
        return {};
    }
    std::string Bytes() const { return Demaskieren(feld).value_or("<unlesbar>"); }
};

std::vector<std::string> Teilen(const std::string& s, char trenner) {
    std::vector<std::string> teile;
    std::string::size_type anfang = 0;
    for (;;) {
        const auto ende = s.find(trenner, anfang);
        teile.push_back(s.substr(anfang, ende - anfang));
        if (ende == std::string::npos) return teile;
        anfang = ende + 1;
    }
}

std::string Inhalt(const std::filesystem::path& pfad) {
    std::ifstream d(pfad, std::ios::binary);
    return {std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>()};
}

// Every line ends with LF and reads back: 4+ fields, local time, a known kind, a field 3 that
// unescapes for byte kinds, t= with six decimals that never goes back.
std::vector<Zeile> Zerlegen(const std::string& inhalt) {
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

std::string Verbunden(const std::vector<Zeile>& zeilen) {
    std::string r;
    for (const Zeile& z : zeilen) r += z.Bytes();
    return r;
}

const Zeile* InfoMit(const std::vector<Zeile>& zeilen, const std::string& anfang) {
    for (const Zeile& z : zeilen)
        if (z.art == "INFO" && z.feld.rfind(anfang, 0) == 0) return &z;
    return nullptr;
}

std::string Fest3(double x) {
    char p[32];
    std::snprintf(p, sizeof p, "%.3f", x);
    return p;
}

// A fresh directory for the files of one test.
std::filesystem::path Verzeichnis() {
    std::string muster = (std::filesystem::temp_directory_path() / "mitschnitt-XXXXXX").string();
    if (::mkdtemp(muster.data()) == nullptr) return {};
    return muster;
}

class Aufnahme : public MitSimulator {
  protected:
    std::filesystem::path dir;
    std::filesystem::path datei;
    std::unique_ptr<Mitschnitt> m = std::make_unique<Mitschnitt>();

    void SetUp() override {
        MitSimulator::SetUp();
        if (HasFatalFailure()) return;
        dir = Verzeichnis();
        ASSERT_FALSE(dir.empty());
        datei = dir / "mitschnitt.txt";
        std::string grund;
        ASSERT_TRUE(m->DateiOeffnen(datei.string(), grund)) << grund;
        S().Anmelden(m.get());
    }
    void TearDown() override {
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
    EXPECT_EQ(rx[0].Wert("rtt"), "");
    // The round trip is on the chunk that ends the reply, counted from the write: at least the
    // simulator's pause between the pieces.
    const std::string rtt = rx[1].Wert("rtt");
    ASSERT_TRUE(std::regex_match(rtt, std::regex(R"(\d+\.\d{3}ms)"))) << rtt;
    EXPECT_GE(std::atof(rtt.c_str()), 20.0);
    EXPECT_NEAR(std::atof(rtt.c_str()) / 1000.0, rx[1].t - tx[0].t, 0.0015);
    EXPECT_NE(InfoMit(zeilen, "Version: SIM 1.0\\rCR"), nullptr);
}

TEST_F(Aufnahme, DauerbetriebUndSeinBericht) {
    // Every 100th frame refused; 0x03 on frame 500, 0x02 on frame 600. The responder counts
    // what it did: the report must say the same.
    std::atomic<int> nummer{0}, abgelehnt{0};
    std::string gesendet;
    std::mutex gesendetSperre;
    sim->setResponder([&](const vsim::Frame&) {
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
    std::vector<Laufbericht> berichte;
    m->Bericht([&](const Laufbericht& b) { berichte.push_back(b); });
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
    EXPECT_NE(dauer->feld.find(" % von 19200 Baud 8N1"), std::string::npos) << dauer->feld;

    ASSERT_EQ(berichte.size(), 1U);
    const Laufbericht& b = berichte[0];
    EXPECT_EQ(b.rahmen, 1000);
    EXPECT_EQ(b.antworten, 1000);
    EXPECT_EQ(b.abgelehnt, abgelehnt.load());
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
    std::string gesendet;
    std::mutex sperre;
    sim->setResponder([&](const vsim::Frame& f) {
        std::string a = f.text == "@V" ? std::string("@V<\xE4\x00x\t\r", 8) : "0\r";
        if (f.text.rfind("@L", 0) == 0) a = "+123\x7F\r";
        if (f.text.rfind("L1", 0) == 0) a = "0\rP\r";  // a move is acknowledged twice
        vsim::Reply r;
        const std::size_t drittel = (a.size() + 2) / 3;
        for (std::size_t i = 0; i < a.size(); i += drittel)
            r.push_back({milliseconds(i == 0 ? 0 : 15), a.substr(i, drittel)});
        std::lock_guard<std::mutex> g(sperre);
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
    std::atomic<int> nummer{0};
    sim->setResponder([&](const vsim::Frame&) {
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
    EXPECT_TRUE(std::regex_match(still->Wert("silence"), std::regex(R"(3\.0\d\ds)")))
        << still->Wert("silence");
    const auto rx = Art(zeilen, "RX");
    ASSERT_EQ(rx.size(), 2U);
    EXPECT_EQ(rx[0].feld, "0<CR>");
    EXPECT_TRUE(rx[0].Hat("late"));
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
    sim->setReplyDelay(milliseconds(5));  // a run of several seconds
    SchnittstelleSchliessen(S());         // the child opens the device itself
    const std::string pfad = (dir / "kind.txt").string();
    const Zeitpunkt beginn = Uhr::now();
    const pid_t kind = ::fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        Sitzung s;
        Mitschnitt k(beginn);
        std::string grund;
        if (!k.DateiOeffnen(pfad, grund)) ::_exit(2);
        s.Anmelden(&k);
        IniSerielleSchnittstelle(s);
        if (s.Zustand.PortOffen != 1) ::_exit(3);
        protokoll::DauerbetriebButtonClick(s);
        ::_exit(4);  // the run outlasts the kill
    }
    const bool mitten = sim->waitForFrames(300, seconds(30));
    const Zeitpunkt getoetet = Uhr::now();
    ::kill(kind, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(mitten) << "child status " << status;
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
    const auto alt = std::count_if(frames.begin(), frames.end(), [&](const vsim::Frame& f) {
        return f.time < getoetet - milliseconds(500);
    });
    EXPECT_GE(static_cast<long>(tx.size()), static_cast<long>(alt));
    EXPECT_LE(tx.size(), frames.size());
    for (const Zeile& z : tx) ASSERT_EQ(z.Bytes(), CR(DauerbetriebBefehl));
}

TEST(MitschnittDatei, KannNichtGeoeffnetWerden) {
    const std::filesystem::path dir = Verzeichnis();
    ASSERT_FALSE(dir.empty());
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
    ASSERT_TRUE(voll.DateiOeffnen("/dev/full", grund)) << grund;
    std::mutex sperre;
    std::vector<std::string> fehler;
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
    S().Abmelden(&voll);
    voll.Ende();
    ASSERT_EQ(fehler.size(), 1U);
    EXPECT_NE(fehler[0].find("Datentr\xC3\xA4ger voll"), std::string::npos) << fehler[0];
    EXPECT_EQ(Art(Zeilen(), "TX").size(), 4U);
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
        b.rtt = f.rtt;
        const Laufbericht::Quantile q = b.Rundlauf();
        EXPECT_EQ(q.min, f.min);
        EXPECT_EQ(q.median, f.median);
        EXPECT_EQ(q.p99, f.p99);
        EXPECT_EQ(q.max, f.max);
    }
}

TEST(Laufbericht, LeitungUndRahmenrate) {
    struct Fall {
        int rahmen;
        std::int64_t gesendet, empfangen;
        double wand;
        double rate, leitung;
    };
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
    b.rtt = {3, 4, -1, 5};
    const std::vector<std::string> erwartet = {
        "Bericht Dauerbetrieb (abgebrochen durch Bediener): 4 Rahmen, 3 Antworten, 1 "
        "Zeit\xC3\xBC"
        "berschreitungen, 1 abgelehnt (?)",
        "Puffer: 03 1-mal, 02 1-mal, voll 0.250 s",
        "Rundlauf ms: min 3.000 / Median 4.000 / p99 5.000 / max 5.000",
        "Dauer 2.000 s, 2.0 Rahmen/s, Leitung 50.0 % von 19200 Baud 8N1",
    };
    EXPECT_EQ(b.Zeilen(), erwartet);
}

}  // namespace
