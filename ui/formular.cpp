// The form's design: every control of the window with its kind, name, caption, place, size
// and font, the status bar's panels, and the tab order. A caption is found here and only here.
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include "bauteile.h"
#include "varnek_befehle_main.h"

namespace {

// The kind decides in Aufbauen which widget a row becomes and how its text and wert are read.
// Schliessknopf goes through the code of Knopf and only adds an icon.
enum class Art {
    Vertiefung,
    Knopf,
    Schliessknopf,
    Feld,
    Kaestchen,
    Gruppe,
    Beschriftung,
    Tafel,
    Auswahl
};
enum class Schrift { Fenster, Fett13, Normal13, Fett11 };

// Where a created control is stored: the named member of its own type.
struct Ziel {
    // The address of a member pointer with its type erased. Only the setzen stored beside it knows
    // the type again, so the two must stay together.
    void* adresse;
    void (*setzen)(void* adresse, QWidget* w);
};

// Binds to the member itself, not its value, since the pointer is still to be set when the table
// is built. The lambda captures nothing and so converts to a plain function pointer.
// Z(ResetButton) yields a pair that later casts the created widget to the type of ResetButton and
// writes it there.
template <class T>
Ziel Z(T*& feld) {
    return {&feld, [](void* adresse, QWidget* w) {
                *static_cast<T**>(adresse) = qobject_cast<T*>(w);
                // qobject_cast gives null when the row's kind creates another class than the
                // member is declared with, so Art and member type must agree. Q_ASSERT checks this
                // in debug builds only.
                Q_ASSERT(*static_cast<T**>(adresse) != nullptr);
            }};
}

// One control. `wert`: the length limit of an edit field, whether a check box is checked,
// the selected item of a radio group (-1 for none). Items of a group or a combo box are
// separated by '|'.
struct Bauteil {
    Art art;
    Ziel ziel;
    // Becomes the object name and the key by which later rows name their parent, so it has to be
    // unique.
    const char* name;
    const char* text;
    // Pixels, counted from the parent's top left corner: the form's, or that of the panel named in
    // eltern.
    int x, y, breite, hoehe;
    Schrift schrift;
    // The other kinds ignore it; the labels on DauerbetriebPanel1 pass 0 only to reach eltern
    // behind it.
    int wert = 0;
    // Object name of the parent, null for the form itself. The parent's row has to stand further
    // up in the table.
    const char* eltern = nullptr;
};

// The family stands in for the 8 and 10 point sans serif of the design; the pixel heights
// are those of the design at 96 dpi (11 and 13 pixels).
QFont Zeichensatz(Schrift s) {
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    switch (s) {
        case Schrift::Fenster:
            // Pixel sizes keep the text in proportion to the controls, whose rectangles are in
            // pixels too; a point size would grow with the screen's dpi and could overrun them.
            f.setPixelSize(11);
            break;
        case Schrift::Fett13:
            f.setPixelSize(13);
            f.setBold(true);
            break;
        case Schrift::Normal13:
            f.setPixelSize(13);
            break;
        case Schrift::Fett11:
            f.setPixelSize(11);
            f.setBold(true);
            break;
    }
    return f;
}

const QColor Grau(0x80, 0x80, 0x80);
const QColor Gelb(0xFF, 0xFF, 0x00);
const QColor Gruen(0x00, 0x80, 0x00);

// Also taken off the form's minimum height, so that form and bar together come to EntwurfHoehe.
constexpr int StatusleisteHoehe = 24;
constexpr int Randbreite = 2;

}  // namespace

// Builds form, status bar and frame panels first, then one control per table row, and lays out the
// frame last. The table holds addresses of members, so it can be written before its controls
// exist. TabfolgeSetzen and RandAnpassen read pointers stored here and may run only once these are
// set.
void TMainForm::Aufbauen() {
    // The window's own font, which the status bar takes; every control sets its own below.
    setFont(Zeichensatz(Schrift::Fenster));
    // The form: the controls at their places of the design and the green frame along its
    // edges, left of the dock; the status bar spans the window's bottom edge below both.
    formular_ = new QWidget(this);
    formular_->setObjectName(QStringLiteral("Formular"));
    formular_->setAutoFillBackground(true);
    formular_->setMinimumSize(EntwurfBreite, EntwurfHoehe - StatusleisteHoehe);
    formular_->installEventFilter(this);
    setCentralWidget(formular_);
    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(StatusleisteHoehe);
    setStatusBar(StatusBar1);
    // A panel's number is its place in this list. Numbers 0, 2, 4 and 6 are captions, each
    // followed by its sunken field; 8 and 9 are fields without one. Inserting a panel shifts the
    // numbers behind it.
    StatusBar1->SetPanels({{80, false, QStringLiteral("Serial Output :")},
                           {150, true, {}},
                           {80, false, QStringLiteral("Serial Input :")},
                           {150, true, {}},
                           {80, false, QStringLiteral("Speicher:")},
                           {150, true, {}},
                           {120, false, QStringLiteral("Serielle Schnittstelle:")},
                           {50, true, {}},
                           {80, true, {}},
                           {100, true, {}}});
    // Panel1 is the left strip, Panel2 the top, Panel3 the right and Panel4 the bottom one. They
    // get no place here; the call of RandAnpassen at the end gives it to them.
    TPanel** gruen[] = {&Panel1, &Panel2, &Panel3, &Panel4};
    for (int i = 0; i < 4; ++i) {
        auto* p = new TPanel(formular_);
        p->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        p->SetFarbe(Gruen);
        *gruen[i] = p;
    }
    // Timer2 is part of the design and ticks, but nothing hangs on it. The buffer-full poll
    // is the session's own.
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);

    using A = Art;
    using S = Schrift;
    // clang-format off
    const Bauteil bauteile[] = {
        {A::Vertiefung, Z(Bevel1), "Bevel1", "", 24, 32, 321, 105, S::Fenster},
        {A::Tafel, Z(VersionsabfragePanel), "VersionsabfragePanel", "", 200, 48, 129, 25, S::Fett13},
        {A::Knopf, Z(VersionsabfrageButton), "VersionsabfrageButton", "Versionsabfrage", 40, 48, 137, 25, S::Fett13},
        {A::Knopf, Z(StatusabfrageButton), "StatusabfrageButton", "Statusabfrage", 40, 96, 137, 25, S::Fett13},
        {A::Tafel, Z(StatusabfragePanel), "StatusabfragePanel", "", 200, 96, 129, 25, S::Fett13},

        {A::Vertiefung, Z(Bevel2), "Bevel2", "", 24, 160, 321, 105, S::Fenster},
        {A::Feld, Z(StartgeschwEdit), "StartgeschwEdit", "", 40, 176, 57, 24, S::Fett13},
        {A::Knopf, Z(StartgeschwButton), "StartgeschwButton", "Startgeschwindigkeit (Hz)", 120, 176, 209, 25, S::Fett13},
        {A::Feld, Z(RampenlaengeEdit), "RampenlaengeEdit", "", 40, 224, 57, 24, S::Fett13},
        {A::Knopf, Z(RampenlaengeButton), "RampenlaengeButton", "Rampenlänge (ms)", 120, 224, 209, 25, S::Fett13},

        {A::Vertiefung, Z(Bevel3), "Bevel3", "", 24, 288, 321, 185, S::Fenster},
        {A::Feld, Z(EndgeschwEdit), "EndgeschwEdit", "", 40, 304, 57, 24, S::Fett13},
        {A::Knopf, Z(EndgeschwButton), "EndgeschwButton", "Endgeschwindigkeit (Hz)", 120, 304, 209, 25, S::Fett13},
        {A::Feld, Z(BremswinkelEdit), "BremswinkelEdit", "", 40, 352, 57, 24, S::Fett13},
        {A::Knopf, Z(BremswinkelButton), "BremswinkelButton", "Bremswinkel (Grad)", 120, 352, 209, 25, S::Fett13},
        {A::Kaestchen, Z(VektorfahrtCheckBox), "VektorfahrtCheckBox", "Vektorfahrt", 40, 408, 121, 17, S::Fett13, 0},
        {A::Kaestchen, Z(ReferenzfahrtCheckBox), "ReferenzfahrtCheckBox", "Referenzfahrt", 40, 440, 121, 17, S::Fett13, 0},

        {A::Vertiefung, Z(Bevel4), "Bevel4", "", 24, 496, 321, 113, S::Fenster},
        {A::Knopf, Z(RefOffsetButton), "RefOffsetButton", "Referenzoffset (XYZ)", 40, 512, 209, 25, S::Fett13},
        {A::Feld, Z(RefOffsetEdit), "RefOffsetEdit", "", 272, 512, 57, 24, S::Fett13},
        {A::Knopf, Z(RefRichtungButton), "RefRichtungButton", "Referenzrichtung (XYZ)", 40, 560, 209, 25, S::Fett13},
        {A::Gruppe, Z(RefRichtungRadioGroup), "RefRichtungRadioGroup", "negativ|positiv", 264, 544, 73, 57, S::Fett11, 0},

        {A::Vertiefung, Z(Bevel5), "Bevel5", "", 368, 32, 305, 257, S::Fenster},
        {A::Beschriftung, Z(A1Label), "A1Label", "Ausgang A1", 384, 56, 84, 16, S::Fett13},
        {A::Knopf, Z(SetzeA1Button), "SetzeA1Button", "setzen", 480, 48, 65, 25, S::Fett13},
        {A::Knopf, Z(ResetA1Button), "ResetA1Button", "rücksetzen", 560, 48, 89, 25, S::Fett13},
        {A::Beschriftung, Z(A2Label), "A2Label", "Ausgang A2", 384, 88, 84, 16, S::Fett13},
        {A::Knopf, Z(SetzeA2Button), "SetzeA2Button", "setzen", 480, 80, 65, 25, S::Fett13},
        {A::Knopf, Z(ResetA2Button), "ResetA2Button", "rücksetzen", 560, 80, 89, 25, S::Fett13},
        {A::Beschriftung, Z(A3Label), "A3Label", "Ausgang A3", 384, 120, 84, 16, S::Fett13},
        {A::Knopf, Z(SetzeA3Button), "SetzeA3Button", "setzen", 480, 112, 65, 25, S::Fett13},
        {A::Knopf, Z(ResetA3Button), "ResetA3Button", "rücksetzen", 560, 112, 89, 25, S::Fett13},
        {A::Beschriftung, Z(A4Label), "A4Label", "Ausgang A4", 384, 152, 84, 16, S::Fett13},
        {A::Knopf, Z(SetzeA4Button), "SetzeA4Button", "setzen", 480, 144, 65, 25, S::Fett13},
        {A::Knopf, Z(ResetA4Button), "ResetA4Button", "rücksetzen", 560, 144, 89, 25, S::Fett13},
        {A::Knopf, Z(BefehlsfolgeButton), "BefehlsfolgeButton", "Befehlsfolge übertragen", 384, 216, 233, 25, S::Fett13},
        {A::Knopf, Z(InFestwertspeicherButton), "InFestwertspeicherButton", "Befehlsfolge in Festwerspeicher", 384, 248, 233, 25, S::Fett13},
        {A::Knopf, Z(DelFestwertspeicherButton), "DelFestwertspeicherButton", "del", 624, 248, 41, 25, S::Fett13},

        {A::Vertiefung, Z(Bevel6), "Bevel6", "", 368, 312, 305, 57, S::Fenster},
        {A::Knopf, Z(WartezeitButton), "WartezeitButton", "Wartezeit (msec.)", 384, 328, 193, 25, S::Fett13},
        {A::Feld, Z(WartezeitEdit), "WartezeitEdit", "", 600, 328, 57, 24, S::Fett13},

        {A::Vertiefung, Z(Bevel7), "Bevel7", "", 368, 392, 305, 217, S::Fenster},
        {A::Knopf, Z(ResetButton), "ResetButton", "Reset ausführen", 384, 408, 273, 25, S::Fett13},
        {A::Knopf, Z(StoppenButton), "StoppenButton", "Achsen sofort stoppen", 384, 448, 273, 25, S::Fett13},
        {A::Knopf, Z(AnhaltenButton), "AnhaltenButton", "Achsen anhalten", 384, 488, 273, 25, S::Fett13},
        {A::Knopf, Z(UnterbrechenButton), "UnterbrechenButton", "Pause (Fahrt unterbrechen)", 384, 528, 273, 25, S::Fett13},
        {A::Knopf, Z(WeiterfahrtButton), "WeiterfahrtButton", "Pause beenden (Weiterfahrt)", 384, 568, 273, 25, S::Fett13},

        {A::Vertiefung, Z(Bevel8), "Bevel8", "", 696, 32, 305, 97, S::Fenster},
        {A::Knopf, Z(PositionButton), "PositionButton", "Position abfragen", 712, 48, 161, 25, S::Fett13},
        {A::Gruppe, Z(PositionRadioGroup), "PositionRadioGroup", "X-Achse|Y-Achse|Z-Achse", 888, 40, 97, 81, S::Fett11, -1},
        {A::Tafel, Z(PositionPanel), "PositionPanel", "", 712, 88, 161, 25, S::Normal13},

        {A::Vertiefung, Z(Bevel9), "Bevel9", "", 696, 152, 305, 129, S::Fenster},
        {A::Beschriftung, Z(VektorLabel1), "VektorLabel1", "x", 784, 172, 8, 16, S::Fett13},
        {A::Beschriftung, Z(VektorLabel2), "VektorLabel2", "y", 784, 208, 9, 16, S::Fett13},
        {A::Beschriftung, Z(VektorLabel3), "VektorLabel3", "z", 784, 244, 8, 16, S::Fett13},
        {A::Feld, Z(VektorXEdit), "VektorXEdit", "", 712, 168, 65, 24, S::Fett13, 7},
        {A::Feld, Z(VektorYEdit), "VektorYEdit", "", 712, 204, 65, 24, S::Fett13, 7},
        {A::Feld, Z(VektorZEdit), "VektorZEdit", "", 712, 240, 65, 24, S::Fett13, 7},
        {A::Gruppe, Z(VektorRadioGroup), "VektorRadioGroup", "Relativ|Absolut", 888, 160, 97, 57, S::Fett11, 0},
        {A::Knopf, Z(VektorButton), "VektorButton", "Vektor fahren", 808, 240, 177, 25, S::Fett13},

        {A::Vertiefung, Z(Bevel10), "Bevel10", "", 696, 304, 305, 97, S::Fenster},
        {A::Knopf, Z(ReferenzButton), "ReferenzButton", "Referenzfahrt", 712, 340, 169, 25, S::Fett13},
        {A::Kaestchen, Z(RefXCheckBox), "RefXCheckBox", "X-Achse", 904, 320, 81, 17, S::Fett13, 1},
        {A::Kaestchen, Z(RefYCheckBox), "RefYCheckBox", "Y-Achse", 904, 344, 81, 17, S::Fett13, 1},
        {A::Kaestchen, Z(RefZCheckBox), "RefZCheckBox", "Z-Achse", 904, 368, 81, 17, S::Fett13, 1},

        {A::Vertiefung, Z(Bevel11), "Bevel11", "", 696, 424, 305, 185, S::Fenster},
        {A::Tafel, Z(DauerbetriebPanel1), "DauerbetriebPanel1", "", 712, 440, 273, 65, S::Fenster},
        {A::Tafel, Z(DauerbetriebPanel2), "DauerbetriebPanel2", "", 712, 520, 57, 25, S::Fett11},
        {A::Beschriftung, Z(DauerbetriebLabel1), "DauerbetriebLabel1", "Ausgabe von Vektoren im Dauerbetrieb,", 20, 8, 227, 13, S::Fett11, 0, "DauerbetriebPanel1"},
        {A::Beschriftung, Z(DauerbetriebLabel2), "DauerbetriebLabel2", "um die Speicherfunktion des Controllers", 20, 24, 226, 13, S::Fett11, 0, "DauerbetriebPanel1"},
        {A::Beschriftung, Z(DauerbetriebLabel3), "DauerbetriebLabel3", "und die Zeichen 02 und 03 zu testen.", 20, 40, 214, 13, S::Fett11, 0, "DauerbetriebPanel1"},
        // The run's axis boxes are part of the design; its frame always names all three axes.
        {A::Kaestchen, Z(DauerbetriebXCheckBox), "DauerbetriebXCheckBox", "X-Achse", 904, 528, 81, 17, S::Fett13, 0},
        {A::Kaestchen, Z(DauerbetriebYCheckBox), "DauerbetriebYCheckBox", "Y-Achse", 904, 552, 81, 17, S::Fett13, 0},
        {A::Kaestchen, Z(DauerbetriebZCheckBox), "DauerbetriebZCheckBox", "Z-Achse", 904, 576, 81, 17, S::Fett13, 0},
        {A::Knopf, Z(DauerbetriebButton), "DauerbetriebButton", "Dauerbetrieb", 712, 568, 169, 25, S::Fett13},

        {A::Schliessknopf, Z(BeendenBitBtn), "BeendenBitBtn", "Programm beenden", 384, 640, 273, 33, S::Fett13},
        {A::Auswahl, Z(SeriellComboBox), "SeriellComboBox", "COM1|COM2|COM3|COM4", 200, 640, 73, 21, S::Fenster},
        {A::Beschriftung, Z(SeriellLabel), "SeriellLabel", "Serielle Schnittstelle:", 40, 644, 147, 16, S::Fett13},
    };
    // clang-format on

    QHash<QString, QWidget*> erzeugt;
    // Each row takes the same steps: create by kind, then name, font and place, then a group's
    // items, and last the member. Among siblings a later row lies above an earlier one, bevels
    // excepted.
    for (const Bauteil& b : bauteile) {
        // A name not yet built looks up as null, which the assert below reports.
        // DauerbetriebLabel1 finds DauerbetriebPanel1, built two rows earlier, and its place 20, 8
        // within the panel at 712, 440 comes to 732, 448 on the form.
        QWidget* eltern = b.eltern != nullptr ? erzeugt.value(QLatin1String(b.eltern)) : formular_;
        Q_ASSERT(eltern != nullptr);
        const QString name = QLatin1String(b.name);
        const QString text = QString::fromUtf8(b.text);
        // Each kind must set w in its case: the steps after the switch use it without a check.
        QWidget* w = nullptr;
        switch (b.art) {
            case Art::Vertiefung:
                w = new TBevel(eltern);
                break;
            case Art::Knopf:
            case Art::Schliessknopf: {
                auto* k = new QPushButton(text, eltern);
                // With both off, no button can become the one that Enter triggers in a dialog.
                k->setAutoDefault(false);
                k->setDefault(false);
                if (b.art == Art::Schliessknopf) {
                    k->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
                    k->setIconSize(QSize(16, 16));
                }
                w = k;
                break;
            }
            case Art::Feld: {
                auto* f = new QLineEdit(eltern);
                // The three vector fields carry 7 and take at most seven characters. The others
                // carry 0, which must not be passed on: a maximum length of 0 would let nothing be
                // typed.
                if (b.wert > 0) f->setMaxLength(b.wert);
                QPalette pal = f->palette();
                // Base and text both come from the tooltip pair of the palette. Changing only the
                // base could put light text on a light field under a dark colour scheme.
                pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
                pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
                f->setPalette(pal);
                w = f;
                break;
            }
            case Art::Kaestchen: {
                auto* c = new QCheckBox(text, eltern);
                c->setChecked(b.wert != 0);
                w = c;
                break;
            }
            case Art::Gruppe:
                w = new TRadioGroup(eltern);
                break;
            case Art::Beschriftung: {
                auto* l = new QLabel(text, eltern);
                // QLabel would otherwise decide from the content whether the caption is rich text.
                l->setTextFormat(Qt::PlainText);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // On a panel a label takes the panel's text colour.
                if (auto* tafel = qobject_cast<TPanel*>(eltern)) {
                    // The colour is copied once, at creation. The panel's row has run by then,
                    // SetSchriftfarbe included, so the three labels on DauerbetriebPanel1 come out
                    // yellow.
                    QPalette pal = l->palette();
                    pal.setColor(QPalette::WindowText, tafel->Schriftfarbe());
                    l->setPalette(pal);
                }
                w = l;
                break;
            }
            case Art::Tafel: {
                auto* t = new TPanel(eltern);
                t->SetFarbe(Grau);
                t->SetSchriftfarbe(Gelb);
                t->SetGesenkt(true);
                t->SetCaption(text);
                w = t;
                break;
            }
            case Art::Auswahl: {
                auto* c = new TPortauswahl(eltern);
                // Text outside the list can be typed in. Without NoInsert, Enter would add it to
                // the list as an entry.
                c->setEditable(true);
                c->setInsertPolicy(QComboBox::NoInsert);
                // This delegate takes an entry's height from SizeHintRole, which the loop below
                // sets to 13 pixels for the four entries present now. The combo box is its parent
                // and deletes it.
                c->setItemDelegate(new QStyledItemDelegate(c));
                c->addItems(text.split(QLatin1Char('|')));
                for (int i = 0; i < c->count(); ++i)
                    c->setItemData(i, QSize(0, 13), Qt::SizeHintRole);
                // No entry chosen until the create handler chooses one.
                c->setCurrentIndex(-1);
                w = c;
                break;
            }
        }
        w->setObjectName(name);
        w->setFont(Zeichensatz(b.schrift));
        w->setGeometry(b.x, b.y, b.breite, b.hoehe);
        // A bevel is a sibling of the controls it surrounds, not their parent. At the bottom of
        // the stack it covers none of them, wherever its row stands in the table.
        if (b.art == Art::Vertiefung) w->lower();
        // The items are placed within the group's final size and font.
        if (auto* g = qobject_cast<TRadioGroup*>(w)) {
            // Items before index, since the index picks one of them. VektorRadioGroup splits into
            // Relativ as 0 and Absolut as 1 and starts with 0; PositionRadioGroup has -1 and
            // starts with no axis chosen.
            g->SetItems(text.split(QLatin1Char('|')));
            g->SetItemIndex(b.wert);
        }
        b.ziel.setzen(b.ziel.adresse, w);
        erzeugt.insert(name, w);
    }
    // The frame's first layout, from the size the form has now; a later change of that size needs
    // the call again.
    RandAnpassen();
}

// Qt chains widgets in the order they were created, which here would be the order of the table;
// this replaces it. The list copies the member pointers, so Aufbauen must have run.
void TMainForm::TabfolgeSetzen() {
    // The order does not follow the eye: SetzeA2Button comes long before SetzeA1Button. A new
    // control that takes the focus needs its own entry at the place it should have.
    QWidget* const folge[] = {
        StatusabfrageButton,
        VersionsabfrageButton,
        StartgeschwButton,
        EndgeschwButton,
        RampenlaengeButton,
        RefOffsetButton,
        RefRichtungButton,
        ResetA1Button,
        WartezeitButton,
        ReferenzButton,
        PositionButton,
        VektorButton,
        AnhaltenButton,
        StoppenButton,
        ResetButton,
        BeendenBitBtn,
        SetzeA2Button,
        ResetA2Button,
        StartgeschwEdit,
        EndgeschwEdit,
        BremswinkelEdit,
        RampenlaengeEdit,
        RefOffsetEdit,
        WartezeitEdit,
        VektorXEdit,
        VektorYEdit,
        VektorZEdit,
        BremswinkelButton,
        RefXCheckBox,
        RefYCheckBox,
        RefZCheckBox,
        RefRichtungRadioGroup,
        VektorRadioGroup,
        DauerbetriebButton,
        DauerbetriebXCheckBox,
        DauerbetriebYCheckBox,
        DauerbetriebZCheckBox,
        WeiterfahrtButton,
        VektorfahrtCheckBox,
        ReferenzfahrtCheckBox,
        UnterbrechenButton,
        PositionRadioGroup,
        SetzeA1Button,
        BefehlsfolgeButton,
        InFestwertspeicherButton,
        DelFestwertspeicherButton,
        SetzeA3Button,
        ResetA3Button,
        SetzeA4Button,
        ResetA4Button,
        SeriellComboBox,
    };
    // A radio group takes its place in the chain with all its items; only the selected one
    // is a Tab stop.
    QList<QWidget*> kette;
    for (QWidget* w : folge) {
        if (auto* g = qobject_cast<TRadioGroup*>(w)) {
            // The buttons stand in for their group. RefRichtungRadioGroup becomes negativ and
            // positiv, so the chain runs RefZCheckBox, negativ, positiv, Relativ, Absolut,
            // DauerbetriebButton.
            for (QRadioButton* b : g->Buttons()) kette.append(b);
        } else {
            kette.append(w);
        }
    }
    // setTabOrder puts its second widget directly behind the first, so the pairs are linked from
    // front to back: for a, b, c first a to b, then b to c. In another order a later call could
    // part an earlier pair.
    for (int i = 1; i < kette.size(); ++i) QWidget::setTabOrder(kette[i - 1], kette[i]);
}

// Lays the green strips along the form's current edges. Top and bottom take the full width, the
// sides only the height between them, so no two overlap in a corner. A form of 1000 by 700 pixels
// puts Panel4 at y 698 and Panel3 at x 998, and makes both sides 696 high from y 2.
void TMainForm::RandAnpassen() {
    const int b = formular_->width();
    const int unten = formular_->height();
    Panel2->setGeometry(0, 0, b, Randbreite);
    Panel4->setGeometry(0, unten - Randbreite, b, Randbreite);
    Panel1->setGeometry(0, Randbreite, Randbreite, unten - 2 * Randbreite);
    Panel3->setGeometry(b - Randbreite, Randbreite, Randbreite, unten - 2 * Randbreite);
}
