// Soak: three continuous runs back to back against a controller that splits its replies and
// reports its buffer full and empty in between.
#include <mutex>
#include <vector>

#include "simulator_fixture.h"

namespace {

using std::chrono::milliseconds;

// The flow-control bytes and the terminator, and what panel 3 shows for each; every other
// byte of a reply is shown as it came.
constexpr const char* VollByte = "\x03";
constexpr const char* VollGezeigt = "3";
constexpr const char* LeerByte = "\x02";
constexpr const char* LeerGezeigt = "2";
constexpr const char* CrByte = "\r";
constexpr const char* CrGezeigt = "CR";

TEST_F(MitSimulator, DreiDauerlaeufeOhneVerlust) {
    std::mutex mu;
    std::vector<std::string> erwartet;  // panel 3 for each reply the controller sent, in order
    std::size_t nummer = 0;
    sim->setResponder([&](const vsim::Frame&) {
        std::lock_guard<std::mutex> lk(mu);
        ++nummer;
        // Full now and then, empty again later; the reply comes in up to three pieces.
        std::string kopf, mitte, kopfGezeigt, mitteGezeigt;
        if (nummer % 37 == 0) kopf = VollByte, kopfGezeigt = VollGezeigt;
        if (nummer % 37 == 20) mitte = LeerByte, mitteGezeigt = LeerGezeigt;
        const std::string zahl = std::to_string(nummer % 1000);
        vsim::Reply r{{milliseconds(0), kopf + "K"}};
        if (nummer % 3 != 0) r.push_back({milliseconds(1), zahl + mitte});
        if (nummer % 3 == 1) r.push_back({milliseconds(2), CrByte});
        if (nummer % 3 == 2) r.back().bytes += CrByte;
        if (nummer % 3 == 0) r.back().bytes += zahl + mitte + CrByte;
        erwartet.push_back(kopfGezeigt + "K" + zahl + mitteGezeigt + CrGezeigt);
        return std::optional<vsim::Reply>(r);
    });

    for (int lauf = 0; lauf < 3; ++lauf) protokoll::DauerbetriebButtonClick(S());

    const std::string rahmen = std::string(DauerbetriebBefehl) + "\r";
    ASSERT_EQ(rahmen, "L1,x4000,y4000,z4000\r");
    std::string gesendet;
    for (int i = 0; i < 3000; ++i) gesendet += rahmen;
    const auto frames = sim->frames();
    ASSERT_EQ(frames.size(), 3000U);
    for (const auto& f : frames) ASSERT_EQ(f.text + f.terminator, rahmen);
    EXPECT_EQ(sim->receivedBytes(), gesendet);

    // Each reply's interpreted text, in the order the panel showed them.
    std::vector<std::string> gezeigt;
    for (const auto& e : fenster.verlauf) {
        if (e.panel != PanelEmpfangen || e.text.empty() || e.text == " ") continue;
        ASSERT_NE(e.text, "keine Quittierung") << "after reply " << gezeigt.size();
        gezeigt.push_back(e.text);
    }
    std::lock_guard<std::mutex> lk(mu);
    ASSERT_EQ(erwartet.size(), 3000U);
    ASSERT_EQ(gezeigt.size(), erwartet.size());
    for (std::size_t i = 0; i < gezeigt.size(); ++i)
        ASSERT_EQ(gezeigt[i], erwartet[i]) << "reply " << i + 1;
    // Spot checks of the table above: a full byte leads reply 37, an empty one sits in 20.
    EXPECT_EQ(gezeigt[36], "3K37CR");
    EXPECT_EQ(gezeigt[19], "K202CR");
    // 3000 = 81 * 37 + 3: the last flow-control byte was the 0x03 of reply 2997.
    EXPECT_EQ(Z().PufferVoll, 1);
    EXPECT_EQ(fenster.Panel(PanelSpeicher), "voll");
    EXPECT_EQ(fenster.ergebnisse[Ergebnisfeld::Dauerbetrieb], "1000");
}

}  // namespace
