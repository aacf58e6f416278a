// The runner prints what the window's status bar shows: one list of session events goes to
// the window (its presenter, mailbox and status bar) and to varnek_cli's output (its
// presenter and the lines it prints), and every panel text, result and error box the runner
// prints is compared with what the window shows at that moment. The runner's exit status
// hears the same list: it counts a missing acknowledgement exactly where the window shows one
// (the verdict table's), and none for the silence while the buffer is full.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ausgabe.h"
#include "endstatus.h"
#include "rahmen.h"
// The window tests' helpers have a function of the frame value's name.
using Frame = Rahmen;
#include "fenster_hilfe.h"
#include "laufstatistik.h"
#include "maskierung.h"
#include "sitzung.h"
#include "textwandlung.h"

namespace {

using Schritt = std::pair<const char*, std::function<void(Beobachter&)>>;

const Zeitpunkt T0 = Uhr::now();

// One event per step: a frame's line is printed when the next event comes, and is then
// compared with the window as the step before left it.
std::vector<Schritt> Ereignisse() {
    const Leitungsparameter leitung{};
    auto antwort = [](std::string bytes, Warteende ende) {
        return Antwort{std::move(bytes), ende};
    };
    return {
        {"COM1 chosen",
         [](Beobachter& b) {
             b.PortGewaehlt(Portwahl{1, ""});
         }},
        {"COM1 opened",
         [=](Beobachter& b) { b.PortGeoeffnet("COM1", "/dev/pts/91", leitung, T0); }},
        {"buffer empty", [](Beobachter& b) { b.Pufferzustand(false, T0); }},
        // A query: its reply raw, then its result.
        {"@X sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"@X", AbschlussCR}, T0);
         }},
        {"@X reply",
         [=](Beobachter& b) { b.Abfrageantwort(antwort("@X V2.31\r", Warteende::MitCR), T0); }},
        {"version",
         [](Beobachter& b) { b.Abfrageergebnis(Ergebnisfeld::Versionsabfrage, "V2.31"); }},
        {"@U sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"@U", AbschlussCR}, T0);
         }},
        {"@U reply",
         [=](Beobachter& b) { b.Abfrageantwort(antwort("@U000000\r", Warteende::MitCR), T0); }},
        {"status",
         [](Beobachter& b) {
             b.Abfrageergebnis(Ergebnisfeld::Statusabfrage, "0 - 0 - 0 - 0 - 0 - 0");
         }},
        // A command with EOF, acknowledged with CR.
        {"A3,1 EOF sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"A3,1", AbschlussEOF}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"0 CR", [=](Beobachter& b) { b.AntwortEnde(antwort("0\r", Warteende::MitCR), T0); }},
        {"0 CR read", [](Beobachter& b) { b.AntwortGedeutet("0\r", T0); }},
        {"command ends", [](Beobachter& b) { b.Auftragsstand(false, 0); }},
        // The buffer fills (0x03), then a frame meets silence while it is full.
        {"move sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"L1,x-2000,y-2", AbschlussCR}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"0 03 CR",
         [=](Beobachter& b) { b.AntwortEnde(antwort("0\x03\r", Warteende::MitCR), T0); }},
        {"full", [](Beobachter& b) { b.Pufferzustand(true, T0); }},
        {"0 03 CR read", [](Beobachter& b) { b.AntwortGedeutet("0\x03\r", T0); }},
        {"next move sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"L1,x2000", AbschlussCR}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"silence while full",
         [=](Beobachter& b) { b.AntwortEnde(antwort("", Warteende::Stille), T0); }},
        // The poll hears 0x02; then silence with an empty buffer is a missing acknowledgement.
        {"empty", [](Beobachter& b) { b.Pufferzustand(false, T0); }},
        {"02 read", [](Beobachter& b) { b.AntwortGedeutet("\x02", T0); }},
        {"#S3 sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"#S3", AbschlussCR}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"silence", [=](Beobachter& b) { b.AntwortEnde(antwort("", Warteende::Stille), T0); }},
        {"no acknowledgement", [](Beobachter& b) { b.QuittungFehlt(T0); }},
        // A byte of Windows-1252 in a reply, and a frame's own.
        {"frame with 0x80",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"A\x80", AbschlussEOF}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"reply with 0xE4",
         [=](Beobachter& b) { b.AntwortEnde(antwort("\xE4\r", Warteende::MitCR), T0); }},
        {"0xE4 read", [](Beobachter& b) { b.AntwortGedeutet("\xE4\r", T0); }},
        // Line noise with a zero byte: the whole reply, in a panel and in a result.
        {"@V sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"@V", AbschlussCR}, T0);
         }},
        {"@V reply with zero byte",
         [=](Beobachter& b) {
             b.Abfrageantwort(antwort(std::string("@V S\0IM\r", 8), Warteende::MitCR), T0);
         }},
        {"version with zero byte",
         [](Beobachter& b) {
             b.Abfrageergebnis(Ergebnisfeld::Versionsabfrage, std::string("S\0IM\rCR", 7));
         }},
        {"A1,1 sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"A1,1", AbschlussEOF}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"N 00 FF 0 CR",
         [=](Beobachter& b) {
             b.AntwortEnde(antwort(std::string("N\0\xFF"
                                               "0\r",
                                               5),
                                   Warteende::MitCR),
                           T0);
         }},
        {"N 00 FF 0 CR read",
         [](Beobachter& b) {
             b.AntwortGedeutet(std::string("N\0\xFF"
                                           "0\r",
                                           5),
                               T0);
         }},
        // A run that a stop ends: its wait cut short, the rest taken in, then "@S".
        {"run begins", [](Beobachter& b) { b.AblaufBeginn(Ablauf::Dauerbetrieb, T0); }},
        {"run frame",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"L1,x1", AbschlussCR}, T0);
         }},
        {"run number", [](Beobachter& b) { b.Dauerbetriebsstand(7); }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"stop cuts the wait",
         [=](Beobachter& b) { b.AntwortEnde(antwort("0", Warteende::Abbruch), T0); }},
        {"rest read", [](Beobachter& b) { b.AntwortGedeutet("0\x03\r", T0); }},
        {"full", [](Beobachter& b) { b.Pufferzustand(true, T0); }},
        {"@S sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"@S", AbschlussCR}, T0);
         }},
        {"waiting", [](Beobachter& b) { b.QuittungErwartet(T0); }},
        {"@S reply",
         [=](Beobachter& b) { b.AntwortEnde(antwort("0\x02\r", Warteende::MitCR), T0); }},
        {"empty", [](Beobachter& b) { b.Pufferzustand(false, T0); }},
        {"@S reply read", [](Beobachter& b) { b.AntwortGedeutet("0\x02\r", T0); }},
        {"run ends", [](Beobachter& b) { b.AblaufEnde(Ablauf::Dauerbetrieb, true, 7, T0); }},
        // A status query, then the device goes during a wait and comes back: panel 7 names
        // the port, never the query's result.
        {"status again",
         [](Beobachter& b) {
             b.Abfrageergebnis(Ergebnisfeld::Statusabfrage, "1 - 0 - 1 - 0 - 0 - 1");
         }},
        {"@P sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"@P", AbschlussCR}, T0);
         }},
        {"device gone", [](Beobachter& b) { b.PortVerloren(T0); }},
        {"wait ends: gone",
         [=](Beobachter& b) { b.AntwortEnde(antwort("", Warteende::Getrennt), T0); }},
        {"device back", [=](Beobachter& b) { b.PortZurueck("COM1", "/dev/pts/91", leitung, T0); }},
        {"cut frame",
         [](Beobachter& b) {
             b.RahmenNichtGesendet(Frame{"$Hxyz", AbschlussCR}, 3, T0);
         }},
        // Another port by its path, which cannot be opened; then COM2.
        {"device chosen",
         [](Beobachter& b) {
             b.PortGewaehlt(Portwahl{0, "/dev/ttyUSB7"});
         }},
        {"open failed",
         [](Beobachter& b) {
             Oeffnungsfehler f;
             f.art = Oeffnungsfehler::Art::Belegt;
             b.PortNichtGeoeffnet("ttyUSB7", "/dev/ttyUSB7", f, T0);
         }},
        {"COM2 chosen",
         [](Beobachter& b) {
             b.PortGewaehlt(Portwahl{2, ""});
         }},
        {"COM2 opened",
         [=](Beobachter& b) { b.PortGeoeffnet("COM2", "/dev/pts/92", leitung, T0); }},
        {"@X sent",
         [](Beobachter& b) {
             b.RahmenGesendet(Frame{"@X", AbschlussCR}, T0);
         }},
        {"silence", [=](Beobachter& b) { b.AntwortEnde(antwort("", Warteende::Stille), T0); }},
        {"no acknowledgement", [](Beobachter& b) { b.QuittungFehlt(T0); }},
    };
}

// What the window shows, in the runner's terms: masked bytes, UTF-8.
struct Bild {
    std::string gesendet, empfangen, speicher, schnittstelle;
    std::string ergebnisse[4];
};

// The window shows a zero byte as "<00>"; the runner prints the bytes in the transcript's
// escapes, where a zero byte is "<00>" too.
std::string Maskiert(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("<00>"), QString(QChar(0)));
    return Maskieren(NachWindows1252(t));
}

Bild Ablesen(const TMainForm& f) {
    Bild b;
    b.gesendet = Maskiert(f.StatusBar1->PanelText(PanelGesendet));
    b.empfangen = Maskiert(f.StatusBar1->PanelText(PanelEmpfangen));
    b.speicher = Maskiert(f.StatusBar1->PanelText(PanelSpeicher));
    b.schnittstelle = f.StatusBar1->PanelText(PanelSchnittstelle).toStdString();
    const TPanel* felder[] = {f.VersionsabfragePanel, f.StatusabfragePanel, f.PositionPanel,
                              f.DauerbetriebPanel2};
    for (int i = 0; i < 4; ++i) b.ergebnisse[i] = Maskiert(felder[i]->Caption());
    return b;
}

QMessageBox* Fehlerbox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Fehlerbox") && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

std::string OhneZeilenumbrueche(std::string t) {
    while (!t.empty() && t.front() == '\n') t.erase(t.begin());
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

// The runner's standard output, line by line as it comes.
class Mitlesen {
  public:
    Mitlesen() : datei_(open_memstream(&puffer_, &laenge_)) {}
    ~Mitlesen() {
        std::fclose(datei_);
        std::free(puffer_);
    }
    std::FILE* Datei() { return datei_; }
    std::vector<std::string> Neu() {
        std::fflush(datei_);
        std::vector<std::string> zeilen;
        const std::string alles(puffer_, laenge_);
        std::size_t ende;
        while ((ende = alles.find('\n', gelesen_)) != std::string::npos) {
            zeilen.push_back(alles.substr(gelesen_, ende - gelesen_));
            gelesen_ = ende + 1;
        }
        return zeilen;
    }

  private:
    char* puffer_ = nullptr;
    std::size_t laenge_ = 0;
    std::size_t gelesen_ = 0;
    std::FILE* datei_;
};

}  // namespace

class TestGleicheAnzeige : public QObject {
    Q_OBJECT
  private slots:
    void runnerDrucktWasDasFensterZeigt() {
        // The runner's output path as varnek_cli builds it, on a session that never starts:
        // the events come from this thread.
        Mitlesen aus, fehler;
        Drucker drucker(Ausgabeorte{aus.Datei(), fehler.Datei()});
        Ausgabe ausgabe(drucker);
        Sitzung runnerseite;
        ausgabe.Anmelden(runnerseite);
        Endstatus endstatus;
        runnerseite.Anmelden(&endstatus);
        const auto keineQuittierung = [&] {
            int n = 0;
            for (const Fehlschlagsmeldung& m : endstatus.Ergebnis().fehler)
                n += m.art == "keine Quittierung";
            return n;
        };
        int fensterKeine = 0;  // steps that made panel 3 read "keine Quittierung"

        auto f = NeuesFenster();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        Beobachter& fenster = *f->Sitz().Melder;

        Bild vorher = Ablesen(*f);
        int rahmenzeilen = 0, portzeilen = 0, ergebniszeilen = 0, boxen = 0;
        const std::vector<Schritt> schritte = Ereignisse();
        for (std::size_t k = 0; k < schritte.size(); ++k) {
            const auto& [was, tun] = schritte[k];
            tun(*runnerseite.Melder);
            tun(fenster);
            // A tick of the poll after each step: once panel 8 shows it, the window has
            // painted everything before it (one mailbox, emptied at once).
            const int marke = 1000 + static_cast<int>(k);
            fenster.Abfragetakt(marke);
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return f->StatusBar1->PanelText(PanelAbfragen) ==
                                    QString::number(marke);
                         },
                         Grenze),
                     was);
            const Bild jetzt = Ablesen(*f);
            if (jetzt.empfangen == "keine Quittierung" && vorher.empfangen != jetzt.empfangen)
                ++fensterKeine;
            // The runner judges at the wait's end, the window one event later: never more
            // than the window shows after the step, never fewer than before it.
            QVERIFY2(keineQuittierung() <= fensterKeine + 1 && keineQuittierung() >= fensterKeine,
                     was);
            if (std::string(was) == "silence while full")
                QVERIFY2(keineQuittierung() == fensterKeine, "a full buffer's silence failed");

            for (const std::string& z : aus.Neu()) {
                const std::string wo = std::string(was) + ": " + z;
                if (z.rfind("Serial Output: ", 0) == 0) {
                    ++rahmenzeilen;
                    // Printed as this step came in: the panels as the last step left them.
                    const std::string erwartet = "Serial Output: " + vorher.gesendet +
                                                 "\tSerial Input: " + vorher.empfangen +
                                                 "\tSpeicher: " + vorher.speicher;
                    QVERIFY2(z == erwartet, (wo + "\n  window: " + erwartet).c_str());
                } else if (z.rfind("Schnittstelle: ", 0) == 0) {
                    ++portzeilen;
                    QVERIFY2(z == "Schnittstelle: " + jetzt.schnittstelle,
                             (wo + "\n  window: " + jetzt.schnittstelle).c_str());
                } else if (z.rfind("Abbruch durch Bediener nach ", 0) == 0) {
                    // The transcript's and the runner's own: the window has no panel for it.
                } else {
                    bool gefunden = false;
                    for (int i = 0; i < 4; ++i) {
                        const std::string name =
                            std::string(Ergebnisname(static_cast<Ergebnisfeld>(i))) + ": ";
                        if (z.rfind(name, 0) != 0) continue;
                        gefunden = true;
                        ++ergebniszeilen;
                        QVERIFY2(z == name + jetzt.ergebnisse[i],
                                 (wo + "\n  window: " + jetzt.ergebnisse[i]).c_str());
                    }
                    QVERIFY2(gefunden, ("a line the window has no place for: " + wo).c_str());
                }
            }
            if (QMessageBox* box = Fehlerbox()) {
                ++boxen;
                const auto [text, detail] = ausgabe.Box();
                QCOMPARE(text, OhneZeilenumbrueche(box->text().toStdString()));
                QCOMPARE(detail, box->informativeText().toStdString());
                box->button(QMessageBox::Ok)->click();
                QVERIFY(QTest::qWaitFor([] { return Fehlerbox() == nullptr; }, Grenze));
            }
            vorher = jetzt;
        }
        // The last frame's line, as the runner prints it when its command has ended.
        ausgabe.Zeile();
        const std::vector<std::string> letzte = aus.Neu();
        QCOMPARE(letzte.size(), std::size_t(1));
        QCOMPARE(letzte[0], "Serial Output: " + vorher.gesendet + "\tSerial Input: " +
                                vorher.empfangen + "\tSpeicher: " + vorher.speicher);
        ++rahmenzeilen;

        // Every frame of the list had its line (the cut one included), each port change
        // after the first choice its own, each query result, and the one failed open.
        QCOMPARE(rahmenzeilen, 14);
        QCOMPARE(portzeilen, 4);
        QCOMPARE(ergebniszeilen, 4);
        QCOMPARE(boxen, 1);
        QCOMPARE(fensterKeine, 2);
        QCOMPARE(keineQuittierung(), fensterKeine);
        // The panels that the fault mixed: the port's, not a query's result.
        QCOMPARE(vorher.schnittstelle, std::string("COM 2"));
    }

    // A zero byte in a reply neither ends the window's text nor vanishes from it: panel 3
    // and a result field show it as the transcript writes it.
    void nullbyteImFenster() {
        auto f = NeuesFenster();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        Beobachter& fenster = *f->Sitz().Melder;
        fenster.AntwortGedeutet(std::string("AB\0CD\x03\r", 7), T0);
        fenster.Abfrageergebnis(Ergebnisfeld::Versionsabfrage, std::string("S\0IM", 4));
        QVERIFY(QTest::qWaitFor(
            [&] { return f->StatusBar1->PanelText(PanelEmpfangen) == "AB<00>CD3CR"; }, Grenze));
        QVERIFY(QTest::qWaitFor([&] { return f->VersionsabfragePanel->Caption() == "S<00>IM"; },
                                Grenze));
    }
};

QTEST_MAIN(TestGleicheAnzeige)
#include "test_gleiche_anzeige.moc"
