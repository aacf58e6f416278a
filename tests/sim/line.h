// The console's end of the simulator's line, as a test plays it: raw, non-blocking, with
// every chunk read and the time it came.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Chunk {
    std::string bytes;
    Clock::time_point at;
};

class Line {
  public:
    explicit Line(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~Line() {
        if (fd_ >= 0) ::close(fd_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void write(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Chunks as they come, until `enough` holds for all bytes so far or `limit` has passed.
    std::vector<Chunk> chunks(milliseconds limit,
                              const std::function<bool(const std::string&)>& enough = {}) {
        std::vector<Chunk> r;
        std::string all;
        const auto end = Clock::now() + limit;
        while (!(enough && enough(all))) {
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            char buf[8192];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) continue;
                hungUp_ = true;
                break;
            }
            r.push_back({std::string(buf, static_cast<std::size_t>(n)), Clock::now()});
            all += r.back().bytes;
        }
        return r;
    }

    // Everything that comes within `limit`.
    std::string readFor(milliseconds limit) { return join(chunks(limit)); }

    // Bytes up to and including the first CR that ends a read, as the console waits for it.
    std::string reply(milliseconds limit = milliseconds(2000)) {
        return join(
            chunks(limit, [](const std::string& s) { return !s.empty() && s.back() == '\r'; }));
    }

    // Sends a frame and returns its reply.
    std::string ask(const std::string& frame, milliseconds limit = milliseconds(2000)) {
        write(frame);
        return reply(limit);
    }

    // True once a read has reported the far end gone (end of file or EIO).
    bool hungUp() const { return hungUp_; }

    static std::string join(const std::vector<Chunk>& cs) {
        std::string s;
        for (const auto& c : cs) s += c.bytes;
        return s;
    }

  private:
    int fd_ = -1;
    bool hungUp_ = false;
};

inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace simtest
