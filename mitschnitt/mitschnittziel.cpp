/*
 * Appends lines to a file descriptor and, when a write fails halfway in a regular file, tries to
 * cut the file back to its last whole line. Zeilen passes each line to Zeile, and write and sync
 * failures end in Fehler, which drops the descriptor. An fd_ of -1 marks the sink as finished, and
 * later calls then do nothing.
 */
#include "mitschnittziel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ssize_t Schreibnaht::Schreiben(int fd, const char* daten, std::size_t n) {
    return ::write(fd, daten, n);
}
int Schreibnaht::Synchronisieren(int fd) {
    return ::fsync(fd);
}
int Schreibnaht::Kuerzen(int fd, off_t laenge) {
    return ::ftruncate(fd, laenge);
}
int Schreibnaht::Schliessen(int fd) {
    return ::close(fd);
}

std::string Dateigrund(int fehler) {
    switch (fehler) {
        case ENOENT:
            return "Verzeichnis nicht vorhanden";
        case EACCES:
        case EPERM:
            return "keine Berechtigung";
        case ENOSPC:
        case EDQUOT:
            return "Datentr\xC3\xA4ger voll";
        case EISDIR:
            return "ist ein Verzeichnis";
        case EROFS:
            return "schreibgesch\xC3\xBCtzt";
        case EIO:
            return "Ein-/Ausgabefehler";
        default:
            return std::strerror(fehler);
    }
}

Dateiziel::Dateiziel(int fd, bool eigen, std::function<void(const std::string&)> melden,
                     std::shared_ptr<Schreibnaht> naht)
    : fd_(fd),
      eigen_(eigen),
      melden_(std::move(melden)),
      naht_(naht ? std::move(naht) : std::make_shared<Schreibnaht>()) {
    // The size found here is where a first cut back would end, so lines from earlier runs stay.
    // For a pipe or terminal regulaer_ stays false.
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        regulaer_ = true;
        groesse_ = st.st_size;
    }
}

std::unique_ptr<Dateiziel> Dateiziel::Oeffnen(const std::string& pfad,
                                              std::function<void(const std::string&)> melden,
                                              std::string& grund,
                                              std::shared_ptr<Schreibnaht> naht) {
    const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        // The literal is split because a hex escape takes all hex digits after it and would
        // swallow the ff.
        grund = "Mitschnitt " + pfad +
                " kann nicht ge\xC3\xB6"
                "ffnet werden: " +
                Dateigrund(errno);
        return nullptr;
    }
    return std::make_unique<Dateiziel>(fd, true, std::move(melden), std::move(naht));
}

Dateiziel::~Dateiziel() {
    Schliessen();
}

void Dateiziel::Fehler(const std::string& was, int fehler) {
    // Said once: the sink gives its file up, so nothing more can fail.
    const int fd = fd_;
    // Cleared before melden_ runs, so Offen is already false inside the callback.
    fd_ = -1;
    if (eigen_ && fd >= 0) naht_->Schliessen(fd);
    if (melden_) melden_("Mitschnitt " + was + ": " + Dateigrund(fehler));
}

bool Dateiziel::Zeile(const std::string& zeile) {
    puffer_.assign(zeile);
    puffer_ += '\n';
    // One write a line, so that a killed program leaves whole lines; a short write is
    // completed, an interrupted one retried.
    std::size_t geschrieben = 0;
    // With groesse_ at 100 and a 10-byte line, a write of 4 followed by ENOSPC leaves geschrieben
    // at 4, and the file is cut from 104 to 100.
    while (geschrieben < puffer_.size()) {
        const ssize_t n =
            naht_->Schreiben(fd_, puffer_.data() + geschrieben, puffer_.size() - geschrieben);
        if (n > 0) {
            geschrieben += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // errno is kept before Kuerzen can overwrite it. A write that returns 0 sets no errno and
        // counts as a full disk.
        const int fehler = n < 0 ? errno : ENOSPC;
        // The part of the line that went out is taken back: the file ends on a whole line.
        if (geschrieben > 0 && (!regulaer_ || naht_->Kuerzen(fd_, groesse_) != 0)) {
            Fehler("kann nicht geschrieben werden (die letzte Zeile ist unvollst\xC3\xA4ndig)",
                   fehler);
            return false;
        }
        Fehler("kann nicht geschrieben werden", fehler);
        return false;
    }
    // Counted only once the whole line is out, because Kuerzen uses it as the last good length.
    groesse_ += static_cast<off_t>(puffer_.size());
    return true;
}

void Dateiziel::Zeilen(const std::vector<std::string>& zeilen) {
    for (const std::string& z : zeilen) {
        if (fd_ < 0) return;
        if (!Zeile(z)) return;
    }
}

void Dateiziel::Sichern() {
    // A pipe or a terminal has nothing to sync.
    if (fd_ < 0 || !regulaer_) return;
    if (naht_->Synchronisieren(fd_) != 0 && errno != EINTR)
        Fehler("kann nicht gesichert werden", errno);
}

void Dateiziel::Schliessen() {
    if (fd_ < 0) return;
    Sichern();
    // Sichern may have failed and given up the descriptor through Fehler; going on would close -1.
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    // An interrupted close is neither reported nor repeated, since on Linux the descriptor is
    // already released.
    if (eigen_ && naht_->Schliessen(fd) != 0 && errno != EINTR && melden_)
        melden_("Mitschnitt kann nicht geschlossen werden: " + Dateigrund(errno));
}
