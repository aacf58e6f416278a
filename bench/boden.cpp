// The floor: the least a client can do on this line, plain poll, read and write, no
// display. What it takes per frame beyond the line's own time is the simulator's and the
// pseudo-terminal's share, which no client can win back.
//   bench_boden DEVICE [FRAMES]      the continuous run; prints wall and CPU
//   bench_boden DEVICE --latenz N    prints the clock reading after each reply
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messung.h"

namespace {

constexpr char kFrame[] = "L1,x4000,y4000,z4000\r";

// Reads until a read ends in CR, or 3 s of silence.
bool Antwort(int fd) {
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        if (buf[n - 1] == '\r') return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_boden DEVICE [FRAMES | --latenz N]\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);

    const bool latenz = argc > 3 && std::strcmp(argv[2], "--latenz") == 0;
    const int n = latenz ? std::atoi(argv[3]) : (argc > 2 ? std::atoi(argv[2]) : 1000);
    std::vector<std::int64_t> zeiten;
    zeiten.reserve(static_cast<std::size_t>(n));
    int antworten = 0;
    const double c0 = messung::ProzessCpuS();
    const std::int64_t t0 = messung::MonoNs();
    for (int i = 0; i < n; ++i) {
        if (::write(fd, kFrame, sizeof kFrame - 1) != sizeof kFrame - 1) break;
        if (Antwort(fd)) ++antworten;
        if (latenz) zeiten.push_back(messung::MonoNs());
    }
    const std::int64_t t1 = messung::MonoNs();
    const double c1 = messung::ProzessCpuS();
    ::close(fd);
    if (latenz) {
        for (std::int64_t z : zeiten) std::printf("%lld\n", static_cast<long long>(z));
        return 0;
    }
    std::printf(
        "boden frames=%d replies=%d wall_s=%.6f cpu_s=%.6f cpu_total_s=%.6f maxrss_kb=%ld\n", n,
        antworten, static_cast<double>(t1 - t0) * 1e-9, c1 - c0, c1, messung::MaxRssKb());
    return 0;
}
