// A program started as the run script starts it, with its standard input, output and error on
// pipes. posix_spawn, not fork: a fork of a ThreadSanitizer test may hang in the runtime.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace simtest {

class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        int i[2], o[2], e[2];
        if (::pipe2(i, O_CLOEXEC) != 0 || ::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        ::posix_spawn_file_actions_init(&fa);
        ::posix_spawn_file_actions_adddup2(&fa, i[0], 0);
        ::posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        ::posix_spawn_file_actions_adddup2(&fa, e[1], 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&fa);
        ::close(i[0]);
        ::close(o[1]);
        ::close(e[1]);
        in_ = i[1];
        out_ = o[0];
        err_ = e[0];
    }
    ~Child() {
        closeInput();
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Standard output up to the next newline (empty after `ms` without one).
    std::string line(int ms = 10000) {
        std::string s;
        char c = 0;
        pollfd p{out_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }

    // Ends a simulator that watches its standard input.
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // Waits for the end; returns the exit status (128 + signal when killed). Standard output
    // not yet read and standard error are collected meanwhile.
    int wait() {
        if (status_ >= 0) return status_;
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        for (int open = 2; open > 0;) {
            if (::poll(p, 2, -1) < 0) break;
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                if (n <= 0) {
                    p[k].fd = -1;
                    --open;
                } else {
                    (k == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        int st = 0;
        rusage ru{};
        ::wait4(pid_, &st, 0, &ru);
        maxRssKb_ = ru.ru_maxrss;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }

    std::string out, err;  // filled by wait()
    long maxRssKb() const { return maxRssKb_; }  // its peak, once wait() returned

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int status_ = -1;
    long maxRssKb_ = 0;
};

}  // namespace simtest
