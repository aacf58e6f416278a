// The transcript: every byte on the line, timed, paired with its frame, one tab-separated line
// per event. It listens to a session and never makes it wait: events are queued as they come
// and formatted and written by a thread of its own, every line with one write, so that a
// killed program leaves only whole lines and loses at most the last tenth of a second.
//
//   2026-12-22 10:15:02.417<TAB>TX<TAB>@V<CR><TAB>t=3.201554
//   2026-12-22 10:15:02.421<TAB>RX<TAB>@V SIM 1.0<CR><TAB>t=3.205871<TAB>rtt=4.301ms
//
// Kinds: TX (bytes written), RX (a chunk of a reply wait; `late` when taken in before a
// frame), POLL (a chunk of the buffer-full poll), INFO (port, time-out, runs, report).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "beobachter.h"

// A result panel's name, as the transcript and the runner print a query's result.
const char* Ergebnisname(Ergebnisfeld f);

// The figures of one run (continuous run, sequence, script), as the report and the chart
// show them.
struct Laufbericht {
    std::string name;
    bool abgebrochen = false;
    int rahmen = 0;
    int antworten = 0;
    int zeitueberschreitungen = 0;
    int abgelehnt = 0;  // replies "?"
    int voll = 0;       // 0x03 seen
    int leer = 0;       // 0x02 seen
    double vollSekunden = 0;
    double wandSekunden = 0;
    std::int64_t bytesGesendet = 0;
    std::int64_t bytesEmpfangen = 0;
    // Per frame, in order: the round trip in ms, or a negative value for no reply.
    std::vector<double> rtt;
    // Frame numbers (from 1) at which 0x03, 0x02 and time-outs came.
    std::vector<int> vollBei, leerBei, stilleBei;

    double RahmenProSekunde() const;
    // Share of the wall time the line was busy at 19200 baud 8N1 (10 bits a byte), both
    // directions counted as the continuous run's benchmark counts them.
    double Leitungsauslastung() const;
    // min, median, p99, max of the round trips that got a reply; zeros when none did.
    struct Quantile {
        double min = 0, median = 0, p99 = 0, max = 0;
    };
    Quantile Rundlauf() const;
    // The report as lines of text (UTF-8), as they go into the transcript.
    std::vector<std::string> Zeilen() const;
};

class Mitschnitt : public Beobachter {
  public:
    // `beginn`: time zero of the t= field.
    explicit Mitschnitt(Zeitpunkt beginn = Uhr::now());
    ~Mitschnitt() override;
    Mitschnitt(const Mitschnitt&) = delete;
    Mitschnitt& operator=(const Mitschnitt&) = delete;

    // Appends to `pfad` from now on; false and the reason (German, UTF-8) when it cannot.
    bool DateiOeffnen(const std::string& pfad, std::string& grund);
    // Each batch of finished lines (without line end) also goes here, on the writer's thread.
    void Ausgabe(std::function<void(const std::vector<std::string>&)> ausgabe);
    // A write that failed (disk full, removed device): said once, on the writer's thread.
    void Schreibfehler(std::function<void(const std::string&)> melden);
    // A finished run's figures, on the writer's thread, after its report lines.
    void Bericht(std::function<void(const Laufbericht&)> bericht);
    // Everything queued is written and synced, the writer ends. Called at the latest by the
    // destructor.
    void Ende();

    // Beobachter
    void PortGeoeffnet(const std::string& name, const std::string& geraet, Zeitpunkt t) override;
    void PortGeschlossen(Zeitpunkt t) override;
    void PortVerloren(Zeitpunkt t) override;
    void Geschrieben(const std::string& bytes, Zeitpunkt t) override;
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) override;
    void AntwortEnde(const std::string& antwort, Warteende e, Zeitpunkt t) override;
    void Pufferzustand(bool voll, Zeitpunkt t) override;
    void Abfrageergebnis(Ergebnisfeld f, const std::string& text) override;
    void AblaufBeginn(Ablauf a, Zeitpunkt t) override;
    void AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) override;
    void Hinweis(const std::string& text, Zeitpunkt t) override;

    // One line as the file holds it, without line end: for the tests and the view.
    static std::string Zeile(std::int64_t wandMs, const char* art, const std::string& feld3,
                             double t, const std::string& extras);

  private:
    struct Eintrag {
        enum class Art { TX, RX, Spaet, Poll, Info, Bericht, Sync } art;
        std::string text;  // bytes (TX/RX/POLL) or UTF-8 (INFO)
        Zeitpunkt t;
        std::string extras;   // "rtt=..", "silence=.."
        Laufbericht bericht;  // Bericht
    };

    void Stellen(Eintrag e);
    void Info(const std::string& text, Zeitpunkt t, std::string extras = {});
    void Schreiber();
    std::string Formatieren(const Eintrag& e) const;

    const Zeitpunkt beginn_;
    const std::int64_t wandBeginnMs_;  // local wall clock at beginn_, in ms since the epoch

    // On the session's thread only.
    Zeitpunkt letzterSchreib_{};
    Zeitpunkt letzteDaten_{};
    bool imLauf_ = false;
    Zeitpunkt laufBeginn_{}, vollSeit_{};
    bool pufferVoll_ = false;
    bool rttOffen_ = false;
    Laufbericht lauf_;

    std::mutex mutex_;
    std::condition_variable wach_;
    std::vector<Eintrag> warteschlange_;
    bool ende_ = false;
    int fd_ = -1;
    bool fehlerGemeldet_ = false;
    std::function<void(const std::vector<std::string>&)> ausgabe_;
    std::function<void(const std::string&)> schreibfehler_;
    std::function<void(const Laufbericht&)> bericht_;
    std::thread faden_;
};
