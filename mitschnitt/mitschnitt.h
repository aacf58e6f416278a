// The transcript: every byte on the line, timed, paired with its frame, one tab-separated line
// per event (the format: mitschnittformat.h). It listens to a session and never makes it
// wait: events are queued as they come, and a thread of its own formats them and hands the
// lines to its sinks (mitschnittziel.h). The queue is bounded; past the bound the transcript
// ends with one line that says so, never with a silent gap.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "anzeige.h"
#include "beobachter.h"
#include "laufstatistik.h"
#include "mitschnittformat.h"
#include "mitschnittziel.h"

class Mitschnitt : public Beobachter {
  public:
    // Far above what a slow disk needs to catch up with a run.
    static constexpr std::size_t StandardGrenze = std::size_t{256} << 20;

    // `beginn`: time zero of the t= field; `grenze`: bytes the queue may hold.
    explicit Mitschnitt(Zeitpunkt beginn = Uhr::now(), std::size_t grenze = StandardGrenze);
    ~Mitschnitt() override;
    Mitschnitt(const Mitschnitt&) = delete;
    Mitschnitt& operator=(const Mitschnitt&) = delete;

    // Appends to `pfad` from now on (beside any file opened before); false and the reason
    // (German, UTF-8) when it cannot.
    // `naht`: the file's system calls (tests).
    bool DateiOeffnen(const std::string& pfad, std::string& grund,
                      std::shared_ptr<Schreibnaht> naht = nullptr);
    // The lines also go to standard output.
    void AusgabeOeffnen();
    // Each batch of finished lines (without line end) also goes here, on the writer's thread.
    void Ausgabe(std::function<void(const std::vector<std::string>&)> ausgabe);
    // Keeps up to `ereignisse` raw events while no view is attached, for a view shown later;
    // none by default.
    void Verlauf(std::size_t ereignisse);
    // The window's view: it first gets the lines of the kept events, then every new line.
    void Ansicht(std::shared_ptr<Mitschnittziel> ziel);
    // A file that cannot be written, synced or closed, or the queue overflowing: said once
    // per file, on the writer's thread.
    void Schreibfehler(std::function<void(const std::string&)> melden);
    // A finished run's figures, on the writer's thread, after its report lines.
    void Bericht(std::function<void(std::shared_ptr<const Laufbericht>)> bericht);
    // The reports carry each run's per-frame series, for a chart; off by default, so that a
    // long run's transcript keeps only counts.
    void Reihen(bool behalten) { statistik_.Reihen(behalten); }
    // An INFO line (UTF-8) from any thread, timed now.
    void Notiz(const std::string& utf8);
    // Everything queued is written and synced, the writer ends. Called at the latest by the
    // destructor.
    void Ende();

    // Beobachter
    void PortGeoeffnet(const std::string& name, const std::string& geraet,
                       const Leitungsparameter& parameter, Zeitpunkt t) override;
    void PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                            const Oeffnungsfehler& fehler, Zeitpunkt t) override;
    void PortGeschlossen(Zeitpunkt t) override;
    void PortVerloren(Zeitpunkt t) override;
    void Geschrieben(const std::string& bytes, Zeitpunkt t) override;
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) override;
    void AntwortEnde(const Antwort& antwort, Zeitpunkt t) override;
    void Pufferzustand(bool voll, Zeitpunkt t) override;
    void Abfrageergebnis(Ergebnisfeld f, const std::string& text) override;
    void AblaufBeginn(Ablauf a, Zeitpunkt t) override;
    void AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) override;
    void SkriptzeileGeprueft(const Zeilenergebnis& zeile, Zeitpunkt t) override;
    void SkriptfallBeginn(const std::string& name, Zeitpunkt t) override;
    void SkriptfallEnde(const Fallergebnis& fall, Zeitpunkt t) override;
    void SkriptBeendet(std::shared_ptr<const Skriptergebnis> ergebnis) override;
    void Hinweis(const std::string& text, Zeitpunkt t) override;

    // One line as the file holds it, without line end: for the tests and the view.
    static std::string Zeile(std::int64_t wandMs, const char* art, const std::string& feld3,
                             double t, const std::string& extras) {
        return Zeilenformat::Zeile(wandMs, art, feld3, t, extras);
    }

  private:
    void Stellen(Ereignis e);
    void Info(const std::string& text, Zeitpunkt t, double stilleS = -1);
    void Schreiber();
    void Melden(const std::string& text);
    // A sink is coming (with mutex_ held): events held so far are for the kept history only.
    void Wachen();

    const Zeilenformat format_;
    const std::size_t grenze_;

    // On the session's thread only.
    Laufstatistik statistik_;
    bool pufferVoll_ = false;  // as the session reported it last (its thread)
    Zeitpunkt letzteDaten_{};
    Zeitpunkt laufEnde_{};

    std::mutex mutex_;
    std::condition_variable wach_;
    std::vector<Ereignis> warteschlange_;
    // Held while no sink wants lines, taken out of the queue when one comes: they go to the
    // kept history (and their reports on), never to the new sink.
    std::vector<Ereignis> gehalten_;
    std::size_t belegt_ = 0;      // bytes in warteschlange_
    bool uebergelaufen_ = false;  // the bound was passed: nothing more is taken
    bool ueberlaufGesagt_ = false;
    Zeitpunkt ueberlaufZeit_{};
    bool ende_ = false;
    std::vector<std::shared_ptr<Mitschnittziel>> ziele_;
    std::shared_ptr<Mitschnittziel> ansicht_;
    bool ansichtNeu_ = false;
    std::size_t verlaufGrenze_ = 0;
    std::function<void(const std::string&)> schreibfehler_;
    std::function<void(std::shared_ptr<const Laufbericht>)> bericht_;

    // On the writer's thread only.
    std::deque<Ereignis> verlauf_;

    std::thread faden_;
};
