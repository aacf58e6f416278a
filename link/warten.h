// Blocking in the operating system: on the port's descriptor together with wake-ups that a
// stop or the end of the session signals from another thread. The one place with a POSIX
// body; a Windows body (WaitForMultipleObjects on the port's overlapped event and an event
// object) stands beside it without changing the callers.
#pragma once

#include <initializer_list>

// A wake-up another thread can signal; it stays signalled until emptied.
class Wecker {
  public:
    Wecker();
    ~Wecker();
    Wecker(const Wecker&) = delete;
    Wecker& operator=(const Wecker&) = delete;

    void Wecken();
    void Leeren();
    int Deskriptor() const { return fd_; }
    // False when the system could not make it: then it can wake nothing.
    bool Gueltig() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Fehler: the system refused the wait itself (never an interrupted call, which is retried).
enum class Warteergebnis { Bereit, Zeit, Aufgelegt, Geweckt, Fehler };

// Waits until `port` (a descriptor, -1 for none) may be read (or written, with `schreiben`),
// the device hung up, one of `wecker` is signalled, or `ms` passed (ms < 0: no limit).
// Reports the port before a wake-up when both are ready.
Warteergebnis Warten(int port, bool schreiben, std::initializer_list<const Wecker*> wecker, int ms);
