/*
 * Carries a signal out of its handler into Qt's event loop: the handler writes a byte to a pipe, a
 * socket notifier on the reading end wakes the loop, and the callback runs there as ordinary code.
 * The pipe and the counter are shared by the whole process, so one watch at a time is assumed.
 */
#include "signalwache.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace {

int signalrohr[2] = {-1, -1};
std::atomic<int> signale{0};

// The counter spans all three signals: a SIGTERM after a SIGINT is already the second. `errno` is
// restored because the interrupted code may be about to read it.
void Signal(int nummer) {
    if (signale.fetch_add(1) > 0) {
        // The second: at once, as the signal would have ended the program without us.
        ::signal(nummer, SIG_DFL);
        ::raise(nummer);
        return;
    }
    const int fehler = errno;
    const char c = static_cast<char>(nummer);
    [[maybe_unused]] const ssize_t n = ::write(signalrohr[1], &c, 1);
    errno = fehler;
}

constexpr int Signalarten[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct Signalwache::Notifier {
    std::unique_ptr<QSocketNotifier> n;
};

Signalwache::Signalwache(std::function<void()> beiSignal)
    : notifier_(std::make_unique<Notifier>()), beiSignal_(std::move(beiSignal)) {
    if (signalrohr[0] < 0 && ::pipe2(signalrohr, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signale = 0;
    notifier_->n = std::make_unique<QSocketNotifier>(signalrohr[0], QSocketNotifier::Read);
    QObject::connect(notifier_->n.get(), &QSocketNotifier::activated, [this] {
        char c[16];
        while (::read(signalrohr[0], c, sizeof c) > 0) {
        }
        if (beiSignal_) beiSignal_();
    });
    struct sigaction sa {};
    sa.sa_handler = Signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bereit_ = true;
    // sigaction stands before `&& bereit_`, so the remaining handlers are still installed after
    // one has failed.
    for (const int s : Signalarten) bereit_ = ::sigaction(s, &sa, nullptr) == 0 && bereit_;
}

Signalwache::~Signalwache() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int s : Signalarten) ::sigaction(s, &sa, nullptr);
    notifier_->n.reset();
}
