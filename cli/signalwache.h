// The runner's signals, turned into a call on its own thread.
#pragma once

#include <functional>
#include <memory>

// SIGINT, SIGTERM and SIGHUP while it lives: the first reaches `beiSignal` on this thread
// (in its event loop) through a pipe written by the handler; a second one ends the process
// at once, by the signal's own default.
class Signalwache {
  public:
    explicit Signalwache(std::function<void()> beiSignal);
    ~Signalwache();
    Signalwache(const Signalwache&) = delete;
    Signalwache& operator=(const Signalwache&) = delete;
    // False when the pipe or the handlers could not be set up.
    bool Bereit() const { return bereit_; }

  private:
    struct Notifier;
    std::unique_ptr<Notifier> notifier_;
    std::function<void()> beiSignal_;
    bool bereit_ = false;
};
