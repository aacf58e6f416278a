/*
 * Turns the events of a session into figures, kept twice: once for the whole session and once for
 * the run in progress. Writes, reads, ends of replies and buffer changes update both records under
 * one mutex, so that another thread can ask for the session's totals meanwhile. A write starts the
 * clock for a round trip, and a later read may end it and enter its time in a distribution counted
 * by microsecond. The end of a run closes its record and hands it to the registered callback as a
 * shared report, from which the text lines and quantiles are computed on demand.
 */
#include "laufstatistik.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fallergebnis.h"
#include "rahmenurteil.h"

namespace {

double Sekunden(Zeitpunkt von, Zeitpunkt bis) {
    return std::chrono::duration<double>(bis - von).count();
}

std::string Fest(double wert, int stellen) {
    char puffer[64];
    std::snprintf(puffer, sizeof puffer, "%.*f", stellen, wert);
    return puffer;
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
    // Reached only by a value outside the enumerators, which a cast can produce.
    return "Ergebnis";
}

const char* Ablaufname(Ablauf a) {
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

// Rundlaufverteilung ---------------------------------------------------------------------

void Rundlaufverteilung::Zaehlen(double ms) {
    // Written as a negation so that NaN, which fails every comparison, is dropped together with
    // the negative values.
    if (!(ms >= 0)) return;
    const double us = ms * 1000.0;
    std::int64_t schluessel = std::llround(us);
    // Near a half µs the product may round the other way than the printed value does: the
    // key is then the printed value itself.
    if (std::fabs(us - std::floor(us) - 0.5) < 1e-6) {
        // 1.2345 ms gives 1234.5 µs and lands here. Without its point, the printed text is the key
        // in µs: "0.012" becomes "0012", read as 12 because base 10 is given explicitly.
        std::string text = Fest(ms, 3);
        text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
        schluessel = std::strtoll(text.c_str(), nullptr, 10);
    }
    ++je_us_[schluessel];
    ++anzahl_;
}

double Rundlaufverteilung::Rang(double anteil) const {
    if (anzahl_ == 0) return 0;
    const auto n = static_cast<std::int64_t>(std::ceil(anteil * static_cast<double>(anzahl_)));
    // A share of 0 would give rank 0; raised to 1, it yields the smallest value.
    const std::int64_t rang = std::max<std::int64_t>(n, 1);
    std::int64_t bisher = 0;
    // The map is sorted by µs, so the running sum reaches the rank at the wanted value. With 1, 2
    // and 9 ms counted once each, 0.5 gives ceil(1.5) = 2 and so 2 ms, while 0.99 gives rank 3 and
    // so 9 ms.
    for (const auto& [us, zahl] : je_us_) {
        bisher += zahl;
        if (bisher >= rang) return static_cast<double>(us) / 1000.0;
    }
    // Reached only when the rank exceeds the count, as with a share above 1.
    return Groesster();
}

double Rundlaufverteilung::Kleinster() const {
    return je_us_.empty() ? 0 : static_cast<double>(je_us_.begin()->first) / 1000.0;
}

double Rundlaufverteilung::Groesster() const {
    return je_us_.empty() ? 0 : static_cast<double>(je_us_.rbegin()->first) / 1000.0;
}

// Laufbericht ------------------------------------------------------------------------------

double Laufbericht::RahmenProSekunde() const {
    return wandSekunden > 0 ? rahmen / wandSekunden : 0;
}

double Laufbericht::Leitungsauslastung() const {
    if (wandSekunden <= 0) return 0;
    // Ten bits a byte make 1920 bytes a second, so 960 bytes in both directions together within
    // one second give 0.5.
    const double leitung = static_cast<double>(bytesGesendet + bytesEmpfangen) * 10.0 / 19200.0;
    return leitung / wandSekunden;
}

void Laufbericht::Reihe(std::vector<double> ms) {
    rundlaeufe = Rundlaufverteilung{};
    // Counting has to come before the move below, which gives the values away. Negative entries
    // stay in the series as gaps but do not enter the distribution.
    for (double x : ms) rundlaeufe.Zaehlen(x);
    rtt = std::move(ms);
}

Laufbericht::Quantile Laufbericht::Rundlauf() const {
    Quantile q;
    if (rundlaeufe.Anzahl() == 0) return q;
    q.min = rundlaeufe.Kleinster();
    q.max = rundlaeufe.Groesster();
    q.median = rundlaeufe.Rang(0.5);
    q.p99 = rundlaeufe.Rang(0.99);
    return q;
}

std::vector<std::string> Laufbericht::Zeilen() const {
    std::vector<std::string> z;
    // The literal is split after \xBC because the "b" that follows is a hex digit and would be
    // read as part of the escape.
    z.push_back("Bericht " + name + (abgebrochen ? " (abgebrochen durch Bediener)" : "") + ": " +
                std::to_string(rahmen) + " Rahmen, " + std::to_string(antworten) + " Antworten, " +
                std::to_string(zeitueberschreitungen) +
                " Zeit\xC3\xBC"
                "berschreitungen, " +
                std::to_string(abgelehnt) + " abgelehnt (?)" +
                (name == Ablaufname(Ablauf::Skript)
                     ? ", " + std::to_string(abweichungen) + " Abweichungen"
                     : std::string()));
    z.push_back("Puffer: 03 " + std::to_string(voll) + "-mal, 02 " + std::to_string(leer) +
                "-mal, voll " + Fest(vollSekunden, 3) + " s");
    const Quantile q = Rundlauf();
    z.push_back("Rundlauf ms: min " + Fest(q.min, 3) + " / Median " + Fest(q.median, 3) +
                " / p99 " + Fest(q.p99, 3) + " / max " + Fest(q.max, 3));
    // More than the line can carry: the line is no 19200-baud line (an unpaced
    // pseudo-terminal), and a share of it would mislead.
    const double leitung = Leitungsauslastung();
    z.push_back("Dauer " + Fest(wandSekunden, 3) + " s, " + Fest(RahmenProSekunde(), 1) +
                " Rahmen/s, Leitung " +
                (leitung > 1.0 ? std::string("schneller als 19200 Baud")
                               : Fest(leitung * 100.0, 1) + " % von 19200 Baud 8N1"));
    return z;
}

// Laufstatistik ----------------------------------------------------------------------------

Laufbericht Laufstatistik::Gesamt() const {
    std::lock_guard<std::mutex> sperre(mutex_);
    Laufbericht g = gesamt_;
    g.name = "Sitzung";
    if (begonnen_) g.wandSekunden = Sekunden(erstesEreignis_, letztesEreignis_);
    // A full phase still open is added to the copy alone, so asking repeatedly does not add it up
    // in the session's record.
    if (pufferVoll_) g.vollSekunden += Sekunden(vollSeit_, letztesEreignis_);
    return g;
}

void Laufstatistik::Geschrieben(const std::string& bytes, Zeitpunkt t) {
    uhr_.Geschrieben(t);
    letzterRundlauf_.reset();
    Beide([&](Laufbericht& b) {
        ++b.rahmen;
        b.bytesGesendet += static_cast<std::int64_t>(bytes.size());
        // The count was raised just before, so frames are numbered from 1 here. The -1 stands for
        // "no reply" until Gelesen overwrites it; frame 100001 is the first to be left out and
        // marks the series as shortened.
        if (InReihe(b, b.rahmen))
            b.rtt.push_back(-1);
        else if (&b == &lauf_ && reihen_)
            b.reiheGekuerzt = true;
    });
    // Beide has released the mutex by now; std::mutex is not recursive, so locking it inside the
    // lambda would deadlock.
    std::lock_guard<std::mutex> sperre(mutex_);
    if (!begonnen_) erstesEreignis_ = t;
    begonnen_ = true;
    letztesEreignis_ = t;
}

void Laufstatistik::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    letzterRundlauf_ = uhr_.Gelesen(bytes, art, t);
    Beide([&](Laufbericht& b) {
        b.bytesEmpfangen += static_cast<std::int64_t>(bytes.size());
        // A run that has written no frame yet does not take over the round trip of a frame sent
        // before it began.
        if (!letzterRundlauf_ || b.rahmen == 0) return;
        b.rundlaeufe.Zaehlen(*letzterRundlauf_);
        // The series can be empty despite earlier frames when keeping it was switched on in
        // mid-run.
        if (InReihe(b, b.rahmen) && !b.rtt.empty()) b.rtt.back() = *letzterRundlauf_;
    });
    std::lock_guard<std::mutex> sperre(mutex_);
    if (!begonnen_) erstesEreignis_ = t;
    begonnen_ = true;
    letztesEreignis_ = t;
}

void Laufstatistik::AntwortEnde(const Antwort& a, Zeitpunkt) {
    if (a.ende != Warteende::MitCR) uhr_.WarteEnde();
    // Beide holds the lock that pufferVoll_ is read under.
    Beide([&](Laufbericht& b) {
        switch (Urteilstabelle(BefundAus(a, pufferVoll_)).zaehlt) {
            // A refusal is also an answer, so `antworten` includes the `abgelehnt` ones.
            case Zaehlung::Ablehnung:
                ++b.abgelehnt;
                ++b.antworten;
                break;
            case Zaehlung::Antwort:
                ++b.antworten;
                break;
            case Zaehlung::Zeitueberschreitung:
                ++b.zeitueberschreitungen;
                if (InReihe(b, b.rahmen)) b.stilleBei.push_back(b.rahmen);
                break;
            case Zaehlung::Keine:
                break;
        }
    });
}

void Laufstatistik::Pufferzustand(bool voll, Zeitpunkt t) {
    std::lock_guard<std::mutex> sperre(mutex_);
    // Outside a run the second pointer is null and only the session counts. Repeated reports of
    // the same state are counted too, unlike the full time below.
    for (Laufbericht* b : {&gesamt_, imLauf_ ? &lauf_ : nullptr}) {
        if (b == nullptr) continue;
        if (voll) {
            ++b->voll;
            if (InReihe(*b, b->rahmen)) b->vollBei.push_back(b->rahmen);
        } else {
            ++b->leer;
            if (InReihe(*b, b->rahmen)) b->leerBei.push_back(b->rahmen);
        }
    }
    // The full time is added when the buffer empties; a 0x03 while full changes nothing.
    if (!voll && pufferVoll_) {
        gesamt_.vollSekunden += Sekunden(vollSeit_, t);
        if (imLauf_) lauf_.vollSekunden += Sekunden(laufVollSeit_, t);
    }
    if (voll && !pufferVoll_) vollSeit_ = laufVollSeit_ = t;
    // Set last, because both tests above compare the new state with the previous one.
    pufferVoll_ = voll;
}

void Laufstatistik::AblaufBeginn(Ablauf a, Zeitpunkt t) {
    std::lock_guard<std::mutex> sperre(mutex_);
    imLauf_ = true;
    lauf_ = Laufbericht{};
    lauf_.name = Ablaufname(a);
    laufBeginn_ = t;
    // A buffer already full counts for the run only from its beginning: full at 10 s, run begun at
    // 12 s, emptied at 15 s gives the session 5 s and the run 3 s.
    if (pufferVoll_) laufVollSeit_ = t;
}

void Laufstatistik::AblaufEnde(Ablauf, bool abgebrochen, int, Zeitpunkt t) {
    std::shared_ptr<Laufbericht> b;
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        // An end without a beginning yields no report.
        if (!imLauf_) return;
        imLauf_ = false;
        lauf_.abgebrochen = abgebrochen;
        lauf_.wandSekunden = Sekunden(laufBeginn_, t);
        // The run's share of an open full phase ends here; `pufferVoll_` stays set, so the
        // session's phase goes on.
        if (pufferVoll_) lauf_.vollSekunden += Sekunden(laufVollSeit_, t);
        b = std::make_shared<Laufbericht>(std::move(lauf_));
        // A moved-from record holds unspecified values, so it is replaced by a fresh one.
        lauf_ = Laufbericht{};
    }
    // Called after the lock is released, so that the callback may itself call Gesamt() or
    // ImLauf(), which lock the same mutex.
    if (beiLaufende_) beiLaufende_(std::move(b));
}

void Laufstatistik::SkriptBeendet(std::shared_ptr<const Skriptergebnis> ergebnis) {
    std::lock_guard<std::mutex> sperre(mutex_);
    // The result must arrive between the run's beginning and its end to get into the report;
    // outside a run it is dropped.
    if (imLauf_) lauf_.skript = std::move(ergebnis);
}

void Laufstatistik::SkriptzeileGeprueft(const Zeilenergebnis& zeile, Zeitpunkt) {
    if (zeile.urteil == Urteil::Fehlgeschlagen) Beide([](Laufbericht& b) { ++b.abweichungen; });
}
