// Soak: three continuous runs back to back against a controller that splits its replies and
// reports its buffer full and empty in between.
#include <mutex>

#include "deutung.h"
#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

TEST_F(MitSimulator, DreiDauerlaeufeOhneVerlust) {
    std::mutex mu;
    std::string gesendet;  // every byte the controller sent, in order
    std::size_t nummer = 0;
    sim->setResponder([&](const vsim::Frame&) {
        std::lock_guard<std::mutex> lk(mu);
        ++nummer;
        // Full now and then, empty again later; the reply comes in up to three pieces.
        std::string kopf, mitte;
        if (nummer % 37 == 0) kopf = "\x03";
        if (nummer % 37 == 20) mitte = "\x02";
        const std::string zahl = std::to_string(nummer % 1000);
        vsim::Reply r{{milliseconds(0), kopf + "K"}};
        if (nummer % 3 != 0) r.push_back({milliseconds(1), zahl + mitte});
        if (nummer % 3 == 1) r.push_back({milliseconds(2), "\r"});
        if (nummer % 3 == 2) r.back().bytes += "\r";
        if (nummer % 3 == 0) r.back().bytes += zahl + mitte + "\r";
        for (const auto& stueck : r) gesendet += stueck.bytes;
        return std::optional<vsim::Reply>(r);
    });

    for (int lauf = 0; lauf < 3; ++lauf) protokoll::DauerbetriebButtonClick();

    const std::string rahmen = std::string(DauerbetriebBefehl) + "\r";
    ASSERT_EQ(rahmen, "L1,x4000,y4000,z4000\r");
    std::string erwartet;
    for (int i = 0; i < 3000; ++i) erwartet += rahmen;
    const auto frames = sim->frames();
    ASSERT_EQ(frames.size(), 3000U);
    for (const auto& f : frames) ASSERT_EQ(f.text + f.terminator, rahmen);
    EXPECT_EQ(sim->receivedBytes(), erwartet);

    // Each reply's interpreted text, in the order the panel showed them.
    std::string gezeigt;
    std::size_t antworten = 0;
    for (const auto& e : fenster.verlauf) {
        if (e.panel != 3 || e.text.empty() || e.text == " ") continue;
        ASSERT_NE(e.text, "keine Quittierung") << "after reply " << antworten;
        gezeigt += e.text;
        ++antworten;
    }
    std::lock_guard<std::mutex> lk(mu);
    EXPECT_EQ(antworten, 3000U);
    EXPECT_EQ(gezeigt, Gedeutet(gesendet));
    // 3000 = 81 * 37 + 3: the last flow-control byte was the 0x03 of reply 2997.
    EXPECT_EQ(Zustand.PufferVoll, 1);
    EXPECT_EQ(fenster.panels[5], "voll");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Dauerbetrieb], "1000");
}

}  // namespace
