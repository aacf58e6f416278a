// The transcript window: kept lines, the scroll rule, the send line, scripts and the chart.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "laufdiagramm.h"
#include "mitschnittfenster.h"

namespace {

// Equal arguments give an equal line, so a test can append a line and later rebuild it to compare.
// n moves the first argument by n and the fourth by n thousandths, which keeps lines with the same
// text apart.
std::string Zeile(const char* art, const std::string& feld3, int n = 0) {
    return Mitschnitt::Zeile(1766398502417 + n, art, feld3, n * 0.001, {});
}

// The range is half open: Nummern(0, 3) gives z0, z1 and z2. Batches such as (0, 500) and (500,
// 600) therefore join without a gap or a repeat, and a number names its place in the whole
// sequence.
std::vector<std::string> Nummern(int von, int bis) {
    std::vector<std::string> z;
    for (int i = von; i < bis; ++i) z.push_back("z" + std::to_string(i));
    return z;
}

// One emission of Senden. The terminator is kept apart from the text, as the signal delivers it:
// "@V" with 0x0D, never "@V\r" in text.
struct Gesendet {
    std::string text;
    unsigned char abschluss;
};

}  // namespace

class TestMitschnittfenster : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QDockWidget> eigner_;
    Mitschnittfenster* f_ = nullptr;
    // What the window's two signals delivered since init(), oldest first. A test that expects a
    // refusal checks that nothing was added here.
    std::vector<Gesendet> gesendet_;
    std::vector<std::shared_ptr<const Skript>> skripte_;

    // The widgets are reached by object name, so these names are part of what the window must
    // keep. Renaming one makes findChild return null and the test crash at its first use.
    QLineEdit* Sendezeile() { return f_->findChild<QLineEdit*>(QStringLiteral("Sendezeile")); }
    QLabel* Hinweis() { return f_->findChild<QLabel*>(QStringLiteral("Sendehinweis")); }
    QComboBox* Abschluss() { return f_->findChild<QComboBox*>(QStringLiteral("Abschluss")); }
    // Replaces whatever is in the send line, then presses Return there, so the text takes the same
    // way as typed input. Text left by an earlier refusal does not mix with the new one.
    void Tippen(const QString& text) {
        Sendezeile()->setText(text);
        QTest::keyClick(Sendezeile(), Qt::Key_Return);
    }

  private slots:
    void init() {
        Einstellungen()->clear();
        // In a dock of its own, as the main window holds it.
        eigner_ = std::make_unique<QDockWidget>();
        f_ = new Mitschnittfenster(eigner_.get());
        eigner_->setWidget(f_);
        eigner_->resize(880, 680);
        gesendet_.clear();
        skripte_.clear();
        connect(f_, &Mitschnittfenster::Senden, this,
                [this](const std::string& t, unsigned char a) {
                    gesendet_.push_back({t, a});
                });
        connect(f_, &Mitschnittfenster::SkriptStarten, this,
                [this](std::shared_ptr<const Skript> s) { skripte_.push_back(std::move(s)); });
        eigner_->show();
        QVERIFY(QTest::qWaitForWindowExposed(f_));
    }
    void cleanup() { eigner_.reset(); }

    void imDock() {
        QCOMPARE(f_->windowTitle(), QStringLiteral("Varnek_befehle - Mitschnitt"));
        QVERIFY(!f_->isWindow());
        QCOMPARE(f_->parentWidget(), eigner_.get());
        QVERIFY(f_->Liste()->uniformItemSizes());
    }

    void zeilenInReihenfolge() {
        // Arguments 1 and 2 of rowsInserted are the first and last new row. Two batches must give
        // two signals, not three: rows 0 to 1 for the first batch, then row 2 for the second.
        QSignalSpy eingefuegt(f_->Liste()->model(), &QAbstractItemModel::rowsInserted);
        f_->ZeilenAnhaengen({Zeile("TX", "@V<CR>", 1), Zeile("RX", "@V SIM<CR>", 2)});
        f_->ZeilenAnhaengen({Zeile("INFO", "Port COM1", 3)});
        QCOMPARE(eingefuegt.count(), 2);
        QCOMPARE(eingefuegt[0][1].toInt(), 0);
        QCOMPARE(eingefuegt[0][2].toInt(), 1);
        QCOMPARE(eingefuegt[1][1].toInt(), 2);
        QCOMPARE(f_->Zeilenzahl(), 3);
        QCOMPARE(f_->Modell().Zeile(0), Zeile("TX", "@V<CR>", 1));
        QCOMPARE(f_->Modell().Zeile(1), Zeile("RX", "@V SIM<CR>", 2));
        QCOMPARE(f_->Modell().Zeile(2), Zeile("INFO", "Port COM1", 3));
        // The stored line keeps its tabs, the displayed one has none: the kind is filled up with
        // spaces, so "TX" is followed by four of them before the text.
        const QString anzeige = f_->Liste()->model()->index(0, 0).data().toString();
        QVERIFY2(!anzeige.contains(QLatin1Char('\t')), qPrintable(anzeige));
        QVERIFY2(anzeige.contains(QStringLiteral("TX    @V<CR>")), qPrintable(anzeige));
    }

    void artUndFarbe_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("erwartet");
        QTest::addColumn<QColor>("farbe");
        using A = Mitschnittmodell::Art;
        QTest::newRow("TX") << "TX"
                            << "@V<CR>" << int(A::TX) << QColor(0, 0, 0x8b);
        QTest::newRow("RX") << "RX"
                            << "0<CR>" << int(A::RX) << QColor(0, 0x64, 0);
        QTest::newRow("POLL") << "POLL"
                              << "<03>" << int(A::Poll) << QColor(0x80, 0x80, 0x80);
        QTest::newRow("INFO") << "INFO"
                              << "Port COM1" << int(A::Info) << QColor(Qt::black);
        QTest::newRow("ohne Quittung")
            << "INFO"
            << "keine Quittierung" << int(A::Warnung) << QColor(0x8b, 0, 0);
        QTest::newRow("Abbruch") << "INFO"
                                 << "Abbruch durch Bediener" << int(A::Warnung)
                                 << QColor(0x8b, 0, 0);
        QTest::newRow("RX mit Wort") << "RX"
                                     << "keine Quittierung" << int(A::RX) << QColor(0, 0x64, 0);
        // A script's failed line and failed case in red, as the stop.
        QTest::newRow("Skriptzeile") << "INFO"
                                     << "Zeile 12: @V<CR> erwartet @V .+<CR>, erhalten ?<CR>"
                                     << int(A::Warnung) << QColor(0x8b, 0, 0);
        QTest::newRow("Fall fehlgeschlagen")
            << "INFO"
            << "Fall Version: fehlgeschlagen: Zeile 3" << int(A::Warnung) << QColor(0x8b, 0, 0);
        QTest::newRow("Fall am Ende")
            << "INFO"
            << "Fall Version: fehlgeschlagen" << int(A::Warnung) << QColor(0x8b, 0, 0);
        QTest::newRow("Fall bestanden")
            << "INFO"
            << "Fall fehlgeschlagen: bestanden" << int(A::Info) << QColor(Qt::black);
        QTest::newRow("Zeile ohne Nummer")
            << "INFO"
            << "Zeile x: nichts" << int(A::Info) << QColor(Qt::black);
        // Every outcome that the verdict table calls a failure, none that it does not.
        QTest::newRow("ohne CR") << "INFO"
                                 << "Antwort ohne CR: N" << int(A::Warnung) << QColor(0x8b, 0, 0);
        QTest::newRow("getrennt") << "INFO"
                                  << "Gerät getrennt" << int(A::Warnung) << QColor(0x8b, 0, 0);
        QTest::newRow("Stille bei vollem Puffer")
            << "INFO"
            << "Stille bei vollem Puffer" << int(A::Info) << QColor(Qt::black);
        QTest::newRow("RX Zeile") << "RX"
                                  << "Zeile 1: x" << int(A::RX) << QColor(0, 0x64, 0);
    }
    void artUndFarbe() {
        QFETCH(QString, art);
        QFETCH(QString, text);
        QFETCH(int, erwartet);
        QFETCH(QColor, farbe);
        f_->ZeilenAnhaengen({Zeile(art.toLatin1().constData(), text.toStdString())});
        QCOMPARE(int(f_->Modell().ArtVon(0)), erwartet);
        const QVariant v = f_->Liste()->model()->index(0, 0).data(Qt::ForegroundRole);
        QCOMPARE(v.value<QBrush>().color(), farbe);
    }

    void hoechstensMaxZeilen() {
        constexpr int M = Mitschnittfenster::MaxZeilen;
        // Five places stay free. The next batch has 12 lines, so 7 old ones must go: rows 0 to 6
        // in one removal, after which z7 is the first line and z(M+6) the last.
        f_->ZeilenAnhaengen(Nummern(0, M - 5));
        QSignalSpy entfernt(f_->Liste()->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy eingefuegt(f_->Liste()->model(), &QAbstractItemModel::rowsInserted);
        f_->ZeilenAnhaengen(Nummern(M - 5, M + 7));
        QCOMPARE(entfernt.count(), 1);
        QCOMPARE(entfernt[0][1].toInt(), 0);
        QCOMPARE(entfernt[0][2].toInt(), 6);
        QCOMPARE(eingefuegt.count(), 1);
        QCOMPARE(f_->Zeilenzahl(), M);
        QCOMPARE(f_->Modell().Zeile(0), std::string("z7"));
        QCOMPARE(f_->Modell().Zeile(M - 1), "z" + std::to_string(M + 6));

        // One batch larger than the ring: only its newest lines stay.
        f_->ZeilenAnhaengen(Nummern(1000000, 1000000 + M + 3));
        // The batch has M + 3 lines, so its own first three are dropped as well as everything kept
        // before: the ring begins at z1000003.
        QCOMPARE(f_->Zeilenzahl(), M);
        QCOMPARE(f_->Modell().Zeile(0), std::string("z1000003"));
        QCOMPARE(f_->Modell().Zeile(M - 1), "z" + std::to_string(1000000 + M + 2));
    }

    // The list follows new lines while it stands at its end. Once scrolled up it stays where it
    // is, and scrolling back to the end makes it follow again.
    void folgtNurAmEnde() {
        QScrollBar* bar = f_->Liste()->verticalScrollBar();
        f_->ZeilenAnhaengen(Nummern(0, 500));
        QApplication::processEvents();  // lays out the new rows as it would on screen
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        f_->ZeilenAnhaengen(Nummern(500, 600));
        QCOMPARE(bar->value(), bar->maximum());
        const QModelIndex letzte = f_->Liste()->model()->index(599, 0);
        // Value and maximum could also agree if both were still the old ones. That the last row
        // lies inside the viewport shows that the list really moved to the new lines.
        QVERIFY(f_->Liste()->viewport()->rect().contains(f_->Liste()->visualRect(letzte)));

        // Away from the end, as someone reading older lines would be. The 100 new lines may raise
        // the maximum but must leave the value at 40.
        bar->setValue(40);
        f_->ZeilenAnhaengen(Nummern(600, 700));
        QApplication::processEvents();
        QCOMPARE(bar->value(), 40);
        QVERIFY(bar->value() < bar->maximum());

        bar->setValue(bar->maximum());
        f_->ZeilenAnhaengen(Nummern(700, 710));
        QCOMPARE(bar->value(), bar->maximum());
        // The bar counts in rows, not pixels: its value is the number of the topmost visible row.
        // The tests that set it to 40 or 50 rely on this.
        QCOMPARE(f_->Liste()->indexAt(QPoint(2, 2)).row(), bar->value());
    }

    // With a full ring each new line removes one at the top, so an unchanged bar value would let
    // the text slide away under the reader. After 20 new lines the value must go from 50 to 30,
    // which keeps z50 on top.
    void bleibtStehenWennAlteWegfallen() {
        constexpr int M = Mitschnittfenster::MaxZeilen;
        QScrollBar* bar = f_->Liste()->verticalScrollBar();
        f_->ZeilenAnhaengen(Nummern(0, M));
        bar->setValue(50);
        QCOMPARE(f_->Liste()->indexAt(QPoint(2, 2)).data().toString(), QStringLiteral("z50"));
        f_->ZeilenAnhaengen(Nummern(M, M + 20));
        QApplication::processEvents();
        QCOMPARE(bar->value(), 30);
        QCOMPARE(f_->Liste()->indexAt(QPoint(2, 2)).data().toString(), QStringLiteral("z50"));
    }

    // Index 0 of the combo box stands for CR (0x0D), index 1 for EOF (0x01). A terminator written
    // in the text wins over the combo box in both directions, and it is cut off the text before
    // sending.
    void sendet_data() {
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<int>("combo");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("abschluss");
        QTest::newRow("@V") << "@V" << 0 << QByteArray("@V") << 0x0D;
        QTest::newRow("EOF im Text") << "#S300<EOF>" << 0 << QByteArray("#S300") << 0x01;
        QTest::newRow("EOF gewaehlt") << "@V" << 1 << QByteArray("@V") << 0x01;
        QTest::newRow("CR im Text vor EOF-Wahl") << "@V<CR>" << 1 << QByteArray("@V") << 0x0D;
        // Escapes become single bytes: <x3C> is a literal "<" and <02> the byte 0x02, so eleven
        // typed characters are sent as four bytes.
        QTest::newRow("maskiert") << "A<x3C>B<02>" << 0 << QByteArray("A<B\x02") << 0x0D;
        QTest::newRow("umlaut maskiert") << "R<xE4>" << 0 << QByteArray("R\xE4") << 0x0D;
        // The longest command that is accepted. The terminator is added on top and does not count
        // towards the 30.
        QTest::newRow("30 Zeichen")
            << QString(30, QLatin1Char('9')) << 0 << QByteArray(30, '9') << 0x0D;
        // A terminator alone is a valid command with empty text, and here too the written CR beats
        // the chosen EOF.
        QTest::newRow("nur Abschluss") << "<CR>" << 1 << QByteArray() << 0x0D;
    }
    void sendet() {
        QFETCH(QString, eingabe);
        QFETCH(int, combo);
        QFETCH(QByteArray, text);
        QFETCH(int, abschluss);
        Abschluss()->setCurrentIndex(combo);
        Tippen(eingabe);
        QCOMPARE(gesendet_.size(), std::size_t(1));
        QCOMPARE(QByteArray::fromStdString(gesendet_[0].text), text);
        QCOMPARE(int(gesendet_[0].abschluss), abschluss);
        // A sent command empties the line and leaves no hint. A refused one keeps its text, see
        // weigertSich().
        QCOMPARE(Sendezeile()->text(), QString());
        QCOMPARE(Hinweis()->text(), QString());
    }

    // Places in the messages count typed characters from 1 and name the start of the offending
    // part: in "A<CR>B" the "<" is at 2, in "AB<CR" at 3.
    void weigertSich_data() {
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<QString>("hinweis");
        QTest::newRow("31 Zeichen")
            << QString(31, QLatin1Char('9')) << QString::fromUtf8("Befehl länger als 30 Zeichen");
        // The limit applies after unescaping: 30 digits and the one byte of <02> make 31. The
        // closing <CR> is the terminator and is not counted.
        QTest::newRow("31 nach Maskierung") << QString(30, QLatin1Char('9')) + "<02><CR>"
                                            << QString::fromUtf8("Befehl länger als 30 Zeichen");
        QTest::newRow("Nullbyte") << "A<00>"
                                  << "Nullbyte im Befehl";
        QTest::newRow("CR mitten") << "A<CR>B"
                                   << "Abschluss <CR> mitten im Befehl an Stelle 2";
        QTest::newRow("unbekannt") << "A<foo>"
                                   << "unbekannte Maskierung <foo> an Stelle 2";
        QTest::newRow("offen") << "AB<CR" << QString::fromUtf8("„<“ ohne „>“ an Stelle 3");
        // The character has a byte in code page 1252, so the message can offer its escape <xE4>.
        // The Omega in the next row has none and gets the message without that advice.
        QTest::newRow("umlaut") << QString::fromUtf8("Rä")
                                << QString::fromUtf8(
                                       "unzulässiges Zeichen „ä“ an Stelle 2 (als Byte zu "
                                       "schreiben: <xE4>)");
        QTest::newRow("nicht 1252")
            << QString::fromUtf8("AΩ") << QString::fromUtf8("unzulässiges Zeichen „Ω“ an Stelle 2");
    }
    void weigertSich() {
        QFETCH(QString, eingabe);
        QFETCH(QString, hinweis);
        Tippen(eingabe);
        QVERIFY(gesendet_.empty());
        QVERIFY2(Hinweis()->text().startsWith(hinweis), qPrintable(Hinweis()->text()));
        QVERIFY(Hinweis()->isVisible());
        QCOMPARE(Sendezeile()->text(), eingabe);  // kept for correcting
        // Any edit takes the hint away, even one that does not yet correct the text, so an old
        // message never stands beside changed input.
        QTest::keyClick(Sendezeile(), Qt::Key_Backspace);
        QCOMPARE(Hinweis()->text(), QString());
    }

    // A command equal to the one just before it is stored once: the four sent commands leave three
    // entries, @V, #S300<EOF>, @V. The entries keep the text as typed, escapes included.
    void verlauf() {
        for (const char* t : {"@V", "#S300<EOF>", "@V", "@V"}) Tippen(QString::fromLatin1(t));
        QCOMPARE(gesendet_.size(), std::size_t(4));
        QLineEdit* z = Sendezeile();
        QTest::keyClicks(z, QStringLiteral("@X"));  // the draft comes back below the history
        // Up walks from the newest entry to the oldest. The third Up already reaches the first
        // entry, and the fourth changes nothing.
        const QStringList erwartet = {"@V", "#S300<EOF>", "@V", "@V"};  // last Up stays
        for (const QString& e : erwartet) {
            QTest::keyClick(z, Qt::Key_Up);
            QCOMPARE(z->text(), e);
        }
        QTest::keyClick(z, Qt::Key_Down);
        QCOMPARE(z->text(), QStringLiteral("#S300<EOF>"));
        QTest::keyClick(z, Qt::Key_Down);
        QCOMPARE(z->text(), QStringLiteral("@V"));
        // One step below the newest entry lies the unsent draft. A further Down stays on it.
        QTest::keyClick(z, Qt::Key_Down);
        QCOMPARE(z->text(), QStringLiteral("@X"));
        QTest::keyClick(z, Qt::Key_Down);
        QCOMPARE(z->text(), QStringLiteral("@X"));

        // A refused text does not go into the history; Up from the sent one sends it again.
        z->clear();
        Tippen(QStringLiteral("A<00>"));
        // The refused text is still in the line and would otherwise be taken as the draft. If it
        // had gone into the history, the next Up would show A<00> instead of @V.
        z->clear();
        QTest::keyClick(z, Qt::Key_Up);
        QCOMPARE(z->text(), QStringLiteral("@V"));
        QTest::keyClick(z, Qt::Key_Return);
        QCOMPARE(gesendet_.back().text, std::string("@V"));
    }

    // The history keeps 100 entries. Of #P0 to #P104 the first five fall out, and 120 presses of
    // Up, more than there are entries, must stop at #P5 and not wrap round.
    void verlaufHundert() {
        for (int i = 0; i < 105; ++i) Tippen(QStringLiteral("#P%1").arg(i));
        QLineEdit* z = Sendezeile();
        for (int i = 0; i < 120; ++i) QTest::keyClick(z, Qt::Key_Up);
        QCOMPARE(z->text(), QStringLiteral("#P5"));
    }

    void skript() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Gives the path of the written file, or an empty string if it cannot be opened. The QFile
        // closes when the lambda returns, so the content is on disk before the window reads it.
        auto schreiben = [&](const char* name, const QByteArray& inhalt) {
            QFile d(dir.filePath(QString::fromLatin1(name)));
            if (!d.open(QIODevice::WriteOnly)) return QString();
            d.write(inhalt);
            return d.fileName();
        };
        const QString schlecht =
            schreiben("schlecht.txt", "@V\n" + QByteArray(31, '9') + "\n#S300<EOF>\n");
        f_->SkriptDateiLaden(schlecht);
        QVERIFY(skripte_.empty());
        QCOMPARE(Hinweis()->text(), QString::fromUtf8("Zeile 2: Befehl länger als 30 Zeichen"));

        // A comment, a pause, an expected answer after a tab, and both kinds of line end in one
        // file: the CR before the LF must not become part of the pause line.
        const QString gut = schreiben("gut.txt", "; Probe\n@V\n!pause 10\r\n#S300<EOF>\t0<CR>\n");
        f_->SkriptDateiLaden(gut);
        QCOMPARE(Hinweis()->text(), QString());
        QCOMPARE(skripte_.size(), std::size_t(1));
        // The name is the file name without its extension. A script without a !fall line still has
        // one case that holds all its lines.
        QCOMPARE(skripte_[0]->name, std::string("gut"));
        QCOMPARE(skripte_[0]->faelle.size(), std::size_t(1));
        const std::vector<Skriptzeile>& s = skripte_[0]->faelle[0].zeilen;
        QCOMPARE(s.size(), std::size_t(3));
        QCOMPARE(s[0].text, std::string("@V"));
        QCOMPARE(int(s[0].abschluss), 0x0D);
        QCOMPARE(s[0].zeile, 2);
        QVERIFY(s[1].art == Skriptzeile::Art::Pause);
        QCOMPARE(s[1].ms, 10);
        QCOMPARE(s[2].text, std::string("#S300"));
        QCOMPARE(int(s[2].abschluss), 0x01);
        QCOMPARE(s[2].erwartet.size(), std::size_t(1));
        // The expectation is kept as bytes, with <CR> already turned into 0x0D, ready to be
        // compared with what is received.
        QCOMPARE(s[2].erwartet[0].bytes, std::string("0\r"));

        // A file that cannot be read starts nothing: the count stays at the one script from
        // before.
        f_->SkriptDateiLaden(dir.filePath(QStringLiteral("fehlt.txt")));
        QCOMPARE(skripte_.size(), std::size_t(1));
        QVERIFY(Hinweis()->text().startsWith(QStringLiteral("Skript kann nicht gelesen werden")));
    }

    // The script dialog opens in the folder of the last script, and a script chosen there
    // makes its folder the next one.
    void skriptOrdnerGemerkt() {
#if defined(__SANITIZE_THREAD__)
        // Qt's file dialog reads the folder on a thread of its own, handed over under Qt's
        // futex locks that ThreadSanitizer cannot see: reported from inside Qt.
        QSKIP("Qt's file dialog under ThreadSanitizer");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The script lies one folder below the stored one, so that choosing it has to change the
        // setting. In the same folder the test would pass even if nothing were stored.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("neu")));
        QFile d(dir.filePath(QStringLiteral("neu/probe.txt")));
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("@V\n");
        d.close();
        Einstellungen()->setValue(QStringLiteral("Skript/Ordner"), dir.path());
        QTest::mouseClick(f_->findChild<QPushButton*>(QStringLiteral("SkriptLaden")),
                          Qt::LeftButton);
        auto* dialog = f_->findChild<QFileDialog*>(QStringLiteral("SkriptDialog"));
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        // The dialog must not block: the click returns while it is open, and the test goes on to
        // operate it.
        QVERIFY(!dialog->isModal());
        // Qt's own dialog is made of widgets that findChild can reach. A native one would have no
        // line edit to type into.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // The temporary folder may be reached through a symbolic link, so both sides are resolved
        // before comparing.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        // This object name is set by Qt inside its file dialog, not by the window under test.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setText(d.fileName());
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(skripte_.size(), std::size_t(1));
        QCOMPARE(QDir(Einstellungen()->value(QStringLiteral("Skript/Ordner")).toString())
                     .canonicalPath(),
                 QDir(dir.filePath(QStringLiteral("neu"))).canonicalPath());
    }

    void diagrammDaten_data() {
        QTest::addColumn<int>("fall");
        QTest::newRow("gemischt") << 0;
        QTest::newRow("leer") << 1;
        QTest::newRow("tausend") << 2;
        // A run past the series' limit: its first frames, and the chart says so.
        QTest::newRow("gekuerzt") << 3;
    }
    void diagrammDaten() {
        QFETCH(int, fall);
        Laufbericht b;
        using P = Diagrammdaten::Punkt;
        std::vector<P> punkte;
        int xMax = 0;
        double yMax = 0;
        std::vector<int> xStriche;
        std::vector<double> yStriche;
        if (fall == 0) {
            b.Reihe({4.3, -1, 2.0, 5.5, 3.1, 1.0, 2.2});
            b.vollBei = {3, 4};
            b.leerBei = {6};
            b.stilleBei = {2};
            punkte = {{1, 4.3}, {3, 2.0}, {4, 5.5}, {5, 3.1}, {6, 1.0}, {7, 2.2}};
            xMax = 8;
            xStriche = {0, 2, 4, 6, 8};
            yMax = 6;
            yStriche = {0, 2, 4, 6};
        } else if (fall == 1) {
            xMax = 1;
            xStriche = {0, 1};
            yMax = 1;
            yStriche = {0, 0.5, 1};
        } else {
            b.Reihe(std::vector<double>(1000, 12.0));
            for (int i = 0; i < 1000; ++i) punkte.push_back({i + 1, 12.0});
            xMax = 1000;
            xStriche = {0, 200, 400, 600, 800, 1000};
            yMax = 15;
            yStriche = {0, 5, 10, 15};
            if (fall == 3) {
                b.rahmen = 5000;
                b.reiheGekuerzt = true;
            }
        }
        const Diagrammdaten d = DiagrammAus(b);
        QCOMPARE(d.gezeigt, fall == 3 ? 1000 : 0);
        QCOMPARE(d.rahmen, fall == 3 ? 5000 : 0);
        QVERIFY(d.punkte == punkte);
        QCOMPARE(d.xMax, xMax);
        QCOMPARE(d.yMax, yMax);
        QCOMPARE(d.xStriche, xStriche);
        QCOMPARE(d.yStriche, yStriche);
        QCOMPARE(d.vollBei, b.vollBei);
        QCOMPARE(d.leerBei, b.leerBei);
        QCOMPARE(d.stilleBei, b.stilleBei);
    }

    void berichtUndBild() {
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("lauf.png"));
        QVERIFY(!f_->DiagrammSpeichern(pfad));
        QVERIFY(!QFile::exists(pfad));

        Laufbericht b;
        b.name = "Dauerbetrieb";
        b.rahmen = 4;
        b.antworten = 3;
        b.Reihe({3.0, 4.0, -1, 5.0});
        b.vollBei = {2};
        b.stilleBei = {3};
        f_->BerichtZeigen(b);
        const auto* zeilen = f_->findChild<QLabel*>(QStringLiteral("Berichtzeilen"));
        const QString text = zeilen->text();
        QVERIFY2(text.startsWith(QString::fromStdString(b.Zeilen().front())), qPrintable(text));
        // Wrapped where the view is narrow, the whole of it as the hint.
        QVERIFY(zeilen->wordWrap());
        QCOMPARE(zeilen->toolTip(), text);
        QCOMPARE(text.count(QLatin1Char('\n')), int(b.Zeilen().size()) - 1);

        QVERIFY(f_->DiagrammSpeichern(pfad));
        QImage bild;
        QVERIFY(bild.load(pfad, "PNG"));
        QVERIFY(bild.width() >= 800 && bild.height() >= 360);
        // The red marker of the 0x03 is in it.
        int rot = 0;
        for (int y = 0; y < bild.height(); ++y)
            for (int x = 0; x < bild.width(); ++x)
                if (bild.pixelColor(x, y) == QColor(0xc0, 0x10, 0x10)) ++rot;
        QVERIFY(rot > 0);
        QVERIFY(!f_->DiagrammSpeichern(dir.filePath(QStringLiteral("fehlt/lauf.png"))));
    }

    // A full ring of mixed kinds: the find bar finds the one line that holds the text, in
    // either direction and in any case of its letters; the filter shows only the chosen kinds,
    // counted in the header, and the search then passes over what it hides.
    void suchenUndFiltern() {
        constexpr int M = Mitschnittfenster::MaxZeilen;
        const char* const arten[] = {"TX", "RX", "POLL", "INFO"};
        std::vector<std::string> z;
        z.reserve(M + 10);
        // Ten lines more than fit, so row r of the unfiltered ring is z[r + 10]. The kinds repeat
        // every four lines, and the filter checks below count on that.
        for (int i = 0; i < M + 10; ++i)  // the first ten drop out of the ring
            z.push_back(Zeile(arten[i % 4], "#S" + std::to_string(i) + "<CR>", i));
        z[M / 3 * 2] = Zeile("RX", "Marke<03>", M / 3 * 2);  // row M/3*2 - 10 of the ring
        z[5] = Zeile("TX", "Marke<03>", 5);                  // dropped out: never found
        f_->ZeilenAnhaengen(z);
        QCOMPARE(f_->Zeilenzahl(), M);
        auto* zahl = f_->findChild<QLabel*>(QStringLiteral("Zeilenzahl"));
        QCOMPARE(zahl->text(), QStringLiteral("%1 Zeilen").arg(M));

        QTest::keyClick(f_, Qt::Key_F, Qt::ControlModifier);
        auto* leiste = f_->findChild<QWidget*>(QStringLiteral("Suchleiste"));
        auto* text = f_->findChild<QLineEdit*>(QStringLiteral("Suchtext"));
        QVERIFY(leiste->isVisible());
        QCOMPARE(QApplication::focusWidget(), text);
        // The search looks in the escaped form of the line, so a part of "<03>" can be typed as
        // plain characters.
        QTest::keyClicks(text, QStringLiteral("mARKE<03"));
        const int marke = M / 3 * 2 - 10;
        auto aktuell = [&] { return f_->Liste()->currentIndex().row(); };
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(aktuell(), marke);
        QCOMPARE(f_->Modell().Zeile(aktuell()), z[M / 3 * 2]);
        QVERIFY(f_->Liste()->viewport()->rect().contains(
            f_->Liste()->visualRect(f_->Modell().index(marke, 0))));
        // The only match: next and previous come round to it again.
        QTest::mouseClick(f_->findChild<QPushButton*>(QStringLiteral("SucheWeiter")),
                          Qt::LeftButton);
        QCOMPARE(aktuell(), marke);
        QTest::mouseClick(f_->findChild<QPushButton*>(QStringLiteral("SucheZurueck")),
                          Qt::LeftButton);
        QCOMPARE(aktuell(), marke);
        // From the line after the match back to it, forward round the end.
        f_->Liste()->setCurrentIndex(f_->Modell().index(marke + 1, 0));
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(aktuell(), marke);
        // The number M + 3 sits at row M + 3 - 10 = M - 7. The "<" closes it, so that longer
        // numbers beginning with the same digits do not match. Shift+Return goes backwards, from
        // the marker past the first row and on from the end.
        text->setText(QStringLiteral("#S%1<").arg(M + 3));
        QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(aktuell(), M - 7);
        text->setText(QStringLiteral("#S5<"));
        // No kept line holds this text. A full round without a match returns false and says so in
        // the hint, where a line such as #S15< must not count.
        QVERIFY(!f_->Weitersuchen(1));
        QCOMPARE(f_->findChild<QLabel*>(QStringLiteral("Suchhinweis"))->text(),
                 QStringLiteral("nicht gefunden"));

        // Without RX and POLL: the TX and INFO lines, the marker (RX) hidden.
        f_->findChild<QCheckBox*>(QStringLiteral("FilterRX"))->click();
        f_->findChild<QCheckBox*>(QStringLiteral("FilterPOLL"))->click();
        int erwartet = 0;
        // Counted by index, with 0 for TX and 3 for INFO in each group of four. The marker line
        // was put in as RX, so its index must be one whose kind is hidden as well, or this count
        // would be one too high.
        for (int i = 10; i < M + 10; ++i) erwartet += (i % 4 == 0 || i % 4 == 3) ? 1 : 0;
        // The model's row count is what the filter lets through, while Zeilenzahl() goes on giving
        // the size of the ring. The header shows both.
        QCOMPARE(f_->Liste()->model()->rowCount(), erwartet);
        QCOMPARE(zahl->text(), QStringLiteral("%1 von %2 Zeilen").arg(erwartet).arg(M));
        for (int row : {0, 1, erwartet / 2, erwartet - 1})
            QVERIFY(f_->Modell().ArtVon(row) == Mitschnittmodell::Art::TX ||
                    f_->Modell().ArtVon(row) == Mitschnittmodell::Art::Info);
        QCOMPARE(f_->Modell().Zeile(0), z[11]);  // 10 is a POLL line
        QCOMPARE(f_->Modell().Zeile(erwartet - 1), z[M + 8]);
        text->setText(QStringLiteral("marke"));
        // The marker is still in the ring but hidden, so the search must not find it.
        QVERIFY(!f_->Weitersuchen(1));
        // New lines go through the same filter.
        f_->ZeilenAnhaengen({Zeile("RX", "0<CR>", 1), Zeile("TX", "@V<CR>", 2)});
        // The TX line in, the oldest INFO line out of the ring.
        QCOMPARE(f_->Liste()->model()->rowCount(), erwartet);
        // Two lines came in, so z[10] and z[11] left the ring. The first was a hidden POLL line,
        // the second the visible INFO line on top, which leaves z[12], a TX line, as the first
        // row.
        QCOMPARE(f_->Modell().Zeile(0), z[12]);
        QCOMPARE(f_->Modell().Zeile(erwartet - 1), Zeile("TX", "@V<CR>", 2));
        QCOMPARE(f_->Zeilenzahl(), M);

        // Ctrl+F again, or its button, closes the bar.
        QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!leiste->isVisible());
        QTest::keyClick(f_, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(leiste->isVisible());
        QTest::mouseClick(f_->findChild<QPushButton*>(QStringLiteral("SucheSchliessen")),
                          Qt::LeftButton);
        QVERIFY(!leiste->isVisible());
    }

    // The hex column: the bytes of lines on the wire beside their escaped form.
    void hexSpalte_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("feld");
        QTest::addColumn<QString>("hex");
        QTest::newRow("TX") << "TX"
                            << "@V<CR>"
                            << "| 40 56 0D |";
        QTest::newRow("RX Flusszeichen") << "RX"
                                         << "<03>0<CR>"
                                         << "| 03 30 0D |";
        QTest::newRow("POLL xHH") << "POLL"
                                  << "<02><xE4>"
                                  << "| 02 E4 |";
        QTest::newRow("INFO ohne") << "INFO"
                                   << "Port COM1"
                                   << "";
    }
    void hexSpalte() {
        QFETCH(QString, art);
        QFETCH(QString, feld);
        QFETCH(QString, hex);
        f_->ZeilenAnhaengen({Zeile(art.toLatin1().constData(), feld.toStdString(), 1)});
        const QModelIndex i = f_->Liste()->model()->index(0, 0);
        const QString ohne = i.data().toString();
        QVERIFY(!ohne.contains(QLatin1Char('|')));
        f_->findChild<QCheckBox*>(QStringLiteral("HexSpalte"))->click();
        const QString mit = i.data().toString();
        QVERIFY2(mit.contains(feld), qPrintable(mit));
        // The whole row as its hint.
        QCOMPARE(i.data(Qt::ToolTipRole).toString(), mit);
        if (hex.isEmpty()) {
            QCOMPARE(mit, ohne);
        } else {
            QVERIFY2(mit.contains(QStringLiteral("  ") + hex), qPrintable(mit));
            // A column of its own at the end: the round trip comes before it.
            const int t = mit.indexOf(QStringLiteral("  t="));
            QVERIFY2(t > 0 && t < mit.indexOf(QLatin1Char('|')), qPrintable(mit));
            QVERIFY2(mit.endsWith(hex), qPrintable(mit));
        }
    }

    void lampen() {
        // Nothing known before the port says.
        const Modemlampen anfang = f_->Lampen();
        for (Lampenzustand z : {anfang.cts, anfang.dsr, anfang.dcd, anfang.ri})
            QVERIFY(z == Lampenzustand::Unbekannt);
        // dcd is left out on purpose: a lamp that nobody set must stay Unbekannt and not turn into
        // Aus.
        Modemlampen l;
        l.cts = Lampenzustand::An;
        l.dsr = Lampenzustand::Aus;
        l.ri = Lampenzustand::An;
        f_->LampenSetzen(l);
        const Modemlampen ist = f_->Lampen();
        QVERIFY(ist.cts == Lampenzustand::An);
        QVERIFY(ist.dsr == Lampenzustand::Aus);
        QVERIFY(ist.dcd == Lampenzustand::Unbekannt);
        QVERIFY(ist.ri == Lampenzustand::An);
        for (const char* n : {"LampeCTS", "LampeDSR", "LampeDCD", "LampeRI"})
            QVERIFY2(f_->findChild<Lampe*>(QLatin1String(n))->isVisible(), n);
    }

    void speichernUndLeeren() {
        QTemporaryDir dir;
        f_->ZeilenAnhaengen({Zeile("TX", "@V<CR>", 1), Zeile("INFO", "R\xC3\xA4umen", 2)});
        const QString pfad = dir.filePath(QStringLiteral("mitschnitt.txt"));
        QString grund;
        QVERIFY(f_->ZeilenSpeichern(pfad, &grund));
        QFile d(pfad);
        QVERIFY(d.open(QIODevice::ReadOnly));
        // The file gets the stored lines, not the displayed ones: tabs are kept, umlauts stay
        // UTF-8, and each line ends with LF, the last one too.
        QCOMPARE(d.readAll(), QByteArray::fromStdString(Zeile("TX", "@V<CR>", 1) + "\n" +
                                                        Zeile("INFO", "R\xC3\xA4umen", 2) + "\n"));
        QVERIFY(!f_->ZeilenSpeichern(dir.filePath(QStringLiteral("fehlt/x.txt")), &grund));
        QVERIFY(!grund.isEmpty());

        f_->findChild<QPushButton*>(QStringLiteral("Leeren"))->click();
        // Clearing empties the ring itself and not just the view, so the next line is row 0 again.
        QCOMPARE(f_->Zeilenzahl(), 0);
        f_->ZeilenAnhaengen({Zeile("RX", "0<CR>", 3)});
        QCOMPARE(f_->Modell().Zeile(0), Zeile("RX", "0<CR>", 3));
    }
};

QTEST_MAIN(TestMitschnittfenster)
#include "test_mitschnittfenster.moc"
