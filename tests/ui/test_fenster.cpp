// The operator window offscreen: its controls against the design tables, the start, the
// port error box, what the session reports reaching the panels, and the fields as a click
// hands them to the session.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>

#include "fenster_hilfe.h"
#include "mitschnittfenster.h"
#include "textwandlung.h"

namespace {

// One row of the design table. The name is the object name, art the class as the meta-object knows
// it, and x, y, b, h count from the parent, not from the window. Since eltern has a default, just
// the three labels lying on DauerbetriebPanel1 have to name their parent.
struct Soll {
    const char* name;
    const char* art;
    int x, y, b, h;
    const char* text;  // caption, or the items separated by '|'
    int px;
    bool fett;
    const char* eltern = "Formular";
};

// clang-format off
const Soll Bauteile[] = {
    {"Bevel1", "TBevel", 24, 32, 321, 105, "", 11, false},
    {"VersionsabfragePanel", "TPanel", 200, 48, 129, 25, "", 13, true},
    {"VersionsabfrageButton", "QPushButton", 40, 48, 137, 25, "Versionsabfrage", 13, true},
    {"StatusabfrageButton", "QPushButton", 40, 96, 137, 25, "Statusabfrage", 13, true},
    {"StatusabfragePanel", "TPanel", 200, 96, 129, 25, "", 13, true},
    {"Bevel2", "TBevel", 24, 160, 321, 105, "", 11, false},
    {"StartgeschwEdit", "QLineEdit", 40, 176, 57, 24, "", 13, true},
    {"StartgeschwButton", "QPushButton", 120, 176, 209, 25, "Startgeschwindigkeit (Hz)", 13, true},
    {"RampenlaengeEdit", "QLineEdit", 40, 224, 57, 24, "", 13, true},
    {"RampenlaengeButton", "QPushButton", 120, 224, 209, 25, "Rampenlänge (ms)", 13, true},
    {"Bevel3", "TBevel", 24, 288, 321, 185, "", 11, false},
    {"EndgeschwEdit", "QLineEdit", 40, 304, 57, 24, "", 13, true},
    {"EndgeschwButton", "QPushButton", 120, 304, 209, 25, "Endgeschwindigkeit (Hz)", 13, true},
    {"BremswinkelEdit", "QLineEdit", 40, 352, 57, 24, "", 13, true},
    {"BremswinkelButton", "QPushButton", 120, 352, 209, 25, "Bremswinkel (Grad)", 13, true},
    {"VektorfahrtCheckBox", "QCheckBox", 40, 408, 121, 17, "Vektorfahrt", 13, true},
    {"ReferenzfahrtCheckBox", "QCheckBox", 40, 440, 121, 17, "Referenzfahrt", 13, true},
    {"Bevel4", "TBevel", 24, 496, 321, 113, "", 11, false},
    {"RefOffsetButton", "QPushButton", 40, 512, 209, 25, "Referenzoffset (XYZ)", 13, true},
    {"RefOffsetEdit", "QLineEdit", 272, 512, 57, 24, "", 13, true},
    {"RefRichtungButton", "QPushButton", 40, 560, 209, 25, "Referenzrichtung (XYZ)", 13, true},
    {"RefRichtungRadioGroup", "TRadioGroup", 264, 544, 73, 57, "negativ|positiv", 11, true},
    {"Bevel5", "TBevel", 368, 32, 305, 257, "", 11, false},
    {"A1Label", "QLabel", 384, 56, 84, 16, "Ausgang A1", 13, true},
    {"SetzeA1Button", "QPushButton", 480, 48, 65, 25, "setzen", 13, true},
    {"ResetA1Button", "QPushButton", 560, 48, 89, 25, "rücksetzen", 13, true},
    {"A2Label", "QLabel", 384, 88, 84, 16, "Ausgang A2", 13, true},
    {"SetzeA2Button", "QPushButton", 480, 80, 65, 25, "setzen", 13, true},
    {"ResetA2Button", "QPushButton", 560, 80, 89, 25, "rücksetzen", 13, true},
    {"A3Label", "QLabel", 384, 120, 84, 16, "Ausgang A3", 13, true},
    {"SetzeA3Button", "QPushButton", 480, 112, 65, 25, "setzen", 13, true},
    {"ResetA3Button", "QPushButton", 560, 112, 89, 25, "rücksetzen", 13, true},
    {"A4Label", "QLabel", 384, 152, 84, 16, "Ausgang A4", 13, true},
    {"SetzeA4Button", "QPushButton", 480, 144, 65, 25, "setzen", 13, true},
    {"ResetA4Button", "QPushButton", 560, 144, 89, 25, "rücksetzen", 13, true},
    {"BefehlsfolgeButton", "QPushButton", 384, 216, 233, 25, "Befehlsfolge übertragen", 13, true},
    {"InFestwertspeicherButton", "QPushButton", 384, 248, 233, 25, "Befehlsfolge in Festwerspeicher", 13, true},
    {"DelFestwertspeicherButton", "QPushButton", 624, 248, 41, 25, "del", 13, true},
    {"Bevel6", "TBevel", 368, 312, 305, 57, "", 11, false},
    {"WartezeitButton", "QPushButton", 384, 328, 193, 25, "Wartezeit (msec.)", 13, true},
    {"WartezeitEdit", "QLineEdit", 600, 328, 57, 24, "", 13, true},
    {"Bevel7", "TBevel", 368, 392, 305, 217, "", 11, false},
    {"ResetButton", "QPushButton", 384, 408, 273, 25, "Reset ausführen", 13, true},
    {"StoppenButton", "QPushButton", 384, 448, 273, 25, "Achsen sofort stoppen", 13, true},
    {"AnhaltenButton", "QPushButton", 384, 488, 273, 25, "Achsen anhalten", 13, true},
    {"UnterbrechenButton", "QPushButton", 384, 528, 273, 25, "Pause (Fahrt unterbrechen)", 13, true},
    {"WeiterfahrtButton", "QPushButton", 384, 568, 273, 25, "Pause beenden (Weiterfahrt)", 13, true},
    {"Bevel8", "TBevel", 696, 32, 305, 97, "", 11, false},
    {"PositionButton", "QPushButton", 712, 48, 161, 25, "Position abfragen", 13, true},
    {"PositionRadioGroup", "TRadioGroup", 888, 40, 97, 81, "X-Achse|Y-Achse|Z-Achse", 11, true},
    {"PositionPanel", "TPanel", 712, 88, 161, 25, "", 13, false},
    {"Bevel9", "TBevel", 696, 152, 305, 129, "", 11, false},
    {"VektorLabel1", "QLabel", 784, 172, 8, 16, "x", 13, true},
    {"VektorLabel2", "QLabel", 784, 208, 9, 16, "y", 13, true},
    {"VektorLabel3", "QLabel", 784, 244, 8, 16, "z", 13, true},
    {"VektorXEdit", "QLineEdit", 712, 168, 65, 24, "", 13, true},
    {"VektorYEdit", "QLineEdit", 712, 204, 65, 24, "", 13, true},
    {"VektorZEdit", "QLineEdit", 712, 240, 65, 24, "", 13, true},
    {"VektorRadioGroup", "TRadioGroup", 888, 160, 97, 57, "Relativ|Absolut", 11, true},
    {"VektorButton", "QPushButton", 808, 240, 177, 25, "Vektor fahren", 13, true},
    {"Bevel10", "TBevel", 696, 304, 305, 97, "", 11, false},
    {"ReferenzButton", "QPushButton", 712, 340, 169, 25, "Referenzfahrt", 13, true},
    {"RefXCheckBox", "QCheckBox", 904, 320, 81, 17, "X-Achse", 13, true},
    {"RefYCheckBox", "QCheckBox", 904, 344, 81, 17, "Y-Achse", 13, true},
    {"RefZCheckBox", "QCheckBox", 904, 368, 81, 17, "Z-Achse", 13, true},
    {"Bevel11", "TBevel", 696, 424, 305, 185, "", 11, false},
    {"DauerbetriebPanel1", "TPanel", 712, 440, 273, 65, "", 11, false},
    {"DauerbetriebPanel2", "TPanel", 712, 520, 57, 25, "", 11, true},
    {"DauerbetriebLabel1", "QLabel", 20, 8, 227, 13, "Ausgabe von Vektoren im Dauerbetrieb,", 11, true, "DauerbetriebPanel1"},
    {"DauerbetriebLabel2", "QLabel", 20, 24, 226, 13, "um die Speicherfunktion des Controllers", 11, true, "DauerbetriebPanel1"},
    {"DauerbetriebLabel3", "QLabel", 20, 40, 214, 13, "und die Zeichen 02 und 03 zu testen.", 11, true, "DauerbetriebPanel1"},
    {"DauerbetriebXCheckBox", "QCheckBox", 904, 528, 81, 17, "X-Achse", 13, true},
    {"DauerbetriebYCheckBox", "QCheckBox", 904, 552, 81, 17, "Y-Achse", 13, true},
    {"DauerbetriebZCheckBox", "QCheckBox", 904, 576, 81, 17, "Z-Achse", 13, true},
    {"DauerbetriebButton", "QPushButton", 712, 568, 169, 25, "Dauerbetrieb", 13, true},
    {"BeendenBitBtn", "QPushButton", 384, 640, 273, 33, "Programm beenden", 13, true},
    {"SeriellComboBox", "QComboBox", 200, 640, 73, 21, "COM1|COM2|COM3|COM4", 11, false},
    {"SeriellLabel", "QLabel", 40, 644, 147, 16, "Serielle Schnittstelle:", 13, true},
};
// clang-format on

// The rest of the 84: status bar, the green frame and the timer (the poll's timer is the
// session's now).
const char* const Uebrige[] = {"StatusBar1", "Panel1", "Panel2", "Panel3", "Panel4", "Timer2"};

// The stops in the spelling Komponente gives them, 51 in all: 30 buttons, 8 check boxes, 9 edits,
// 3 radio groups and the combo box. A radio group is a single stop, and the number in brackets is
// the item Tab enters at. RefRichtungRadioGroup has [1] because tabfolge selects that item first;
// PositionRadioGroup has [0] although nothing is selected in it there.
const char* const Tabfolge[] = {
    "StatusabfrageButton",
    "VersionsabfrageButton",
    "StartgeschwButton",
    "EndgeschwButton",
    "RampenlaengeButton",
    "RefOffsetButton",
    "RefRichtungButton",
    "ResetA1Button",
    "WartezeitButton",
    "ReferenzButton",
    "PositionButton",
    "VektorButton",
    "AnhaltenButton",
    "StoppenButton",
    "ResetButton",
    "BeendenBitBtn",
    "SetzeA2Button",
    "ResetA2Button",
    "StartgeschwEdit",
    "EndgeschwEdit",
    "BremswinkelEdit",
    "RampenlaengeEdit",
    "RefOffsetEdit",
    "WartezeitEdit",
    "VektorXEdit",
    "VektorYEdit",
    "VektorZEdit",
    "BremswinkelButton",
    "RefXCheckBox",
    "RefYCheckBox",
    "RefZCheckBox",
    "RefRichtungRadioGroup[1]",
    "VektorRadioGroup[0]",
    "DauerbetriebButton",
    "DauerbetriebXCheckBox",
    "DauerbetriebYCheckBox",
    "DauerbetriebZCheckBox",
    "WeiterfahrtButton",
    "VektorfahrtCheckBox",
    "ReferenzfahrtCheckBox",
    "UnterbrechenButton",
    "PositionRadioGroup[0]",
    "SetzeA1Button",
    "BefehlsfolgeButton",
    "InFestwertspeicherButton",
    "DelFestwertspeicherButton",
    "SetzeA3Button",
    "ResetA3Button",
    "SetzeA4Button",
    "ResetA4Button",
    "SeriellComboBox",
};

// The edit fields in the order of Eingabefeld.
const char* const Feldnamen[] = {"StartgeschwEdit", "RampenlaengeEdit", "EndgeschwEdit",
                                 "BremswinkelEdit", "RefOffsetEdit",    "WartezeitEdit",
                                 "VektorXEdit",     "VektorYEdit",      "VektorZEdit"};

// Gives a widget's text in the form of the table's text column. QAbstractButton covers push
// buttons, check boxes and radio buttons alike. The items of a group or a combo box are joined, so
// that two radio buttons give "negativ|positiv". For a widget of another kind, such as a bevel,
// the list stays empty and joins to the empty text its row expects.
QString Beschriftung(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* p = qobject_cast<const TPanel*>(w)) return p->Caption();
    QStringList teile;
    if (auto* g = qobject_cast<const TRadioGroup*>(w))
        for (const QRadioButton* b : g->Buttons()) teile << b->text();
    // The items are read, not the current text: the combo box is editable and its line may hold
    // something else or nothing.
    if (auto* c = qobject_cast<const QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i) teile << c->itemText(i);
    return teile.join(QLatin1Char('|'));
}

// The component a focus widget belongs to; an item of a radio group with its position.
QString Komponente(QWidget* w, const QWidget* fenster) {
    // Without a focus widget the walk has no start. The marker then turns up in the compared list,
    // where it shows at which step the focus got lost.
    if (w == nullptr) return QStringLiteral("(keins)");
    if (auto* g = qobject_cast<TRadioGroup*>(w->parentWidget()))
        return QStringLiteral("%1[%2]")
            .arg(g->objectName())
            .arg(g->Buttons().indexOf(static_cast<QRadioButton*>(w)));
    while (w->parentWidget() != nullptr && w->parentWidget() != fenster) w = w->parentWidget();
    // The loop has climbed to the direct child of fenster, so an inner part of a composite control
    // is reported under the name of the control.
    return w->objectName();
}

}  // namespace

// Each case, and each data row, gets a window of its own. A case that needs a running session
// starts it itself, through OnCreate or Starten; the others work on the freshly built window,
// where no session thread runs, and may therefore report to it in the session's place.
class TestFenster : public QObject {
    Q_OBJECT
    std::unique_ptr<TMainForm> f;

  private slots:
    void init() {
        // No dock state of an earlier case.
        Einstellungen()->clear();
        f = NeuesFenster();
    }
    // Qt Test calls this after a failed case as well, so the old window is gone before init builds
    // the next.
    void cleanup() { f.reset(); }

    void bauteil_data() {
        QTest::addColumn<int>("zeile");
        // The column holds just the index; the row's tag is the component's name, so a failure
        // names the control at once.
        for (int i = 0; i < static_cast<int>(std::size(Bauteile)); ++i)
            QTest::newRow(Bauteile[i].name) << i;
    }
    void bauteil() {
        QFETCH(int, zeile);
        const Soll& s = Bauteile[zeile];
        auto* w = f->findChild<QWidget*>(QLatin1String(s.name));
        QVERIFY(w != nullptr);
        // The test goes by class name and accepts subclasses, so a control may be replaced by a
        // class derived from it without touching the table.
        QVERIFY2(w->inherits(s.art), w->metaObject()->className());
        QCOMPARE(w->parentWidget()->objectName(), QLatin1String(s.eltern));
        // Geometry is relative to the parent checked just before. DauerbetriebLabel1 at 20, 8 on a
        // panel at 712, 440 thus appears at 732, 448 on the form.
        QCOMPARE(w->geometry(), QRect(s.x, s.y, s.b, s.h));
        QCOMPARE(Beschriftung(w), QString::fromUtf8(s.text));
        // QFontInfo tells the font that is really used, where QFont would just repeat the request.
        // A size or weight that the system's fonts can't give shows up here.
        const QFontInfo schrift(w->font());
        QCOMPARE(schrift.pixelSize(), s.px);
        QCOMPARE(schrift.bold(), s.fett);
        // The window itself is still hidden, so isVisible would be false for each control.
        // isVisibleTo asks whether the control would appear once the window does.
        QVERIFY(w->isVisibleTo(f.get()));
        QVERIFY(w->isEnabled());
        // No caption may turn into a keyboard accelerator.
        QVERIFY(QKeySequence::mnemonic(Beschriftung(w)).isEmpty());
    }

    // 84 components, each a named member of the window, and nothing else.
    void alleBauteile() {
        // The 78 rows of Bauteile and the 6 names of Uebrige make 84. As this is a set, a name
        // listed twice would lower the count and fail the comparison below.
        QSet<QString> soll;
        for (const Soll& s : Bauteile) soll << QLatin1String(s.name);
        for (const char* n : Uebrige) soll << QLatin1String(n);
        QCOMPARE(soll.size(), 84);
        // The transcript's view is built when first wanted, in a dock of the main window.
        QVERIFY(f->findChild<QWidget*>(QStringLiteral("Mitschnittfenster")) == nullptr);
        // This call builds the view, so it has to come after the check that there is none yet.
        // Later comparisons rely on it too: the dock's entry in the list of other parts is
        // expected to be there.
        QVERIFY(f->Ansicht() != nullptr);
        QCOMPARE(f->Ansicht()->parentWidget(), static_cast<QWidget*>(f->Dock()));
        QCOMPARE(f->centralWidget(), f->Formular());
        QCOMPARE(static_cast<QWidget*>(f->statusBar()), static_cast<QWidget*>(f->StatusBar1));
        QSet<QString> ist;
        QStringList daneben;  // the main window's own parts beside the form's components
        const QObjectList teile =
            f->children() + f->Formular()->children() + f->DauerbetriebPanel1->children();
        // Sorts the children of the window, the form and the text panel. The form and the dock go
        // into daneben; other widgets and timers count as components. Two helper widgets that Qt's
        // main window layout creates for itself are passed over, and so are layouts and other
        // plain objects. An unnamed widget would add an empty name to the set and so fail the
        // comparison.
        for (QObject* o : teile) {
            auto* w = qobject_cast<QWidget*>(o);
            if (o == f->Formular() || o == static_cast<QObject*>(f->Dock()))
                daneben << o->objectName();
            else if ((w != nullptr && !w->inherits("QMainWindowLayoutSeparatorHelper") &&
                      !w->inherits("QDockWidgetGroupWindow")) ||
                     qobject_cast<QTimer*>(o) != nullptr)
                ist << o->objectName();
        }
        QCOMPARE(ist, soll);
        QCOMPARE(daneben, (QStringList{"Formular", "Mitschnittdock"}));
        // The sets above prove the object names alone. These pairs check for a sample of the
        // members that the pointer leads to the object of the same name.
        const QPair<QObject*, const char*> mitglieder[] = {
            {f->StatusabfrageButton, "StatusabfrageButton"},
            {f->Bevel7, "Bevel7"},
            {f->Timer2, "Timer2"},
            {f->StatusBar1, "StatusBar1"},
            {f->DauerbetriebLabel3, "DauerbetriebLabel3"},
            {f->SeriellComboBox, "SeriellComboBox"},
            {f->Panel4, "Panel4"},
            {f->PositionRadioGroup, "PositionRadioGroup"}};
        for (const auto& [objekt, name] : mitglieder)
            QCOMPARE(objekt->objectName(), QLatin1String(name));
    }

    // The states the window defines, before its create handler runs.
    void eigenerZustand() {
        // Direct children only: the line edit inside the editable combo box is a child of the
        // combo box and follows other rules.
        for (QLineEdit* e : f->Formular()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
            QCOMPARE(e->palette().color(QPalette::Base), e->palette().color(QPalette::ToolTipBase));
            const bool vektor = e->objectName().startsWith(QLatin1String("Vektor"));
            // 32767 is QLineEdit's own default, which means that no limit was set; the three
            // vector fields alone get one.
            QCOMPARE(e->maxLength(), vektor ? 7 : 32767);
        }
        // Just the three axes of the reference run start checked. The create handler later checks
        // the rest, which erzeugen proves, so this case must not call it.
        const QSet<QString> angehakt = {"RefXCheckBox", "RefYCheckBox", "RefZCheckBox"};
        for (QCheckBox* c : f->findChildren<QCheckBox*>())
            QCOMPARE(c->isChecked(), angehakt.contains(c->objectName()));
        QCOMPARE(f->RefRichtungRadioGroup->ItemIndex(), 0);
        QCOMPARE(f->VektorRadioGroup->ItemIndex(), 0);
        // An index of -1 stands for no selected item. The create handler moves this group to 0.
        QCOMPARE(f->PositionRadioGroup->ItemIndex(), -1);
        for (TPanel* p : {f->VersionsabfragePanel, f->StatusabfragePanel, f->PositionPanel,
                          f->DauerbetriebPanel1, f->DauerbetriebPanel2}) {
            QCOMPARE(p->Farbe(), QColor(0x80, 0x80, 0x80));
            QCOMPARE(p->Schriftfarbe(), QColor(0xFF, 0xFF, 0x00));
            QVERIFY(p->Gesenkt());
        }
        for (QLabel* l : f->DauerbetriebPanel1->findChildren<QLabel*>())
            QCOMPARE(l->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0x00));
        // The raised panels hold the fixed captions and the sunken ones the values, so before the
        // start each sunken panel has to be empty.
        for (int i = 0; i < 10; ++i)
            if (f->StatusBar1->PanelGesenkt(i)) QVERIFY(f->StatusBar1->PanelText(i).isEmpty());
        QVERIFY(f->SeriellComboBox->isEditable());
        QCOMPARE(f->SeriellComboBox->currentIndex(), -1);
        QCOMPARE(f->SeriellComboBox->view()->sizeHintForRow(0), 13);
        QVERIFY(!f->BeendenBitBtn->icon().isNull());
        for (QPushButton* b : f->findChildren<QPushButton*>())
            QVERIFY(!b->isDefault() && !b->autoDefault());
        QCOMPARE(f->windowTitle(), Fenstertitel);
        QCOMPARE(f->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!f->Beschaeftigt());
        // Building the window alone starts no session, while the window's own timer already runs.
        QVERIFY(!f->Sitz().Gestartet());
        QCOMPARE(f->Timer2->interval(), 100);
        QVERIFY(f->Timer2->isActive());
    }

    void statusleiste_data() {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("breite");
        QTest::addColumn<bool>("gesenkt");
        QTest::addColumn<QString>("text");
        // The design widths of panels 0 to 8 add up to 940. The 100 of the last panel is a nominal
        // value, since that panel is stretched or squeezed to the window's edge.
        const struct {
            int breite;
            bool gesenkt;
            const char* text;
        } panels[] = {{80, false, "Serial Output :"},
                      {150, true, ""},
                      {80, false, "Serial Input :"},
                      {150, true, ""},
                      {80, false, "Speicher:"},
                      {150, true, ""},
                      {120, false, "Serielle Schnittstelle:"},
                      {50, true, ""},
                      {80, true, ""},
                      {100, true, ""}};
        for (int i = 0; i < 10; ++i)
            QTest::addRow("panel %d", i)
                << i << panels[i].breite << panels[i].gesenkt << QString::fromUtf8(panels[i].text);
    }
    void statusleiste() {
        QFETCH(int, panel);
        QFETCH(int, breite);
        QFETCH(bool, gesenkt);
        QFETCH(QString, text);
        QCOMPARE(f->StatusBar1->PanelAnzahl(), 10);
        // The panel rectangles depend on the bar's final width, so the window has to be on screen
        // before they are read.
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QCOMPARE(f->size(), QSize(1024, 720));
        const QRect r = f->StatusBar1->PanelRect(panel);
        // The last panel takes what is left of the bar.
        QCOMPARE(r.width(), panel == 9 ? 1024 - 940 : breite);
        QCOMPARE(f->StatusBar1->PanelGesenkt(panel), gesenkt);
        QCOMPARE(f->StatusBar1->PanelText(panel), text);
        const QFontMetrics fm(f->StatusBar1->font());
        // The 4 pixels leave room for a border and a gap at both ends of the text, so that a fixed
        // caption isn't cut in its panel.
        QVERIFY(fm.horizontalAdvance(text) <= breite - 4);
        QCOMPARE(QFontInfo(f->StatusBar1->font()).pixelSize(), 11);
    }

    // Only the green frame and the status bar follow the window's edges; with the view docked,
    // the frame follows the form's edges left of it, the status bar still spans the window.
    void fensterkanten_data() {
        QTest::addColumn<QSize>("groesse");
        QTest::newRow("entwurf") << QSize(1024, 720);
        QTest::newRow("gross") << QSize(1280, 800);
        QTest::newRow("breit") << QSize(1920, 1050);
    }
    void fensterkanten() {
        QFETCH(QSize, groesse);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QTest::qWait(50);  // the start's choice for the view, at the design's size: none
        f->resize(groesse);
        // A resize is a request to the window system and may take effect later, so the size is
        // awaited before edges are computed from it.
        QTRY_COMPARE(f->size(), groesse);
        const int b = groesse.width(), h = groesse.height();
        QVERIFY(f->Dock()->isHidden());
        // The edges stack without gaps or overlap. For 1280 x 800 the status bar starts at 776,
        // the bottom strip covers 774 and 775, and the side strips run from 2 over 772 pixels,
        // down to exactly where the bottom strip begins.
        QCOMPARE(f->StatusBar1->geometry(), QRect(0, h - 24, b, 24));
        QCOMPARE(f->Panel2->geometry(), QRect(0, 0, b, 2));
        QCOMPARE(f->Panel4->geometry(), QRect(0, h - 26, b, 2));
        QCOMPARE(f->Panel1->geometry(), QRect(0, 2, 2, h - 28));
        QCOMPARE(f->Panel3->geometry(), QRect(b - 2, 2, 2, h - 28));
        // Only a window with at least NebenFrei pixels beyond the design's width has room for the
        // view beside the form. Narrower sizes end with the checks for the undocked layout.
        if (b - TMainForm::EntwurfBreite >= TMainForm::NebenFrei) {
            f->AnsichtUmschalten();
            QTRY_VERIFY(f->Ansicht()->isVisible());
            QVERIFY(!f->Dock()->isFloating());
            const int form = f->Formular()->width();
            // Docking is laid out in steps, so the dock's place is awaited. The form's width was
            // read before; if the layout still changed it, the exact rectangles below would not
            // match.
            QTRY_VERIFY(f->Dock()->x() >= form);
            // The form may not shrink below the design's width, or controls would be covered, and
            // the view has to get a useful share: with a window 1920 wide the form has to stay
            // below 1720.
            QVERIFY(form >= TMainForm::EntwurfBreite && form < b - 200);
            QCOMPARE(f->StatusBar1->geometry(), QRect(0, h - 24, b, 24));
            QCOMPARE(f->Panel2->geometry(), QRect(0, 0, form, 2));
            QCOMPARE(f->Panel4->geometry(), QRect(0, h - 26, form, 2));
            QCOMPARE(f->Panel3->geometry(), QRect(form - 2, 2, 2, h - 28));
        }
        for (TPanel* p : {f->Panel1, f->Panel2, f->Panel3, f->Panel4}) {
            QCOMPARE(p->Farbe(), QColor(0x00, 0x80, 0x00));
            QVERIFY(!p->Gesenkt() && p->Caption().isEmpty());
        }
        // The last panel takes up the whole difference, with or without the dock: at 1920 it is
        // 980 wide. The two buttons checked next stand for the controls that keep their place at
        // each size.
        QCOMPARE(f->StatusBar1->PanelRect(9), QRect(940, 0, b - 940, 24));
        QCOMPARE(f->VektorButton->geometry(), QRect(808, 240, 177, 25));
        QCOMPARE(f->BeendenBitBtn->geometry(), QRect(384, 640, 273, 33));
    }

    // The start as main() does it: start values, one attempt to open COM1 (missing here),
    // its box while the window is still hidden, and the window shown only after the OK.
    void erzeugen() {
        // The watcher has to exist before the start: it records each box together with the
        // window's state, and its hook beiBox runs while the box is up.
        Kastenwaechter waechter;
        QSignalSpy fertig(f.get(), &TMainForm::StartErledigt);
        // The -1 tells "no box came" apart from 0, which means that the box came before the signal
        // StartErledigt.
        int fertigBeiBox = -1;
        waechter.beiBox = [&] { fertigBeiBox = fertig.count(); };
        TMainForm* fenster = f.get();
        // Connected before OnCreate, so the signal can't slip by. The window becomes visible
        // through this connection alone, which is what lets the case tell hidden and shown phases
        // apart.
        connect(fenster, &TMainForm::StartErledigt, fenster,
                [fenster] { fenster->showMaximized(); });
        f->OnCreate();
        // The fields are read right after OnCreate, with no event loop in between, so these values
        // have to be set by the handler itself and not by a later report of the session.
        const QPair<QLineEdit*, const char*> felder[] = {
            {f->StartgeschwEdit, "300"}, {f->RampenlaengeEdit, "100"}, {f->EndgeschwEdit, "1000"},
            {f->BremswinkelEdit, "0"},   {f->RefOffsetEdit, "25"},     {f->WartezeitEdit, "0"},
            {f->VektorXEdit, "-2000"},   {f->VektorYEdit, "-2000"},    {f->VektorZEdit, "-2000"}};
        for (const auto& [feld, wert] : felder) QCOMPARE(feld->text(), QLatin1String(wert));
        for (QCheckBox* c : f->findChildren<QCheckBox*>())
            QVERIFY2(c->isChecked(), qPrintable(c->objectName()));
        QCOMPARE(f->RefRichtungRadioGroup->ItemIndex(), 0);
        QCOMPARE(f->PositionRadioGroup->ItemIndex(), 0);
        QCOMPARE(f->VektorRadioGroup->ItemIndex(), 0);
        QCOMPARE(f->SeriellComboBox->currentIndex(), 0);
        QCOMPARE(f->SeriellComboBox->currentText(), QStringLiteral("COM1"));
        QCOMPARE(f->StatusBar1->PanelText(5), QStringLiteral("leer"));
        // Busy and still hidden: the attempt to open the port is under way, and the box and the
        // signal can come only once the event loop runs again in the wait below.
        QVERIFY(f->Beschaeftigt());
        QVERIFY(!f->isVisible());

        QTRY_COMPARE_WITH_TIMEOUT(fertig.count(), 1, Grenze);
        QVERIFY(f->isVisible());
        QVERIFY(f->isMaximized());
        QCOMPARE(waechter.boxen.size(), 1);
        QCOMPARE(waechter.boxen[0].text, Portfehlertext(1));
        QVERIFY(!waechter.boxen[0].fensterSichtbar);
        QCOMPARE(fertigBeiBox, 0);
        QCOMPARE(f->StatusBar1->PanelText(5), QStringLiteral("leer"));
        // The port's number is shown even though opening it failed; that it isn't open is told by
        // panel 9 alone.
        QCOMPARE(f->StatusBar1->PanelText(7), QStringLiteral("COM 1"));
        QCOMPARE(f->StatusBar1->PanelText(9), QStringLiteral("nicht offen"));
        for (int i : {1, 3, 8}) QVERIFY(f->StatusBar1->PanelText(i).isEmpty());
        QVERIFY(Ruhig(*f));
        QCOMPARE(f->windowTitle(), Fenstertitel);
        QCOMPARE(f->cursor().shape(), Qt::ArrowCursor);
        // A port number of 0 stands for no open port.
        QCOMPARE(f->Sitz().PortOffen(), 0);
        QTest::qWait(100);  // nothing further comes of the start
        QCOMPARE(waechter.boxen.size(), 1);
        QCOMPARE(fertig.count(), 1);
    }

    // While the error box is up the session serves nothing: a port choice queued then runs
    // only after the OK.
    void boxHaeltWarteschlange() {
        Kastenwaechter waechter;
        QString panelImKasten;
        int boxenImKasten = -1;
        // The hook runs for the second box too. Its first line stops it there; otherwise each box
        // would queue another port choice, and each of those would bring another box.
        waechter.beiBox = [&] {
            if (waechter.boxen.size() != 1) return;
            f->Sitz().Auftragen(Auftrag::Port(2));
            // The wait runs the event loop while the box is still up, which gives the queued
            // choice 300 ms to show itself if the session served it too early. The values are only
            // stored here and compared after the start, where a failed check ends the test
            // function and not just the hook.
            QTest::qWait(300);
            panelImKasten = f->StatusBar1->PanelText(PanelSchnittstelle);
            boxenImKasten = waechter.boxen.size();
        };
        QVERIFY(Starten(*f));
        // After the OK the queued choice is served: port 2 fails as well and brings its own box,
        // so exactly two boxes are expected, in the order of the requests.
        QTRY_COMPARE_WITH_TIMEOUT(waechter.boxen.size(), 2, Grenze);
        QCOMPARE(panelImKasten, QStringLiteral("COM 1"));
        QCOMPARE(boxenImKasten, 1);
        QCOMPARE(waechter.boxen[0].text, Portfehlertext(1));
        QCOMPARE(waechter.boxen[1].text, Portfehlertext(2));
        QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(PanelSchnittstelle),
                                  QStringLiteral("COM 2"), Grenze);
    }

    void keineBeschriftungAbgeschnitten() {
        Kastenwaechter waechter;
        // The start fills the edit fields and selects a port. Without it the nine edits would be
        // empty, be skipped as empty, and the count at the end would be 9 short.
        QVERIFY(Starten(*f));
        QStyle* st = f->style();
        int geprueft = 0;
        for (QWidget* w : f->findChildren<QWidget*>()) {
            if (w->window() != f.get()) continue;  // the transcript's own window
            const QFontMetrics fm(w->font());
            const QString text = Beschriftung(w);
            // The room for the text starts as the whole widget; the branches below take off what
            // each kind of control needs for frame, indicator or icon. A new kind of control with
            // a caption needs a branch here, or it is passed over.
            int frei = w->width();
            int hoehe = w->height();
            if (auto* k = qobject_cast<QPushButton*>(w)) {
                frei -= 8;  // bevel and frame on both sides
                hoehe -= 4;
                // An icon takes its own width and a gap of 4 pixels from the caption beside it.
                if (!k->icon().isNull()) frei -= k->iconSize().width() + 4;
            } else if (qobject_cast<QRadioButton*>(w) != nullptr) {
                // The size of the indicator and its gap come from the style, so the check still
                // holds if the window's style changes.
                frei -= st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                        st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w);
            } else if (qobject_cast<QCheckBox*>(w) != nullptr) {
                frei -= st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                        st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
            } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                // The combo box's inner line edit is left out here, because the combo box is
                // measured as a whole and would count twice.
                if (qobject_cast<QComboBox*>(e->parentWidget()) != nullptr) continue;
                // A line edit loses the frame and 2 more pixels on both sides. With a frame of 2,
                // for example, a field 57 wide would have 57 - 2 * (2 + 2) = 49 pixels for its
                // text.
                frei -= 2 * (st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 2);
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                QStyleOptionComboBox opt;
                opt.initFrom(c);
                // initFrom fills in just the general state of a widget. Without this flag the
                // style would compute the text field of a combo box that can't be edited.
                opt.editable = true;
                frei =
                    st->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
                        .width();
                int breitester = 0;
                // Each item may become the current one, so the widest has to fit, not just the
                // selected one.
                for (int i = 0; i < c->count(); ++i)
                    breitester = std::max(breitester, fm.horizontalAdvance(c->itemText(i)));
                QVERIFY2(breitester <= frei, "SeriellComboBox");
                ++geprueft;
                continue;
            } else if (qobject_cast<QLabel*>(w) == nullptr) {
                continue;
            }
            if (text.isEmpty()) continue;
            ++geprueft;
            // The message gives needed and free width, so a failure on a machine with other fonts
            // shows at once how many pixels are lacking.
            QVERIFY2(fm.horizontalAdvance(text) <= frei,
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(w->objectName())
                                    .arg(fm.horizontalAdvance(text))
                                    .arg(frei)));
            QVERIFY2(fm.height() <= hoehe, qPrintable(w->objectName()));
            // A label on a panel stays inside it.
            if (qobject_cast<TPanel*>(w->parentWidget()) != nullptr)
                QVERIFY(w->x() + fm.horizontalAdvance(text) <= w->parentWidget()->width() - 1);
        }
        // 30 buttons, 8 check boxes, 7 radio items, 11 labels, 9 edits, the combo box.
        QCOMPARE(geprueft, 66);
    }

    void tabfolge() {
        // Tab enters a radio group at its selected item.
        f->RefRichtungRadioGroup->SetItemIndex(1);
        f->show();
        // The focus widget belongs to the active window. While the window isn't active,
        // focusWidget may be null and the key presses would have no target.
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->StatusabfrageButton->setFocus(Qt::TabFocusReason);
        QStringList vor{Komponente(QApplication::focusWidget(), f->Formular())};
        // One press for each stop leads once around: 51 presses give 52 entries, and the last has
        // to be the first button again. That closes the circle and proves that no further control
        // takes the focus.
        for (std::size_t i = 0; i < std::size(Tabfolge); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            vor << Komponente(QApplication::focusWidget(), f->Formular());
        }
        QStringList soll;
        for (const char* n : Tabfolge) soll << QLatin1String(n);
        QCOMPARE(vor, soll + QStringList{soll.first()});

        // The way back starts where the way forward ended, at StatusabfrageButton. Its first step
        // therefore leads to the last stop, SeriellComboBox.
        QStringList zurueck{Komponente(QApplication::focusWidget(), f->Formular())};
        for (std::size_t i = 0; i < std::size(Tabfolge); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            zurueck << Komponente(QApplication::focusWidget(), f->Formular());
        }
        // After the turn, soll.last() is the starting button. It is expected twice, once as the
        // start and once as the end of the round.
        std::reverse(soll.begin(), soll.end());
        QCOMPARE(zurueck, QStringList{soll.last()} + soll);
    }

    void vektorfelderNehmenSiebenZeichen() {
        // Eight characters are typed, and the minus sign counts as one of the seven allowed, so
        // the last digit is dropped. The wait time field below has no such limit and keeps all 40
        // digits.
        QTest::keyClicks(f->VektorYEdit, QStringLiteral("-1234567"));
        QCOMPARE(f->VektorYEdit->text(), QStringLiteral("-123456"));
        const QString lang(40, QLatin1Char('9'));
        QTest::keyClicks(f->WartezeitEdit, lang);
        QCOMPARE(f->WartezeitEdit->text(), lang);
    }

    // The port selector: once per choice of an entry, by list, arrow key or wheel.
    void portwahlFehlerbox_data() {
        QTest::addColumn<QString>("aktion");
        QTest::addColumn<int>("port");
        QTest::newRow("Pfeil nach unten") << "pfeil" << 2;
        QTest::newRow("Eintrag der Liste") << "liste" << 3;
        // COM1 is already current after the start, so the index doesn't change with this row. The
        // choice still has to reach the session, which a handler tied to a changed index would
        // miss.
        QTest::newRow("derselbe Eintrag nochmal") << "liste-com1" << 1;
        QTest::newRow("Mausrad") << "rad" << 2;
        QTest::newRow("Nummer getippt und bestaetigt") << "tippen" << 2;
    }
    void portwahlFehlerbox() {
        QFETCH(QString, aktion);
        QFETCH(int, port);
        Kastenwaechter waechter;
        QVERIFY(Starten(*f));
        // The start itself brings the box for COM1. It is counted and then cleared, so that the
        // boxes below come from the choice alone.
        QCOMPARE(waechter.boxen.size(), 1);
        waechter.boxen.clear();
        QComboBox* c = f->SeriellComboBox;
        if (aktion == QLatin1String("pfeil")) {
            // The selection stands on COM1 after the start, so one step down leads to COM2. The
            // wheel row moves by one entry too.
            QTest::keyClick(c, Qt::Key_Down);
        } else if (aktion.startsWith(QLatin1String("liste"))) {
            c->showPopup();
            QAbstractItemView* liste = c->view();
            // A click needs the list's final geometry, so the popup has to be on screen before the
            // entry's rectangle is read. Port 3 is found in row 2, as rows count from 0.
            QVERIFY(QTest::qWaitForWindowExposed(liste->window()));
            const QRect zeile = liste->visualRect(c->model()->index(port - 1, 0));
            QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, zeile.center());
        } else if (aktion == QLatin1String("rad")) {
            // An angle of -120 is one notch of a common mouse wheel towards the user, which
            // selects the next entry.
            QWheelEvent rad(QPointF(10, 10), c->mapToGlobal(QPointF(10, 10)), {}, {0, -120},
                            Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(c, &rad);
        } else {
            // Typing alone opens nothing; Enter confirms the text.
            c->lineEdit()->selectAll();
            QTest::keyClicks(c->lineEdit(), QStringLiteral("2"));
            QTest::qWait(50);
            QCOMPARE(waechter.boxen.size(), 0);
            QTest::keyClick(c->lineEdit(), Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(waechter.boxen.size(), 1, Grenze);
        // The box is closed at this point, but the session may still be finishing the choice; its
        // state is read further down only after it has come to rest.
        QVERIFY(Ruhig(*f));
        QTest::qWait(50);  // nothing further comes of the same choice
        QCOMPARE(waechter.boxen.size(), 1);
        const Kastenwaechter::Box& box = waechter.boxen[0];
        QCOMPARE(box.titel, QStringLiteral("F E H L E R"));
        QCOMPARE(box.text, Portfehlertext(port));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.knoepfe, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.detail.isEmpty());
        // The details have to name the device behind the number, so that the user sees which one
        // failed. PortGeraet gives the name in the system's own encoding.
        if (port > 0)
            QVERIFY(box.detail.contains(QString::fromLocal8Bit(PortGeraet(port).c_str())));
        // The chosen number is kept although the port couldn't be opened, so the number alone
        // doesn't tell that there is a connection.
        QCOMPARE(f->Sitz().Zustand.PortNummer, port);
        QCOMPARE(f->Sitz().PortOffen(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(7), QStringLiteral("COM %1").arg(port),
                                  Grenze);
        QCOMPARE(f->StatusBar1->PanelText(9), QStringLiteral("nicht offen"));
    }

    // What a click hands to the session: the fields' texts as single bytes, whole.
    void felderLesen_data() {
        QTest::addColumn<int>("feld");
        QTest::addColumn<QString>("name");
        for (int i = 0; i < 9; ++i) QTest::newRow(Feldnamen[i]) << i << QString(Feldnamen[i]);
    }
    void felderLesen() {
        QFETCH(int, feld);
        QFETCH(QString, name);
        // First each field gets the first three letters of its own name, then the field under test
        // gets a text of its own. Three fields share "Vek" and two share "Ref" or similar
        // beginnings, so it's the marked text, moving on with each row, that reveals two swapped
        // fields.
        for (QLineEdit* e : f->Formular()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            e->setText(e->objectName().left(3));
        f->findChild<QLineEdit*>(name)->setText(QString::fromUtf8("ä€%1").arg(feld));
        const Eingaben e = f->Schnappschuss();
        for (int i = 0; i < 9; ++i) {
            // In Windows-1252 ä is the byte E4 and € is 80, so field 4 is expected as these two
            // bytes and the digit 4. UTF-8 would give five bytes for the same two characters, and
            // Latin-1 has no € at all.
            const std::string soll = i == feld ? "\xE4\x80" + std::to_string(feld)
                                               : std::string(Feldnamen[i]).substr(0, 3);
            QCOMPARE(e.Feld(static_cast<Eingabefeld>(i)), soll);
        }
    }

    void kaestchenUndGruppen() {
        const QPair<Kontrollkaestchen, QCheckBox*> kaestchen[] = {
            {Kontrollkaestchen::Vektorfahrt, f->VektorfahrtCheckBox},
            {Kontrollkaestchen::Referenzfahrt, f->ReferenzfahrtCheckBox},
            {Kontrollkaestchen::RefX, f->RefXCheckBox},
            {Kontrollkaestchen::RefY, f->RefYCheckBox},
            {Kontrollkaestchen::RefZ, f->RefZCheckBox}};
        // One box is checked at a time and all five are read. With several checked at once, two
        // swapped boxes could go unnoticed.
        for (const auto& [gesucht, kasten] : kaestchen) {
            for (const auto& [k, c] : kaestchen) c->setChecked(c == kasten);
            const Eingaben e = f->Schnappschuss();
            for (const auto& [k, c] : kaestchen) QCOMPARE(e.Angehakt(k), k == gesucht);
        }
        const QPair<Auswahlgruppe, TRadioGroup*> gruppen[] = {
            {Auswahlgruppe::RefRichtung, f->RefRichtungRadioGroup},
            {Auswahlgruppe::Position, f->PositionRadioGroup},
            {Auswahlgruppe::Vektor, f->VektorRadioGroup}};
        for (const auto& [g, gruppe] : gruppen) {
            // Counts down to -1, so a selection is also taken back completely. For
            // PositionRadioGroup the steps are 2, 1, 0 and -1, and at -1 no button may remain
            // checked.
            for (int i = static_cast<int>(gruppe->Buttons().size()) - 1; i >= -1; --i) {
                gruppe->SetItemIndex(i);
                QCOMPARE(f->Schnappschuss().Gewaehlt(g), i);
                for (int j = 0; j < gruppe->Buttons().size(); ++j)
                    QCOMPARE(gruppe->Buttons()[j]->isChecked(), j == i);
            }
        }
        // A click selects, a second click does not deselect.
        QTest::mouseClick(f->PositionRadioGroup->Buttons()[2], Qt::LeftButton);
        // The second click goes to a button that is already checked; a toggling button would lose
        // its mark and the snapshot would give -1.
        QTest::mouseClick(f->PositionRadioGroup->Buttons()[2], Qt::LeftButton);
        QCOMPARE(f->Schnappschuss().Gewaehlt(Auswahlgruppe::Position), 2);
    }

    // The window after its create handler is the snapshot the protocol tests start from.
    void startwerteWieImProtokoll() {
        // The start ends in the box for the port, so a watcher is needed here too, even though its
        // record isn't read.
        Kastenwaechter waechter;
        QVERIFY(Starten(*f));
        const Eingaben ist = f->Schnappschuss();
        const Eingaben soll = Eingaben::Startwerte();
        // The three parts are compared separately, so a failure tells whether texts, check marks
        // or selections differ. If a start value changes, the create handler and Startwerte have
        // to change together.
        QCOMPARE(ist.Felder, soll.Felder);
        QCOMPARE(ist.Haken, soll.Haken);
        QCOMPARE(ist.Auswahl, soll.Auswahl);
    }

    // The session's panel and result texts reach the window's panels, single bytes shown as
    // their characters. The session has no thread here: the test reports in its place.
    void ergebnisseUndPanels() {
        Anzeigeziel& melder = f->Ziel();
        const QPair<Ergebnisfeld, TPanel*> ergebnisse[] = {
            {Ergebnisfeld::Versionsabfrage, f->VersionsabfragePanel},
            {Ergebnisfeld::Statusabfrage, f->StatusabfragePanel},
            {Ergebnisfeld::Position, f->PositionPanel},
            {Ergebnisfeld::Dauerbetrieb, f->DauerbetriebPanel2}};
        for (const auto& [feld, panel] : ergebnisse) {
            // The text holds a control character, two bytes above 7F and the field's number, so
            // that neither a wrong conversion nor a mixed-up panel can pass.
            const std::string text = "abc\rCR\xE4\x80" + std::to_string(static_cast<int>(feld));
            melder.ErgebnisGesetzt(feld, text);
            // A report reaches the panel only through the event loop, so the caption is awaited
            // and not read at once.
            QTRY_COMPARE_WITH_TIMEOUT(panel->Caption(), AusWindows1252(text), Grenze);
            for (const auto& [anderes, p] : ergebnisse)
                QCOMPARE(p->Caption().isEmpty(), p != panel);
            // Emptied again, because the next round expects text in its own panel alone.
            panel->SetCaption({});
        }
        for (int i = 0; i < 10; ++i) {
            const std::string text =
                "A1,1\x01"
                "EOF\xE4\x80" +
                std::to_string(i);
            melder.PanelGesetzt(i, text);
            QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(i),
                                      QString::fromUtf8("A1,1\u0001EOFä€%1").arg(i), Grenze);
        }
    }

    // A burst of texts ends with the newest one shown and painted.
    void letzterTextGewinnt() {
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        // Works off the events left over from showing the window, so that the filters installed
        // below don't start with those.
        QCoreApplication::processEvents();
        struct Zaehler : QObject {
            int malen = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++malen;
                return false;
            }
        } leiste, zaehler;
        f->StatusBar1->installEventFilter(&leiste);
        f->DauerbetriebPanel2->installEventFilter(&zaehler);
        Anzeigeziel& melder = f->Ziel();
        // All 500 reports are made without letting the event loop run. The window may therefore
        // merge them, but it has to end with the newest, on both paths.
        for (int i = 1; i <= 500; ++i) {
            melder.PanelGesetzt(PanelGesendet, "L1,x4000,y4000,z4000\r" + std::to_string(i));
            melder.ErgebnisGesetzt(Ergebnisfeld::Dauerbetrieb, std::to_string(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(f->DauerbetriebPanel2->Caption(), QStringLiteral("500"), Grenze);
        QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar1->PanelText(PanelGesendet),
                                  QStringLiteral("L1,x4000,y4000,z4000\r500"), Grenze);
        // A new text only asks for a repaint, which follows later, so the painting is awaited
        // separately. How often it happens isn't fixed, as Qt merges requests; at least once is
        // what counts.
        QTRY_VERIFY_WITH_TIMEOUT(leiste.malen > 0, Grenze);
        QTRY_VERIFY_WITH_TIMEOUT(zaehler.malen > 0, Grenze);
        f->StatusBar1->removeEventFilter(&leiste);
        f->DauerbetriebPanel2->removeEventFilter(&zaehler);
    }

    // What comes while a box is up waits behind it, in order: a state older than the box's
    // batch never follows a newer one, and a box holds nothing after its OK.
    void nachDerBoxInReihenfolge() {
        Kastenwaechter waechter;
        // The hook reports the end of the command while the box is still up and then runs the
        // event loop. A window that applied reports at once would go idle here, and the older busy
        // state from behind the box would then overwrite it for good.
        waechter.beiBox = [&] {
            f->Sitz().Melder->Auftragsstand(false, 0);
            QTest::qWait(100);
            // Held behind the box.
            QCOMPARE(f->windowTitle(), Fenstertitel);
        };
        // One batch: the box, then a command with two queued behind it.
        f->Ziel().Fehlerbox("\nText\n", "Titel", "");
        // This state is reported before the event loop runs again, so it's already waiting behind
        // the box when the hook adds the newer one.
        f->Sitz().Melder->Auftragsstand(true, 2);
        QTRY_COMPARE_WITH_TIMEOUT(waechter.boxen.size(), 1, Grenze);
        QTRY_VERIFY_WITH_TIMEOUT(!f->Beschaeftigt(), Grenze);
        // The extra wait gives a state that arrives out of order the time to show itself;
        // otherwise the busy state could come back after the checks.
        QTest::qWait(100);
        QCOMPARE(f->windowTitle(), Fenstertitel);
        QVERIFY(!f->Beschaeftigt());
    }

    // The modem lines as the session reports them, on the view's lamps. The session has no
    // thread here: the test reports in its place.
    void modemlampen() {
        Mitschnittfenster* ansicht = f->Ansicht();
        // Compares the four lamps in one go, so that a wait can't succeed on a half updated view.
        auto gleich = [&](Lampenzustand cts, Lampenzustand dsr, Lampenzustand dcd,
                          Lampenzustand ri) {
            const Modemlampen l = ansicht->Lampen();
            return l.cts == cts && l.dsr == dsr && l.dcd == dcd && l.ri == ri;
        };
        using L = Lampenzustand;
        Modemleitungen m;
        m.bekannt = true;
        m.cts = true;
        m.dcd = true;
        f->Sitz().Melder->Modemzustand(m, Uhr::now());
        QTRY_VERIFY_WITH_TIMEOUT(gleich(L::An, L::Aus, L::An, L::Aus), Grenze);
        // The same record is changed and reported again: cts goes off, dsr and ri come on, and dcd
        // keeps its earlier value, so its lamp has to stay on.
        m.cts = false;
        m.dsr = true;
        m.ri = true;
        f->Sitz().Melder->Modemzustand(m, Uhr::now());
        QTRY_VERIFY_WITH_TIMEOUT(gleich(L::Aus, L::An, L::An, L::An), Grenze);
        // Three of the lines are still set in the record, yet each lamp has to show unknown:
        // bekannt outranks the single lines.
        m.bekannt = false;
        f->Sitz().Melder->Modemzustand(m, Uhr::now());
        QTRY_VERIFY_WITH_TIMEOUT(gleich(L::Unbekannt, L::Unbekannt, L::Unbekannt, L::Unbekannt),
                                 Grenze);
    }

    // The run's counter is painted at its own pace, but its final count comes with the end of
    // the command, in the same refresh. The session has no thread here: the test reports.
    void zaehlerAmEnde() {
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->Sitz().Melder->Auftragsstand(true, 0);
        // The busy state has to be seen first. Otherwise the wait for its end below could succeed
        // at once, before anything was reported.
        QTRY_VERIFY_WITH_TIMEOUT(f->Beschaeftigt(), Grenze);
        f->Ziel().ErgebnisGesetzt(Ergebnisfeld::Dauerbetrieb, "1");
        // Once the first count is on the panel, the window's pacing applies to the next one, so
        // the 2 is a count that might be held back for a while.
        QTRY_COMPARE_WITH_TIMEOUT(f->DauerbetriebPanel2->Caption(), QStringLiteral("1"), Grenze);
        f->Ziel().ErgebnisGesetzt(Ergebnisfeld::Dauerbetrieb, "2");
        f->Sitz().Melder->Auftragsstand(false, 0);
        // The caption is compared right after this wait, without one of its own: when the window
        // stops being busy, the final count already has to be there. A wait on the caption would
        // hide a count that comes a refresh too late.
        QTRY_VERIFY_WITH_TIMEOUT(!f->Beschaeftigt(), Grenze);
        QCOMPARE(f->DauerbetriebPanel2->Caption(), QStringLiteral("2"));
    }

    void fehlerboxOhneZusatz() {
        Kastenwaechter waechter;
        // An empty third text has to give a box without details. The line breaks around the text
        // are kept, and the byte E4 appears as ä.
        f->Ziel().Fehlerbox("\nText \xE4\n", "Titel", "");
        QTRY_COMPARE_WITH_TIMEOUT(waechter.boxen.size(), 1, Grenze);
        QCOMPARE(waechter.boxen[0].titel, QStringLiteral("Titel"));
        QCOMPARE(waechter.boxen[0].text, QString::fromUtf8("\nText ä\n"));
        QVERIFY(waechter.boxen[0].detail.isEmpty());
        QCOMPARE(waechter.boxen[0].icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(TestFenster)
#include "test_fenster.moc"
