/*
 * Turns the events of a session into display texts and hands them to the Anzeigeziel behind ziel_.
 * The static functions build their text from their arguments alone; the overrides choose the
 * panel, result field or error box it goes to. Between events only port_ and getrennt_ are kept:
 * PortGewaehlt sets both, and the later loss or return of the port relies on them. For a frame
 * that is acknowledged, panel 3 goes from a blank to empty and then to the reply or the
 * missing-acknowledgement text.
 */
#include "praesentator.h"

#include "geraete.h"

// The terminator stays in the text as a byte and is followed by its name, so "@S" with CR gives
// the bytes "@S\r" and then "CR".
std::string Praesentator::Gesendet(const Rahmen& rahmen) {
    return rahmen.Bytes() + Abschlussname(rahmen.abschluss);
}

// Unlike in Gesendet, a CR is replaced by its name and not kept: "0\r" becomes "0CR". The two
// spare bytes reserved cover the one byte that such a CR adds.
std::string Praesentator::Gedeutet(const std::string& zeichen) {
    std::string text;
    text.reserve(zeichen.size() + 2);
    for (const char c : zeichen) {
        switch (c) {
            case ZeichenLeer:
                text += '2';
                break;
            case ZeichenVoll:
                text += '3';
                break;
            case '\r':
                text += Abschlussname(AbschlussCR);
                break;
            default:
                text += c;
                break;
        }
    }
    return text;
}

std::string Praesentator::Abfrageanzeige(const Antwort& antwort) {
    return Rohanzeige(antwort);
}

std::string Praesentator::Portanzeige(const Portwahl& wahl) {
    if (wahl.geraet.empty()) return "COM " + std::to_string(wahl.nummer);
    return Kurzname(wahl.geraet);
}

// The first two cases return a whole sentence without the device in front. The others fill grund,
// which the last line puts behind "Gerät", the device and a colon.
std::string Praesentator::Oeffnungsdetail(const std::string& geraet,
                                          const Oeffnungsfehler& fehler) {
    using Art = Oeffnungsfehler::Art;
    std::string grund;
    switch (fehler.art) {
        case Art::KeinGeraet:
            return "Kein Anschluss gew\xE4hlt";
        case Art::Wecker:
            // The literal is split after \xDF because a hex escape takes in every hex digit that
            // follows; the "e" would become part of it. The splits after \xDC and \xF6 below have
            // the same reason.
            return "Das System gibt keinen Weckruf f\xFCr die Wartezeiten her; ohne ihn "
                   "lie\xDF"
                   "e sich kein Warten abbrechen";
        case Art::NichtVorhanden:
            grund = "Ger\xE4t nicht vorhanden";
            break;
        case Art::KeinTerminal:
            grund = "keine serielle Schnittstelle";
            break;
        case Art::KeineBerechtigung:
            grund = "keine Berechtigung";
            if (!fehler.gruppe.empty())
                grund += " (der Benutzer muss Mitglied der Gruppe \"" + fehler.gruppe + "\" sein)";
            break;
        case Art::Belegt:
            grund = "von einem anderen Programm belegt";
            // A port server's own words ("Port already in use").
            if (!fehler.system.empty()) grund += " (\"" + fehler.system + "\")";
            break;
        case Art::Sonstiges:
            grund = fehler.system;
            break;
        case Art::Adresse:
            grund = "keine Adresse rfc2217://HOST:PORT oder socket://HOST:PORT (bei \"" +
                    fehler.teil + "\")";
            break;
        case Art::Abfrage:
            grund = "unbekannte Angabe \"" + fehler.teil + "\" (nur ?ign_set_control)";
            break;
        case Art::Unerreichbar:
            grund = "Server nicht erreichbar: " + fehler.system;
            break;
        case Art::KeinBinaer:
            grund =
                "der Server vereinbart keine bin\xE4re \xDC"
                "bertragung (BINARY)";
            break;
        case Art::Abgelehnt:
            grund = "der Server lehnt " + fehler.teil + " ab";
            break;
        case Art::Unbestaetigt:
            grund = "der Server best\xE4tigt " + fehler.teil + " nicht binnen 2 s";
            break;
        case Art::Serverende:
            grund = "der Server hat die Verbindung beendet";
            if (!fehler.system.empty()) grund += ": \"" + fehler.system + "\"";
            break;
    }
    return "Ger\xE4t " + geraet + ": " + grund;
}

// port_ keeps the name without any addition, so that PortVerloren can append to it and PortZurueck
// can restore it.
void Praesentator::PortGewaehlt(const Portwahl& wahl) {
    port_ = Portanzeige(wahl);
    getrennt_ = false;
    ziel_.PanelGesetzt(PanelSchnittstelle, port_);
}

void Praesentator::PortGeoeffnet(const std::string&, const std::string&, const Leitungsparameter&,
                                 Zeitpunkt) {
    ziel_.PanelGesetzt(PanelPortzustand, "");
}

void Praesentator::PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                                      const Oeffnungsfehler& fehler, Zeitpunkt) {
    ziel_.PanelGesetzt(PanelPortzustand, TextNichtOffen);
    ziel_.Fehlerbox("\nSerielle Schnittstelle " + name +
                        " kann nicht ge\xF6"
                        "ffnet werden !\n",
                    "F E H L E R", Oeffnungsdetail(geraet, fehler));
}

// With "COM 1" chosen, panel 7 reads "COM 1 getrennt"; port_ itself stays unchanged.
void Praesentator::PortVerloren(Zeitpunkt) {
    getrennt_ = true;
    ziel_.PanelGesetzt(PanelSchnittstelle, port_ + " " + TextGetrennt);
    ziel_.PanelGesetzt(PanelPortzustand, TextGetrennt);
}

void Praesentator::PortZurueck(const std::string&, const std::string&, const Leitungsparameter&,
                               Zeitpunkt) {
    getrennt_ = false;
    ziel_.PanelGesetzt(PanelSchnittstelle, port_);
    ziel_.PanelGesetzt(PanelPortzustand, "");
}

void Praesentator::RahmenGesendet(const Rahmen& rahmen, Zeitpunkt) {
    ziel_.PanelGesetzt(PanelGesendet, Gesendet(rahmen));
    // A blank, not an empty text: the benchmark's Stoppuhr takes the first empty text in this
    // panel as the beginning of the wait, which QuittungErwartet announces.
    ziel_.PanelGesetzt(PanelEmpfangen, " ");
}

void Praesentator::RahmenNichtGesendet(const Rahmen& rahmen, std::size_t geschrieben, Zeitpunkt) {
    // Only a frame of which a part went out is shown: nothing else of it reached the line.
    if (geschrieben == 0) return;
    // The text holds the whole frame, even though only its first part was written.
    ziel_.PanelGesetzt(PanelGesendet, Gesendet(rahmen) + " " + TextNichtGesendet);
    // After a loss, panel 9 keeps "getrennt", the cause, instead of being overwritten by the
    // consequence.
    if (!getrennt_) ziel_.PanelGesetzt(PanelPortzustand, TextAbgeschnitten);
}

void Praesentator::QuittungErwartet(Zeitpunkt) {
    ziel_.PanelGesetzt(PanelEmpfangen, "");
}

void Praesentator::AntwortGedeutet(const std::string& zeichen, Zeitpunkt) {
    ziel_.PanelGesetzt(PanelEmpfangen, Gedeutet(zeichen));
}

void Praesentator::QuittungFehlt(Zeitpunkt) {
    ziel_.PanelGesetzt(PanelEmpfangen, TextKeineQuittierung);
}

void Praesentator::Abfrageantwort(const Antwort& antwort, Zeitpunkt) {
    ziel_.PanelGesetzt(PanelEmpfangen, Abfrageanzeige(antwort));
}

void Praesentator::Pufferzustand(bool voll, Zeitpunkt) {
    ziel_.PanelGesetzt(PanelSpeicher, voll ? TextVoll : TextLeer);
}

void Praesentator::Abfrageergebnis(Ergebnisfeld feld, const std::string& text) {
    ziel_.ErgebnisGesetzt(feld, text);
}

void Praesentator::Abfragetakt(std::int32_t zaehler) {
    ziel_.PanelGesetzt(PanelAbfragen, std::to_string(zaehler));
}

// The number goes out as plain decimal digits; Stoppuhr reads it back with atoi and uses it as an
// index.
void Praesentator::Dauerbetriebsstand(int nummer) {
    ziel_.ErgebnisGesetzt(Ergebnisfeld::Dauerbetrieb, std::to_string(nummer));
}
