#include "varnek_befehle_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include "protokoll.h"
#include "schnittstelle.h"
#include "textwandlung.h"

TMainForm* MainForm = nullptr;

namespace {

enum class Art {
    Rahmen,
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
    void* adresse;
    void (*setzen)(void* adresse, QWidget* w);
};

template <class T>
Ziel Z(T*& feld) {
    return {&feld, [](void* adresse, QWidget* w) {
                *static_cast<T**>(adresse) = qobject_cast<T*>(w);
                Q_ASSERT(*static_cast<T**>(adresse) != nullptr);
            }};
}

// One control. `wert`: the length limit of an edit field, whether a check box is checked,
// the selected item of a radio group (-1 for none). Items of a group or a combo box are
// separated by '|'.
struct Bauteil {
    Art art;
    Ziel ziel;
    const char* name;
    const char* text;
    int x, y, breite, hoehe;
    Schrift schrift;
    int wert = 0;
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

constexpr int StatusleisteHoehe = 24;
constexpr int RahmenDicke = 2;

QString Zahl(std::int32_t wert) {
    return AusWindows1252(ZahlZuText(wert));
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), sperre_(this) {
    // The link and the protocol reach the window through these from the first moment.
    Fenster = this;
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Varnek_befehle - Datenprotokoll testen"));
    setFont(Zeichensatz(Schrift::Fenster));
    setAutoFillBackground(true);
    Aufbauen();
    Verbinden();
    TabfolgeSetzen();
    setMinimumSize(EntwurfBreite, EntwurfHoehe);
    resize(EntwurfBreite, EntwurfHoehe);
    RahmenAnpassen();
    StatusabfrageButton->setFocus(Qt::OtherFocusReason);
    Timer1->start();
    Timer2->start();
}

TMainForm::~TMainForm() {
    if (Fenster == this) Fenster = nullptr;
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::Aufbauen() {
    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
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
    TPanel** gruen[] = {&Panel1, &Panel2, &Panel3, &Panel4};
    for (int i = 0; i < 4; ++i) {
        auto* p = new TPanel(this);
        p->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        p->SetFarbe(Gruen);
        *gruen[i] = p;
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(40);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);

    using A = Art;
    using S = Schrift;
    // clang-format off
    const Bauteil bauteile[] = {
        {A::Rahmen, Z(Bevel1), "Bevel1", "", 24, 32, 321, 105, S::Fenster},
        {A::Tafel, Z(VersionsabfragePanel), "VersionsabfragePanel", "", 200, 48, 129, 25, S::Fett13},
        {A::Knopf, Z(VersionsabfrageButton), "VersionsabfrageButton", "Versionsabfrage", 40, 48, 137, 25, S::Fett13},
        {A::Knopf, Z(StatusabfrageButton), "StatusabfrageButton", "Statusabfrage", 40, 96, 137, 25, S::Fett13},
        {A::Tafel, Z(StatusabfragePanel), "StatusabfragePanel", "", 200, 96, 129, 25, S::Fett13},

        {A::Rahmen, Z(Bevel2), "Bevel2", "", 24, 160, 321, 105, S::Fenster},
        {A::Feld, Z(StartgeschwEdit), "StartgeschwEdit", "", 40, 176, 57, 24, S::Fett13},
        {A::Knopf, Z(StartgeschwButton), "StartgeschwButton", "Startgeschwindigkeit (Hz)", 120, 176, 209, 25, S::Fett13},
        {A::Feld, Z(RampenlaengeEdit), "RampenlaengeEdit", "", 40, 224, 57, 24, S::Fett13},
        {A::Knopf, Z(RampenlaengeButton), "RampenlaengeButton", "Rampenlänge (ms)", 120, 224, 209, 25, S::Fett13},

        {A::Rahmen, Z(Bevel3), "Bevel3", "", 24, 288, 321, 185, S::Fenster},
        {A::Feld, Z(EndgeschwEdit), "EndgeschwEdit", "", 40, 304, 57, 24, S::Fett13},
        {A::Knopf, Z(EndgeschwButton), "EndgeschwButton", "Endgeschwindigkeit (Hz)", 120, 304, 209, 25, S::Fett13},
        {A::Feld, Z(BremswinkelEdit), "BremswinkelEdit", "", 40, 352, 57, 24, S::Fett13},
        {A::Knopf, Z(BremswinkelButton), "BremswinkelButton", "Bremswinkel (Grad)", 120, 352, 209, 25, S::Fett13},
        {A::Kaestchen, Z(VektorfahrtCheckBox), "VektorfahrtCheckBox", "Vektorfahrt", 40, 408, 121, 17, S::Fett13, 0},
        {A::Kaestchen, Z(ReferenzfahrtCheckBox), "ReferenzfahrtCheckBox", "Referenzfahrt", 40, 440, 121, 17, S::Fett13, 0},

        {A::Rahmen, Z(Bevel4), "Bevel4", "", 24, 496, 321, 113, S::Fenster},
        {A::Knopf, Z(RefOffsetButton), "RefOffsetButton", "Referenzoffset (XYZ)", 40, 512, 209, 25, S::Fett13},
        {A::Feld, Z(RefOffsetEdit), "RefOffsetEdit", "", 272, 512, 57, 24, S::Fett13},
        {A::Knopf, Z(RefRichtungButton), "RefRichtungButton", "Referenzrichtung (XYZ)", 40, 560, 209, 25, S::Fett13},
        {A::Gruppe, Z(RefRichtungRadioGroup), "RefRichtungRadioGroup", "negativ|positiv", 264, 544, 73, 57, S::Fett11, 0},

        {A::Rahmen, Z(Bevel5), "Bevel5", "", 368, 32, 305, 257, S::Fenster},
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

        {A::Rahmen, Z(Bevel6), "Bevel6", "", 368, 312, 305, 57, S::Fenster},
        {A::Knopf, Z(WartezeitButton), "WartezeitButton", "Wartezeit (msec.)", 384, 328, 193, 25, S::Fett13},
        {A::Feld, Z(WartezeitEdit), "WartezeitEdit", "", 600, 328, 57, 24, S::Fett13},

        {A::Rahmen, Z(Bevel7), "Bevel7", "", 368, 392, 305, 217, S::Fenster},
        {A::Knopf, Z(ResetButton), "ResetButton", "Reset ausführen", 384, 408, 273, 25, S::Fett13},
        {A::Knopf, Z(StoppenButton), "StoppenButton", "Achsen sofort stoppen", 384, 448, 273, 25, S::Fett13},
        {A::Knopf, Z(AnhaltenButton), "AnhaltenButton", "Achsen anhalten", 384, 488, 273, 25, S::Fett13},
        {A::Knopf, Z(UnterbrechenButton), "UnterbrechenButton", "Pause (Fahrt unterbrechen)", 384, 528, 273, 25, S::Fett13},
        {A::Knopf, Z(WeiterfahrtButton), "WeiterfahrtButton", "Pause beenden (Weiterfahrt)", 384, 568, 273, 25, S::Fett13},

        {A::Rahmen, Z(Bevel8), "Bevel8", "", 696, 32, 305, 97, S::Fenster},
        {A::Knopf, Z(PositionButton), "PositionButton", "Position abfragen", 712, 48, 161, 25, S::Fett13},
        {A::Gruppe, Z(PositionRadioGroup), "PositionRadioGroup", "X-Achse|Y-Achse|Z-Achse", 888, 40, 97, 81, S::Fett11, -1},
        {A::Tafel, Z(PositionPanel), "PositionPanel", "", 712, 88, 161, 25, S::Normal13},

        {A::Rahmen, Z(Bevel9), "Bevel9", "", 696, 152, 305, 129, S::Fenster},
        {A::Beschriftung, Z(VektorLabel1), "VektorLabel1", "x", 784, 172, 8, 16, S::Fett13},
        {A::Beschriftung, Z(VektorLabel2), "VektorLabel2", "y", 784, 208, 9, 16, S::Fett13},
        {A::Beschriftung, Z(VektorLabel3), "VektorLabel3", "z", 784, 244, 8, 16, S::Fett13},
        {A::Feld, Z(VektorXEdit), "VektorXEdit", "", 712, 168, 65, 24, S::Fett13, 7},
        {A::Feld, Z(VektorYEdit), "VektorYEdit", "", 712, 204, 65, 24, S::Fett13, 7},
        {A::Feld, Z(VektorZEdit), "VektorZEdit", "", 712, 240, 65, 24, S::Fett13, 7},
        {A::Gruppe, Z(VektorRadioGroup), "VektorRadioGroup", "Relativ|Absolut", 888, 160, 97, 57, S::Fett11, 0},
        {A::Knopf, Z(VektorButton), "VektorButton", "Vektor fahren", 808, 240, 177, 25, S::Fett13},

        {A::Rahmen, Z(Bevel10), "Bevel10", "", 696, 304, 305, 97, S::Fenster},
        {A::Knopf, Z(ReferenzButton), "ReferenzButton", "Referenzfahrt", 712, 340, 169, 25, S::Fett13},
        {A::Kaestchen, Z(RefXCheckBox), "RefXCheckBox", "X-Achse", 904, 320, 81, 17, S::Fett13, 1},
        {A::Kaestchen, Z(RefYCheckBox), "RefYCheckBox", "Y-Achse", 904, 344, 81, 17, S::Fett13, 1},
        {A::Kaestchen, Z(RefZCheckBox), "RefZCheckBox", "Z-Achse", 904, 368, 81, 17, S::Fett13, 1},

        {A::Rahmen, Z(Bevel11), "Bevel11", "", 696, 424, 305, 185, S::Fenster},
        {A::Tafel, Z(DauerbetriebPanel1), "DauerbetriebPanel1", "", 712, 440, 273, 65, S::Fenster},
        {A::Tafel, Z(DauerbetriebPanel2), "DauerbetriebPanel2", "", 712, 520, 57, 25, S::Fett11},
        {A::Beschriftung, Z(DauerbetriebLabel1), "DauerbetriebLabel1", "Ausgabe von Vektoren im Dauerbetrieb,", 20, 8, 227, 13, S::Fett11, 0, "DauerbetriebPanel1"},
        {A::Beschriftung, Z(DauerbetriebLabel2), "DauerbetriebLabel2", "um die Speicherfunktion des Controllers", 20, 24, 226, 13, S::Fett11, 0, "DauerbetriebPanel1"},
        {A::Beschriftung, Z(DauerbetriebLabel3), "DauerbetriebLabel3", "und die Zeichen 02 und 03 zu testen.", 20, 40, 214, 13, S::Fett11, 0, "DauerbetriebPanel1"},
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
    for (const Bauteil& b : bauteile) {
        QWidget* eltern = b.eltern != nullptr ? erzeugt.value(QLatin1String(b.eltern)) : this;
        Q_ASSERT(eltern != nullptr);
        const QString name = QLatin1String(b.name);
        const QString text = QString::fromUtf8(b.text);
        QWidget* w = nullptr;
        switch (b.art) {
            case Art::Rahmen:
                w = new TBevel(eltern);
                break;
            case Art::Knopf:
            case Art::Schliessknopf: {
                auto* k = new QPushButton(text, eltern);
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
                if (b.wert > 0) f->setMaxLength(b.wert);
                QPalette pal = f->palette();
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
                l->setTextFormat(Qt::PlainText);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // On a panel a label takes the panel's text colour.
                if (auto* tafel = qobject_cast<TPanel*>(eltern)) {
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
                auto* c = new QComboBox(eltern);
                c->setEditable(true);
                c->setInsertPolicy(QComboBox::NoInsert);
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
        if (b.art == Art::Rahmen) w->lower();
        // The items are placed within the group's final size and font.
        if (auto* g = qobject_cast<TRadioGroup*>(w)) {
            g->SetItems(text.split(QLatin1Char('|')));
            g->SetItemIndex(b.wert);
        }
        b.ziel.setzen(b.ziel.adresse, w);
        erzeugt.insert(name, w);
    }
    RahmenAnpassen();
}

void TMainForm::Verbinden() {
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    const std::pair<QPushButton*, void (TMainForm::*)()> knoepfe[] = {
        {VersionsabfrageButton, &TMainForm::VersionsabfrageButtonClick},
        {StatusabfrageButton, &TMainForm::StatusabfrageButtonClick},
        {StartgeschwButton, &TMainForm::StartgeschwButtonClick},
        {RampenlaengeButton, &TMainForm::RampenlaengeButtonClick},
        {EndgeschwButton, &TMainForm::EndgeschwButtonClick},
        {BremswinkelButton, &TMainForm::BremswinkelButtonClick},
        {RefOffsetButton, &TMainForm::RefOffsetButtonClick},
        {RefRichtungButton, &TMainForm::RefRichtungButtonClick},
        {SetzeA1Button, &TMainForm::SetzeA1ButtonClick},
        {ResetA1Button, &TMainForm::ResetA1ButtonClick},
        {SetzeA2Button, &TMainForm::SetzeA2ButtonClick},
        {ResetA2Button, &TMainForm::ResetA2ButtonClick},
        {SetzeA3Button, &TMainForm::SetzeA3ButtonClick},
        {ResetA3Button, &TMainForm::ResetA3ButtonClick},
        {SetzeA4Button, &TMainForm::SetzeA4ButtonClick},
        {ResetA4Button, &TMainForm::ResetA4ButtonClick},
        {BefehlsfolgeButton, &TMainForm::BefehlsfolgeButtonClick},
        {InFestwertspeicherButton, &TMainForm::InFestwertspeicherButtonClick},
        {DelFestwertspeicherButton, &TMainForm::DelFestwertspeicherButtonClick},
        {WartezeitButton, &TMainForm::WartezeitButtonClick},
        {ResetButton, &TMainForm::ResetButtonClick},
        {StoppenButton, &TMainForm::StoppenButtonClick},
        {AnhaltenButton, &TMainForm::AnhaltenButtonClick},
        {ReferenzButton, &TMainForm::ReferenzButtonClick},
        {UnterbrechenButton, &TMainForm::UnterbrechenButtonClick},
        {WeiterfahrtButton, &TMainForm::WeiterfahrtButtonClick},
        {PositionButton, &TMainForm::PositionButtonClick},
        {VektorButton, &TMainForm::VektorButtonClick},
        {DauerbetriebButton, &TMainForm::DauerbetriebButtonClick},
    };
    for (const auto& [knopf, handler] : knoepfe)
        connect(knopf, &QPushButton::clicked, this, handler);
    // The close button has no handler of its own: it closes the window like its close box.
    connect(BeendenBitBtn, &QPushButton::clicked, this, &QWidget::close);

    // The selector's change event: an entry chosen (also the one already shown, by list,
    // arrow key or wheel) and every edit of the text by the operator. `activated` comes once
    // per choice; the text that a choice puts into the field raises no `textEdited`, so one
    // choice opens the port once. Text set by the program raises neither.
    connect(SeriellComboBox, &QComboBox::activated, this, &TMainForm::SeriellComboBoxChange);
    connect(SeriellComboBox->lineEdit(), &QLineEdit::textEdited, this,
            &TMainForm::SeriellComboBoxChange);
}

void TMainForm::TabfolgeSetzen() {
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
            for (QRadioButton* b : g->Buttons()) kette.append(b);
        } else {
            kette.append(w);
        }
    }
    for (int i = 1; i < kette.size(); ++i) QWidget::setTabOrder(kette[i - 1], kette[i]);
}

void TMainForm::RahmenAnpassen() {
    const int b = width();
    const int h = height();
    const int unten = h - StatusleisteHoehe;
    StatusBar1->setGeometry(0, unten, b, StatusleisteHoehe);
    Panel2->setGeometry(0, 0, b, RahmenDicke);
    Panel4->setGeometry(0, unten - RahmenDicke, b, RahmenDicke);
    Panel1->setGeometry(0, RahmenDicke, RahmenDicke, unten - 2 * RahmenDicke);
    Panel3->setGeometry(b - RahmenDicke, RahmenDicke, RahmenDicke, unten - 2 * RahmenDicke);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    RahmenAnpassen();
    QWidget::resizeEvent(event);
}

// Handlers ------------------------------------------------------------------------------

void TMainForm::Befehl(void (*ablauf)()) {
    Befehlsklammer klammer(sperre_);
    ablauf();
}

void TMainForm::Timer1Timer() {
    // A tick never runs inside a command; the poll reads between commands only.
    if (Befehlstiefe() > 0) return;
    Befehl(protokoll::Timer1Timer);
}

void TMainForm::Timer2Timer() {}

void TMainForm::OnCreate() {
    StartgeschwEdit->setText(Zahl(Zustand.Startgeschwindigkeit));
    RampenlaengeEdit->setText(Zahl(Zustand.Rampenlaenge));
    EndgeschwEdit->setText(Zahl(Zustand.Endgeschwindigkeit));
    BremswinkelEdit->setText(Zahl(Zustand.Bremswinkel));
    VektorfahrtCheckBox->setChecked(true);
    ReferenzfahrtCheckBox->setChecked(true);
    RefOffsetEdit->setText(Zahl(Zustand.Referenzoffset));
    RefRichtungRadioGroup->SetItemIndex(0);
    WartezeitEdit->setText(Zahl(Zustand.Wartezeit));
    PositionRadioGroup->SetItemIndex(0);
    Zustand.Zahlentext = ZahlZuText(Zustand.VektorX);
    VektorXEdit->setText(AusWindows1252(Zustand.Zahlentext));
    Zustand.Zahlentext = ZahlZuText(Zustand.VektorY);
    VektorYEdit->setText(AusWindows1252(Zustand.Zahlentext));
    Zustand.Zahlentext = ZahlZuText(Zustand.VektorZ);
    VektorZEdit->setText(AusWindows1252(Zustand.Zahlentext));
    VektorRadioGroup->SetItemIndex(0);
    RefXCheckBox->setChecked(true);
    RefYCheckBox->setChecked(true);
    RefZCheckBox->setChecked(true);
    DauerbetriebXCheckBox->setChecked(true);
    DauerbetriebYCheckBox->setChecked(true);
    DauerbetriebZCheckBox->setChecked(true);
    StatuspanelSetzen(5, "leer");
    {
        // The port is opened once, by the next step, not by this choice.
        const QSignalBlocker stumm(SeriellComboBox);
        SeriellComboBox->setCurrentIndex(0);
    }
    IniSerielleSchnittstelle();
}

void TMainForm::OnClose(QCloseEvent* aktion) {
    if (Zustand.PortOffen == 1) SchnittstelleSchliessen();
    aktion->accept();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Asked for inside a command: the window closes once the command has ended.
    if (Befehlstiefe() > 0) {
        event->ignore();
        sperre_.SchliessenVormerken();
        return;
    }
    OnClose(event);
}

void TMainForm::SeriellComboBoxChange() {
    Zustand.PortNummer = SeriellComboBox->currentIndex() + 1;
    IniSerielleSchnittstelle();
}

void TMainForm::IniSerielleSchnittstelle() {
    ::IniSerielleSchnittstelle();
}

void TMainForm::VersionsabfrageButtonClick() {
    Befehl(protokoll::VersionsabfrageButtonClick);
}
void TMainForm::StatusabfrageButtonClick() {
    Befehl(protokoll::StatusabfrageButtonClick);
}
void TMainForm::StartgeschwButtonClick() {
    Befehl(protokoll::StartgeschwButtonClick);
}
void TMainForm::RampenlaengeButtonClick() {
    Befehl(protokoll::RampenlaengeButtonClick);
}
void TMainForm::EndgeschwButtonClick() {
    Befehl(protokoll::EndgeschwButtonClick);
}
void TMainForm::BremswinkelButtonClick() {
    Befehl(protokoll::BremswinkelButtonClick);
}
void TMainForm::RefOffsetButtonClick() {
    Befehl(protokoll::RefOffsetButtonClick);
}
void TMainForm::RefRichtungButtonClick() {
    Befehl(protokoll::RefRichtungButtonClick);
}
void TMainForm::SetzeA1ButtonClick() {
    Befehl(protokoll::SetzeA1ButtonClick);
}
void TMainForm::ResetA1ButtonClick() {
    Befehl(protokoll::ResetA1ButtonClick);
}
void TMainForm::SetzeA2ButtonClick() {
    Befehl(protokoll::SetzeA2ButtonClick);
}
void TMainForm::ResetA2ButtonClick() {
    Befehl(protokoll::ResetA2ButtonClick);
}
void TMainForm::SetzeA3ButtonClick() {
    Befehl(protokoll::SetzeA3ButtonClick);
}
void TMainForm::ResetA3ButtonClick() {
    Befehl(protokoll::ResetA3ButtonClick);
}
void TMainForm::SetzeA4ButtonClick() {
    Befehl(protokoll::SetzeA4ButtonClick);
}
void TMainForm::ResetA4ButtonClick() {
    Befehl(protokoll::ResetA4ButtonClick);
}
void TMainForm::BefehlsfolgeButtonClick() {
    Befehl(protokoll::BefehlsfolgeButtonClick);
}
void TMainForm::InFestwertspeicherButtonClick() {
    Befehl(protokoll::InFestwertspeicherButtonClick);
}
void TMainForm::DelFestwertspeicherButtonClick() {
    Befehl(protokoll::DelFestwertspeicherButtonClick);
}
void TMainForm::WartezeitButtonClick() {
    Befehl(protokoll::WartezeitButtonClick);
}
void TMainForm::ResetButtonClick() {
    Befehl(protokoll::ResetButtonClick);
}
void TMainForm::StoppenButtonClick() {
    Befehl(protokoll::StoppenButtonClick);
}
void TMainForm::AnhaltenButtonClick() {
    Befehl(protokoll::AnhaltenButtonClick);
}
void TMainForm::ReferenzButtonClick() {
    Befehl(protokoll::ReferenzButtonClick);
}
void TMainForm::UnterbrechenButtonClick() {
    Befehl(protokoll::UnterbrechenButtonClick);
}
void TMainForm::WeiterfahrtButtonClick() {
    Befehl(protokoll::WeiterfahrtButtonClick);
}
void TMainForm::PositionButtonClick() {
    Befehl(protokoll::PositionButtonClick);
}
void TMainForm::VektorButtonClick() {
    Befehl(protokoll::VektorButtonClick);
}
void TMainForm::DauerbetriebButtonClick() {
    Befehl(protokoll::DauerbetriebButtonClick);
}

// Anzeige -------------------------------------------------------------------------------

void TMainForm::StatuspanelSetzen(int panel, const std::string& text) {
    StatusBar1->SetPanelText(panel, AusWindows1252(text));
}

std::string TMainForm::StatuspanelText(int panel) const {
    return NachWindows1252(StatusBar1->PanelText(panel));
}

void TMainForm::StatusleisteNeuZeichnen() {
    StatusBar1->NeuZeichnen();
}

void TMainForm::ErgebnisSetzen(Ergebnisfeld feld, const std::string& text) {
    const QString caption = AusWindows1252(text);
    switch (feld) {
        case Ergebnisfeld::Versionsabfrage:
            VersionsabfragePanel->SetCaption(caption);
            break;
        case Ergebnisfeld::Statusabfrage:
            StatusabfragePanel->SetCaption(caption);
            break;
        case Ergebnisfeld::Position:
            PositionPanel->SetCaption(caption);
            break;
        case Ergebnisfeld::Dauerbetrieb:
            // Shows a running count: drawn now, not when the command has ended.
            DauerbetriebPanel2->SetCaption(caption);
            DauerbetriebPanel2->repaint();
            break;
    }
}

QLineEdit* TMainForm::Feld(Eingabefeld feld) const {
    switch (feld) {
        case Eingabefeld::Startgeschw:
            return StartgeschwEdit;
        case Eingabefeld::Rampenlaenge:
            return RampenlaengeEdit;
        case Eingabefeld::Endgeschw:
            return EndgeschwEdit;
        case Eingabefeld::Bremswinkel:
            return BremswinkelEdit;
        case Eingabefeld::RefOffset:
            return RefOffsetEdit;
        case Eingabefeld::Wartezeit:
            return WartezeitEdit;
        case Eingabefeld::VektorX:
            return VektorXEdit;
        case Eingabefeld::VektorY:
            return VektorYEdit;
        case Eingabefeld::VektorZ:
            return VektorZEdit;
    }
    return nullptr;
}

std::string TMainForm::FeldText(Eingabefeld feld) const {
    const QLineEdit* f = Feld(feld);
    return f != nullptr ? NachWindows1252(f->text()) : std::string();
}

bool TMainForm::Angehakt(Kontrollkaestchen kaestchen) const {
    switch (kaestchen) {
        case Kontrollkaestchen::Vektorfahrt:
            return VektorfahrtCheckBox->isChecked();
        case Kontrollkaestchen::Referenzfahrt:
            return ReferenzfahrtCheckBox->isChecked();
        case Kontrollkaestchen::RefX:
            return RefXCheckBox->isChecked();
        case Kontrollkaestchen::RefY:
            return RefYCheckBox->isChecked();
        case Kontrollkaestchen::RefZ:
            return RefZCheckBox->isChecked();
        case Kontrollkaestchen::DauerbetriebX:
            return DauerbetriebXCheckBox->isChecked();
        case Kontrollkaestchen::DauerbetriebY:
            return DauerbetriebYCheckBox->isChecked();
        case Kontrollkaestchen::DauerbetriebZ:
            return DauerbetriebZCheckBox->isChecked();
    }
    return false;
}

int TMainForm::GewaehlterEintrag(Auswahlgruppe gruppe) const {
    switch (gruppe) {
        case Auswahlgruppe::RefRichtung:
            return RefRichtungRadioGroup->ItemIndex();
        case Auswahlgruppe::Position:
            return PositionRadioGroup->ItemIndex();
        case Auswahlgruppe::Vektor:
            return VektorRadioGroup->ItemIndex();
    }
    return -1;
}

void TMainForm::Fehlerbox(const std::string& text, const std::string& titel,
                          const std::string& detail) {
    // Owned by the application, not by the window: at start the window is not shown yet.
    QMessageBox box(QMessageBox::Critical, AusWindows1252(titel), AusWindows1252(text),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("Fehlerbox"));
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty()) box.setInformativeText(AusWindows1252(detail));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
