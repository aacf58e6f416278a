/*
 * Folds the session's events into counts, a list of failures and one exit status. The handlers
 * work on shared state under mutex_, and failures go through Fehler, which takes that mutex
 * itself, so a handler must have released it before calling. A reply is tied to its frame by
 * rahmen_, which RahmenGesendet sets, so the frame's event has to come before its reply's. While a
 * script runs, replies are only counted, and SkriptzeileGeprueft reports the lines that failed.
 */
#include "endstatus.h"

#include "maskierung.h"

namespace {

// A reply that refuses its frame: "?" (a full buffer's 0x03 may come with it).
bool Abgelehnt(const std::string& antwort) {
    // The first character that is neither ZeichenLeer nor ZeichenVoll decides: ZeichenVoll and
    // then "?" is a refusal, "A?" is not, nor is an empty reply.
    for (const char c : antwort) {
        if (c == ZeichenLeer || c == ZeichenVoll) continue;
        return c == '?';
    }
    return false;
}

}  // namespace

Endstatus::Stand Endstatus::Ergebnis() const {
    std::lock_guard<std::mutex> s(mutex_);
    return stand_;
}

int Endstatus::Status(bool unterbrochen) const {
    std::lock_guard<std::mutex> s(mutex_);
    // A port that never opened outranks the rest, even the operator's stop. Time-outs counted
    // inside a script do not matter here by themselves; only entries in fehler do.
    if (stand_.portfehler) return 3;
    return unterbrochen || stand_.abgebrochen || !stand_.fehler.empty() ? 1 : 0;
}

void Endstatus::Fehler(std::string art, std::string text, int zeile) {
    Fehlschlagsmeldung m{std::move(art), std::move(text), zeile};
    {
        std::lock_guard<std::mutex> s(mutex_);
        stand_.fehler.push_back(m);
    }
    // Called with the mutex released: a callback that asks for Ergebnis() or Status() would
    // otherwise block on it for good.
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
        // Copied out, because Fehler locks the same mutex again.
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
    // Neither the count nor rahmen_ changes here. The text ends like "(3 von 8 Bytes)".
    Fehler("Rahmen nicht gesendet", Maskieren(r.Bytes()) + " (" + std::to_string(geschrieben) +
                                        " von " + std::to_string(r.Bytes().size()) + " Bytes)");
}

void Endstatus::AntwortEnde(const Antwort& a, Zeitpunkt) {
    std::string rahmen;
    bool imSkript = false;
    {
        std::lock_guard<std::mutex> s(mutex_);
        rahmen = rahmen_;
        imSkript = imSkript_;
        // The counts say what happened on the line, in a script too.
        if (a.ende == Warteende::MitCR) ++stand_.antworten;
        if (a.ende == Warteende::Stille) ++stand_.zeitueberschreitungen;
        // A refused reply counts twice, under antworten and under abgelehnt.
        if (a.ende == Warteende::MitCR && Abgelehnt(a.bytes)) ++stand_.abgelehnt;
    }
    // A script judges its own replies: a line may expect "?" or silence.
    if (imSkript) return;
    switch (a.ende) {
        case Warteende::MitCR:
            if (Abgelehnt(a.bytes)) Fehler("abgelehnt", rahmen);
            break;
        case Warteende::Stille:
            Fehler("keine Quittierung", rahmen);
            break;
        case Warteende::Getrennt:
            Fehler("Gerät getrennt", rahmen);
            break;
        case Warteende::Ueberlang:
            Fehler("überlange Antwort", rahmen);
            break;
        case Warteende::Fehler:
            Fehler("Wartefehler", rahmen);
            break;
        // An aborted wait adds no failure of its own; a stop reaches the status through
        // `unterbrochen` or abgebrochen.
        case Warteende::Abbruch:
        case Warteende::KeinPort:
            break;
    }
}

void Endstatus::AblaufBeginn(Ablauf a, Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    if (a == Ablauf::Skript) imSkript_ = true;
}

void Endstatus::AblaufEnde(Ablauf a, bool abgebrochen, int, Zeitpunkt) {
    std::lock_guard<std::mutex> s(mutex_);
    if (a == Ablauf::Skript) imSkript_ = false;
    // Only ever set: a later run that completes does not undo an earlier one cut short.
    if (abgebrochen) stand_.abgebrochen = true;
}

std::string Abweichungstext(const Zeilenergebnis& z) {
    std::string text = "erwartet " + (z.erwartet.empty() ? "eine Antwort" : z.erwartet) +
                       ", erhalten " + (z.erhalten.empty() ? "nichts" : z.erhalten);
    // The plain mismatch is left out, as the two values already show it.
    if (z.grund != "andere Antwort als erwartet") text += " (" + z.grund + ")";
    return text;
}

void Endstatus::SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt) {
    if (z.urteil == Urteil::Fehlgeschlagen) Fehler("Abweichung", Abweichungstext(z), z.zeile);
}
