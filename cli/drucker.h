// Where the runner prints, and its lines, each written whole.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

struct Ausgabeorte {
    std::FILE* aus = stdout;
    std::FILE* fehler = stderr;
};

// Lines from the session's thread and from this one, each whole.
class Drucker {
  public:
    explicit Drucker(Ausgabeorte o) : orte_(o) {}
    void Aus(const std::string& zeile) { Drucken(orte_.aus, zeile + "\n"); }
    void Fehler(const std::string& zeile) { Drucken(orte_.fehler, "varnek_cli: " + zeile + "\n"); }
    // Text as it is, without a line end (TAP's document).
    void Text(const std::string& text) { Drucken(orte_.aus, text); }
    // Why standard output lost a line, once it did (a full disk, a closed pipe); else empty.
    std::string Ausfall() const {
        std::lock_guard<std::mutex> s(mutex_);
        return ausfall_;
    }

  private:
    void Drucken(std::FILE* f, const std::string& text) {
        std::lock_guard<std::mutex> s(mutex_);
        errno = 0;
        // Buffered: a full disk shows in the flush, if not in the write.
        const bool gut = std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0;
        if (!gut && f == orte_.aus && ausfall_.empty())
            ausfall_ = errno != 0 ? std::strerror(errno) : "write failed";
    }
    Ausgabeorte orte_;
    mutable std::mutex mutex_;
    std::string ausfall_;
};
