/*
 * Blocks in poll on the port and on eventfd counters that other threads raise. A counter stays
 * readable while it is above zero, so a signal given before the wait begins still ends it.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "warten.h"

Wecker::Wecker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wecker::~Wecker() {
    if (fd_ >= 0) ::close(fd_);
}

void Wecker::Wecken() {
    if (fd_ < 0) return;
    const std::uint64_t eins = 1;
    // The write fails with EAGAIN only when the counter is full, and then it is already signalled.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &eins, sizeof eins);
}

void Wecker::Leeren() {
    if (fd_ < 0) return;
    std::uint64_t wert = 0;
    // One read resets the counter however often it was raised; at zero it returns at once, being
    // non-blocking.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &wert, sizeof wert);
}

Warteergebnis Warten(int port, bool schreiben, std::initializer_list<const Wecker*> wecker,
                     int ms) {
    pollfd fds[4];
    nfds_t n = 0;
    const bool mitPort = port >= 0;
    if (mitPort) fds[n++] = {port, static_cast<short>(schreiben ? POLLOUT : POLLIN), 0};
    for (const Wecker* w : wecker)
        if (w != nullptr && w->Gueltig() && n < 4) fds[n++] = {w->Deskriptor(), POLLIN, 0};

    using namespace std::chrono;
    // Fixed once, so that a retry after EINTR waits only for what is left.
    const auto ende = steady_clock::now() + milliseconds(ms);
    for (;;) {
        int rest = -1;
        if (ms >= 0) {
            // Rounded up: 0.4 ms left polls for 1 ms, where 0 would report the time as passed too
            // early.
            const auto r = ceil<milliseconds>(ende - steady_clock::now()).count();
            rest = r > 0 ? static_cast<int>(r) : 0;
        }
        const int bereit = ::poll(fds, n, rest);
        if (bereit < 0) {
            if (errno == EINTR) continue;
            return Warteergebnis::Fehler;
        }
        if (bereit == 0) return Warteergebnis::Zeit;
        if (mitPort) {
            // A pty whose other side closed, or a USB adapter pulled, reports a hang-up for
            // good: polling it again would return at once, for ever.
            // Bytes that came before the hang-up are read first.
            const short r = fds[0].revents;
            if ((r & (schreiben ? POLLOUT : POLLIN)) != 0) return Warteergebnis::Bereit;
            if ((r & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Warteergebnis::Aufgelegt;
        }
        // The counter is not emptied here, so further waits on it return at once until Leeren.
        return Warteergebnis::Geweckt;
    }
}
