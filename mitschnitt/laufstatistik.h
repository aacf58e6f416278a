// The figures of a session's runs, gathered from its events alone: the report in the
// transcript, the chart and the runner's JSON all read them from here, so that a round trip
// is measured one way everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "beobachter.h"
#include "rundlaufuhr.h"

// A result panel's name, as the transcript and the runner print a query's result.
const char* Ergebnisname(Ergebnisfeld f);

// A run's name, as its INFO lines and its report begin.
const char* Ablaufname(Ablauf a);

// Round trips counted per microsecond as the report prints them (%.3f ms): a million frames
// take a table as long as their distinct values, and the quantiles stay those of the frames.
class Rundlaufverteilung {
  public:
    // A negative value (no reply) is not counted.
    void Zaehlen(double ms);
    std::int64_t Anzahl() const { return anzahl_; }
    // Nearest rank: the smallest value that at least `anteil` of the counted did not exceed.
    double Rang(double anteil) const;
    double Kleinster() const;
    double Groesster() const;

  private:
    std::map<std::int64_t, std::int64_t> je_us_;  // µs -> frames
    std::int64_t anzahl_ = 0;
};

// The figures of one run (continuous run, sequence, script), as the report and the chart
// show them.
struct Laufbericht {
    // The per-frame series a chart draws: up to this many frames, then the chart shows the
    // first ones.
    static constexpr int Reihengrenze = 100000;

    std::string name;
    bool abgebrochen = false;
    int rahmen = 0;
    int antworten = 0;
    int zeitueberschreitungen = 0;
    int abgelehnt = 0;     // replies "?"
    int abweichungen = 0;  // a script's lines that failed (another reply than expected, ...)
    int voll = 0;          // 0x03 seen
    int leer = 0;          // 0x02 seen
    double vollSekunden = 0;
    double wandSekunden = 0;
    std::int64_t bytesGesendet = 0;
    std::int64_t bytesEmpfangen = 0;
    // The round trips of all frames that got a reply: the report's quantiles.
    Rundlaufverteilung rundlaeufe;
    // For a chart, and only when the statistics keep series (Laufstatistik::Reihen), up to
    // Reihengrenze frames: per frame, in order, the round trip in ms or a negative value for
    // no reply; and the frame numbers (from 1) at which 0x03, 0x02 and time-outs came.
    std::vector<double> rtt;
    std::vector<int> vollBei, leerBei, stilleBei;
    bool reiheGekuerzt = false;  // frames past Reihengrenze are not in the series
    // A script's cases, when the run was one.
    std::shared_ptr<const Skriptergebnis> skript;

    double RahmenProSekunde() const;
    // Share of the wall time the line was busy at 19200 baud 8N1 (10 bits a byte), both
    // directions counted as the continuous run's benchmark counts them.
    double Leitungsauslastung() const;
    // Sets the series and counts its round trips, as a run with series kept had them.
    void Reihe(std::vector<double> ms);
    // min, median, p99, max of the round trips that got a reply; zeros when none did.
    struct Quantile {
        double min = 0, median = 0, p99 = 0, max = 0;
    };
    Quantile Rundlauf() const;
    // The report as lines of text (UTF-8), as they go into the transcript.
    std::vector<std::string> Zeilen() const;
};

class Laufstatistik : public Beobachter {
  public:
    // Each finished run, on the session's thread, right after its end event.
    void BeiLaufende(std::function<void(std::shared_ptr<const Laufbericht>)> f) {
        beiLaufende_ = std::move(f);
    }
    // Keep each run's per-frame series for a chart (off: the counts and the distribution
    // alone, whatever the run's length). Off by default.
    void Reihen(bool behalten) {
        std::lock_guard<std::mutex> sperre(mutex_);
        reihen_ = behalten;
    }
    // Every frame since the start, runs or not (name "Sitzung"), without series; from any
    // thread.
    Laufbericht Gesamt() const;
    // The round trip the last chunk ended, for the transcript line of that chunk.
    std::optional<double> LetzterRundlauf() const { return letzterRundlauf_; }
    // A run has begun and not ended yet.
    bool ImLauf() const {
        std::lock_guard<std::mutex> sperre(mutex_);
        return imLauf_;
    }

    void Geschrieben(const std::string& bytes, Zeitpunkt t) override;
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) override;
    void AntwortEnde(const Antwort& antwort, Zeitpunkt t) override;
    void Pufferzustand(bool voll, Zeitpunkt t) override;
    void AblaufBeginn(Ablauf a, Zeitpunkt t) override;
    void AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) override;
    void SkriptzeileGeprueft(const Zeilenergebnis& zeile, Zeitpunkt t) override;
    void SkriptBeendet(std::shared_ptr<const Skriptergebnis> ergebnis) override;

  private:
    // The run's figures and the session's, kept alike.
    template <typename F>
    void Beide(F&& f) {
        std::lock_guard<std::mutex> sperre(mutex_);
        f(gesamt_);
        if (imLauf_) f(lauf_);
    }

    // The run's series has room for frame `rahmen` (mutex held).
    bool InReihe(const Laufbericht& b, int rahmen) const {
        return reihen_ && &b == &lauf_ && rahmen <= Laufbericht::Reihengrenze;
    }

    Rundlaufuhr uhr_;
    std::optional<double> letzterRundlauf_;
    bool pufferVoll_ = false;
    Zeitpunkt vollSeit_{};    // of the session
    Zeitpunkt laufBeginn_{};  // of the run
    Zeitpunkt laufVollSeit_{};
    bool imLauf_ = false;
    bool reihen_ = false;
    std::function<void(std::shared_ptr<const Laufbericht>)> beiLaufende_;

    mutable std::mutex mutex_;  // Gesamt() may be asked from another thread
    Laufbericht lauf_;
    Laufbericht gesamt_;
    Zeitpunkt erstesEreignis_{};
    bool begonnen_ = false;
    Zeitpunkt letztesEreignis_{};
};
