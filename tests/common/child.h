// A program started as an operator's script or the run script starts it, with its standard
// input, output and error on pipes. posix_spawn, not fork: a test process has threads, and a
// fork of it under ThreadSanitizer may hang in the sanitizer's runtime before the exec.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testprog {

struct Options {
    bool nullInput = false;                       // /dev/null on its standard input, not a pipe
    std::optional<std::vector<std::string>> env;  // its whole environment; ours when unset
};

// What a program did, once it ended.
struct Result {
    int status = -1;  // exit status, 128 + signal, or -1 when it was killed for running too long
    std::string out, err;
    int signal = 0;  // the signal that ended it, if one did
    bool timedOut = false;
};

// Its standard output and error are drained on a thread of their own, so that a long run never
// blocks on a full pipe while the test waits for something else.
class Child {
  public:
    explicit Child(std::vector<std::string> argv, Options o = {}) {
        int i[2], a[2], e[2];
        if (::pipe2(i, O_CLOEXEC) != 0 || ::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        ::posix_spawn_file_actions_init(&fa);
        if (o.nullInput)
            ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        else
            ::posix_spawn_file_actions_adddup2(&fa, i[0], 0);
        ::posix_spawn_file_actions_adddup2(&fa, a[1], 1);
        ::posix_spawn_file_actions_adddup2(&fa, e[1], 2);
        std::vector<char*> args, env;
        for (auto& s : argv) args.push_back(s.data());
        args.push_back(nullptr);
        if (o.env) {
            for (auto& s : *o.env) env.push_back(s.data());
            env.push_back(nullptr);
        }
        if (::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(),
                           o.env ? env.data() : environ) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&fa);
        ::close(i[0]);
        ::close(a[1]);
        ::close(e[1]);
        in_ = i[1];
        if (o.nullInput) closeInput();
        reader_ = std::thread([this, a0 = a[0], e0 = e[0]] { drain(a0, e0); });
    }
    ~Child() {
        closeInput();
        if (pid_ > 0 && status_ == kRunning) kill();
        if (reader_.joinable()) reader_.join();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes to its standard input; false when not all of it went. The inputs used here fit a
    // pipe's buffer.
    bool write(const std::string& text) {
        std::size_t done = 0;
        while (in_ >= 0 && done < text.size()) {
            const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done == text.size();
    }
    // Ends a simulator that watches its standard input, and a runner that reads a script there.
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // Standard output up to the next newline, taken from `out`: empty after `ms` without one,
    // the rest when it ends without one.
    std::string line(int ms = 10000) {
        std::unique_lock<std::mutex> l(mutex_);
        newOutput_.wait_for(l, std::chrono::milliseconds(ms),
                            [&] { return outEnded_ || out_.find('\n') != std::string::npos; });
        const std::size_t nl = out_.find('\n');
        if (nl == std::string::npos && !outEnded_) return {};
        std::string s = out_.substr(0, nl);
        out_.erase(0, nl == std::string::npos ? nl : nl + 1);
        return s;
    }
    // Waits until the standard output not taken by line() holds `lines` whole lines; false
    // after `ms`.
    bool waitForLines(std::size_t lines, int ms) {
        std::unique_lock<std::mutex> l(mutex_);
        return newOutput_.wait_for(l, std::chrono::milliseconds(ms), [&] {
            return static_cast<std::size_t>(std::count(out_.begin(), out_.end(), '\n')) >= lines;
        });
    }
    // The standard output so far, less what line() took.
    std::string output() {
        std::lock_guard<std::mutex> l(mutex_);
        return out_;
    }

    // Waits up to `ms` (no bound when negative) for the end, then for its output; returns the
    // exit status (128 + signal), or -1 when it still runs.
    int wait(int ms = -1) {
        if (status_ != kRunning) return status_;
        if (pid_ <= 0) return status_ = 127;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int st = 0;
        rusage ru{};
        for (;;) {
            const pid_t r = ::wait4(pid_, &st, ms < 0 ? 0 : WNOHANG, &ru);
            if (r == pid_) break;
            if (r < 0 && errno != EINTR) return status_ = 127;
            if (ms >= 0 && std::chrono::steady_clock::now() > until) return -1;
            if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        maxRssKb_ = ru.ru_maxrss;
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        collect();
        return status_;
    }
    // Ends it at once; its status is then -1.
    void kill() {
        if (pid_ <= 0 || status_ != kRunning) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        status_ = -1;
        signal_ = SIGKILL;
        collect();
    }
    // Its input closed, its end within `ms`, or killed after it.
    Result finish(int ms = 30000) {
        closeInput();
        Result r;
        r.status = wait(ms);
        if (r.status == -1 && status_ == kRunning) {
            kill();
            r.timedOut = true;
        }
        r.out = out;
        r.err = err;
        r.signal = signal_;
        return r;
    }

    std::string out, err;  // what it printed (out less what line() took), once it ended
    long maxRssKb() const { return maxRssKb_; }  // its peak, once wait() returned

  private:
    static constexpr int kRunning = -2;

    void drain(int o, int e) {
        pollfd p[2] = {{o, POLLIN, 0}, {e, POLLIN, 0}};
        std::string* to[2] = {&out_, &err_};
        for (int open = 2; open > 0;) {
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int k = 0; k < 2; ++k) {
                if (p[k].fd < 0 || p[k].revents == 0) continue;
                char buf[4096];
                const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                std::lock_guard<std::mutex> l(mutex_);
                if (n <= 0) {
                    ::close(p[k].fd);
                    p[k].fd = -1;
                    --open;
                    if (k == 0) outEnded_ = true;
                } else {
                    to[k]->append(buf, static_cast<std::size_t>(n));
                }
                newOutput_.notify_all();
            }
        }
    }
    void collect() {
        if (reader_.joinable()) reader_.join();
        out = out_;
        err = err_;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int status_ = kRunning;
    int signal_ = 0;
    long maxRssKb_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable newOutput_;
    std::string out_, err_;
    bool outEnded_ = false;
};

// Runs a program to its end with `input` on its standard input; killed after `ms`.
inline Result run(std::vector<std::string> argv, const std::string& input = {}, int ms = 30000,
                  Options o = {}) {
    Child c(std::move(argv), std::move(o));
    c.write(input);
    return c.finish(ms);
}

}  // namespace testprog
