// The transcript on screen: the newest lines of the file in a list, a send line for frames
// typed by hand, the script loader and the report and chart of the last run.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mitschnitt.h"
#include "skript.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListView;
class QSettings;
class Laufdiagramm;

// The console's own settings (the platform's usual place): only the transcript view's.
std::unique_ptr<QSettings> Einstellungen();

// The kept lines, in a ring: the oldest drop out once it is full. The rows are the kept lines
// of the kinds the filter lets through, oldest first.
class Mitschnittmodell : public QAbstractListModel {
    Q_OBJECT
  public:
    enum class Art : unsigned char { TX, RX, Poll, Info, Warnung, Sonst };
    // Kinds for the filter; warnings go with INFO, lines of no known kind are always shown.
    enum Sorte : unsigned {
        SorteTX = 1,
        SorteRX = 2,
        SortePoll = 4,
        SorteInfo = 8,
        AlleSorten = 15
    };

    explicit Mitschnittmodell(int grenze, QObject* eltern = nullptr);

    // Returns how many rows dropped out at the front.
    int Anhaengen(const std::vector<std::string>& zeilen);
    void Leeren();
    // Row 0 is the oldest line shown.
    const std::string& Zeile(int row) const;
    Art ArtVon(int row) const;
    int Gesamt() const { return anzahl_; }  // kept lines, shown or not
    // The line of all kept ones, 0 the oldest.
    const std::string& GesamtZeile(int i) const { return ring_[Platz(i)].zeile; }

    void FilterSetzen(unsigned sorten);
    unsigned Filter() const { return filter_; }
    // A column with the bytes of TX, RX and POLL lines in hex beside the escaped ones.
    void HexSetzen(bool an);
    bool Hex() const { return hex_; }
    // The next row after `ab` (before it for richtung < 0), going round, whose line holds
    // `text` (letters of ASCII in either case); -1 if none does.
    int Suchen(const QString& text, int ab, int richtung) const;

    int rowCount(const QModelIndex& eltern = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The kind of a line from its second field; INFO lines that tell of a lost reply or a
    // cut-short command are warnings.
    static Art ArtAus(const std::string& zeile);

  private:
    struct Eintrag {
        std::string zeile;
        Art art = Art::Sonst;
    };
    std::size_t Platz(int i) const { return (anfang_ + static_cast<std::size_t>(i)) % grenze_; }
    // Ring position of a shown row.
    std::size_t RowPlatz(int row) const {
        return Platz(static_cast<int>(sichtbar_[static_cast<std::size_t>(row)] - erstes_));
    }
    bool Gezeigt(Art art) const;
    void SichtbarNeu();

    const std::size_t grenze_;
    std::vector<Eintrag> ring_;  // grows up to grenze_
    std::size_t anfang_ = 0;
    int anzahl_ = 0;
    std::uint64_t erstes_ = 0;            // number of the oldest kept line
    std::deque<std::uint64_t> sichtbar_;  // numbers of the lines shown, ascending
    unsigned filter_ = AlleSorten;
    bool hex_ = false;
};

// A lamp of the view's header for one modem line of the port.
enum class Lampenzustand { Unbekannt, Aus, An };
struct Modemlampen {
    Lampenzustand cts = Lampenzustand::Unbekannt, dsr = Lampenzustand::Unbekannt,
                  dcd = Lampenzustand::Unbekannt, ri = Lampenzustand::Unbekannt;
};

class Lampe : public QWidget {
    Q_OBJECT
  public:
    Lampe(const QString& name, QWidget* eltern = nullptr);
    void Setzen(Lampenzustand z);
    Lampenzustand Zustand() const { return zustand_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    Lampenzustand zustand_ = Lampenzustand::Unbekannt;
};

// What the send line holds, as bytes ready to go: the command text and its terminator.
struct Sendetext {
    std::string text;  // Windows-1252 bytes, without terminator
    unsigned char abschluss = 0x0D;
};

// The frame line's rules (rahmenzeile.h): printable ASCII as typed, the transcript's escapes
// decoded, a trailing <CR> or <EOF> picks the terminator, else `vorgabe`. nullopt and the
// reason with its column when the text cannot go out as one frame.
std::optional<Sendetext> SendezeileLesen(const QString& eingabe, unsigned char vorgabe,
                                         QString* grund);

// The content of the main window's dock, docked beside the form or floating above it, shown
// and hidden with F2 by the main window. Its title is the dock's.
class Mitschnittfenster : public QWidget {
    Q_OBJECT
  public:
    explicit Mitschnittfenster(QWidget* eigner);
    // Lines as the transcript file holds them (UTF-8, tab-separated, no line end); called on
    // the GUI thread at most once per screen refresh with everything new.
    void ZeilenAnhaengen(const std::vector<std::string>& zeilen);
    // A finished run (continuous run, sequence, script): shown as a chart beside the report.
    void BerichtZeigen(const Laufbericht& bericht);
    // Saves the chart of the last report as PNG; false if there is none or it fails.
    bool DiagrammSpeichern(const QString& pfad) const;
    int Zeilenzahl() const;  // lines kept (at most 100,000)
    static constexpr int MaxZeilen = 100000;

    // The kept lines into a file, one per line, UTF-8; false and the reason when it fails.
    bool ZeilenSpeichern(const QString& pfad, QString* grund) const;
    // Reads a script file and starts it, or shows why not.
    void SkriptDateiLaden(const QString& pfad);
    // The send line's Enter.
    void Absenden();

    QListView* Liste() const { return liste_; }
    const Mitschnittmodell& Modell() const { return *modell_; }
    // Scrolls to the newest line (the first show).
    void ZumNeuesten();
    // The modem lines of the port, or all unknown.
    void LampenSetzen(const Modemlampen& lampen);
    Modemlampen Lampen() const;
    // Ctrl+F: the find bar shown (focus in its text) or hidden.
    void SucheUmschalten();
    // The next or previous line holding the find bar's text, selected; false if none.
    bool Weitersuchen(int richtung);

  signals:
    // The operator's send line: a frame to send through the same path as a button.
    void Senden(const std::string& text, unsigned char abschluss);  // text as Windows-1252 bytes
    // A loaded script, read and checked, to run.
    void SkriptStarten(std::shared_ptr<const Skript> skript);

  protected:
    bool eventFilter(QObject* objekt, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Hinweis(const QString& text);
    void VerlaufGehen(int richtung);
    void SpeichernFragen();
    void SkriptFragen();
    void DiagrammFragen();
    // Dialogs and warnings never modal, Qt's own dialogs: the stop stays in reach.
    QFileDialog* Dialog(const QString& name, const QString& titel, const QString& filter,
                        bool speichern);
    void Warnung(const QString& text);
    void FilterAnwenden();
    void ZahlZeigen();

    Mitschnittmodell* modell_;
    QListView* liste_;
    QLineEdit* sendezeile_;
    QComboBox* abschluss_;
    QLabel* hinweis_;
    QLabel* bericht_;
    Laufdiagramm* diagramm_;
    std::array<Lampe*, 4> lampen_{};
    std::array<QCheckBox*, 4> sorten_{};
    QCheckBox* hex_;
    QLabel* zahl_;
    QWidget* suchleiste_;
    QLineEdit* suchtext_;
    QLabel* suchhinweis_;

    // Sent texts as typed, most recent first.
    std::vector<QString> verlauf_;
    int verlaufStelle_ = -1;  // -1: the line being typed
    QString entwurf_;
    static constexpr int MaxVerlauf = 100;
    bool gezeigt_ = false;  // the first show opens at the newest line
};
