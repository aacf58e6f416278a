// The window's texts from a session's events: the ten status panels, the result fields and
// the error box, exactly as the window shows them. No widget here: the window, the runner and
// the tests each give it the place to show them (an Anzeigeziel). Runs on the session's thread.
#pragma once

#include <string>

#include "anzeige.h"
#include "beobachter.h"

class Praesentator : public Beobachter {
  public:
    explicit Praesentator(Anzeigeziel& ziel) : ziel_(ziel) {}

    // Status panel 1: the frame as sent and its terminator's name ("@X", CR, "CR").
    static std::string Gesendet(const Rahmen& rahmen);
    // Status panel 3 after interpreting: 0x02 "2", 0x03 "3", CR "CR", every other byte itself.
    static std::string Gedeutet(const std::string& zeichen);
    // Status panel 3 after a query: the reply raw, "CR" behind it when its wait ended on CR.
    static std::string Abfrageanzeige(const Antwort& antwort);
    // Status panel 7: "COM 1", or a device's short name.
    static std::string Portanzeige(const Portwahl& wahl);
    // The error box's line below its text: the device and why it could not be opened.
    static std::string Oeffnungsdetail(const std::string& geraet, const Oeffnungsfehler& fehler);

    void PortGewaehlt(const Portwahl& wahl) override;
    void PortGeoeffnet(const std::string& name, const std::string& geraet,
                       const Leitungsparameter& parameter, Zeitpunkt t) override;
    void PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                            const Oeffnungsfehler& fehler, Zeitpunkt t) override;
    void PortVerloren(Zeitpunkt t) override;
    void PortZurueck(const std::string& name, const std::string& geraet,
                     const Leitungsparameter& parameter, Zeitpunkt t) override;
    void RahmenGesendet(const Rahmen& rahmen, Zeitpunkt t) override;
    void RahmenNichtGesendet(const Rahmen& rahmen, std::size_t geschrieben, Zeitpunkt t) override;
    void QuittungErwartet(Zeitpunkt t) override;
    void AntwortGedeutet(const std::string& zeichen, Zeitpunkt t) override;
    void QuittungFehlt(Zeitpunkt t) override;
    void Abfrageantwort(const Antwort& antwort, Zeitpunkt t) override;
    void Pufferzustand(bool voll, Zeitpunkt t) override;
    void Abfrageergebnis(Ergebnisfeld feld, const std::string& text) override;
    void Abfragetakt(std::int32_t zaehler) override;
    void Dauerbetriebsstand(int nummer) override;

  private:
    Anzeigeziel& ziel_;
    // The port as panel 7 names it, from the choice on: a query's result never stands there.
    std::string port_;
    bool getrennt_ = false;
};
