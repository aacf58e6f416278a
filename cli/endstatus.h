// What became of a runner's commands, from the session's events alone: the counts, the
// failures by name and the exit status they give. Events come on the session's thread; the
// figures are read once the session has ended.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "beobachter.h"

// A script line's failure as the runner names it: "erwartet X, erhalten Y (why)".
std::string Abweichungstext(const Zeilenergebnis& z);

struct Fehlschlagsmeldung {
    std::string art;   // "keine Quittierung", "abgelehnt", "Port verloren", ... (UTF-8)
    std::string text;  // the frame or the port it concerns, in the transcript's escapes
    int zeile = 0;     // a script's line, or 0
};

class Endstatus : public Beobachter {
  public:
    struct Stand {
        int rahmen = 0;
        int antworten = 0;
        int zeitueberschreitungen = 0;
        int abgelehnt = 0;
        bool abgebrochen = false;  // a run or a script was cut short
        bool portfehler = false;   // the port could not be opened before anything was sent
        std::vector<Fehlschlagsmeldung> fehler;
    };
    // Told at once of each failure, on the session's thread (for the runner's stderr).
    void BeiFehler(std::function<void(const Fehlschlagsmeldung&)> f) { beiFehler_ = std::move(f); }

    Stand Ergebnis() const;
    // 0 nothing failed, 1 a failure or a stop (`unterbrochen`: the operator's), 3 no port.
    int Status(bool unterbrochen) const;

    void PortGeoeffnet(const std::string& name, const std::string& geraet,
                       const Leitungsparameter& p, Zeitpunkt t) override;
    void PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                            const Oeffnungsfehler& f, Zeitpunkt t) override;
    void PortVerloren(Zeitpunkt t) override;
    void PortGewaehlt(const Portwahl& w) override;
    void RahmenGesendet(const Rahmen& r, Zeitpunkt t) override;
    void RahmenNichtGesendet(const Rahmen& r, std::size_t geschrieben, Zeitpunkt t) override;
    void AntwortEnde(const Antwort& a, Zeitpunkt t) override;
    void AblaufBeginn(Ablauf a, Zeitpunkt t) override;
    void AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) override;
    void SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt t) override;

  private:
    void Fehler(std::string art, std::string text, int zeile = 0);

    mutable std::mutex mutex_;
    Stand stand_;
    std::function<void(const Fehlschlagsmeldung&)> beiFehler_;
    bool geoeffnet_ = false;  // the port was open once
    bool imSkript_ = false;
    std::string port_;    // as chosen
    std::string rahmen_;  // the last frame, escaped
};
