#include "laufstatistik.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "fallergebnis.h"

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

// Laufbericht ------------------------------------------------------------------------------

double Laufbericht::RahmenProSekunde() const {
    return wandSekunden > 0 ? rahmen / wandSekunden : 0;
}

double Laufbericht::Leitungsauslastung() const {
    if (wandSekunden <= 0) return 0;
    const double leitung = static_cast<double>(bytesGesendet + bytesEmpfangen) * 10.0 / 19200.0;
    return leitung / wandSekunden;
}

Laufbericht::Quantile Laufbericht::Rundlauf() const {
    std::vector<double> r;
    r.reserve(rtt.size());
    for (double x : rtt)
        if (x >= 0) r.push_back(x);
    Quantile q;
    if (r.empty()) return q;
    // Nearest rank: the smallest value that at least this share of the frames did not exceed.
    // Selected, not sorted: a run of a million frames is reported without a pause.
    const auto rang = [&r](double anteil) {
        const auto n = static_cast<std::size_t>(std::ceil(anteil * static_cast<double>(r.size())));
        const auto i = r.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(n, 1) - 1);
        std::nth_element(r.begin(), i, r.end());
        return *i;
    };
    const auto [klein, gross] = std::minmax_element(r.begin(), r.end());
    q.min = *klein;
    q.max = *gross;
    q.median = rang(0.5);
    q.p99 = rang(0.99);
    return q;
}

std::vector<std::string> Laufbericht::Zeilen() const {
    std::vector<std::string> z;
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
    if (pufferVoll_) g.vollSekunden += Sekunden(vollSeit_, letztesEreignis_);
    return g;
}

void Laufstatistik::Geschrieben(const std::string& bytes, Zeitpunkt t) {
    uhr_.Geschrieben(t);
    letzterRundlauf_.reset();
    Beide([&](Laufbericht& b) {
        ++b.rahmen;
        b.bytesGesendet += static_cast<std::int64_t>(bytes.size());
        b.rtt.push_back(-1);
    });
    std::lock_guard<std::mutex> sperre(mutex_);
    if (!begonnen_) erstesEreignis_ = t;
    begonnen_ = true;
    letztesEreignis_ = t;
}

void Laufstatistik::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    letzterRundlauf_ = uhr_.Gelesen(bytes, art, t);
    Beide([&](Laufbericht& b) {
        b.bytesEmpfangen += static_cast<std::int64_t>(bytes.size());
        if (letzterRundlauf_ && !b.rtt.empty()) b.rtt.back() = *letzterRundlauf_;
    });
    std::lock_guard<std::mutex> sperre(mutex_);
    if (!begonnen_) erstesEreignis_ = t;
    begonnen_ = true;
    letztesEreignis_ = t;
}

void Laufstatistik::AntwortEnde(const Antwort& a, Zeitpunkt) {
    const std::string& antwort = a.bytes;
    const Warteende e = a.ende;
    if (e != Warteende::MitCR) uhr_.WarteEnde();
    Beide([&](Laufbericht& b) {
        if (e == Warteende::MitCR) {
            ++b.antworten;
            const auto erstes = antwort.find_first_not_of("\x02\x03");
            if (erstes != std::string::npos && antwort[erstes] == '?') ++b.abgelehnt;
        } else if (e == Warteende::Stille) {
            ++b.zeitueberschreitungen;
            b.stilleBei.push_back(b.rahmen);
        }
    });
}

void Laufstatistik::Pufferzustand(bool voll, Zeitpunkt t) {
    std::lock_guard<std::mutex> sperre(mutex_);
    for (Laufbericht* b : {&gesamt_, imLauf_ ? &lauf_ : nullptr}) {
        if (b == nullptr) continue;
        if (voll) {
            ++b->voll;
            b->vollBei.push_back(b->rahmen);
        } else {
            ++b->leer;
            b->leerBei.push_back(b->rahmen);
        }
    }
    // The full time is added when the buffer empties; a 0x03 while full changes nothing.
    if (!voll && pufferVoll_) {
        gesamt_.vollSekunden += Sekunden(vollSeit_, t);
        if (imLauf_) lauf_.vollSekunden += Sekunden(laufVollSeit_, t);
    }
    if (voll && !pufferVoll_) vollSeit_ = laufVollSeit_ = t;
    pufferVoll_ = voll;
}

void Laufstatistik::AblaufBeginn(Ablauf a, Zeitpunkt t) {
    std::lock_guard<std::mutex> sperre(mutex_);
    imLauf_ = true;
    lauf_ = Laufbericht{};
    lauf_.name = Ablaufname(a);
    laufBeginn_ = t;
    if (pufferVoll_) laufVollSeit_ = t;
}

void Laufstatistik::AblaufEnde(Ablauf, bool abgebrochen, int, Zeitpunkt t) {
    std::shared_ptr<Laufbericht> b;
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (!imLauf_) return;
        imLauf_ = false;
        lauf_.abgebrochen = abgebrochen;
        lauf_.wandSekunden = Sekunden(laufBeginn_, t);
        if (pufferVoll_) lauf_.vollSekunden += Sekunden(laufVollSeit_, t);
        b = std::make_shared<Laufbericht>(std::move(lauf_));
        lauf_ = Laufbericht{};
    }
    if (beiLaufende_) beiLaufende_(std::move(b));
}

void Laufstatistik::SkriptBeendet(std::shared_ptr<const Skriptergebnis> ergebnis) {
    std::lock_guard<std::mutex> sperre(mutex_);
    if (imLauf_) lauf_.skript = std::move(ergebnis);
}

void Laufstatistik::SkriptzeileGeprueft(const Zeilenergebnis& zeile, Zeitpunkt) {
    if (zeile.urteil == Urteil::Fehlgeschlagen) Beide([](Laufbericht& b) { ++b.abweichungen; });
}
