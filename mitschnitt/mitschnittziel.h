// Where transcript lines go: a file, standard output, the window's view. Every call comes on
// the transcript's writer thread, never on the session's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Mitschnittziel {
  public:
    virtual ~Mitschnittziel() = default;
    // Whole lines, without line end, in order.
    virtual void Zeilen(const std::vector<std::string>& zeilen) = 0;
    // A run has ended or the port closed: what was written is made to last.
    virtual void Sichern() {}
    // The writer ends: nothing follows.
    virtual void Schliessen() {}
};

// The system calls a file sink makes: tests count them and make them fail.
class Schreibnaht {
  public:
    virtual ~Schreibnaht() = default;
    virtual ssize_t Schreiben(int fd, const char* daten, std::size_t n);
    virtual int Synchronisieren(int fd);
    virtual int Kuerzen(int fd, off_t laenge);
    virtual int Schliessen(int fd);
};

// The system's reason for a file that cannot be written, in the console's language (UTF-8).
std::string Dateigrund(int fehler);

// A file (appended to) or standard output. Each line goes out with one write, short writes
// are completed and EINTR retried, so the file only ever ends on a whole line. When the disk
// is full the file is cut back to its last whole line; a failure of a write, a sync or the
// close is said once through `melden` and the sink goes on without its file.
class Dateiziel : public Mitschnittziel {
  public:
    // `fd`: opened for appending; `eigen`: closed by the sink (not so standard output).
    Dateiziel(int fd, bool eigen, std::function<void(const std::string&)> melden,
              std::shared_ptr<Schreibnaht> naht = nullptr);
    // Opens `pfad` for appending; nullptr and the reason (UTF-8) when it cannot.
    static std::unique_ptr<Dateiziel> Oeffnen(const std::string& pfad,
                                              std::function<void(const std::string&)> melden,
                                              std::string& grund,
                                              std::shared_ptr<Schreibnaht> naht = nullptr);
    ~Dateiziel() override;

    void Zeilen(const std::vector<std::string>& zeilen) override;
    void Sichern() override;
    void Schliessen() override;
    // Still writing (no failure yet, not closed).
    bool Offen() const { return fd_ >= 0; }

  private:
    bool Zeile(const std::string& zeile);
    void Fehler(const std::string& was, int fehler);

    int fd_;
    bool eigen_;
    bool regulaer_ = false;  // a regular file: syncs and cuts apply
    off_t groesse_ = 0;      // of the whole lines written, for a cut back
    std::function<void(const std::string&)> melden_;
    std::shared_ptr<Schreibnaht> naht_;
    std::string puffer_;
};
