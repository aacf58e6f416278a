// Eight benches through one ser2net: eight simulated controllers, served on eight TCP ports
// of one ser2net on 127.0.0.1, and eight `varnek_cli pruefen --bewegen --junit` side by side.
// Each JUnit file, read by junitparser, lists every case of a lone run under the same suite
// and case names, none failed; each controller received exactly the frames of a lone run, so
// that no bench's frames went to another. The whole time beside a lone run's is a figure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "ser2net.h"
#include "varnek_sim.h"

namespace {

constexpr int Baenke = 8;

std::vector<std::string> Rahmen(const vsim::Controller& sim) {
    std::vector<std::string> r;
    for (const auto& f : sim.frames()) r.push_back(f.text + f.terminator);
    return r;
}

// Every case of a JUnit file as junitparser reads it: "suite|case|classname|results" a line.
std::string Faelle(const std::string& datei) {
    testprog::Child py({"/usr/bin/python3", "-c",
                       "import sys\n"
                       "from junitparser import JUnitXml\n"
                       "for s in JUnitXml.fromfile(sys.argv[1]):\n"
                       "    for c in s:\n"
                       "        r = ','.join(type(x).__name__ for x in c.result)\n"
                       "        print(f'{s.name}|{c.name}|{c.classname}|{r}')\n",
                       datei});
    const int status = py.wait();
    return status == 0 ? py.out : "junitparser failed: " + py.err;
}

}  // namespace

TEST(AchtBaenke, EinSer2netAchtLaeufeNebeneinander) {
    std::vector<std::unique_ptr<vsim::Controller>> sims;
    std::vector<Ser2netPort> ports;
    for (int i = 0; i < Baenke; ++i) {
        sims.push_back(std::make_unique<vsim::Controller>(vsim::Options{}));
        ASSERT_TRUE(sims.back()->start());
        ports.push_back({sims.back()->devicePath(), true});
    }
    Ser2net ser2net;
    std::string warum;
    ASSERT_TRUE(ser2net.Starten(ports, warum)) << warum;
    const std::string dir = ::testing::TempDir() + "varnek_baenke_" + std::to_string(::getpid());
    ASSERT_EQ(::system(("mkdir -p " + dir).c_str()), 0);
    const auto junit = [&](int i) { return dir + "/bank" + std::to_string(i) + ".xml"; };
    const auto lauf = [&](int i) {
        return std::vector<std::string>{VARNEK_CLI_PROGRAMM, "--port",  ser2net.Url(i), "pruefen",
                                        "--bewegen",         "--junit", junit(i)};
    };

    // A lone run on the first bench: the frames and cases every bench must show.
    auto t0 = std::chrono::steady_clock::now();
    {
        testprog::Child c(lauf(0));
        ASSERT_EQ(c.wait(), 0) << c.out << c.err;
    }
    const double allein =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<std::string> soll = Rahmen(*sims[0]);
    const std::string sollFaelle = Faelle(junit(0));
    ASSERT_GE(soll.size(), 50u);
    ASSERT_NE(sollFaelle.find("puffer|voll und leer|puffer|\n"), std::string::npos) << sollFaelle;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ser2net lets the device go
    sims[0]->clearFrames();

    t0 = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<testprog::Child>> laeufe;
    for (int i = 0; i < Baenke; ++i) laeufe.push_back(std::make_unique<testprog::Child>(lauf(i)));
    std::vector<int> status;
    for (auto& l : laeufe) status.push_back(l->wait());
    const double alle =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < Baenke; ++i) {
        SCOPED_TRACE("bench " + std::to_string(i));
        EXPECT_EQ(status[static_cast<std::size_t>(i)], 0)
            << laeufe[static_cast<std::size_t>(i)]->err;
        EXPECT_EQ(Faelle(junit(i)), sollFaelle);
        EXPECT_EQ(Rahmen(*sims[static_cast<std::size_t>(i)]), soll);
    }
    std::printf("eight benches %.2f s, one bench alone %.2f s: %.2f x\n", alle, allein,
                alle / allein);
    RecordProperty("acht_durch_eine", std::to_string(alle / allein));
    ::system(("rm -rf " + dir).c_str());
}
