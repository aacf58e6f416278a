#include "endstatus.h"

#include "maskierung.h"
#include "rahmenurteil.h"

Endstatus::Stand Endstatus::Ergebnis() const {
    std::lock_guard<std::mutex> s(mutex_);
    Stand st = stand_;
    for (std::size_t i = 0; i < letzte_.size(); ++i)
        st.fehler.push_back(letzte_[(ringAnfang_ + i) % letzte_.size()]);
    st.ausgelassen = st.fehlerAnzahl - static_cast<long>(st.fehler.size());
    return st;
}

int Endstatus::Status(bool unterbrochen) const {
    std::lock_guard<std::mutex> s(mutex_);
    if (stand_.portfehler) return 3;
    return unterbrochen || stand_.abgebrochen || stand_.fehlerAnzahl > 0 ? 1 : 0;
}

void Endstatus::Fehler(std::string art, std::string text, int zeile) {
    Fehlschlagsmeldung m{std::move(art), std::move(text), zeile};
    {
        std::lock_guard<std::mutex> s(mutex_);
        ++stand_.fehlerAnzahl;
        if (stand_.fehler.size() < Behalten) {
            stand_.fehler.push_back(m);
        } else if (letzte_.size() < Behalten) {
            letzte_.push_back(m);
        } else {
            letzte_[ringAnfang_] = m;
            ringAnfang_ = (ringAnfang_ + 1) % Behalten;
        }
    }
    if (beiFehler_) beiFehler_(m);
}

void Endstatus::PortGewaehlt(const Portwahl& w) {
    std::lock_guard<std::mutex> s(mutex_);
    port_ = w.geraet.empty() ? w.Name() : w.geraet;
}

void Endstatus::PortGeoeffnet(const std::string&, const std::string&, const Leitungsparameter&,
                              Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    geoeffnet_ = true;
}

void Endstatus::PortNichtGeoeffnet(const std::string&, const std::string&, const Oeffnungsfehler&,
                                   Zeitpunkt) {
    // Before the first open nothing was sent: the start failed. Later (a device that came
    // back and could not be opened again) the loss has been counted already.
    std::lock_guard<std::mutex> s(mutex_);
    if (!geoeffnet_) stand_.portfehler = true;
}

void Endstatus::PortVerloren(Zeitpunkt) {
    std::string port;
    {
        std::lock_guard<std::mutex> s(mutex_);
        port = port_;
    }
    Fehler("Port verloren", port);
}

void Endstatus::RahmenGesendet(const Rahmen& r, Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    ++stand_.rahmen;
    rahmen_ = Maskieren(r.Bytes());
}

void Endstatus::RahmenNichtGesendet(const Rahmen& r, std::size_t geschrieben, Zeitpunkt) {
    Fehler(Urteilstabelle(Rahmenbefund::Abgeschnitten).text,
           Maskieren(r.Bytes()) + " (" + std::to_string(geschrieben) + " von " +
               std::to_string(r.Bytes().size()) + " Bytes)");
}

void Endstatus::AntwortEnde(const Antwort& a, Zeitpunkt) {
    std::string rahmen;
    bool imSkript = false;
    Rahmenbefund befund;
    {
        std::lock_guard<std::mutex> s(mutex_);
        rahmen = rahmen_;
        imSkript = imSkript_;
        befund = BefundAus(a, pufferVoll_);
        // The counts say what happened on the line, in a script too.
        switch (Urteilstabelle(befund).zaehlt) {
            case Zaehlung::Ablehnung:
                ++stand_.abgelehnt;
                ++stand_.antworten;
                break;
            case Zaehlung::Antwort:
                ++stand_.antworten;
                break;
            case Zaehlung::Zeitueberschreitung:
                ++stand_.zeitueberschreitungen;
                break;
            case Zaehlung::Keine:
                break;
        }
    }
    // A script judges its own replies: a line may expect "?" or silence.
    if (imSkript) return;
    const Rahmenurteil& u = Urteilstabelle(befund);
    if (u.fehler) Fehler(u.text, rahmen);
}

void Endstatus::Pufferzustand(bool voll, Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    pufferVoll_ = voll;
}

void Endstatus::AblaufBeginn(Ablauf a, Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    if (a == Ablauf::Skript) imSkript_ = true;
}

void Endstatus::AblaufEnde(Ablauf a, bool abgebrochen, int, Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    if (a == Ablauf::Skript) imSkript_ = false;
    if (abgebrochen) stand_.abgebrochen = true;
}

std::string Abweichungstext(const Zeilenergebnis& z) {
    std::string text = "erwartet " + (z.erwartet.empty() ? "eine Antwort" : z.erwartet) +
                       ", erhalten " + (z.erhalten.empty() ? "nichts" : z.erhalten);
    if (z.grund != "andere Antwort als erwartet") text += " (" + z.grund + ")";
    return text;
}

void Endstatus::SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt) {
    if (z.urteil == Urteil::Fehlgeschlagen) Fehler("Abweichung", Abweichungstext(z), z.zeile);
}
