// Fuzz harness for the reply path. Every input is first given whole to the interpreter, then
// read as a script of steps played over a real pseudo-terminal that a session has open: bytes
// written by the controller's side, replies to the next frame, waits, acknowledgements, poll
// ticks and queries. A model of the port predicts what each step must collect and show; any
// difference aborts with a report.
//
// Script: each step is one byte h, kind = h & 7, a = h >> 3 (0..31).
//   0     the controller writes the next a + 1 input bytes to the line now
//   1     the controller answers the next frame with the next a + 1 input bytes
//   2     a pause: the console waits for bytes (Port::Warten) and reads nothing
//   3     AntwortAbwarten         4  QuittungLesen         5  poll tick
//   6     query: a % 3 picks version, status or position; (a / 3) % 4 - 1 the axis item
//   7     PufferVoll = a & 1
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "antwortorakel.h"
#include "aufzeichner.h"
#include "maskierung.h"
#include "protokoll.h"
#include "pseudoterminal.h"
#include "schnittstelle.h"
#include "sitzung.h"

namespace {

using Clock = std::chrono::steady_clock;

// Unread bytes on the line at the most. They all fit the pty's line buffer (4095 bytes) and
// one read (Port::Lesegroesse), so each read takes all that has arrived.
constexpr std::size_t MaxUnterwegs = 3500;
static_assert(MaxUnterwegs < Port::Lesegroesse, "one read takes all that is unread");

// How long bytes may take through the kernel before their absence is a finding. Far beyond
// any delay of a loaded machine; a byte that is lost never comes, however long one waits.
constexpr auto Frist = std::chrono::seconds(10);

QCoreApplication* app = nullptr;
Pty* leitung = nullptr;
Sitzung* sitzung = nullptr;
std::unique_ptr<Aufzeichner> fenster;

// Findings show bytes as the transcript does.
std::string Sichtbar(const std::string& s) {
    return Maskieren(s);
}

[[noreturn]] void Abweichung(const std::string& was, const std::string& ist,
                             const std::string& soll) {
    std::fprintf(stderr, "reply path: %s\n  got:      \"%s\"\n  expected: \"%s\"\n", was.c_str(),
                 Sichtbar(ist).c_str(), Sichtbar(soll).c_str());
    std::abort();
}

void Gleich(const std::string& was, const std::string& ist, const std::string& soll) {
    if (ist != soll) Abweichung(was, ist, soll);
}

void Gleich(const std::string& was, long ist, long soll) {
    if (ist != soll) Abweichung(was, std::to_string(ist), std::to_string(soll));
}

[[noreturn]] void Harnischfehler(const std::string& text) {
    std::fprintf(stderr, "harness: %s\n", text.c_str());
    std::abort();
}

// What the port holds and what the console must show.
struct Modell {
    std::string linie;    // written by the controller's side, not yet read by the console
    std::string antwort;  // the controller writes it once the next frame is on the line
    int pufferVoll = 0;
    std::string panel3, panel5;
    int zaehler = 0;
    std::string ergebnis[3];  // version, status, position
    Leseart lesegrund = Leseart::Antwort;
    std::vector<std::pair<std::string, Leseart>> gelesen;  // every chunk read, and why

    // One ZeichenLesen: all that has arrived, up to one read's worth.
    std::string Lesen() {
        std::string roh = linie.substr(0, Port::Lesegroesse);
        linie.erase(0, roh.size());
        if (!roh.empty()) gelesen.emplace_back(roh, lesegrund);
        return roh;
    }

    // AntwortAbwarten with no time of silence: it ends at the first read whose last byte is
    // CR, or at the first that brings nothing. A zero byte is a byte like any other.
    bool Warten(std::string& gesammelt) {
        gesammelt.clear();
        for (;;) {
            const std::string t = Lesen();
            if (t.empty()) return false;
            gesammelt += t;
            if (t.back() == '\r') return true;
        }
    }

    // AntwortAuswerten: the last 0x02 / 0x03 decides the buffer state.
    void Deuten(const std::string& text) {
        for (const char c : text) {
            if (c == '\x02') pufferVoll = 0, panel5 = TextLeer;
            if (c == '\x03') pufferVoll = 1, panel5 = TextVoll;
        }
        panel3 = Gezeigt(text);
    }
};

Modell modell;

int Lesbar() {
    int da = -1;
    if (::ioctl(leitung->slave, FIONREAD, &da) != 0)
        Harnischfehler("FIONREAD at the device failed");
    return da;
}

// Waits until `soll` bytes are readable at the device, by time: under load the kernel may take
// long to pass bytes on, but it never loses one. The harness's own descriptor of the device
// shares its input queue with the console's.
void Angekommen(std::size_t soll) {
    const auto ende = Clock::now() + Frist;
    long schlaf = 1000;  // ns, doubled up to 1 ms
    for (;;) {
        const int da = Lesbar();
        if (static_cast<std::size_t>(da) == soll) return;
        if (static_cast<std::size_t>(da) > soll || Clock::now() > ende)
            Harnischfehler(std::to_string(da) + " bytes readable at the device, " +
                           std::to_string(soll) + " expected");
        const timespec ts{0, schlaf};
        ::nanosleep(&ts, nullptr);
        schlaf = std::min(schlaf * 2, 1000000L);
    }
}

// Every byte the model holds on the line has arrived.
void Angekommen() {
    Angekommen(modell.linie.size());
}

// Every byte the controller's side has put on the line since the last purge, in order.
std::string aufDerLeitung;

// The controller's side writes all of `bytes`, waiting by time if the line is full.
void AufDieLeitung(const std::string& bytes) {
    aufDerLeitung += bytes;
    std::size_t fort = 0;
    const auto ende = Clock::now() + Frist;
    while (fort < bytes.size()) {
        const ssize_t n = ::write(leitung->master, bytes.data() + fort, bytes.size() - fort);
        if (n > 0) {
            fort += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            Harnischfehler(std::string("write to the line failed: ") + std::strerror(errno));
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(ende - Clock::now());
        if (rest.count() <= 0)
            Harnischfehler("the line took " + std::to_string(fort) + " of " +
                           std::to_string(bytes.size()) + " bytes");
        pollfd p{leitung->master, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(rest.count()));
    }
}

// What the console wrote since the last call: exactly `soll`, waited for by time.
void RahmenAbholen(const std::string& soll) {
    std::string ist;
    const auto ende = Clock::now() + Frist;
    char puffer[4096];
    while (ist.size() < soll.size()) {
        const ssize_t n = ::read(leitung->master, puffer, sizeof puffer);
        if (n > 0) {
            ist.append(puffer, static_cast<std::size_t>(n));
            continue;
        }
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(ende - Clock::now());
        if (rest.count() <= 0) break;
        pollfd p{leitung->master, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(rest.count()));
    }
    Gleich("frame on the line", ist, soll);
}

// Takes away whatever the console wrote, without waiting.
void Abraeumen() {
    char puffer[4096];
    while (::read(leitung->master, puffer, sizeof puffer) > 0) {
    }
}

// The transcript renders every byte the controller sends; it must come back exactly, on one
// line of one field.
void Rundweg(const std::string& bytes) {
    const std::string m = Maskieren(bytes);
    for (const char c : m) {
        if (c == '\t' || c == '\n' || c == '\r') Abweichung("Maskieren: TAB, LF or CR", m, bytes);
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            Abweichung("Maskieren: not printable ASCII", m, bytes);
    }
    std::string grund;
    const auto zurueck = Demaskieren(m, &grund);
    if (!zurueck) Abweichung("Demaskieren refused Maskieren's text: " + grund, m, bytes);
    Gleich("Demaskieren(Maskieren(x))", *zurueck, bytes);
}

// The controller's side: once a frame is on the line, it writes the reply it holds and waits
// until the line holds `danach` bytes for the console.
struct Gegenstelle : Beobachter {
    std::string antwort;
    std::size_t danach = 0;
    void Geschrieben(const std::string&, Zeitpunkt) override {
        if (antwort.empty()) return;
        AufDieLeitung(antwort);
        antwort.clear();
        Angekommen(danach);
    }
};
Gegenstelle gegenstelle;

TZustand& Z() {
    return sitzung->Zustand;
}

// The chunks the session read, joined: every byte that came, in order.
std::string AllesGelesen(std::size_t ab = 0) {
    std::string r;
    for (std::size_t i = ab; i < fenster->gelesen.size(); ++i) r += fenster->gelesen[i].first;
    return r;
}

// No byte is lost, doubled or reordered on the way in, whatever it is (a zero byte too): what
// the session read is the start of what the controller wrote, and the rest still waits at
// the device. Apart from the model.
void NichtsVerloren(const std::string& schritt) {
    const std::string gelesen = AllesGelesen();
    if (aufDerLeitung.compare(0, gelesen.size(), gelesen) != 0 ||
        gelesen.size() > aufDerLeitung.size())
        Abweichung(schritt + ": the reads are not what the controller wrote", gelesen,
                   aufDerLeitung);
    Gleich(schritt + ": bytes still waiting", Lesbar(),
           static_cast<long>(aufDerLeitung.size() - gelesen.size()));
}

void Vergleichen(const std::string& schritt) {
    NichtsVerloren(schritt);
    Gleich(schritt + ": panel 3", fenster->Panel(PanelEmpfangen), modell.panel3);
    Gleich(schritt + ": panel 5", fenster->Panel(PanelSpeicher), modell.panel5);
    Gleich(schritt + ": PufferVoll", Z().PufferVoll, modell.pufferVoll);
    Gleich(schritt + ": Belegt", Z().Belegt, 0);
    Gleich(schritt + ": reads", static_cast<long>(fenster->gelesen.size()),
           static_cast<long>(modell.gelesen.size()));
}

void Schreiben(const std::string& stueck) {
    if (modell.linie.size() + modell.antwort.size() + stueck.size() > MaxUnterwegs) return;
    Rundweg(stueck);
    AufDieLeitung(stueck);
    modell.linie += stueck;
}

void AntwortVormerken(const std::string& stueck) {
    if (modell.linie.size() + modell.antwort.size() + stueck.size() > MaxUnterwegs) return;
    Rundweg(stueck);
    modell.antwort += stueck;
}

void Pause() {
    if (modell.linie.empty()) return;  // the wait would sit out its time
    Angekommen();
    // Bytes are waiting: the wait returns at once and leaves them where they are.
    const auto start = Clock::now();
    sitzung->Anschluss().Warten(static_cast<int>(2 * std::chrono::milliseconds(Frist).count()));
    if (Clock::now() - start >= Frist)
        Abweichung("pause: the wait sat out its time with bytes waiting", "", modell.linie);
    Gleich("pause: bytes still readable", Lesbar(), static_cast<long>(modell.linie.size()));
    Gleich("pause: port usable", PortNutzbar(*sitzung), 1L);
    Vergleichen("pause");
}

void AbwartenSchritt() {
    Angekommen();
    std::string soll;
    const bool cr = modell.Warten(soll);
    const std::size_t vorher = fenster->gelesen.size();
    const Antwort ist = AntwortAbwarten(*sitzung);
    Gleich("AntwortAbwarten: collected", ist.bytes, soll);
    // The reply is every byte its wait read: none dropped from it.
    Gleich("AntwortAbwarten: the reply is its chunks", ist.bytes, AllesGelesen(vorher));
    Gleich("AntwortAbwarten: EndeMitCR", ist.EndeMitCR(), cr);
    Vergleichen("AntwortAbwarten");
}

void QuittungSchritt() {
    Angekommen();
    std::string gesammelt;
    modell.Warten(gesammelt);
    if (!gesammelt.empty())
        modell.Deuten(gesammelt);
    else
        modell.panel3 = modell.pufferVoll == 1 ? "" : TextKeineQuittierung;
    const std::size_t vorher = fenster->gelesen.size();
    const Antwort q = QuittungLesen(*sitzung);
    Gleich("QuittungLesen: collected", q.bytes, gesammelt);
    Gleich("QuittungLesen: the reply is its chunks", q.bytes, AllesGelesen(vorher));
    Vergleichen("QuittungLesen");
}

void TaktSchritt() {
    Angekommen();
    if (modell.pufferVoll == 1) {
        ++modell.zaehler;
        modell.lesegrund = Leseart::Abfrage;
        const std::string roh = modell.Lesen();
        modell.lesegrund = Leseart::Antwort;
        if (!roh.empty()) modell.Deuten(roh);
    }
    sitzung->Takt();
    Gleich("poll: count", Z().AbfrageZaehler, modell.zaehler);
    if (modell.zaehler > 0)
        Gleich("poll: panel 8", fenster->Panel(PanelAbfragen), std::to_string(modell.zaehler));
    Gleich("poll: AbfrageLaeuft", Z().AbfrageLaeuft, 0);
    Vergleichen("poll");
}

void AbfrageSchritt(int a) {
    static const char* const befehle[] = {"@V", "@X", ""};
    static const char* const achsen[] = {"", "@LX", "@LY", "@LZ"};
    static const char schluessel[] = {'V', 'X', 'L'};
    static const Ergebnisfeld felder[] = {Ergebnisfeld::Versionsabfrage,
                                          Ergebnisfeld::Statusabfrage, Ergebnisfeld::Position};
    const int art = a % 3;
    const int achse = (a / 3) % 4 - 1;
    const std::string befehl = art == 2 ? achsen[achse + 1] : befehle[art];
    sitzung->Eingabe.Eintrag(Auswahlgruppe::Position) = achse;

    Angekommen();
    Modell p = modell;
    // What waits at the port before the frame is a late reply: taken in and interpreted.
    p.lesegrund = Leseart::Vorab;
    const std::string vorab = p.Lesen();
    p.lesegrund = Leseart::Antwort;
    if (!vorab.empty()) p.Deuten(vorab);
    // The frame goes out; the controller's reply (step kind 1) follows it.
    gegenstelle.antwort = p.antwort;
    p.linie += p.antwort;
    p.antwort.clear();
    gegenstelle.danach = p.linie.size();
    std::string antwort;
    const bool cr = p.Warten(antwort);
    if (antwort.empty()) {
        p.panel3 = TextKeineQuittierung;
    } else {
        if (cr) antwort += "CR";
        p.panel3 = antwort;
        if (antwort.size() >= 2 && antwort[0] == '@' && antwort[1] == schluessel[art]) {
            std::string& e = p.ergebnis[art];
            e.clear();
            if (art != 1) {
                if (antwort.size() > 3) e = antwort.substr(3);
            } else {
                if (antwort.size() >= 3) e += antwort[2];
                for (std::size_t k = 4; k <= 8; ++k) {
                    e += " - ";
                    if (antwort.size() >= k) e += antwort[k - 1];
                }
            }
        }
    }

    if (art == 0) protokoll::VersionsabfrageButtonClick(*sitzung);
    if (art == 1) protokoll::StatusabfrageButtonClick(*sitzung);
    if (art == 2) protokoll::PositionButtonClick(*sitzung);
    RahmenAbholen(befehl + "\r");
    Gleich("query: reply written", static_cast<long>(gegenstelle.antwort.size()), 0L);
    modell = std::move(p);

    Gleich("query: panel 1", fenster->Panel(PanelGesendet), befehl + "\rCR");
    for (int i = 0; i < 3; ++i) {
        auto it = fenster->ergebnisse.find(felder[i]);
        Gleich("query: result panel", it == fenster->ergebnisse.end() ? "" : it->second,
               modell.ergebnis[i]);
    }
    Vergleichen("query");
}

// The interpreter on the whole input as one text.
void Deutung(const std::string& text, int vorher) {
    Z().PufferVoll = vorher;
    fenster->PanelGesetzt(PanelSpeicher, "vorher");
    modell.pufferVoll = vorher;
    modell.panel5 = "vorher";
    modell.Deuten(text);
    AntwortAuswerten(*sitzung, text);
    Gleich("AntwortAuswerten: panel 3", fenster->Panel(PanelEmpfangen), modell.panel3);
    Gleich("AntwortAuswerten: panel 5", fenster->Panel(PanelSpeicher), modell.panel5);
    Gleich("AntwortAuswerten: PufferVoll", Z().PufferVoll, modell.pufferVoll);
}

void Neubeginn() {
    // Everything written has arrived, so one purge takes it all.
    Angekommen();
    SchnittstelleLeeren(*sitzung);
    Abraeumen();
    modell = Modell{};
    aufDerLeitung.clear();
    Gleich("purge: bytes left at the device", Lesbar(), 0);
    TZustand& z = Z();
    z.PufferVoll = 0;
    z.Belegt = 0;
    z.AbfrageLaeuft = 0;
    z.AbfrageZaehler = 0;
    z.Quittungszeit = 0;  // a wait ends at the first read that brings nothing
    // A fresh recorder for each input, so that nothing piles up over millions of runs.
    fenster->Ab(*sitzung);
    fenster = std::make_unique<Aufzeichner>();
    fenster->An(*sitzung);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    app = new QCoreApplication(*argc, *argv);
    leitung = new Pty;
    if (leitung->master < 0) Harnischfehler("no pseudo-terminal");
    ::fcntl(leitung->master, F_SETFL, ::fcntl(leitung->master, F_GETFL) | O_NONBLOCK);
    ::setenv("VARNEK_COM1", leitung->pfad.c_str(), 1);
    sitzung = new Sitzung;
    fenster = std::make_unique<Aufzeichner>();
    fenster->An(*sitzung);
    sitzung->Anmelden(&gegenstelle);
    sitzung->Eingabe = Eingaben::Startwerte();
    Z().PortNummer = 1;
    IniSerielleSchnittstelle(*sitzung);
    if (sitzung->PortOffen() != 1) Harnischfehler("the link could not open " + leitung->pfad);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    Neubeginn();
    const std::string eingabe(reinterpret_cast<const char*>(daten), groesse);
    Deutung(eingabe, groesse > 0 ? daten[0] & 1 : 0);
    Rundweg(eingabe);
    Neubeginn();

    std::size_t i = 0;
    while (i < groesse) {
        const unsigned h = daten[i++];
        const int a = static_cast<int>(h >> 3);
        switch (h & 7) {
            case 0:
            case 1: {
                const std::size_t n = std::min<std::size_t>(a + 1, groesse - i);
                if ((h & 7) == 0)
                    Schreiben(eingabe.substr(i, n));
                else
                    AntwortVormerken(eingabe.substr(i, n));
                i += n;
                break;
            }
            case 2:
                Pause();
                break;
            case 3:
                AbwartenSchritt();
                break;
            case 4:
                QuittungSchritt();
                break;
            case 5:
                TaktSchritt();
                break;
            case 6:
                AbfrageSchritt(a);
                break;
            case 7:
                Z().PufferVoll = modell.pufferVoll = a & 1;
                break;
        }
    }
    // Whatever the steps left unread is still there, in order, for the next reader.
    if (!modell.linie.empty()) {
        Angekommen();
        std::string rest;
        modell.Warten(rest);
        Gleich("left over", AntwortAbwarten(*sitzung).bytes, rest);
    }
    // Every read, in order, with its reason: a reply wait, the poll, or a late reply taken in
    // before a frame.
    Gleich("reads", static_cast<long>(fenster->gelesen.size()),
           static_cast<long>(modell.gelesen.size()));
    for (std::size_t k = 0; k < modell.gelesen.size(); ++k) {
        const auto& [bytes, art] = fenster->gelesen[k];
        Gleich("read " + std::to_string(k), bytes, modell.gelesen[k].first);
        Gleich("reason of read " + std::to_string(k), static_cast<long>(art),
               static_cast<long>(modell.gelesen[k].second));
    }
    return 0;
}
