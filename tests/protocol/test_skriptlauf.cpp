// Scripts run by the session against the simulated controller on a real pseudo-terminal:
// every directive, what a failure does to its case and the script, the clean-up, a stop
// during a pause and a wait for "leer", and what the controller received.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <variant>

#include "anmeldung.h"
#include "laufstatistik.h"
#include "maskierung.h"
#include "mitschnitt.h"
#include "simulator_fixture.h"
#include "skriptlauf.h"

namespace {

// Hears the checked lines and the cases as they come.
struct Skripthoerer : Beobachter {
    std::vector<Zeilenergebnis> zeilen;
    std::vector<std::string> faelle;  // "+name" begun, "-name: urteil" ended
    std::shared_ptr<const Skriptergebnis> ende;
    void SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt) override { zeilen.push_back(z); }
    void SkriptfallBeginn(const std::string& name, Zeitpunkt) override {
        faelle.push_back("+" + name);
    }
    void SkriptfallEnde(const Fallergebnis& f, Zeitpunkt) override {
        faelle.push_back("-" + f.name + ": " + Urteilname(f.urteil));
    }
    void SkriptBeendet(std::shared_ptr<const Skriptergebnis> e) override { ende = std::move(e); }
};

class SkriptLauf : public MitSimulator {
  protected:
    Skripthoerer hoerer;
    Laufstatistik statistik;  // the figures the transcript prints
    std::shared_ptr<const Laufbericht> bericht;

    void SetUp() override {
        MitSimulator::SetUp();
        S().Anmelden(&hoerer);
        S().Anmelden(&statistik);
        statistik.Reihen(true);  // the per-frame figures, as the window's chart gets them
        statistik.BeiLaufende(
            [this](std::shared_ptr<const Laufbericht> b) { bericht = std::move(b); });
    }

    std::shared_ptr<const Skriptergebnis> Laufen(const std::string& text, Skriptoptionen o = {}) {
        auto gelesen = SkriptLesen(text, "probe");
        if (auto* f = std::get_if<Skriptfehler>(&gelesen)) {
            ADD_FAILURE() << Fehlertext(*f);
            return nullptr;
        }
        skript_ = std::get<Skript>(std::move(gelesen));
        return SkriptAusfuehren(S(), skript_, o);
    }

    // The frames the controller got, in the transcript's escapes.
    std::vector<std::string> Gesendet() const {
        std::vector<std::string> r;
        for (const std::string& f : Empfangen()) r.push_back(Maskieren(f));
        return r;
    }

    static std::vector<std::string> Urteile(const Fallergebnis& f) {
        std::vector<std::string> r;
        for (const Zeilenergebnis& z : f.zeilen)
            r.push_back(std::to_string(z.zeile) + " " + Urteilname(z.urteil));
        return r;
    }

    // The line goes 300 ms after the script's first frame, while its second line waits.
    void VerlustWaehrend(const std::string& skript) {
        std::thread trennen([this] {
            sim->waitForFrames(1, std::chrono::seconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sim->hangUp();
        });
        const auto anfang = std::chrono::steady_clock::now();
        const auto e = Laufen(skript);
        const auto dauer = std::chrono::steady_clock::now() - anfang;
        trennen.join();
        ASSERT_TRUE(e);
        EXPECT_LT(dauer, std::chrono::seconds(20))
            << "the line waited on after the loss (its limit is 30 s)";
        EXPECT_EQ(Urteile(e->faelle[0]),
                  (std::vector<std::string>{"2 bestanden", "3 fehlgeschlagen", "4 übersprungen",
                                            "6 übersprungen"}));
        EXPECT_EQ(e->faelle[0].zeilen[1].grund, "Gerät getrennt");
        ASSERT_EQ(e->faelle.size(), 2u);
        EXPECT_EQ(e->faelle[1].urteil, Urteil::Uebersprungen);
        EXPECT_EQ(e->faelle[1].grund, "Port verloren");
        EXPECT_TRUE(e->portVerloren);
    }

    Skript skript_;
};

using V = std::vector<std::string>;

TEST_F(SkriptLauf, MusterPasstUndPasstNichtEinFehlerEndetNurSeinenFall) {
    const auto e = Laufen(
        "!fall gut\n"
        "@V\t<~>@V SIM [0-9.]+<CR>\n"  // 2
        "@X\t<~>@X[01]{6}<CR>\n"       // 3
        "!fall schlecht\n"
        "@V\t<~>@V SIM<CR>\n"  // 5: the whole reply must match
        "@LX\n"                // 6: skipped
        "!aufraeumen\n"
        "A1,0<EOF>\t0<CR>\n"  // 8: runs all the same
        "!fall danach\n"
        "@LY\t<~>@LY-?[0-9]+<CR>\n");  // 10
    ASSERT_TRUE(e);
    ASSERT_EQ(e->faelle.size(), 3u);
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Bestanden);
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(Urteile(e->faelle[1]), (V{"5 fehlgeschlagen", "6 übersprungen", "8 bestanden"}));
    EXPECT_EQ(e->faelle[1].zeilen[0].grund, "Muster passt nicht");
    EXPECT_EQ(e->faelle[1].zeilen[0].erhalten, "@V SIM 1.0<CR>");
    EXPECT_GE(e->faelle[1].zeilen[0].rttMs, 0);
    EXPECT_EQ(e->faelle[2].urteil, Urteil::Bestanden);
    EXPECT_EQ(Gesendet(), (V{"@V<CR>", "@X<CR>", "@V<CR>", "A1,0<EOF>", "@LY<CR>"}));
    EXPECT_EQ(hoerer.faelle, (V{"+gut", "-gut: bestanden", "+schlecht", "-schlecht: fehlgeschlagen",
                                "+danach", "-danach: bestanden"}));
    // Every line run was reported, the skipped one not.
    EXPECT_EQ(hoerer.zeilen.size(), 5u);
    EXPECT_EQ(hoerer.ende, e);
}

TEST_F(SkriptLauf, OhneFaelleLaufenAlleZeilenWieBisher) {
    const auto e = Laufen("@V\t0<CR>\n@X\n!pause 1\nA1,1<EOF>\t0<CR>\n");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->faelle.size(), 1u);
    EXPECT_EQ(e->faelle[0].name, "probe");
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(Urteile(e->faelle[0]),
              (V{"1 fehlgeschlagen", "2 bestanden", "3 bestanden", "4 bestanden"}));
    EXPECT_EQ(Gesendet(), (V{"@V<CR>", "@X<CR>", "A1,1<EOF>"}));
}

TEST_F(SkriptLauf, FragezeichenFaelltDurchAusserGenauErwartet) {
    const auto e = Laufen(
        "!fall ohne erwartung\nXYZ\n"
        "!fall genau\nXYZ\t?<CR>\n"
        "!fall muster\nXYZ\t<~>.*\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(e->faelle[0].zeilen[0].grund, "Befehl abgelehnt (?)");
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Bestanden);
    EXPECT_EQ(e->faelle[2].urteil, Urteil::Fehlgeschlagen);
}

TEST_F(SkriptLauf, StilleAufEineErwarteteAntwortIstEinFehler) {
    sim->setSilent(true);
    const auto e = Laufen("!frist 150\n@V\t@V SIM 1.0<CR>\n@X\t<~>@X.*\n@LX\n@LY\t<->\n");
    ASSERT_TRUE(e);
    const auto& z = e->faelle.at(0).zeilen;
    EXPECT_EQ(Urteile(e->faelle[0]),
              (V{"2 fehlgeschlagen", "3 fehlgeschlagen", "4 fehlgeschlagen", "5 bestanden"}));
    EXPECT_EQ(z[0].grund, "keine Antwort in 150 ms");
    EXPECT_EQ(z[1].grund, "keine Antwort in 150 ms");
    EXPECT_EQ(z[0].erhalten, "");
    EXPECT_LT(z[0].rttMs, 0);
    // Every mismatch went to the observers.
    int abweichungen = 0;
    for (const Zeilenergebnis& r : hoerer.zeilen)
        abweichungen += r.urteil == Urteil::Fehlgeschlagen;
    EXPECT_EQ(abweichungen, 3);
}

TEST_F(SkriptLauf, KeineAntwortErwartetUndDochEineBekommen) {
    const auto e = Laufen("!frist 200\n@V\t<->\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->faelle[0].zeilen[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(e->faelle[0].zeilen[0].grund, "Antwort, wo keine erwartet war");
}

TEST_F(SkriptLauf, ZweiAntwortenNacheinander) {
    // With EOF a move is acknowledged at once and reports "P" when it is done.
    const auto e = Laufen("L1,x50,y0,z0<EOF>\t0<CR>\tP<CR>\n@LX\t@LX50<CR>\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(Urteile(e->faelle[0]), (V{"1 bestanden", "2 bestanden"}));
    EXPECT_EQ(e->faelle[0].zeilen[0].erhalten, "0<CR>\tP<CR>");
    // The second reply's round trip counts from the frame's write, past the first.
    EXPECT_GE(e->faelle[0].zeilen[0].rttMs, 90.0);
}

// A controller whose vector moves ended with EOF report "P" `nach` after their "0" (the
// report's pieces split at '|', 30 ms apart); "@X" is answered after `x` (silence when x is
// negative).
void MeldetNach(vsim::Controller& sim, std::chrono::milliseconds nach, std::chrono::milliseconds x,
                const std::string& quittung = "0\r", const std::string& meldung = "P\r") {
    sim.setResponder([=](const vsim::Frame& f) -> std::optional<vsim::Reply> {
        if (f.text.rfind("L1", 0) == 0 && f.terminator == '\x01') {
            vsim::Reply r{{std::chrono::milliseconds(0), quittung}};
            if (quittung == "?\r") return r;
            for (std::size_t von = 0; von <= meldung.size();) {
                const std::size_t bis = std::min(meldung.find('|', von), meldung.size());
                r.push_back({von == 0 ? nach : std::chrono::milliseconds(30),
                             meldung.substr(von, bis - von)});
                von = bis + 1;
            }
            return r;
        }
        if (f.text == "@X") {
            if (x.count() < 0) return vsim::Reply{};
            return vsim::Reply{{x, "@X000000\r"}};
        }
        return std::nullopt;
    });
}

// A move ended with EOF is answered twice: every line waits for both, whatever it names.
TEST_F(SkriptLauf, FahrtMitEofWartetAufBeideAntworten) {
    using std::chrono::milliseconds;
    struct Fall {
        const char* name;
        std::string skript, quittung = "0\r", meldung = "P\r";
        std::string urteil, grund, erhalten;
    };
    const Fall faelle[] = {
        {"ohne Erwartung", "L1,x5<EOF>\n", "0\r", "P\r", "bestanden", "", "0<CR>\tP<CR>"},
        {"eine Erwartung", "L1,x5<EOF>\t0<CR>\n", "0\r", "P\r", "bestanden", "", "0<CR>\tP<CR>"},
        {"Muster", "L1,x5<EOF>\t<~>0(<03>)?<CR>\n", "0\r", "P\r", "bestanden", "", "0<CR>\tP<CR>"},
        {"die zweite ist kein P", "L1,x5<EOF>\t0<CR>\n", "0\r", "X\r", "fehlgeschlagen",
         "andere Antwort als erwartet", "0<CR>\tX<CR>"},
        {"ohne Erwartung die zweite abgelehnt", "L1,x5<EOF>\n", "0\r", "?\r", "fehlgeschlagen",
         "Befehl abgelehnt (?)", "0<CR>\t?<CR>"},
        {"abgelehnt", "L1,x5<EOF>\n", "?\r", "", "fehlgeschlagen", "Befehl abgelehnt (?)", "?<CR>"},
        {"keine zweite", "!frist 300\nL1,x5<EOF>\t0<CR>\t<->\n", "0\r", "", "bestanden", "",
         "0<CR>"},
        {"keine zweite und doch eine", "!frist 300\nL1,x5<EOF>\t0<CR>\t<->\n", "0\r", "P\r",
         "fehlgeschlagen", "Antwort, wo keine erwartet war", "0<CR>\tP<CR>"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        if (f.meldung.empty())
            AntwortetMit(f.quittung);
        else
            MeldetNach(*sim, milliseconds(100), milliseconds(0), f.quittung, f.meldung);
        const auto start = std::chrono::steady_clock::now();
        const auto e = Laufen(f.skript);
        ASSERT_TRUE(e);
        const Zeilenergebnis& z = e->faelle.at(0).zeilen.back();
        EXPECT_EQ(Urteilname(z.urteil), f.urteil);
        EXPECT_EQ(z.grund, f.grund);
        EXPECT_EQ(z.erhalten, f.erhalten);
        // A refused move reports nothing: its line does not wait for a report.
        if (f.quittung == "?\r") EXPECT_LT(SekundenSeit(start), 2.0);
    }
}

// A move's report that comes after its line stopped waiting is its move's: taken out of the
// later frame's wait, never judged as that frame's reply, and shown as a report.
TEST_F(SkriptLauf, SpaeteFertigmeldungGehoertIhrerFahrt) {
    using std::chrono::milliseconds;
    struct Fall {
        const char* name;
        milliseconds x;  // @X's reply after its frame; negative: none
        std::string zeile2, urteil, grund, erhalten;
        std::string meldung = "P\r";
    };
    // "P" 400 ms after "0": past the move's line (200 ms), inside @X's wait.
    const Fall faelle[] = {
        {"Muster", milliseconds(700), "!frist 2000\n@X\t<~>@X.*<CR>\n", "bestanden", "",
         "@X000000<CR>"},
        {"ohne Erwartung", milliseconds(-1), "!frist 1000\n@X\n", "fehlgeschlagen",
         "keine Antwort in 1000 ms", ""},
        {"keine Antwort erwartet", milliseconds(-1), "!frist 1000\n@X\t<->\n", "bestanden", "", ""},
        // On a real line "P" and its CR may come in two reads.
        {"P und CR getrennt", milliseconds(700), "!frist 2000\n@X\t<~>@X.*<CR>\n", "bestanden", "",
         "@X000000<CR>", "P|\r"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> zeilen;
        std::mutex m;
        MeldetNach(*sim, milliseconds(400), f.x, "0\r", f.meldung);
        std::shared_ptr<const Skriptergebnis> e;
        {
            Mitschnitt mitschnitt(Uhr::now());
            mitschnitt.Ausgabe([&](const std::vector<std::string>& z) {
                std::lock_guard<std::mutex> g(m);
                zeilen.insert(zeilen.end(), z.begin(), z.end());
            });
            S().Anmelden(&mitschnitt);
            e = Laufen("!frist 200\nL1,x5<EOF>\t0<CR>\n" + f.zeile2);
            S().Abmelden(&mitschnitt);
        }
        ASSERT_TRUE(e);
        const auto& z = e->faelle.at(0).zeilen;
        ASSERT_EQ(z.size(), 2u);
        EXPECT_EQ(z[0].grund, "keine Antwort in 200 ms");
        EXPECT_EQ(z[0].erhalten, "0<CR>");
        EXPECT_EQ(Urteilname(z[1].urteil), f.urteil) << z[1].grund;
        EXPECT_EQ(z[1].grund, f.grund);
        EXPECT_EQ(z[1].erhalten, f.erhalten);
        if (f.x.count() >= 0) EXPECT_GE(z[1].rttMs, 650.0) << "ends on @X's reply, not the P";
        // The transcript: the P as its move's report (RX lines with "report"), without a
        // round trip.
        std::string bericht;
        for (const std::string& zeile : zeilen) {
            if (zeile.find("\treport") == std::string::npos) continue;
            const std::size_t rx = zeile.find("\tRX\t");
            ASSERT_NE(rx, std::string::npos) << zeile;
            bericht += zeile.substr(rx + 4, zeile.find('\t', rx + 4) - rx - 4);
            EXPECT_EQ(zeile.find("rtt="), std::string::npos) << zeile;
        }
        EXPECT_EQ(bericht, "P<CR>");
    }
}

TEST_F(SkriptLauf, FristMachtAusEinerLangsamenAntwortEinBestehen) {
    sim->setReplyDelay(std::chrono::milliseconds(400));
    const auto e = Laufen(
        // Its clean-up waits for the late reply, which then comes before the next frame.
        "!fall kurz\n!frist 150\n@V\t<~>@V .+<CR>\n!aufraeumen\n!pause 600\n"
        "!fall lang\n!frist 2000\n@X\t<~>@X[01]{6}<CR>\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(e->faelle[0].zeilen[0].grund, "keine Antwort in 150 ms");
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Bestanden);
    // The late reply to @V was taken in before @X went out, not taken for @X's.
    EXPECT_EQ(e->faelle[1].zeilen[0].erhalten.substr(0, 2), "@X");
}

TEST_F(SkriptLauf, RttMaxLaesstEineLangsameAntwortDurchfallen) {
    sim->setReplyDelay(std::chrono::milliseconds(150));
    const auto e = Laufen("!rtt-max 50\n@V\t<~>@V .+<CR>\n!rtt-max 0\n@X\n");
    ASSERT_TRUE(e);
    const auto& z = e->faelle.at(0).zeilen;
    EXPECT_EQ(z[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(z[0].grund.rfind("Rundlauf ", 0), 0u) << z[0].grund;
    EXPECT_NE(z[0].grund.find(" ms über !rtt-max 50 ms"), std::string::npos) << z[0].grund;
    EXPECT_EQ(z[0].erhalten, "@V SIM 1.0<CR>");  // still taken as the reply
    EXPECT_GE(z[0].rttMs, 150.0);
    EXPECT_EQ(z[1].urteil, Urteil::Bestanden);  // 0 ends the limit
    // The figure judged and reported is the one the transcript and the run's report carry.
    ASSERT_TRUE(bericht);
    ASSERT_EQ(bericht->rtt.size(), 2u);
    EXPECT_EQ(z[0].rttMs, bericht->rtt[0]);
    EXPECT_EQ(z[1].rttMs, bericht->rtt[1]);
    char erwartet[32];
    std::snprintf(erwartet, sizeof erwartet, "%.3f", bericht->rtt[0]);
    EXPECT_EQ(z[0].grund, std::string("Rundlauf ") + erwartet + " ms über !rtt-max 50 ms");
}

// A controller that reports its buffer full on the first frame.
void VollNachErstemRahmen(vsim::Controller& sim) {
    sim.setResponder([](const vsim::Frame& f) -> std::optional<vsim::Reply> {
        if (f.text == "W1") return vsim::Reply{{std::chrono::milliseconds(0), "0\x03\r"}};
        return std::nullopt;
    });
}

TEST_F(SkriptLauf, BisLeerBestehtNach02UndNichtOhne) {
    VollNachErstemRahmen(*sim);
    std::thread spaeter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim->send("\x02");
    });
    const auto e = Laufen(
        "!fall leer\n!bis-leer 1\n"  // not full: passes at once
        "W1<EOF>\t0<03><CR>\n!bis-leer 5000\n@V\t<~>@V .+<CR>\n"
        "!fall bleibt voll\nW1<EOF>\t0<03><CR>\n!bis-leer 200\n");
    spaeter.join();
    ASSERT_TRUE(e);
    EXPECT_EQ(Urteile(e->faelle[0]),
              (V{"2 bestanden", "3 bestanden", "4 bestanden", "5 bestanden"}));
    EXPECT_EQ(e->faelle[0].zeilen[2].erhalten, "<02>");
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(e->faelle[1].zeilen[1].grund, "nicht leer nach 200 ms");
    // The 0x02 came in as the poll reads, not as a reply.
    bool alsAbfrage = false;
    for (const auto& [bytes, art] : fenster.gelesen)
        alsAbfrage = alsAbfrage || (bytes == "\x02" && art == Leseart::Abfrage);
    EXPECT_TRUE(alsAbfrage);
}

// Noise with a zero byte before every reply (varnek_sim --noise 4e00ff): each line sees its
// whole reply at once, and a 0x02 behind a zero byte ends a wait for "leer".
TEST_F(SkriptLauf, NullbyteInDerAntwortSiehtDasSkriptGanz) {
    sim->setNoise(std::string("N\0\xFF", 3));
    VollNachErstemRahmen(*sim);
    std::thread spaeter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim->send(std::string("\0\x02", 2));
    });
    const auto start = std::chrono::steady_clock::now();
    const auto e = Laufen(
        "@V\tN<00><xFF>@V SIM 1.0<CR>\n"
        "@X\t<~>N<00><xFF>@X[01]{6}<CR>\n"
        "W1<EOF>\t0<03><CR>\n!bis-leer 2000\n");  // scripted: no noise
    spaeter.join();
    ASSERT_TRUE(e);
    EXPECT_LT(SekundenSeit(start), 2.5) << "no line sat out a time-out";
    EXPECT_EQ(Urteile(e->faelle[0]),
              (V{"1 bestanden", "2 bestanden", "3 bestanden", "4 bestanden"}));
    const auto& z = e->faelle[0].zeilen;
    EXPECT_EQ(z[0].erhalten, "N<00><xFF>@V SIM 1.0<CR>");
    EXPECT_GE(z[0].rttMs, 0);
    EXPECT_EQ(z[3].erhalten, "<00><02>");
    ASSERT_TRUE(bericht);
    ASSERT_EQ(bericht->rtt.size(), 3u);
    for (const double ms : bericht->rtt) EXPECT_GE(ms, 0) << "each reply ended its round trip";
    EXPECT_EQ(bericht->zeitueberschreitungen, 0);
    EXPECT_EQ(bericht->voll, 1);
    EXPECT_EQ(bericht->leer, 1);
}

TEST_F(SkriptLauf, SofortEndeNachDemErstenFehlerAufraeumenLaeuftTrotzdem) {
    Skriptoptionen o;
    o.sofortEnde = true;
    const auto e = Laufen(
        "!fall eins\nA1,1<EOF>\t1<CR>\n@V\n!aufraeumen\nA1,0<EOF>\t0<CR>\n"
        "!fall zwei\n@X\n",
        o);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Uebersprungen);
    EXPECT_EQ(e->faelle[1].grund, "nach dem ersten Fehler nicht gelaufen (--sofort-ende)");
    EXPECT_EQ(Gesendet(), (V{"A1,1<EOF>", "A1,0<EOF>"}));

    // Without cases too, the first failure ends the script.
    sim->clearFrames();
    const auto ohne = Laufen("@V\t0<CR>\n@X\n!aufraeumen\n@LZ\n", o);
    ASSERT_TRUE(ohne);
    EXPECT_EQ(Urteile(ohne->faelle[0]), (V{"1 fehlgeschlagen", "2 übersprungen", "4 bestanden"}));
    EXPECT_EQ(Gesendet(), (V{"@V<CR>", "@LZ<CR>"}));
}

TEST_F(SkriptLauf, OhnePortUndNachDemVerlustDesPortsLaeuftNichtsMehr) {
    // The line is closed after the second frame: its wait ends there, the script too.
    sim->hangUpAfter(2);
    const auto e = Laufen("!fall a\n@V\n@X\n@LX\n!aufraeumen\nA1,0<EOF>\n!fall b\n@LY\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Fehlgeschlagen);
    EXPECT_EQ(Urteile(e->faelle[0]),
              (V{"2 bestanden", "3 fehlgeschlagen", "4 übersprungen", "6 übersprungen"}));
    EXPECT_EQ(e->faelle[0].zeilen[1].grund, "Gerät getrennt");
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Uebersprungen);
    EXPECT_EQ(e->faelle[1].grund, "Port verloren");
    EXPECT_TRUE(e->portVerloren);
    EXPECT_EQ(Gesendet(), (V{"@V<CR>", "@X<CR>"}));

    SchnittstelleSchliessen(S());
    const auto zu = Laufen("!fall a\n@V\n!fall b\n@X\n");
    ASSERT_TRUE(zu);
    EXPECT_EQ(zu->faelle[0].zeilen[0].grund, "nicht gesendet: kein Port offen");
    EXPECT_EQ(zu->faelle[1].grund, "ohne offenen Port nicht gelaufen");
}

// A port lost while the script pauses or waits for "leer" ends that line at once, not after
// its hour: the line fails, the clean-up and the cases after it do not run.
TEST_F(SkriptLauf, VerlorenerPortBeendetPauseSofort) {
    VerlustWaehrend("!fall p\n@V\n!pause 30000\n@X\n!aufraeumen\nA1,0<EOF>\n!fall q\n@LX\n");
}

TEST_F(SkriptLauf, VerlorenerPortBeendetBisLeerSofort) {
    VollNachErstemRahmen(*sim);
    VerlustWaehrend(
        "!fall b\nW1<EOF>\n!bis-leer 30000\n@X\n!aufraeumen\nA1,0<EOF>\n!fall q\n@LX\n");
}

TEST_F(SkriptLauf, OhneBewegenLaufenNurAbfragen) {
    Skriptoptionen o;
    o.bewegen = false;
    const auto e = Laufen(
        "!unbekannt XYZ\n"
        "!fall abfragen\n@V\nXYZ\t?<CR>\n"
        "!fall ausgang\n@X\nA2,1<EOF>\n!aufraeumen\nA2,0<EOF>\n"
        "!fall nur das aufraeumen\n@V\n!aufraeumen\n@S\n",
        o);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->faelle[0].urteil, Urteil::Bestanden);
    EXPECT_EQ(e->faelle[1].urteil, Urteil::Uebersprungen);
    EXPECT_EQ(e->faelle[1].grund,
              "ändert die Steuerung, nur mit --bewegen: Ausgang A2 setzen, Ausgang A2 rücksetzen");
    EXPECT_EQ(e->faelle[2].urteil, Urteil::Uebersprungen);
    EXPECT_EQ(Gesendet(), (V{"@V<CR>", "XYZ<CR>"}));
}

// The end of each command and of each script, as the session's thread reports them.
struct Laufende : Beobachter {
    std::mutex mutex;
    std::condition_variable geaendert;
    int erledigt = 0;
    std::shared_ptr<const Skriptergebnis> ergebnis;
    void Auftragsstand(bool laeuft, int) override {
        std::lock_guard<std::mutex> g(mutex);
        if (!laeuft) ++erledigt;
        geaendert.notify_all();
    }
    void SkriptBeendet(std::shared_ptr<const Skriptergebnis> e) override {
        std::lock_guard<std::mutex> g(mutex);
        ergebnis = std::move(e);
        geaendert.notify_all();
    }
    // False when `bedingung` did not come within the (generous) bound.
    template <class Bedingung>
    bool Bis(Bedingung bedingung) {
        std::unique_lock<std::mutex> g(mutex);
        return geaendert.wait_for(g, std::chrono::seconds(20), bedingung);
    }
};

// The operator's stop while the script waits: the run ends at once, then the session's stop
// sends "@S".
TEST_F(SkriptLauf, StoppWecktPauseUndBisLeerOhneAufraeumen) {
    struct Fall {
        const char* name;
        std::string skript;
        bool still = false;  // the controller answers nothing
    };
    VollNachErstemRahmen(*sim);
    // Left behind with the session if the stop never comes, so on the heap.
    auto laufende = std::make_unique<Laufende>();
    Laufende& ende = *laufende;
    Anmeldung angemeldet(S(), &ende);
    // The port belongs to the session's thread.
    SchnittstelleSchliessen(S());
    S().Starten();
    S().Auftragen(Auftrag::Port(1));
    ASSERT_TRUE(ende.Bis([&] { return ende.erledigt == 1; }));
    ASSERT_EQ(S().PortOffen(), 1);
    const Fall faelle[] = {
        {"pause", "!fall p\n@V\n!pause 3600000\n@X\n!aufraeumen\nA1,0<EOF>\n!fall q\n@LX\n"},
        {"bis-leer", "!fall b\nW1<EOF>\n!bis-leer 3600000\n@X\n!aufraeumen\nA1,0<EOF>\n"},
        {"antwort", "!fall a\n!frist 600000\n@V\t<->\n!aufraeumen\nA1,0<EOF>\n", true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        sim->clearFrames();
        sim->setSilent(f.still);
        auto gelesen = SkriptLesen(f.skript, "probe");
        ASSERT_TRUE(std::holds_alternative<Skript>(gelesen));
        Auftrag a =
            SkriptAuftrag(std::make_shared<const Skript>(std::get<Skript>(std::move(gelesen))), {});
        {
            std::lock_guard<std::mutex> g(ende.mutex);
            ende.ergebnis.reset();
        }
        S().Auftragen(std::move(a));
        // The first frame is out, the script waits (its reply came or not at all).
        ASSERT_TRUE(sim->waitForFrames(1, std::chrono::seconds(20)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        S().Stoppen();
        // Woken by the stop, not after the hour: a bound, so that a stop that does not wake
        // the wait fails here instead of hanging the suite.
        if (!ende.Bis([&] { return ende.ergebnis != nullptr; })) {
            ADD_FAILURE() << "the stop did not end the script within 20 s";
            // Its thread cannot be joined while it waits: left behind, the test ends.
            angemeldet.Lassen();
            (void)laufende.release();
            (void)sitzung.release();
            return;
        }
        std::shared_ptr<const Skriptergebnis> e;
        {
            std::lock_guard<std::mutex> g(ende.mutex);
            e = ende.ergebnis;
        }
        EXPECT_EQ(e->faelle[0].urteil, Urteil::Abgebrochen);
        // The stopped line itself is "abgebrochen"; the clean-up did not run: "übersprungen".
        int aufraeumen = 0;
        for (const Zeilenergebnis& z : e->faelle[0].zeilen) {
            if (!z.aufraeumen) continue;
            ++aufraeumen;
            EXPECT_EQ(z.urteil, Urteil::Uebersprungen) << z.zeile;
        }
        EXPECT_EQ(aufraeumen, 1);
        for (std::size_t i = 1; i < e->faelle.size(); ++i)
            EXPECT_EQ(e->faelle[i].urteil, Urteil::Uebersprungen);
        sim->setSilent(false);
        // Only the stop's "@S" after the line that waited: no clean-up, nothing after.
        ASSERT_TRUE(sim->waitForFrames(2, std::chrono::seconds(20)));
        const V g = Gesendet();
        EXPECT_EQ(g.back(), "@S<CR>");
        for (const std::string& r : g) EXPECT_NE(r, "A1,0<EOF>");
    }
}

}  // namespace
