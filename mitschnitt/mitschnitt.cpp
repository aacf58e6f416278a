/*
 * Turns what a session reports into queued events and lets one writer thread format them and hand
 * the lines to files, standard output, callbacks and an optional view. Reports that count for the
 * statistics go there first, then everything passes through Stellen into the queue. Schreiber
 * swaps the queue out under the mutex and does the slow formatting and writing outside it. Events
 * that arrive before anyone takes lines go to a bounded history, which a view attached later
 * receives first. Queue, sinks and callbacks share one mutex; the statistics and the last-data
 * time belong to the session's thread. Ende stops intake, drains the queue and joins the writer.
 */
#include "mitschnitt.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fallergebnis.h"
#include "klartext.h"
#include "maskierung.h"
#include "praesentator.h"
#include "rahmenurteil.h"
#include "textwandlung.h"

namespace {

double Sekunden(Zeitpunkt von, Zeitpunkt bis) {
    return std::chrono::duration<double>(bis - von).count();
}

// Rounds down to whole units: 1536 bytes give "1 KiB", and the default bound of 256 << 20 gives
// "256 MiB".
std::string Groesse(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " Bytes";
}

// Lines handed to a function (the runner's own printing, tests).
class Rueckrufziel : public Mitschnittziel {
  public:
    explicit Rueckrufziel(std::function<void(const std::vector<std::string>&)> f)
        : f_(std::move(f)) {}
    void Zeilen(const std::vector<std::string>& zeilen) override { f_(zeilen); }

  private:
    std::function<void(const std::vector<std::string>&)> f_;
};

}  // namespace

// The writer starts inside the initializer list. That works because faden_ is the last member
// declared, so the mutex, the queue and the flags exist before Schreiber touches them; a member
// added after faden_ would break this.
Mitschnitt::Mitschnitt(Zeitpunkt beginn, std::size_t grenze)
    : format_(beginn), grenze_(grenze), faden_([this] { Schreiber(); }) {
    statistik_.BeiLaufende([this](std::shared_ptr<const Laufbericht> b) {
        // The callback is given no time of its own, so it takes the one AblaufEnde stored just
        // before it called the statistics.
        const Zeitpunkt t = laufEnde_;
        Ereignis e;
        e.art = Ereignis::Art::Bericht;
        e.t = t;
        e.bericht = std::move(b);
        Stellen(std::move(e));
        // The end of a run is made to last on disk.
        Ereignis s;
        s.art = Ereignis::Art::Sync;
        s.t = t;
        Stellen(std::move(s));
    });
}

Mitschnitt::~Mitschnitt() {
    Ende();
}

// Sinks call this from the writer's thread. The callback is copied under the lock and called
// outside it, because Notiz takes the same non-recursive mutex through Stellen and would deadlock
// if it were still held.
void Mitschnitt::Melden(const std::string& text) {
    std::function<void(const std::string&)> melden;
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        melden = schreibfehler_;
    }
    if (melden) melden(text);
    // The view (and any other sink) hears it too.
    Notiz(text);
}

bool Mitschnitt::DateiOeffnen(const std::string& pfad, std::string& grund,
                              std::shared_ptr<Schreibnaht> naht) {
    // Opened before the lock is taken, so a slow file system does not hold up the session in
    // Stellen. On failure the sinks and the queue are unchanged.
    std::shared_ptr<Dateiziel> ziel = Dateiziel::Oeffnen(
        pfad, [this](const std::string& m) { Melden(m); }, grund, std::move(naht));
    if (!ziel) return false;
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        // Has to come before push_back: Wachen does nothing once a sink is in the list, and the
        // events held so far would then be written to the new file.
        Wachen();
        ziele_.push_back(std::move(ziel));
    }
    wach_.notify_one();
    return true;
}

void Mitschnitt::AusgabeOeffnen() {
    auto ziel = std::make_shared<Dateiziel>(STDOUT_FILENO, false,
                                            [this](const std::string& m) { Melden(m); });
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        Wachen();
        ziele_.push_back(std::move(ziel));
    }
    wach_.notify_one();
}

void Mitschnitt::Ausgabe(std::function<void(const std::vector<std::string>&)> ausgabe) {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        Wachen();
        ziele_.push_back(std::make_shared<Rueckrufziel>(std::move(ausgabe)));
    }
    wach_.notify_one();
}

void Mitschnitt::Verlauf(std::size_t ereignisse) {
    std::lock_guard<std::mutex> sperre(mutex_);
    verlaufGrenze_ = ereignisse;
}

void Mitschnitt::Ansicht(std::shared_ptr<Mitschnittziel> ziel) {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        // Same order as for the other sinks: Wachen tests ansicht_, so the old value must still be
        // in place. A null `ziel` detaches the view, and later events go to the history again.
        Wachen();
        ansicht_ = std::move(ziel);
        ansichtNeu_ = true;
    }
    wach_.notify_one();
}

void Mitschnitt::Schreibfehler(std::function<void(const std::string&)> melden) {
    std::lock_guard<std::mutex> sperre(mutex_);
    schreibfehler_ = std::move(melden);
}

void Mitschnitt::Bericht(std::function<void(std::shared_ptr<const Laufbericht>)> bericht) {
    std::lock_guard<std::mutex> sperre(mutex_);
    bericht_ = std::move(bericht);
}

void Mitschnitt::Notiz(const std::string& utf8) {
    Info(utf8, Uhr::now());
}

// Setting ende_ under the lock makes Stellen refuse further events, so the writer has a finite
// rest to work off before the join returns. Later calls return at once. It must not run on the
// writer's thread, which would then join itself.
void Mitschnitt::Ende() {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (ende_) return;
        ende_ = true;
    }
    wach_.notify_one();
    if (faden_.joinable()) faden_.join();
}

// Moves the queue aside only when the first sink arrives. The bytes stay counted in belegt_ until
// the writer takes both lists. The emptied queue matters too: Stellen wakes the writer on the
// first event of an empty queue, so leftovers here would suppress that wake-up.
void Mitschnitt::Wachen() {
    if (!ziele_.empty() || ansicht_) return;
    gehalten_.insert(gehalten_.end(), std::make_move_iterator(warteschlange_.begin()),
                     std::make_move_iterator(warteschlange_.end()));
    warteschlange_.clear();
}

// The one way into the queue, from any thread. It holds the mutex only for a few checks and a
// move, so the caller does not wait for formatting or disk.
void Mitschnitt::Stellen(Ereignis e) {
    bool wecken;
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        // After Ende or an overflow an event is dropped silently, including a Notiz sent by
        // Melden.
        if (ende_ || uebergelaufen_) return;
        const std::size_t groesse = e.Groesse();
        // The bound itself is allowed: with 900 of 1000 bytes taken, an event of 100 still fits,
        // one of 120 ends the transcript. The event that does not fit is not stored; only its time
        // is kept, for the closing line.
        if (belegt_ + groesse > grenze_) {
            // The sinks cannot keep up: the transcript ends here, said in its last line.
            uebergelaufen_ = true;
            ueberlaufZeit_ = e.t;
            wecken = true;
        } else if (ziele_.empty() && !ansicht_) {
            // Nobody wants lines yet: held without waking the writer, except for a report
            // (the window keeps it for its view) and now and then to trim the history.
            belegt_ += groesse;
            // With a history limit of 500 the writer is woken at the 4096th held event, with a
            // limit of 10000 at the 10000th. Without this the queue would grow to the bound
            // although nobody takes lines.
            wecken = e.art == Ereignis::Art::Bericht ||
                     warteschlange_.size() + 1 >= std::max<std::size_t>(verlaufGrenze_, 4096);
            warteschlange_.push_back(std::move(e));
        } else {
            belegt_ += groesse;
            // If the queue already holds something, the writer has been woken for it and will take
            // this event in the same batch.
            wecken = warteschlange_.empty();
            warteschlange_.push_back(std::move(e));
        }
    }
    // The writer takes a batch after a short pause: one wake-up for a burst of events.
    if (wecken) wach_.notify_one();
}

void Mitschnitt::Info(const std::string& text, Zeitpunkt t, double stilleS) {
    Ereignis e;
    e.art = Ereignis::Art::Info;
    e.text = text;
    e.t = t;
    e.stilleS = stilleS;
    Stellen(std::move(e));
}

// One round waits for work, lets a burst gather, takes everything over under the lock, then
// formats and delivers without it. The order inside a round is fixed: history, new lines, sync,
// reports, overflow, shutdown.
void Mitschnitt::Schreiber() {
    std::vector<Ereignis> stapel, gehalten;
    std::vector<std::string> zeilen;
    std::vector<std::shared_ptr<const Laufbericht>> berichte;
    // An event for the history while no view takes lines; only the newest are kept.
    const auto behalten = [this](Ereignis& e, std::size_t grenze) {
        // With no history wanted the event is simply left to be cleared with its batch. Otherwise
        // the oldest go first: with a limit of 2, events A, B, C leave B and C.
        if (grenze == 0) return;
        verlauf_.push_back(std::move(e));
        while (verlauf_.size() > grenze) verlauf_.pop_front();
    };
    for (;;) {
        bool schluss;
        {
            std::unique_lock<std::mutex> sperre(mutex_);
            wach_.wait(sperre, [this] {
                // The overflow counts only until it has been said; otherwise the condition would
                // stay true and the loop would spin.
                return ende_ || (uebergelaufen_ && !ueberlaufGesagt_) || ansichtNeu_ ||
                       !gehalten_.empty() || !warteschlange_.empty();
            });
            schluss = ende_;
        }
        // Let a burst gather: at most a fiftieth of a second, far inside the tenth of a second
        // that a killed program may lose.
        if (!schluss) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::shared_ptr<Mitschnittziel>> ziele;
        std::shared_ptr<Mitschnittziel> ansicht, neueAnsicht;
        std::function<void(std::shared_ptr<const Laufbericht>)> bericht;
        std::size_t verlaufGrenze;
        bool ueberlauf = false;
        Zeitpunkt ueberlaufZeit;
        {
            std::lock_guard<std::mutex> sperre(mutex_);
            // Both local vectors must be empty here, since their contents go back into the shared
            // lists. They are cleared after use in each round, which also hands the queue back its
            // allocated capacity.
            stapel.swap(warteschlange_);
            gehalten.swap(gehalten_);
            belegt_ = 0;
            // Read again because Ende may have been called during the pause. Taken under the same
            // lock as the swap, it guarantees that Stellen adds nothing after this batch once it
            // is true.
            schluss = ende_;
            // Copies of the shared pointers keep the sinks alive while they are used outside the
            // lock, even if the list changes meanwhile.
            ziele = ziele_;
            ansicht = ansicht_;
            if (ansichtNeu_) neueAnsicht = ansicht_;
            ansichtNeu_ = false;
            bericht = bericht_;
            verlaufGrenze = verlaufGrenze_;
            if (uebergelaufen_ && !ueberlaufGesagt_) {
                ueberlauf = ueberlaufGesagt_ = true;
                ueberlaufZeit = ueberlaufZeit_;
            }
        }
        berichte.clear();
        // Older than anything in `stapel`, so they enter the history first. Their reports are
        // still passed on, but their lines go to no file.
        for (Ereignis& e : gehalten) {
            if (e.art == Ereignis::Art::Bericht) berichte.push_back(e.bericht);
            if (e.art != Ereignis::Art::Sync) behalten(e, verlaufGrenze);
        }
        gehalten.clear();
        // The history goes out before this batch's lines, so the view sees events in order. It is
        // null when the view was only detached, and the history then stays.
        if (neueAnsicht) {
            // What came before the view was shown, formatted now.
            zeilen.clear();
            for (const Ereignis& e : verlauf_) format_.Zeilen(e, zeilen);
            verlauf_.clear();
            if (!zeilen.empty()) neueAnsicht->Zeilen(zeilen);
        }
        if (ansicht) verlauf_.clear();

        zeilen.clear();
        bool sync = false;
        const bool formatieren = !ziele.empty() || ansicht;
        for (Ereignis& e : stapel) {
            if (e.art == Ereignis::Art::Sync) {
                // Only noted here and carried out after the whole batch is written, so several
                // syncs in one batch cost one call per sink.
                sync = true;
                continue;
            }
            if (formatieren) format_.Zeilen(e, zeilen);
            // Must precede `behalten`, which moves the event and its report pointer away.
            if (e.art == Ereignis::Art::Bericht) berichte.push_back(e.bericht);
            if (!ansicht) behalten(e, verlaufGrenze);
        }
        stapel.clear();
        // Formatted directly, because Stellen takes nothing after an overflow. Appended after the
        // batch, it follows all events that were accepted before the bound was hit.
        if (ueberlauf) {
            Ereignis e;
            e.art = Ereignis::Art::Info;
            e.t = ueberlaufZeit;
            e.text =
                "Mitschnitt endet hier: mehr als " + Groesse(grenze_) + " warten auf das Schreiben";
            format_.Zeilen(e, zeilen);
        }
        if (!zeilen.empty()) {
            for (const auto& z : ziele) z->Zeilen(zeilen);
            if (ansicht) ansicht->Zeilen(zeilen);
        }
        if (sync)
            for (const auto& z : ziele) z->Sichern();
        if (bericht)
            for (auto& b : berichte) bericht(std::move(b));
        if (ueberlauf) {
            for (const auto& z : ziele) z->Schliessen();
            // Copied under the lock, called after it, as in Melden, so the callback may itself
            // call into this object.
            std::function<void(const std::string&)> melden;
            {
                std::lock_guard<std::mutex> sperre(mutex_);
                ziele_.clear();
                melden = schreibfehler_;
            }
            if (melden)
                melden("Mitschnitt endet: mehr als " + Groesse(grenze_) +
                       " warten auf das Schreiben");
        }
        if (schluss) {
            std::vector<std::shared_ptr<Mitschnittziel>> zuSchliessen;
            {
                std::lock_guard<std::mutex> sperre(mutex_);
                // The writer leaves only with both lists empty; anything still there gets another
                // round, which does not wait since ende_ is set.
                if (!warteschlange_.empty() || !gehalten_.empty()) continue;
                zuSchliessen.swap(ziele_);
                ansicht_.reset();
            }
            // Outside the lock: a failing close is said through Melden, which takes it.
            for (const auto& z : zuSchliessen) z->Schliessen();
            return;
        }
    }
}

// A remote port: its server, and which of the settings it confirmed.
static std::string Fernangaben(const Leitungsparameter& p) {
    using Fern = Leitungsparameter::Fern;
    // Empty for a local port, so the line for it ends with the settings, such as "8N1".
    if (p.fern == Fern::Keine) return {};
    const auto b = [](bool ja) {
        return ja ? std::string("best\xC3\xA4tigt") : std::string("unbest\xC3\xA4tigt");
    };
    std::string s = "; Server " + Utf8(p.host) + " Port " + std::to_string(p.tcpPort);
    // Returns before the confirmation flags are looked at, as this kind of connection sets nothing
    // on the line.
    if (p.fern == Fern::Socket)
        return s + ", socket:// setzt keine Leitung: Einstellungen des Servers, unbest\xC3\xA4tigt";
    return s + ", Leitung " + b(p.leitungBestaetigt) + ", keine Flusssteuerung " +
           b(p.flussBestaetigt) +
           (p.flussAbgewartet ? "" : " (nicht abgewartet: ign_set_control)") +
           ", DTR und RTS aus " + b(p.dtrRtsBestaetigt);
}

// Events, on the session's thread ------------------------------------------------------------

void Mitschnitt::PortGeoeffnet(const std::string& name, const std::string& geraet,
                               const Leitungsparameter& p, Zeitpunkt t) {
    // The settings as the port set them, e.g. "19200 Baud 8N1".
    Info("Port " + Utf8(name) +
             " ge\xC3\xB6"
             "ffnet: " +
             Utf8(geraet) + ", " + std::to_string(p.baud) + " Baud " + std::to_string(p.datenbits) +
             p.paritaet + std::to_string(p.stoppbits) + Fernangaben(p),
         t);
}

// The literal is split after \xB6 because a hex escape swallows every hex digit that follows, and
// the f of "ffnet" is one.
void Mitschnitt::PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                                    const Oeffnungsfehler& fehler, Zeitpunkt t) {
    // The reason as the error box gives it.
    Info("Port " + Utf8(name) +
             " kann nicht ge\xC3\xB6"
             "ffnet werden: " +
             Utf8(Praesentator::Oeffnungsdetail(geraet, fehler)),
         t);
}

void Mitschnitt::PortGeschlossen(Zeitpunkt t) {
    Info("Port geschlossen", t);
    // Queued behind the INFO line, so that line is written before the files are synced.
    Ereignis s;
    s.art = Ereignis::Art::Sync;
    s.t = t;
    Stellen(std::move(s));
}

void Mitschnitt::PortVerloren(Zeitpunkt t) {
    Info("Ger\xC3\xA4t getrennt", t);
}

void Mitschnitt::Geschrieben(const std::string& bytes, Zeitpunkt t) {
    statistik_.Geschrieben(bytes, t);
    // Sent bytes count as data too: the silence reported by AntwortEnde runs from the last byte in
    // either direction.
    letzteDaten_ = t;
    Ereignis e;
    e.art = Ereignis::Art::TX;
    e.text = bytes;
    e.t = t;
    Stellen(std::move(e));
}

void Mitschnitt::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    // Has to run before the round trip is asked for below, since this chunk may be the one that
    // completes it.
    statistik_.Gelesen(bytes, art, t);
    letzteDaten_ = t;
    Ereignis e;
    e.text = bytes;
    e.t = t;
    switch (art) {
        case Leseart::Antwort:
            e.art = Ereignis::Art::RX;
            // The chunk that ends the wait carries the frame's round trip.
            if (const auto rtt = statistik_.LetzterRundlauf()) e.rttMs = *rtt;
            break;
        case Leseart::Vorab:
            e.art = Ereignis::Art::Spaet;
            break;
        case Leseart::Meldung:
            e.art = Ereignis::Art::Meldung;
            break;
        case Leseart::Abfrage:
            e.art = Ereignis::Art::Poll;
            break;
    }
    Stellen(std::move(e));
}

void Mitschnitt::AntwortEnde(const Antwort& a, Zeitpunkt t) {
    statistik_.AntwortEnde(a, t);
    const std::string& antwort = a.bytes;
    // Only a wait that ended in silence gets a line; for other endings the bytes are already in
    // the transcript.
    if (a.ende != Warteende::Stille) return;
    std::string text =
        antwort.empty() ? TextKeineQuittierung : "Antwort ohne CR: " + Maskieren(antwort);
    // The verdict table's: a silence while the buffer is full is none of those.
    if (BefundAus(a, pufferVoll_) == Rahmenbefund::StilleVoll)
        text = std::string(Urteilstabelle(Rahmenbefund::StilleVoll).text) +
               (antwort.empty() ? "" : ": " + Maskieren(antwort));
    // Data last seen at t=3.4 and a time-out at t=5.4 give silence=2.000s.
    Info(text, t, Sekunden(letzteDaten_, t));
}

void Mitschnitt::Pufferzustand(bool voll, Zeitpunkt t) {
    statistik_.Pufferzustand(voll, t);
    // Kept for AntwortEnde, which judges a silence differently while the buffer is full.
    pufferVoll_ = voll;
    Info(voll ? "Puffer voll (03)" : "Puffer leer (02)", t);
}

void Mitschnitt::Abfrageergebnis(Ergebnisfeld f, const std::string& text) {
    // This call brings no time with it, so the line is stamped with the present one.
    Info(std::string(Ergebnisname(f)) + ": " + Utf8(NullbytesSichtbar(text)), Uhr::now());
}

void Mitschnitt::AblaufBeginn(Ablauf a, Zeitpunkt t) {
    statistik_.AblaufBeginn(a, t);
    Info(std::string(Ablaufname(a)) + " Beginn", t);
}

void Mitschnitt::AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) {
    // An end without a run in progress leaves no line and no report.
    if (!statistik_.ImLauf()) return;
    // Must be set before the statistics are told, because the BeiLaufende callback stamps the
    // report and the sync with it.
    laufEnde_ = t;
    Info(std::string(Ablaufname(a)) + " Ende: " + std::to_string(gesendet) + " Rahmen gesendet" +
             (abgebrochen ? ", abgebrochen" : ""),
         t);
    // The report and a sync follow through BeiLaufende.
    statistik_.AblaufEnde(a, abgebrochen, gesendet, t);
}

void Mitschnitt::SkriptzeileGeprueft(const Zeilenergebnis& zeile, Zeitpunkt t) {
    statistik_.SkriptzeileGeprueft(zeile, t);
    // Lines that did not fail are only counted, which keeps a long script's transcript short.
    if (zeile.urteil == Urteil::Fehlgeschlagen) Info(zeile.Meldung(), t);
}

// A case's name is whatever the script holds: made clean UTF-8 for the line.
void Mitschnitt::SkriptfallBeginn(const std::string& name, Zeitpunkt t) {
    Info("Fall " + SauberesUtf8(name), t);
}

void Mitschnitt::SkriptfallEnde(const Fallergebnis& fall, Zeitpunkt t) {
    Info("Fall " + SauberesUtf8(fall.name) + ": " + Urteilname(fall.urteil) +
             (fall.grund.empty() ? std::string() : ": " + SauberesUtf8(fall.grund)),
         t);
}

// The cases go with the run's report to the view.
void Mitschnitt::SkriptBeendet(std::shared_ptr<const Skriptergebnis> ergebnis) {
    statistik_.SkriptBeendet(std::move(ergebnis));
}

// Unlike Notiz, which takes UTF-8 as it is, the text is converted first and carries the caller's
// time.
void Mitschnitt::Hinweis(const std::string& text, Zeitpunkt t) {
    Info(Utf8(text), t);
}
