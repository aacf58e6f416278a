// The transcript on screen: the newest lines of the file in a list, a send line for frames
// typed by hand, the script loader and the report and chart of the last run.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "mitschnitt.h"
#include "skript.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class Laufdiagramm;

// The kept lines, in a ring: the oldest drop out once it is full.
class Mitschnittmodell : public QAbstractListModel {
    Q_OBJECT
  public:
    enum class Art : unsigned char { TX, RX, Poll, Info, Warnung, Sonst };

    explicit Mitschnittmodell(int grenze, QObject* eltern = nullptr);

    // Returns how many of the kept lines dropped out at the front.
    int Anhaengen(const std::vector<std::string>& zeilen);
    void Leeren();
    // Row 0 is the oldest kept line.
    const std::string& Zeile(int row) const;
    Art ArtVon(int row) const;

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
    std::size_t Platz(int row) const { return (anfang_ + static_cast<std::size_t>(row)) % grenze_; }

    const std::size_t grenze_;
    std::vector<Eintrag> ring_;  // grows up to grenze_
    std::size_t anfang_ = 0;
    int anzahl_ = 0;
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

// A window of its own, owned by the main window (created with the main window as parent and
// the Qt::Window flag), shown and hidden with F2 by the main window.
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

  signals:
    // The operator's send line: a frame to send through the same path as a button.
    void Senden(const std::string& text, unsigned char abschluss);  // text as Windows-1252 bytes
    // A loaded script, read and checked, to run.
    void SkriptStarten(const std::vector<Skriptzeile>& skript);

  protected:
    bool eventFilter(QObject* objekt, QEvent* event) override;

  private:
    void Hinweis(const QString& text);
    void VerlaufGehen(int richtung);
    void SpeichernFragen();
    void SkriptFragen();

    Mitschnittmodell* modell_;
    QListView* liste_;
    QLineEdit* sendezeile_;
    QComboBox* abschluss_;
    QLabel* hinweis_;
    QLabel* bericht_;
    Laufdiagramm* diagramm_;

    // Sent texts as typed, most recent first.
    std::vector<QString> verlauf_;
    int verlaufStelle_ = -1;  // -1: the line being typed
    QString entwurf_;
    static constexpr int MaxVerlauf = 100;
};
