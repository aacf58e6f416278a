/*
 * Turns session events into timed text lines and, for a run, into figures. Event methods run on
 * the session's thread: they update the run state, which needs no lock for that reason, and queue
 * an entry through Stellen. Schreiber, on its own thread, swaps the queue out in batches, formats
 * each entry, writes the lines to the file and hands them to the callbacks. Queue, file
 * descriptor, callbacks and end flag are shared under mutex_. Ende stops the intake, lets the
 * writer drain the queue and then closes the file.
 */
#include "mitschnitt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "maskierung.h"
#include "textwandlung.h"

namespace {

using std::chrono::duration;

double Sekunden(Zeitpunkt von, Zeitpunkt bis) {
    return duration<double>(bis - von).count();
}

// Names, device paths and notices reach the events as Windows-1252, while INFO text is UTF-8, so
// they are converted here before they are joined to UTF-8 literals.
std::string Utf8(const std::string& windows1252) {
    return AusWindows1252(windows1252).toStdString();
}

// Fixed-point text with the given number of decimals: Fest(4.3, 3) gives "4.300". Output beyond 63
// characters is cut by snprintf.
std::string Fest(double wert, int stellen) {
    char puffer[64];
    std::snprintf(puffer, sizeof puffer, "%.*f", stellen, wert);
    return puffer;
}

const char* Name(Ablauf a) {
    switch (a) {
        case Ablauf::Befehlsfolge:
            return "Befehlsfolge";
        case Ablauf::Festwertspeicher:
            return "Befehlsfolge in Festwertspeicher";
        case Ablauf::Dauerbetrieb:
            return "Dauerbetrieb";
        case Ablauf::Skript:
            return "Skript";
    }
    return "Lauf";
}

// The system's reason for a file that cannot be written, in the console's language.
std::string Grund(int fehler) {
    switch (fehler) {
        case ENOENT:
            return "Verzeichnis nicht vorhanden";
        case EACCES:
        case EPERM:
            return "keine Berechtigung";
        case ENOSPC:
            return "Datentr\xC3\xA4ger voll";
        case EISDIR:
            return "ist ein Verzeichnis";
        case EROFS:
            return "schreibgesch\xC3\xBCtzt";
        default:
            return std::strerror(fehler);
    }
}

std::int64_t WandJetztMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* Ergebnisname(Ergebnisfeld f) {
    switch (f) {
        case Ergebnisfeld::Versionsabfrage:
            return "Version";
        case Ergebnisfeld::Statusabfrage:
            return "Status";
        case Ergebnisfeld::Position:
            return "Position";
        case Ergebnisfeld::Dauerbetrieb:
            return "Dauerbetrieb";
    }
    return "Ergebnis";
}

// Laufbericht ------------------------------------------------------------------------------

double Laufbericht::RahmenProSekunde() const {
    // A run with no measured duration yields 0 instead of a division by zero.
    return wandSekunden > 0 ? rahmen / wandSekunden : 0;
}

double Laufbericht::Leitungsauslastung() const {
    if (wandSekunden <= 0) return 0;
    // Each byte takes 10 bits on the line. 9600 bytes sent and 9600 received need 19200 * 10 /
    // 19200 = 10 s; over a wall time of 20 s that is 0.5, which Zeilen prints as 50.0 %.
    const double leitung = static_cast<double>(bytesGesendet + bytesEmpfangen) * 10.0 / 19200.0;
    return leitung / wandSekunden;
}

Laufbericht::Quantile Laufbericht::Rundlauf() const {
    std::vector<double> r;
    r.reserve(rtt.size());
    // Frames without a reply still hold -1 and would pull the minimum and median down.
    for (double x : rtt)
        if (x >= 0) r.push_back(x);
    Quantile q;
    if (r.empty()) return q;
    // Nearest rank: the smallest value that at least this share of the frames did not exceed.
    // Selected, not sorted: a run of a million frames is reported without a pause.
    const auto rang = [&r](double anteil) {
        // With five replies the median has rank ceil(2.5) = 3, index 2, and p99 has rank
        // ceil(4.95) = 5, index 4, the largest. The lower bound of 1 keeps the unsigned rank from
        // wrapping below zero.
        const auto n = static_cast<std::size_t>(std::ceil(anteil * static_cast<double>(r.size())));
        const auto i = r.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(n, 1) - 1);
        std::nth_element(r.begin(), i, r.end());
        return *i;
    };
    // Both results are iterators into r. They must be read before rang runs, because nth_element
    // reorders the elements and the iterators would then point at other values.
    const auto [klein, gross] = std::minmax_element(r.begin(), r.end());
    q.min = *klein;
    q.max = *gross;
    q.median = rang(0.5);
    q.p99 = rang(0.99);
    return q;
}

std::vector<std::string> Laufbericht::Zeilen() const {
    std::vector<std::string> z;
    // The literal is split after the escape because a hex escape takes every hex digit that
    // follows: unsplit, the "be" of the word would become part of it.
    z.push_back("Bericht " + name + (abgebrochen ? " (abgebrochen durch Bediener)" : "") + ": " +
                std::to_string(rahmen) + " Rahmen, " + std::to_string(antworten) + " Antworten, " +
                std::to_string(zeitueberschreitungen) +
                " Zeit\xC3\xBC"
                "berschreitungen, " +
                std::to_string(abgelehnt) + " abgelehnt (?)");
    z.push_back("Puffer: 03 " + std::to_string(voll) + "-mal, 02 " + std::to_string(leer) +
                "-mal, voll " + Fest(vollSekunden, 3) + " s");
    const Quantile q = Rundlauf();
    z.push_back("Rundlauf ms: min " + Fest(q.min, 3) + " / Median " + Fest(q.median, 3) +
                " / p99 " + Fest(q.p99, 3) + " / max " + Fest(q.max, 3));
    z.push_back("Dauer " + Fest(wandSekunden, 3) + " s, " + Fest(RahmenProSekunde(), 1) +
                " Rahmen/s, Leitung " + Fest(Leitungsauslastung() * 100.0, 1) +
                " % von 19200 Baud 8N1");
    return z;
}

// Mitschnitt -------------------------------------------------------------------------------

Mitschnitt::Mitschnitt(Zeitpunkt beginn)
    : beginn_(beginn),
      wandBeginnMs_(
          WandJetztMs() -
          std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - beginn).count()),
      faden_([this] { Schreiber(); }) {}

Mitschnitt::~Mitschnitt() {
    Ende();
}

// The new file is opened before the old one is given up, so a failed open leaves the current
// transcript running. Existing content is kept, since writes append.
bool Mitschnitt::DateiOeffnen(const std::string& pfad, std::string& grund) {
    const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        grund = "Mitschnitt " + pfad +
                " kann nicht ge\xC3\xB6"
                "ffnet werden: " +
                Grund(errno);
        return false;
    }
    std::lock_guard<std::mutex> sperre(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    // The write error is reported once per opened file; a new file may report again.
    fehlerGemeldet_ = false;
    return true;
}

// Schreiber copies the callbacks under the lock at the start of a batch, so a new one counts from
// the next batch on, and the old one may still be called for the batch in progress.
void Mitschnitt::Ausgabe(std::function<void(const std::vector<std::string>&)> ausgabe) {
    std::lock_guard<std::mutex> sperre(mutex_);
    ausgabe_ = std::move(ausgabe);
}

void Mitschnitt::Schreibfehler(std::function<void(const std::string&)> melden) {
    std::lock_guard<std::mutex> sperre(mutex_);
    schreibfehler_ = std::move(melden);
}

void Mitschnitt::Bericht(std::function<void(const Laufbericht&)> bericht) {
    std::lock_guard<std::mutex> sperre(mutex_);
    bericht_ = std::move(bericht);
}

// Calls after the first return at once. It must not be called from one of the callbacks: they run
// on the writer's thread, which cannot join itself.
void Mitschnitt::Ende() {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (ende_) return;
        ende_ = true;
    }
    // The lock is released by now. The writer needs it to take its last batch, so joining while
    // holding it would deadlock.
    wach_.notify_one();
    if (faden_.joinable()) faden_.join();
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

// Entries arriving after Ende are dropped. Only the entry that finds the queue empty wakes the
// writer; for later ones the writer is already due, as its wait checks the queue itself before
// sleeping.
void Mitschnitt::Stellen(Eintrag e) {
    bool ersterEintrag;
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (ende_) return;
        ersterEintrag = warteschlange_.empty();
        warteschlange_.push_back(std::move(e));
    }
    // The writer takes a batch after a short pause: one wake-up for a burst of events.
    if (ersterEintrag) wach_.notify_one();
}

void Mitschnitt::Info(const std::string& text, Zeitpunkt t, std::string extras) {
    Stellen({Eintrag::Art::Info, text, t, std::move(extras), {}});
}

// Puts the four or five columns together without escaping anything: feld3 must already be masked
// and extras must hold no TAB or line break. A wandMs of 1500 gives second 1 and the fraction
// ".500".
std::string Mitschnitt::Zeile(std::int64_t wandMs, const char* art, const std::string& feld3,
                              double t, const std::string& extras) {
    const std::time_t sekunden = static_cast<std::time_t>(wandMs / 1000);
    std::tm lokal{};
    ::localtime_r(&sekunden, &lokal);
    char zeit[80];  // room for any int the format could print
    std::snprintf(zeit, sizeof zeit, "%04d-%02d-%02d %02d:%02d:%02d.%03d", lokal.tm_year + 1900,
                  lokal.tm_mon + 1, lokal.tm_mday, lokal.tm_hour, lokal.tm_min, lokal.tm_sec,
                  static_cast<int>(wandMs % 1000));
    std::string z = zeit;
    z += '\t';
    z += art;
    z += '\t';
    z += feld3;
    z += "\tt=";
    z += Fest(t, 6);
    if (!extras.empty()) {
        z += '\t';
        z += extras;
    }
    return z;
}

// The system clock is read only at construction. Both time columns derive from e.t, so they stay
// in step: an event 3.201554 s after beginn_ prints t=3.201554 and a wall time of wandBeginnMs_ +
// 3201 ms.
std::string Mitschnitt::Formatieren(const Eintrag& e) const {
    const auto seit = std::chrono::duration_cast<std::chrono::milliseconds>(e.t - beginn_).count();
    const double t = Sekunden(beginn_, e.t);
    const char* art = "INFO";
    std::string feld;
    switch (e.art) {
        case Eintrag::Art::TX:
            art = "TX";
            feld = Maskieren(e.text);
            break;
        case Eintrag::Art::RX:
        case Eintrag::Art::Spaet:
            art = "RX";
            feld = Maskieren(e.text);
            break;
        case Eintrag::Art::Poll:
            art = "POLL";
            feld = Maskieren(e.text);
            break;
        default:
            feld = InfoText(e.text);
            break;
    }
    return Zeile(wandBeginnMs_ + seit, art, feld, t, e.extras);
}

void Mitschnitt::Schreiber() {
    std::vector<Eintrag> stapel;
    std::vector<std::string> zeilen;
    for (;;) {
        bool schluss;
        {
            std::unique_lock<std::mutex> sperre(mutex_);
            wach_.wait(sperre, [this] { return ende_ || !warteschlange_.empty(); });
            schluss = ende_;
        }
        // Let a burst gather: at most a fiftieth of a second, far inside the tenth of a second
        // that a killed program may lose.
        if (!schluss) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int fd;
        std::function<void(const std::vector<std::string>&)> ausgabe;
        std::function<void(const Laufbericht&)> bericht;
        {
            std::lock_guard<std::mutex> sperre(mutex_);
            // The swap empties the queue in constant time, so the session's thread is held up only
            // briefly. Formatting, file writes and callbacks all happen after the lock is
            // released.
            stapel.swap(warteschlange_);
            // Read again because Ende may have come during the pause. Taken under the same lock as
            // the swap, a true value means that this batch holds the last entries.
            schluss = ende_;
            fd = fd_;
            ausgabe = ausgabe_;
            bericht = bericht_;
        }
        zeilen.clear();
        std::vector<const Laufbericht*> berichte;
        bool sync = false;
        for (const Eintrag& e : stapel) {
            // A Sync entry makes no line. It only asks for an fsync once the whole batch is
            // written.
            if (e.art == Eintrag::Art::Sync) {
                sync = true;
                continue;
            }
            // A report becomes several INFO lines sharing one time. The pointer kept for the
            // callback refers into stapel, which therefore must not be cleared until the callbacks
            // have run.
            if (e.art == Eintrag::Art::Bericht) {
                for (const std::string& z : e.bericht.Zeilen())
                    zeilen.push_back(Formatieren({Eintrag::Art::Info, z, e.t, {}, {}}));
                berichte.push_back(&e.bericht);
                continue;
            }
            zeilen.push_back(Formatieren(e));
        }
        if (fd >= 0) {
            for (std::string& z : zeilen) {
                z += '\n';
                // One write a line: after a kill the file ends on a whole line.
                const ssize_t n = ::write(fd, z.data(), z.size());
                // The line end is for the file only; the output callback gets the line without it.
                // The byte count below adds it back.
                z.pop_back();
                if (n != static_cast<ssize_t>(z.size() + 1)) {
                    // A short write sets no errno, so it is reported as a full disk.
                    const int fehler = n < 0 ? errno : ENOSPC;
                    std::function<void(const std::string&)> melden;
                    {
                        std::lock_guard<std::mutex> sperre(mutex_);
                        if (!fehlerGemeldet_) melden = schreibfehler_;
                        fehlerGemeldet_ = true;
                    }
                    if (melden)
                        melden("Mitschnitt kann nicht geschrieben werden: " + Grund(fehler));
                    // The rest of this batch skips the file but still reaches the output callback.
                    // The next batch tries the file again.
                    break;
                }
            }
            if (sync) ::fsync(fd);
        }
        if (ausgabe && !zeilen.empty()) ausgabe(zeilen);
        if (bericht)
            for (const Laufbericht* b : berichte) bericht(*b);
        stapel.clear();
        if (schluss) {
            std::lock_guard<std::mutex> sperre(mutex_);
            if (warteschlange_.empty()) return;
        }
    }
}

// Events, on the session's thread ------------------------------------------------------------

void Mitschnitt::PortGeoeffnet(const std::string& name, const std::string& geraet, Zeitpunkt t) {
    Info("Port " + Utf8(name) +
             " ge\xC3\xB6"
             "ffnet: " +
             Utf8(geraet) + ", 19200 Baud 8N1",
         t);
}

void Mitschnitt::PortGeschlossen(Zeitpunkt t) {
    Info("Port geschlossen", t);
    // Queued after the closing line, so that line is covered by the fsync too.
    Stellen({Eintrag::Art::Sync, {}, t, {}, {}});
}

void Mitschnitt::PortVerloren(Zeitpunkt t) {
    Info("Ger\xC3\xA4t getrennt", t);
}

void Mitschnitt::Geschrieben(const std::string& bytes, Zeitpunkt t) {
    // Silence is counted from the write until the first data arrives.
    letzterSchreib_ = letzteDaten_ = t;
    rttOffen_ = true;
    if (imLauf_) {
        ++lauf_.rahmen;
        lauf_.bytesGesendet += static_cast<std::int64_t>(bytes.size());
        // Placeholder for "no reply", one per frame. Gelesen overwrites it when the reply's CR
        // comes; after a time-out it stays and Rundlauf skips it.
        lauf_.rtt.push_back(-1);
    }
    Stellen({Eintrag::Art::TX, bytes, t, {}, {}});
}

void Mitschnitt::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    letzteDaten_ = t;
    // Late and polled bytes count as well, since they too occupied the line.
    if (imLauf_) lauf_.bytesEmpfangen += static_cast<std::int64_t>(bytes.size());
    switch (art) {
        case Leseart::Antwort: {
            std::string extras;
            // The chunk whose last byte is CR ends the wait: the frame's round trip.
            if (rttOffen_ && !bytes.empty() && bytes.back() == '\r') {
                const double ms = Sekunden(letzterSchreib_, t) * 1000.0;
                extras = "rtt=" + Fest(ms, 3) + "ms";
                // Only the first chunk ending in CR is timed. If "@V" comes first and " 1.0" with
                // CR follows, the second chunk carries the rtt.
                rttOffen_ = false;
                if (imLauf_ && !lauf_.rtt.empty()) lauf_.rtt.back() = ms;
            }
            Stellen({Eintrag::Art::RX, bytes, t, std::move(extras), {}});
            break;
        }
        case Leseart::Vorab:
            Stellen({Eintrag::Art::Spaet, bytes, t, "late", {}});
            break;
        case Leseart::Abfrage:
            Stellen({Eintrag::Art::Poll, bytes, t, {}, {}});
            break;
    }
}

void Mitschnitt::AntwortEnde(const std::string& antwort, Warteende e, Zeitpunkt t) {
    switch (e) {
        case Warteende::MitCR: {
            if (!imLauf_) break;
            ++lauf_.antworten;
            // Buffer signals may precede the reply: for 0x03, '?', CR the first other character is
            // at index 1, and the reply counts as refused.
            const auto erstes = antwort.find_first_not_of("\x02\x03");
            if (erstes != std::string::npos && antwort[erstes] == '?') ++lauf_.abgelehnt;
            break;
        }
        case Warteende::Stille: {
            const double stille = Sekunden(letzteDaten_, t);
            Info(antwort.empty() ? TextKeineQuittierung : "Antwort ohne CR: " + Maskieren(antwort),
                 t, "silence=" + Fest(stille, 3) + "s");
            // A CR arriving later must not be taken for this frame's round trip.
            rttOffen_ = false;
            if (imLauf_) {
                ++lauf_.zeitueberschreitungen;
                // Geschrieben has already counted the frame, so this is its number starting from
                // 1.
                lauf_.stilleBei.push_back(lauf_.rahmen);
            }
            break;
        }
        case Warteende::Abbruch:
            rttOffen_ = false;
            break;
    }
}

void Mitschnitt::Pufferzustand(bool voll, Zeitpunkt t) {
    Info(voll ? "Puffer voll (03)" : "Puffer leer (02)", t);
    if (imLauf_) {
        if (voll) {
            ++lauf_.voll;
            lauf_.vollBei.push_back(lauf_.rahmen);
        } else {
            ++lauf_.leer;
            lauf_.leerBei.push_back(lauf_.rahmen);
            // Must run before pufferVoll_ is updated below. An "empty" without a preceding "full"
            // adds no time.
            if (pufferVoll_) lauf_.vollSekunden += Sekunden(vollSeit_, t);
        }
    }
    // A repeated 0x03 does not restart the span: full at 1.0 s, again at 1.5 s and empty at 3.0 s
    // makes 2.0 s. The state is kept outside runs too, as a run may begin with the buffer full.
    if (voll && !pufferVoll_) vollSeit_ = t;
    pufferVoll_ = voll;
}

void Mitschnitt::Abfrageergebnis(Ergebnisfeld f, const std::string& text) {
    // This event brings no time of its own, so the line carries the moment of the call.
    Info(std::string(Ergebnisname(f)) + ": " + Utf8(text), Uhr::now());
}

void Mitschnitt::AblaufBeginn(Ablauf a, Zeitpunkt t) {
    imLauf_ = true;
    lauf_ = Laufbericht{};
    lauf_.name = Name(a);
    laufBeginn_ = t;
    // With the buffer already full, only the time from the run's beginning counts towards it.
    if (pufferVoll_) vollSeit_ = t;
    Info(std::string(Name(a)) + " Beginn", t);
}

void Mitschnitt::AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) {
    if (!imLauf_) return;
    imLauf_ = false;
    lauf_.abgebrochen = abgebrochen;
    lauf_.wandSekunden = Sekunden(laufBeginn_, t);
    // Closes a full span still open at the end of the run, which no 0x02 has added yet.
    if (pufferVoll_) lauf_.vollSekunden += Sekunden(vollSeit_, t);
    Info(std::string(Name(a)) + " Ende: " + std::to_string(gesendet) + " Rahmen gesendet" +
             (abgebrochen ? ", abgebrochen" : ""),
         t);
    // The entry holds a copy of lauf_, so the next run can reset it while the writer still works
    // on this report. Queue order puts the closing line first, then the report, then the fsync.
    Stellen({Eintrag::Art::Bericht, {}, t, {}, lauf_});
    Stellen({Eintrag::Art::Sync, {}, t, {}, {}});
}

void Mitschnitt::Hinweis(const std::string& text, Zeitpunkt t) {
    Info(Utf8(text), t);
}
