#include "sitzung.h"

#include <QThread>
#include <algorithm>
#include <thread>

#include "schnittstelle.h"

Sitzung::Sitzung() : Melder(this) {
    port_.Melder(this);
    if (!arbeitswecker_.Gueltig()) port_.WeckerFehlt();
}

Auftrag Auftrag::PortAusText(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::string ziffer = t;
    if (t.size() == 4 && (t[0] == 'C' || t[0] == 'c') && (t[1] == 'O' || t[1] == 'o') &&
        (t[2] == 'M' || t[2] == 'm'))
        ziffer = t.substr(3);
    if (ziffer.size() == 1 && ziffer[0] >= '1' && ziffer[0] <= '4') return Port(ziffer[0] - '0');
    Auftrag a = Port(0);
    a.geraet = t;
    return a;
}

Sitzung::~Sitzung() {
    if (faden_ != nullptr)
        Beenden();
    else
        port_.Schliessen();
}

bool Sitzung::Schlafen(int ms) {
    if (AbbruchOderEnde()) return false;
    port_.Schlafen(ms);
    return !AbbruchOderEnde();
}

void Sitzung::Anmelden(Beobachter* b) {
    if (b != nullptr && std::find(beobachter_.begin(), beobachter_.end(), b) == beobachter_.end())
        beobachter_.push_back(b);
}

void Sitzung::Abmelden(Beobachter* b) {
    beobachter_.erase(std::remove(beobachter_.begin(), beobachter_.end(), b), beobachter_.end());
}

void Sitzung::Starten() {
    if (faden_ != nullptr) return;
    faden_.reset(QThread::create([this] {
        Schleife();
        // Taken once more at the very end, so that everything the thread did is ordered before
        // the session is torn down by a mutex that ThreadSanitizer sees (QThread::wait uses
        // Qt's own, which it does not).
        std::lock_guard<std::mutex> sperre(mutex_);
    }));
    faden_->setObjectName(QStringLiteral("Sitzung"));
    faden_->start();
}

void Sitzung::Beenden() {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        ende_ = true;
        abbruch_ = true;
        port_.Aufgeben();
    }
    arbeitswecker_.Wecken();
    if (faden_ != nullptr) {
        faden_->wait();
        std::lock_guard<std::mutex> sperre(mutex_);
        faden_.reset();
    }
}

void Sitzung::Auftragen(Auftrag a) {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (schliessenAngefordert_ || ende_) return;
        warteschlange_.push_back(std::move(a));
    }
    arbeitswecker_.Wecken();
}

void Sitzung::Stoppen() {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (schliessenAngefordert_ || ende_) return;
        stopAngefordert_ = true;
        if (nachStopp_) nachStopp_();
        abbruch_ = true;
        port_.Wecken();
    }
    arbeitswecker_.Wecken();
}

void Sitzung::ModemleitungenBeobachten(bool ja) {
    modemBeobachten_ = ja;
    arbeitswecker_.Wecken();
}

void Sitzung::ModemleitungenPruefen() {
    if (!modemBeobachten_) {
        // Asked for again later, the lines are told afresh.
        modemGemeldet_ = false;
        return;
    }
    const Zeitpunkt jetzt = Uhr::now();
    if (modemGemeldet_ && jetzt < naechsteModemabfrage_) return;
    naechsteModemabfrage_ = jetzt + std::chrono::milliseconds(ModemIntervallMs);
    const Modemleitungen m = port_.ModemleitungenLesen();
    if (modemGemeldet_ && m == modem_) return;
    modem_ = m;
    modemGemeldet_ = true;
    Modemzustand(m, jetzt);
}

void Sitzung::StoppFolge(std::size_t verworfen, int wartend) {
    if (imAuftrag_)
        Hinweis("Abbruch durch Bediener nach " + std::to_string(gesendet_ - gesendetBeiBeginn_) +
                    " Rahmen",
                Uhr::now());
    imAuftrag_ = false;
    if (verworfen > 0)
        Hinweis(std::to_string(verworfen) + " wartende Befehle verworfen", Uhr::now());
    Auftragsstand(true, wartend);
    QuittungsrestLesen(*this);
    protokoll::StoppenButtonClick(*this);
    StandNachAuftrag();
}

void Sitzung::Schliessen() {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        if (schliessenAngefordert_ || ende_) return;
        schliessenAngefordert_ = true;
        // A stop asked for or under way keeps its "@S": cutting it short here would lose the
        // very frame that stops the axes. It is short and bounded; the close follows it.
        const bool stopLaeuft = stopAngefordert_ || imStopp_;
        // A run left alone would go on moving the axes after the console has gone.
        if (laufend_ != nullptr &&
            (laufend_->art == Auftrag::Art::Ablaufplan ||
             (laufend_->art == Auftrag::Art::Knopf && laufend_->befehl->Lauf)))
            stopAngefordert_ = true;
        warteschlange_.clear();
        if (!stopLaeuft) {
            abbruch_ = true;
            // The end: a write that the line does not take is given up at once.
            port_.Aufgeben();
        }
    }
    arbeitswecker_.Wecken();
}

void Sitzung::FehlerboxBestaetigt() {
    {
        std::lock_guard<std::mutex> sperre(mutex_);
        boxOffen_ = false;
    }
    arbeitswecker_.Wecken();
}

int Sitzung::Wartend() const {
    std::lock_guard<std::mutex> sperre(mutex_);
    return static_cast<int>(warteschlange_.size());
}

void Sitzung::Ausfuehren(const Auftrag& a) {
    switch (a.art) {
        case Auftrag::Art::Knopf:
            Eingabe = a.eingaben;
            a.befehl->Ablauf(*this);
            break;
        case Auftrag::Art::Portwahl:
            Zustand.PortNummer = a.portNummer;
            Geraetewahl = a.geraet;
            IniSerielleSchnittstelle(*this);
            break;
        case Auftrag::Art::Senden:
            if (Belegung b{Zustand}) RahmenSenden(*this, Rahmen{a.text, a.abschluss});
            break;
        case Auftrag::Art::Ablaufplan:
            if (a.plan) a.plan->Ausfuehren(*this);
            break;
    }
}

void Sitzung::StandNachAuftrag() {
    // One report per command ended; with more queued the next follows at once.
    Auftragsstand(false, Wartend());
}

void Sitzung::Takt() {
    protokoll::Timer1Timer(*this);
}

void Sitzung::Schleife() {
    const auto intervall = std::chrono::milliseconds(AbfrageIntervallMs);
    auto naechsterTakt = Uhr::now() + intervall;
    for (;;) {
        enum class Was { Nichts, Arbeit, Stopp, Zu } was = Was::Nichts;
        Auftrag a;
        int wartend = 0;
        std::size_t verworfen = 0;
        {
            std::lock_guard<std::mutex> sperre(mutex_);
            if (ende_) break;
            if (stopAngefordert_) {
                // Taken whole here: the flag, the stop and its wake-up together.
                stopAngefordert_ = false;
                imStopp_ = true;
                abbruch_ = false;
                port_.WeckerLeeren();
                was = Was::Stopp;
                // Running what was queued behind a stop would move the axes again; a port
                // choice is no motion and stays.
                const auto vorher = warteschlange_.size();
                warteschlange_.erase(std::remove_if(warteschlange_.begin(), warteschlange_.end(),
                                                    [](const Auftrag& x) {
                                                        return x.art != Auftrag::Art::Portwahl;
                                                    }),
                                     warteschlange_.end());
                verworfen = vorher - warteschlange_.size();
            } else if (schliessenAngefordert_) {
                abbruch_ = false;
                port_.WeckerLeeren();
                was = Was::Zu;
            } else if (!boxOffen_ && !warteschlange_.empty()) {
                a = std::move(warteschlange_.front());
                warteschlange_.pop_front();
                laufend_ = &a;
                was = Was::Arbeit;
            }
            wartend = static_cast<int>(warteschlange_.size());
        }

        switch (was) {
            case Was::Stopp:
                StoppFolge(verworfen, wartend);
                {
                    std::lock_guard<std::mutex> sperre(mutex_);
                    imStopp_ = false;
                }
                continue;
            case Was::Zu:
                port_.Schliessen();
                {
                    std::lock_guard<std::mutex> sperre(mutex_);
                    ende_ = true;
                }
                Beendet();
                return;
            case Was::Arbeit:
                Auftragsstand(true, wartend);
                gesendetBeiBeginn_ = gesendet_;
                imAuftrag_ = true;
                Ausfuehren(a);
                {
                    std::lock_guard<std::mutex> sperre(mutex_);
                    laufend_ = nullptr;
                    // A stop that came during it is told with its frames.
                    if (!stopAngefordert_) imAuftrag_ = false;
                }
                StandNachAuftrag();
                continue;
            case Was::Nichts:
                break;
        }

        // Idle. The poll tick does nothing unless the controller reported its buffer full,
        // so the thread sleeps without limit until then.
        int ms = -1;
        if (Zustand.PufferVoll == 1) {
            const auto jetzt = Uhr::now();
            while (naechsterTakt <= jetzt) naechsterTakt += intervall;
            ms = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(naechsterTakt - jetzt).count());
        }
        // A device that has gone is looked for between commands, without busy polling. An
        // open one is looked at as often: idle, nothing is read that would tell of a pull.
        const bool suchen = PortVerschwunden(*this);
        const bool pruefen = !suchen && PortNutzbar(*this);
        if ((suchen || pruefen) && (ms < 0 || ms > SuchIntervallMs)) ms = SuchIntervallMs;
        if (modemBeobachten_ && (ms < 0 || ms > ModemIntervallMs)) ms = ModemIntervallMs;
        // Without its wake-up (the system gave none) the queue is looked at often instead.
        if (!arbeitswecker_.Gueltig() && (ms < 0 || ms > 20)) ms = 20;
        if (Warten(-1, false, {&arbeitswecker_}, ms) == Warteergebnis::Fehler)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        arbeitswecker_.Leeren();
        // Sees a hang-up and leaves bytes that wait where they are.
        if (pruefen) port_.Warten(1);
        ModemleitungenPruefen();
        if (suchen && Uhr::now() >= naechsteSuche_) {
            naechsteSuche_ = Uhr::now() + std::chrono::milliseconds(SuchIntervallMs);
            port_.Wiederverbinden();
        }
        if (Zustand.PufferVoll == 1 && Uhr::now() >= naechsterTakt) {
            naechsterTakt += intervall;
            Takt();
        }
    }
    port_.Schliessen();
}

// The fan-out ------------------------------------------------------------------------------

#define AN_ALLE(aufruf) \
    for (Beobachter * b : beobachter_) b->aufruf

void Sitzung::PortGeoeffnet(const std::string& name, const std::string& geraet,
                            const Leitungsparameter& p, Zeitpunkt t) {
    AN_ALLE(PortGeoeffnet(name, geraet, p, t));
}
void Sitzung::PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                                 const Oeffnungsfehler& f, Zeitpunkt t) {
    // The box that tells of it holds the queue until the operator has seen it.
    if (boxAbwarten_) {
        std::lock_guard<std::mutex> sperre(mutex_);
        boxOffen_ = true;
    }
    AN_ALLE(PortNichtGeoeffnet(name, geraet, f, t));
}
void Sitzung::PortGeschlossen(Zeitpunkt t) {
    AN_ALLE(PortGeschlossen(t));
}
void Sitzung::PortVerloren(Zeitpunkt t) {
    AN_ALLE(PortVerloren(t));
}
void Sitzung::PortZurueck(const std::string& name, const std::string& geraet,
                          const Leitungsparameter& p, Zeitpunkt t) {
    AN_ALLE(PortZurueck(name, geraet, p, t));
}
void Sitzung::Geschrieben(const std::string& bytes, Zeitpunkt t) {
    rundlauf_.Geschrieben(t);
    letzterRundlauf_.reset();
    AN_ALLE(Geschrieben(bytes, t));
}
void Sitzung::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    letzterRundlauf_ = rundlauf_.Gelesen(bytes, art, t);
    AN_ALLE(Gelesen(bytes, art, t));
}
void Sitzung::Modemzustand(const Modemleitungen& m, Zeitpunkt t) {
    AN_ALLE(Modemzustand(m, t));
}
void Sitzung::PortGewaehlt(const Portwahl& w) {
    AN_ALLE(PortGewaehlt(w));
}
void Sitzung::RahmenGesendet(const Rahmen& r, Zeitpunkt t) {
    ++gesendet_;
    AN_ALLE(RahmenGesendet(r, t));
}
void Sitzung::RahmenNichtGesendet(const Rahmen& r, std::size_t geschrieben, Zeitpunkt t) {
    AN_ALLE(RahmenNichtGesendet(r, geschrieben, t));
}
void Sitzung::QuittungErwartet(Zeitpunkt t) {
    AN_ALLE(QuittungErwartet(t));
}
void Sitzung::AntwortEnde(const Antwort& a, Zeitpunkt t) {
    if (a.ende != Warteende::MitCR) rundlauf_.WarteEnde();
    AN_ALLE(AntwortEnde(a, t));
}
void Sitzung::AntwortGedeutet(const std::string& zeichen, Zeitpunkt t) {
    AN_ALLE(AntwortGedeutet(zeichen, t));
}
void Sitzung::QuittungFehlt(Zeitpunkt t) {
    AN_ALLE(QuittungFehlt(t));
}
void Sitzung::Abfrageantwort(const Antwort& a, Zeitpunkt t) {
    AN_ALLE(Abfrageantwort(a, t));
}
void Sitzung::Pufferzustand(bool voll, Zeitpunkt t) {
    AN_ALLE(Pufferzustand(voll, t));
}
void Sitzung::Abfrageergebnis(Ergebnisfeld f, const std::string& text) {
    AN_ALLE(Abfrageergebnis(f, text));
}
void Sitzung::Abfragetakt(std::int32_t zaehler) {
    AN_ALLE(Abfragetakt(zaehler));
}
void Sitzung::Dauerbetriebsstand(int nummer) {
    AN_ALLE(Dauerbetriebsstand(nummer));
}
void Sitzung::AblaufBeginn(Ablauf a, Zeitpunkt t) {
    AN_ALLE(AblaufBeginn(a, t));
}
void Sitzung::AblaufEnde(Ablauf a, bool abgebrochen, int gesendet, Zeitpunkt t) {
    AN_ALLE(AblaufEnde(a, abgebrochen, gesendet, t));
}
void Sitzung::SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt t) {
    AN_ALLE(SkriptzeileGeprueft(z, t));
}
void Sitzung::SkriptfallBeginn(const std::string& name, Zeitpunkt t) {
    AN_ALLE(SkriptfallBeginn(name, t));
}
void Sitzung::SkriptfallEnde(const Fallergebnis& f, Zeitpunkt t) {
    AN_ALLE(SkriptfallEnde(f, t));
}
void Sitzung::SkriptBeendet(std::shared_ptr<const Skriptergebnis> e) {
    AN_ALLE(SkriptBeendet(e));
}
void Sitzung::Hinweis(const std::string& text, Zeitpunkt t) {
    AN_ALLE(Hinweis(text, t));
}
void Sitzung::Auftragsstand(bool laeuft, int wartend) {
    AN_ALLE(Auftragsstand(laeuft, wartend));
}
void Sitzung::Beendet() {
    AN_ALLE(Beendet());
}

#undef AN_ALLE
