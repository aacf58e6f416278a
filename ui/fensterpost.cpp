/*
 * Carries reports from another thread to the window. Each reporting method stores its news in one
 * shared content under the mutex and lets Wecken decide whether the eventfd must fire. The
 * notifier turns that wake-up into Eingetroffen, and Abholen then takes the whole content at once.
 * Two flags under the same mutex keep wake-ups rare.
 */
#include "fensterpost.h"

Fensterpost::Fensterpost(QObject* eltern)
    : QObject(eltern), melder_(wecker_.Deskriptor(), QSocketNotifier::Read) {
    connect(&melder_, &QSocketNotifier::activated, this, [this] {
        // Emptied before the signal goes out: a wake-up written between a fetch and a later
        // emptying would be lost.
        wecker_.Leeren();
        emit Eingetroffen();
    });
}

bool Fensterpost::Leer(const Inhalt& inhalt) {
    for (const auto& p : inhalt.panels)
        if (p) return false;
    for (const auto& e : inhalt.ergebnisse)
        if (e) return false;
    return inhalt.meldungen.empty() && !inhalt.modem;
}

Fensterpost::Inhalt Fensterpost::Abholen() {
    std::lock_guard<std::mutex> sperre(mutex_);
    Inhalt r = std::move(inhalt_);
    // A moved-from optional still counts as set, so the content is replaced by a fresh one.
    inhalt_ = Inhalt{};
    geweckt_ = false;
    // An empty fetch marks the window as asleep, and the next event of whatever kind wakes it.
    schlaeft_ = Leer(r);
    return r;
}

bool Fensterpost::Dringend() {
    std::lock_guard<std::mutex> sperre(mutex_);
    for (const Meldung& m : inhalt_.meldungen)
        if (m.art != Meldung::Art::Stand) return true;
    return false;
}

void Fensterpost::Wecken(bool dringend) {
    // One wake-up for a burst: the GUI thread takes everything at once. A ticking window
    // takes it at its next refresh without one.
    if (geweckt_ || (!schlaeft_ && !dringend)) return;
    geweckt_ = true;
    schlaeft_ = false;
    wecker_.Wecken();
}

void Fensterpost::PanelGesetzt(int panel, const std::string& text) {
    if (panel < 0 || panel >= PanelAnzahl) return;
    std::lock_guard<std::mutex> sperre(mutex_);
    inhalt_.panels[static_cast<std::size_t>(panel)] = text;
    Wecken();
}

void Fensterpost::ErgebnisGesetzt(Ergebnisfeld feld, const std::string& text) {
    std::lock_guard<std::mutex> sperre(mutex_);
    inhalt_.ergebnisse[static_cast<std::size_t>(feld)] = text;
    Wecken();
}

void Fensterpost::Fehlerbox(const std::string& text, const std::string& titel,
                            const std::string& detail) {
    std::lock_guard<std::mutex> sperre(mutex_);
    inhalt_.meldungen.push_back({Meldung::Art::Box, text, titel, detail});
    Wecken(true);
}

void Fensterpost::Auftragsstand(bool laeuft, int wartend) {
    std::lock_guard<std::mutex> sperre(mutex_);
    // Only the newest state counts, unless a box or the end lies between.
    if (inhalt_.meldungen.empty() || inhalt_.meldungen.back().art != Meldung::Art::Stand)
        inhalt_.meldungen.push_back({Meldung::Art::Stand, {}, {}, {}});
    // The last entry is a Stand by now, found or just added: two in a row become one, but Stand,
    // Box, Stand stay three.
    inhalt_.meldungen.back().laeuft = laeuft;
    inhalt_.meldungen.back().wartend = wartend;
    Wecken();
}

void Fensterpost::Beendet() {
    std::lock_guard<std::mutex> sperre(mutex_);
    inhalt_.meldungen.push_back({Meldung::Art::Beendet, {}, {}, {}});
    Wecken(true);
}

void Fensterpost::Modemzustand(const Modemleitungen& leitungen, Zeitpunkt) {
    std::lock_guard<std::mutex> sperre(mutex_);
    inhalt_.modem = leitungen;
    Wecken();
}
