// varnek_sim as a child process, as the run script and the benchmarks start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "line.h"

using namespace simtest;

namespace {

// The simulator program with `args`; `devNullStdin` gives it /dev/null instead of a pipe.
testprog::Child Sim(std::vector<std::string> args, bool devNullStdin = false) {
    // The program's path goes in as element 0, so callers list options only. `args` is a copy,
    // which is why the bad-options loop can still print `args[0]` after the call.
    args.insert(args.begin(), VARNEK_SIM_PROGRAM);
    testprog::Options o;
    o.nullInput = devNullStdin;
    return testprog::Child(std::move(args), o);
}

TEST(Program, PrintsItsDeviceFirstAndEndsWhenStdinCloses) {
    auto sim = Sim({"--time-scale", "0"});
    const std::string path = sim.line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0U) << path;
    {
        // The scope closes the test's descriptor before stdin is closed, so the exit is checked
        // with no client left on the device.
        Line line(path);
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(line.ask("@V\r"), "@V SIM 1.0\r");
        EXPECT_EQ(line.ask("A1,1\x01"), "0\r");
    }
    sim.closeInput();
    EXPECT_EQ(sim.wait(5000), 0);
}

TEST(Program, IgnoresANullStdinAndEndsOnSigterm) {
    auto sim = Sim({"--silent"}, true);
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // -1 stands for a child that has not ended within the time. With /dev/null as stdin a read
    // gives end of file at once, and that must not count as the close that ends the program in the
    // test above.
    EXPECT_EQ(sim.wait(300), -1) << "still serving";
    Line line(path);
    line.write("@V\r");
    // `readFor` passes no `enough`, so it listens for the full 200 ms unless the line hangs up.
    EXPECT_EQ(line.readFor(milliseconds(200)), "");
    ::kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.wait(5000), 0);
}

TEST(Program, OptionsShapeTheReplies) {
    auto sim = Sim({"--noise", "4e00", "--split", "2,50", "--buffer", "2", "--low-water", "0",
                    "--time-scale", "0.01"});
    Line line(sim.line());
    ASSERT_TRUE(line.ok());
    line.write("W10000\x01");  // 100 ms
    // The noise 4e00 is 'N' and a NUL, put before the reply "0\r". The explicit length 4 keeps the
    // string from ending at the NUL, and the literal is cut in two because "\00" would be read as
    // a single octal escape.
    EXPECT_EQ(line.reply(), std::string("N\0"
                                        "0\r",
                                        4));
    // This must be sent while the first W10000 still runs: it then fills the buffer of two, and
    // the acknowledgement carries 0x03 before its CR.
    line.write("W10000\x01");
    EXPECT_EQ(line.reply(), std::string("N\0"
                                        "0\x03\r",
                                        5));
    // The 0x02 comes alone, without a CR, so `reply()` would wait out its limit. If nothing comes,
    // `at(0)` throws and the test fails.
    EXPECT_EQ(line.chunks(milliseconds(2000), [](const std::string& s) { return !s.empty(); })
                  .at(0)
                  .bytes,
              "\x02");
}

TEST(Program, ReplugsBehindTheLinkAndPrintsTheFreshDevice) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinLine;  // written once the first device answers
        std::string trigger;    // then sent on the line: the frame that unplugs it, if any
    };
    // In the option case frames are counted: A1,1 is the first and @X the second, so "2,0.3"
    // unplugs on @X, which stays unanswered. The stdin case needs no frame to set it off.
    const Case cases[] = {
        {"option", {"--replug-after", "2,0.3"}, "", "@X\r"},
        {"stdin", {}, "replug 0.3\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char dir[] = "/tmp/vsim-prog-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        const std::string link = std::string(dir) + "/ttyVARNEK";
        std::vector<std::string> args = {"--link", link, "--time-scale", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto sim = Sim(args);
        const std::string first = sim.line();
        ASSERT_EQ(first.rfind("/dev/", 0), 0U) << first;
        Line old(link);
        ASSERT_TRUE(old.ok());
        EXPECT_EQ(old.ask("A1,1\x01"), "0\r");
        if (!c.stdinLine.empty()) {
            ASSERT_TRUE(sim.write(c.stdinLine));
        }
        if (!c.trigger.empty()) old.write(c.trigger);
        // This returns well before two seconds once a read reports the hang-up. It also has to run
        // before `hungUp()` is asked, since only a read sets that flag.
        EXPECT_EQ(old.readFor(milliseconds(2000)), "");
        EXPECT_TRUE(old.hungUp());

        const std::string fresh = sim.line();
        EXPECT_EQ(fresh.rfind("/dev/", 0), 0U) << fresh;
        EXPECT_NE(fresh, first) << "the old device is still held open here";
        // `readlink` writes no terminating NUL; the zeroed array and the size less one supply it.
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(target, fresh);
        Line again(link);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.ask("@V\r"), "@V SIM 1.0\r");
        // In the option case this is the second frame on the fresh device, and it is answered: the
        // unplugging does not repeat.
        EXPECT_EQ(again.ask("@X\r"), "@X100000\r");

        sim.closeInput();
        EXPECT_EQ(sim.wait(5000), 0);
        struct stat st {};
        // `lstat` looks at the link itself. `stat` would also fail on a link left dangling and so
        // hide it.
        EXPECT_NE(::lstat(link.c_str(), &st), 0);
        ::rmdir(dir);
    }
}

TEST(Program, ChaosOptionsChooseTheFaults) {
    char dir[] = "/tmp/vsim-prog-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/ttyVARNEK";
    auto sim = Sim({"--link", link, "--time-scale", "0", "--chaos", "9", "--chaos-rate", "1",
                    "--chaos-faults", "full,no-cr"});
    ASSERT_EQ(sim.line().rfind("/dev/", 0), 0U);
    Line line(link);
    ASSERT_TRUE(line.ok());
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        line.write("A1,1\x01");
        // A reply without its CR would keep `reply()` waiting for its whole limit, so each frame
        // gets a fixed 120 ms window, about 2.4 s for the twenty.
        std::string r = line.readFor(milliseconds(120));
        r.erase(std::remove(r.begin(), r.end(), '\x02'), r.end());  // a full buffer's, later
        seen.insert(r);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"0\x03\r", "0"})) << "every frame, only these two";
    sim.closeInput();
    EXPECT_EQ(sim.wait(5000), 0);
    ::rmdir(dir);
}

TEST(Program, HelpAndBadOptions) {
    auto help = Sim({"--help"});
    EXPECT_NE(help.line().find("varnek_sim"), std::string::npos);
    EXPECT_EQ(help.wait(5000), 0);
    // Cases that are about another option's value still name a link where one is required, so that
    // a missing link is not the reason for the refusal.
    const std::vector<std::string> bad[] = {
        {"--split", "x"},
        {"--replug-after", "1,0.5"},  // without --link
        {"--replug-after", "1", "--link", "/tmp/vsim-unused"},
        {"--replug-after", "0,1", "--link", "/tmp/vsim-unused"},
        {"--replug-after", "1,-1", "--link", "/tmp/vsim-unused"},
        {"--replug-after", "1,1", "--hang-up-after", "2", "--link", "/tmp/vsim-unused"},
        {"--chaos", "5"},  // without --link
        {"--chaos", "x", "--link", "/tmp/vsim-unused"},
        {"--chaos", "-5", "--link", "/tmp/vsim-unused"},
        {"--chaos-rate", "1.5"},
        {"--chaos-faults", "noise,fire"},
        {"--chaos-faults", "noise,"},
        {"--chaos", "5", "--link", "/tmp/vsim-unused", "--nachspielen", "/dev/null"},
    };
    for (const auto& args : bad) {
        auto child = Sim(args);
        // A program that took the options and went on serving would give -1 here, not 2.
        EXPECT_EQ(child.wait(5000), 2) << args[0] << " " << args[1];
    }
}

}  // namespace
