// A half-open connection: ser2net in one network namespace, the runner in another, joined by
// a veth pair that the test makes itself (no other network is touched). The link is taken
// down in the middle of a continuous run: no FIN, no RST reaches the runner, which must find
// the peer gone by itself (TCP_USER_TIMEOUT, keepalive) and end with exit 1, the device gone,
// within the stated bound. Without namespaces (no root, no iproute2) the test is skipped with
// the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.h"
#include "fernleitung.h"
#include "ser2net.h"
#include "varnek_sim.h"

using namespace std::chrono_literals;

namespace {

int Ip(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/sbin/ip");
    testprog::Child c(args);
    return c.started() ? c.wait() : -1;
}

// Two namespaces and the veth pair between them, gone with the object.
struct Netze {
    std::string server, client, vs, vc;
    std::string warum;
    bool gut = false;
    Netze() {
        const std::string n = std::to_string(::getpid() % 100000);
        server = "varnek_s" + n;
        client = "varnek_c" + n;
        vs = "vks" + n;
        vc = "vkc" + n;
        if (::access("/usr/sbin/ip", X_OK) != 0) {
            warum = "no /usr/sbin/ip (iproute2)";
            return;
        }
        if (Ip({"netns", "add", server}) != 0 || Ip({"netns", "add", client}) != 0) {
            warum = "cannot make network namespaces (root needed)";
            return;
        }
        gut = Ip({"link", "add", vs, "type", "veth", "peer", "name", vc}) == 0 &&
              Ip({"link", "set", vs, "netns", server}) == 0 &&
              Ip({"link", "set", vc, "netns", client}) == 0 &&
              Ip({"-n", server, "addr", "add", "10.231.0.1/30", "dev", vs}) == 0 &&
              Ip({"-n", client, "addr", "add", "10.231.0.2/30", "dev", vc}) == 0 &&
              Ip({"-n", server, "link", "set", vs, "up"}) == 0 &&
              Ip({"-n", client, "link", "set", vc, "up"}) == 0 &&
              Ip({"-n", server, "link", "set", "lo", "up"}) == 0 &&
              Ip({"-n", client, "link", "set", "lo", "up"}) == 0;
        if (!gut) warum = "cannot make the veth pair";
    }
    ~Netze() {
        Ip({"netns", "del", server});
        Ip({"netns", "del", client});
    }
};

std::string Datei(const std::string& pfad) {
    std::ifstream in(pfad);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(Halboffen, KabelGezogenImDauerbetrieb) {
    Netze netze;
    if (!netze.gut) GTEST_SKIP() << netze.warum;
    vsim::Options o;
    o.timeScale = 0;
    vsim::Controller sim(o);
    ASSERT_TRUE(sim.start());
    // Replies come 20 ms after each frame: the run lasts long enough to be cut in the middle.
    sim.setReplyDelay(20ms);
    Ser2net ser2net;
    ser2net.Im(netze.server, "10.231.0.1");
    std::string warum;
    ASSERT_TRUE(ser2net.Starten({{sim.devicePath(), true}}, warum)) << warum;

    const std::string m = ::testing::TempDir() + "varnek_halboffen_" + std::to_string(::getpid());
    ::unlink(m.c_str());
    testprog::Child lauf({"/usr/sbin/ip", "netns", "exec", netze.client, VARNEK_CLI_PROGRAMM,
                         "--port", ser2net.Url(0), "--mitschnitt", m, "dauerbetrieb"});
    if (!sim.waitForFrames(30, 20s)) {
        ::kill(lauf.pid(), SIGKILL);
        lauf.wait();
        FAIL() << "no run through the veth pair: " << lauf.out << lauf.err << ser2net.Log();
    }
    // The cable pulled on the server's side: nothing reaches the runner any more.
    ASSERT_EQ(Ip({"-n", netze.server, "link", "set", netze.vs, "down"}), 0);
    const auto t0 = std::chrono::steady_clock::now();
    // A runner that never finds the peer gone would go on for 1000 time-outs: ended after
    // 15 s, so that the test fails instead of hanging (and its namespaces are removed).
    std::atomic<bool> fertig{false};
    std::thread waechter([&] {
        for (int i = 0; i < 1500 && !fertig; ++i) std::this_thread::sleep_for(10ms);
        if (!fertig) ::kill(lauf.pid(), SIGKILL);
    });
    const int status = lauf.wait();
    fertig = true;
    waechter.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("half-open found after %.2f s (bound %.1f s)\n", s,
                Fernleitung::UnbestaetigtMs / 1000.0);
    RecordProperty("halboffen_ms", std::to_string(static_cast<int>(s * 1000)));
    EXPECT_EQ(status, 1) << lauf.err;
    EXPECT_LT(s, Fernleitung::UnbestaetigtMs / 1000.0 + 1.0) << "not within the bound";
    EXPECT_NE(lauf.err.find("Port verloren"), std::string::npos) << lauf.err;
    const std::string t = Datei(m);
    EXPECT_NE(t.find("Abbruch: Ger\xC3\xA4t getrennt nach "), std::string::npos) << t;
    EXPECT_EQ(t.find("silence="), std::string::npos) << "the reply's time-out came first:\n" << t;
    ::unlink(m.c_str());
}
