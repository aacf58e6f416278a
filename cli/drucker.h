// Where the runner prints, and its lines, each written whole.
#pragma once

#include <cstdio>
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
    void Aus(const std::string& zeile) { Drucken(orte_.aus, zeile); }
    void Fehler(const std::string& zeile) { Drucken(orte_.fehler, "varnek_cli: " + zeile); }

  private:
    void Drucken(std::FILE* f, const std::string& zeile) {
        std::lock_guard<std::mutex> s(mutex_);
        std::fputs(zeile.c_str(), f);
        std::fputc('\n', f);
        std::fflush(f);
    }
    Ausgabeorte orte_;
    std::mutex mutex_;
};
