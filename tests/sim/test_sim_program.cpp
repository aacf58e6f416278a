// varnek_sim as a child process, as the run script and the benchmarks start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "line.h"

using namespace simtest;

// posix_spawn takes the environment as an argument, so passing this one on gives the child what
// the test itself runs with.
extern char** environ;

namespace {

// Owns the process and both pipe ends until it goes out of scope. A test that closes `in` itself
// must set it to -1, or the destructor closes that number again, perhaps after it was given to
// something else.
struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input, ours to close
    int out = -1;  // its standard output

    // Starts the program; `devNullStdin` gives it /dev/null instead of a pipe.
    Child(std::vector<std::string> args, bool devNullStdin = false) {
        int i[2], o[2];
        // O_CLOEXEC keeps our ends out of the child. If it inherited the write end of its own
        // stdin, closing `in` would not bring it an end of file. The copies dup2 makes on 0 and 1
        // lack the flag and survive the exec.
        if (::pipe2(i, O_CLOEXEC) != 0 || ::pipe2(o, O_CLOEXEC) != 0) return;
        // posix_spawn, not fork: a fork of a ThreadSanitizer test may hang in the runtime.
        posix_spawn_file_actions_t fa;
        ::posix_spawn_file_actions_init(&fa);
        // The stdin pipe exists in both modes, so `in` is a valid descriptor here too, but nothing
        // the test writes to it reaches the child.
        if (devNullStdin)
            ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        else
            ::posix_spawn_file_actions_adddup2(&fa, i[0], 0);
        ::posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        std::vector<char*> argv;
        // Goes in before any pointer is taken: an insertion moves the strings, and pointers into
        // them would dangle.
        args.insert(args.begin(), VARNEK_SIM_PROGRAM);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns its error and leaves pid unspecified, hence the reset to -1, which
        // tells the destructor that there is nothing to kill.
        if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        ::posix_spawn_file_actions_destroy(&fa);
        ::close(i[0]);
        ::close(o[1]);
        in = i[1];
        // With our copy of the write end closed above, the child's exit shows here as an end of
        // file.
        out = o[0];
    }
    ~Child() {
        // After waitExit has reaped the child its pid may belong to another process, so it must
        // not be signalled. Otherwise SIGKILL cannot be ignored, and the blocking waitpid leaves
        // no zombie.
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }

    // Its standard output up to the next newline.
    std::string nextLine(int ms = 5000) const {
        // Reads byte by byte so that nothing after the newline is taken from the pipe and the next
        // call starts on the next line. The limit applies to each byte, not to the line. On a
        // time-out or end of file it returns what came so far, perhaps nothing.
        std::string s;
        char c = 0;
        pollfd p{out, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && ::read(out, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }

    // Waits up to `ms` for the exit; returns the exit status, or -1 if it still runs.
    int waitExit(int ms) {
        // Tries every 10 ms and at least once, even for 0; 300 makes 31 tries.
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                // Death by a signal maps to 128 plus its number, as in a shell: SIGKILL gives 137,
                // which no test can mistake for the expected 0 or 2.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    // Set once waitExit has reaped the process.
    bool exited = false;
};

TEST(Program, PrintsItsDeviceFirstAndEndsWhenStdinCloses) {
    Child sim({"--time-scale", "0"});
    const std::string path = sim.nextLine();
    // rfind from position 0 can match at the start alone, so this is a prefix test.
    ASSERT_EQ(path.rfind("/dev/", 0), 0U) << path;
    {
        // The block ends the Line before stdin closes, so the exit below follows from stdin alone.
        Line line(path);
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(line.ask("@V\r"), "@V SIM 1.0\r");
        EXPECT_EQ(line.ask("A1,1\x01"), "0\r");
    }
    ::close(sim.in);
    sim.in = -1;
    EXPECT_EQ(sim.waitExit(5000), 0);
}

TEST(Program, IgnoresANullStdinAndEndsOnSigterm) {
    Child sim({"--silent"}, true);
    const std::string path = sim.nextLine();
    ASSERT_FALSE(path.empty());
    // /dev/null reads as end of file at once, which on a pipe ends the program, so 300 ms without
    // an exit shows the difference.
    EXPECT_EQ(sim.waitExit(300), -1) << "still serving";
    Line line(path);
    line.write("@V\r");
    EXPECT_EQ(line.readFor(milliseconds(200)), "");
    ::kill(sim.pid, SIGTERM);
    // A status of 0 means the signal was handled; dying of SIGTERM would give 143.
    EXPECT_EQ(sim.waitExit(5000), 0);
}

TEST(Program, OptionsShapeTheReplies) {
    Child sim({"--noise", "4e00", "--split", "2,50", "--buffer", "2", "--low-water", "0",
               "--time-scale", "0.01"});
    Line line(sim.nextLine());
    ASSERT_TRUE(line.ok());
    line.write("W10000\x01");  // 100 ms
    // The noise 4e00 is 'N' and a NUL. The literal is split because "\00" would be one octal
    // escape, and the length is given because the NUL would end the string early.
    EXPECT_EQ(line.reply(), std::string("N\0"
                                        "0\r",
                                        4));
    line.write("W10000\x01");
    // The second command fills the buffer of two, so its acknowledgement carries 0x03.
    EXPECT_EQ(line.reply(), std::string("N\0"
                                        "0\x03\r",
                                        5));
    // at(0) throws when nothing came, which fails the test instead of reading past the end.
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
    const Case cases[] = {
        {"option", {"--replug-after", "2,0.3"}, "", "@X\r"},
        {"stdin", {}, "replug 0.3\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the name into this array, so each round needs a fresh template.
        char dir[] = "/tmp/vsim-prog-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        const std::string link = std::string(dir) + "/ttyVARNEK";
        std::vector<std::string> args = {"--link", link, "--time-scale", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child sim(args);
        const std::string first = sim.nextLine();
        ASSERT_EQ(first.rfind("/dev/", 0), 0U) << first;
        Line old(link);
        ASSERT_TRUE(old.ok());
        EXPECT_EQ(old.ask("A1,1\x01"), "0\r");
        if (!c.stdinLine.empty()) {
            ASSERT_EQ(::write(sim.in, c.stdinLine.data(), c.stdinLine.size()),
                      static_cast<ssize_t>(c.stdinLine.size()));
        }
        // In the "option" case A1,1 was frame one and this is frame two, the count given to
        // --replug-after.
        if (!c.trigger.empty()) old.write(c.trigger);
        EXPECT_EQ(old.readFor(milliseconds(2000)), "");
        EXPECT_TRUE(old.hungUp());

        const std::string fresh = sim.nextLine();
        EXPECT_EQ(fresh.rfind("/dev/", 0), 0U) << fresh;
        // `old` still holds the first device, so its number cannot be given out again.
        EXPECT_NE(fresh, first) << "the old device is still held open here";
        char target[256] = {};
        // readlink adds no terminator; the zeroed array, read one byte short, supplies it.
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(target, fresh);
        Line again(link);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.ask("@V\r"), "@V SIM 1.0\r");
        EXPECT_EQ(again.ask("@X\r"), "@X100000\r");

        ::close(sim.in);
        sim.in = -1;
        EXPECT_EQ(sim.waitExit(5000), 0);
        struct stat st {};
        // lstat looks at the link itself. stat would fail on a dangling link as well and so would
        // not show that it was removed.
        EXPECT_NE(::lstat(link.c_str(), &st), 0);
        ::rmdir(dir);
    }
}

TEST(Program, ChaosOptionsChooseTheFaults) {
    char dir[] = "/tmp/vsim-prog-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/ttyVARNEK";
    Child sim({"--link", link, "--time-scale", "0", "--chaos", "9", "--chaos-rate", "1",
               "--chaos-faults", "full,no-cr"});
    ASSERT_EQ(sim.nextLine().rfind("/dev/", 0), 0U);
    Line line(link);
    ASSERT_TRUE(line.ok());
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        line.write("A1,1\x01");
        // A reply without its CR has no end to wait for, so this collects for a fixed time.
        std::string r = line.readFor(milliseconds(120));
        r.erase(std::remove(r.begin(), r.end(), '\x02'), r.end());  // a full buffer's, later
        seen.insert(r);
    }
    // At rate 1 an untouched "0\r" would appear as a third member, and a fault that did not occur
    // in the 20 frames would be missing.
    EXPECT_EQ(seen, (std::set<std::string>{"0\x03\r", "0"})) << "every frame, only these two";
    ::close(sim.in);
    sim.in = -1;
    EXPECT_EQ(sim.waitExit(5000), 0);
    ::rmdir(dir);
}

TEST(Program, HelpAndBadOptions) {
    Child help({"--help"});
    EXPECT_NE(help.nextLine().find("varnek_sim"), std::string::npos);
    EXPECT_EQ(help.waitExit(5000), 0);
    // The failure message prints args[1], so each case needs at least two entries.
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
        Child child(args);
        // The child's stdin stays open meanwhile, so a program that accepted the options would go
        // on serving and give -1.
        EXPECT_EQ(child.waitExit(5000), 2) << args[0] << " " << args[1];
    }
}

}  // namespace
