// varnek_sim as a child process, as the run script and the benchmarks start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "line.h"

using namespace simtest;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input, ours to close
    int out = -1;  // its standard output

    // Starts the program; `devNullStdin` gives it /dev/null instead of a pipe.
    Child(std::vector<std::string> args, bool devNullStdin = false) {
        int i[2], o[2];
        if (::pipe2(i, O_CLOEXEC) != 0 || ::pipe2(o, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            const int stdinFd = devNullStdin ? ::open("/dev/null", O_RDONLY) : i[0];
            ::dup2(stdinFd, 0);
            ::dup2(o[1], 1);
            std::vector<char*> argv;
            args.insert(args.begin(), VARNEK_SIM_PROGRAM);
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(i[0]);
        ::close(o[1]);
        in = i[1];
        out = o[0];
    }
    ~Child() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }

    // Its standard output up to the first newline.
    std::string firstLine(int ms = 5000) const {
        std::string s;
        char c = 0;
        pollfd p{out, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && ::read(out, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }

    // Waits up to `ms` for the exit; returns the exit status, or -1 if it still runs.
    int waitExit(int ms) {
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    bool exited = false;
};

TEST(Program, PrintsItsDeviceFirstAndEndsWhenStdinCloses) {
    Child sim({"--time-scale", "0"});
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0U) << path;
    {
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
    const std::string path = sim.firstLine();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(sim.waitExit(300), -1) << "still serving";
    Line line(path);
    line.write("@V\r");
    EXPECT_EQ(line.readFor(milliseconds(200)), "");
    ::kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.waitExit(5000), 0);
}

TEST(Program, OptionsShapeTheReplies) {
    Child sim({"--noise", "4e00", "--split", "2,50", "--buffer", "2", "--low-water", "0",
               "--time-scale", "0.01"});
    Line line(sim.firstLine());
    ASSERT_TRUE(line.ok());
    line.write("W10000\x01");  // 100 ms
    EXPECT_EQ(line.reply(), std::string("N\0"
                                        "0\r",
                                        4));
    line.write("W10000\x01");
    EXPECT_EQ(line.reply(), std::string("N\0"
                                        "0\x03\r",
                                        5));
    EXPECT_EQ(line.chunks(milliseconds(2000), [](const std::string& s) { return !s.empty(); })
                  .at(0)
                  .bytes,
              "\x02");
}

TEST(Program, HelpAndBadOptions) {
    Child help({"--help"});
    EXPECT_NE(help.firstLine().find("varnek_sim"), std::string::npos);
    EXPECT_EQ(help.waitExit(5000), 0);
    Child bad({"--split", "x"});
    EXPECT_EQ(bad.waitExit(5000), 2);
}

}  // namespace
