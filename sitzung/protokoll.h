// The controller's language: frames, replies, queries, the command catalogue, the stored
// sequence, the continuous run and the buffer-full poll. Every procedure works on one
// session and reports through its observers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "eingaben.h"
#include "rahmen.h"
#include "verbspalte.h"
#include "zahlen.h"
#include "zustand.h"

class Sitzung;

// Frames -------------------------------------------------------------------------------
// Takes in what already waits at the port (a late reply), then sends the frame in one write;
// true when it went out whole. Does nothing with the port closed or its device gone, or
// after a stop; a text longer than MaxBefehlstext or holding a zero byte is refused.
bool BefehlSenden(Sitzung& s, const Rahmen& rahmen);
inline bool BefehlSenden(Sitzung& s, const std::string& text, unsigned char Abschlusszeichen) {
    return BefehlSenden(s, Rahmen{text, Abschlusszeichen});
}

// Replies ------------------------------------------------------------------------------
// Collects the reply until a read ends with CR, or `stille` passes without data (Quittungszeit
// seconds unless given), or a stop cuts the wait short, the device goes, the reply grows past
// MaxAntwort or the wait itself fails.
Antwort AntwortAbwarten(Sitzung& s);
Antwort AntwortAbwarten(Sitzung& s, std::chrono::milliseconds stille);
// Waits for a command's acknowledgement and interprets it, or reports it missing. Returns
// the reply; with no port, or its device gone, nothing is waited for (ende KeinPort/Getrennt).
Antwort QuittungLesen(Sitzung& s);
Antwort QuittungLesen(Sitzung& s, std::chrono::milliseconds stille);
// After a stop cut a wait short in the middle of a reply: its rest, up to the CR, within
// Sitzung::RestGrenzeMs, interpreted as a late reply.
void QuittungsrestLesen(Sitzung& s);
void AntwortAuswerten(Sitzung& s, const std::string& text);

// Numbers ------------------------------------------------------------------------------
// The running command's field, as its number.
std::int32_t FeldLesen(Sitzung& s, Eingabefeld feld);

// The stored demonstration sequence ----------------------------------------------------
struct Folgeeintrag {
    const char* Text;
    unsigned char Abschluss;
};
extern const std::array<Folgeeintrag, 23> Befehlsfolge;
void BefehlsfolgeSenden(Sitzung& s, bool speichern);
// While the controller reports its buffer full: its replies taken in until it reports "leer"
// (0x02); a silence meanwhile is no missing acknowledgement.
void LeerAbwarten(Sitzung& s);

// The command frame of the continuous run, sent this many times.
constexpr const char* DauerbetriebBefehl = "L1,x4000,y4000,z4000";
constexpr int DauerbetriebAnzahl = 1000;

// A run's end: with the remark why when the line ended it (its device gone, a frame cut).
enum class Ablauf;
void AblaufBeenden(Sitzung& s, Ablauf art, int gesendet);

// One frame of a command and its acknowledgements; a text no frame can carry is said, not sent.
void RahmenSenden(Sitzung& s, const Rahmen& rahmen, int quittungen = 1);

// The interlock of the operator commands: while one runs (or a poll tick), another finds
// Belegt set and does nothing. Held for the guard's lifetime, if it was free.
class Belegung {
  public:
    // `abfrage`: also refused while a poll tick holds AbfrageLaeuft (the status query).
    explicit Belegung(TZustand& z, bool abfrage = false);
    ~Belegung();
    Belegung(const Belegung&) = delete;
    Belegung& operator=(const Belegung&) = delete;
    explicit operator bool() const { return erhalten_; }

  private:
    TZustand& z_;
    bool erhalten_;
};

// Operator commands: the work of the window's buttons and of the poll tick.
namespace protokoll {
void VersionsabfrageButtonClick(Sitzung& s);
void StatusabfrageButtonClick(Sitzung& s);
void PositionButtonClick(Sitzung& s);

void StartgeschwButtonClick(Sitzung& s);
void RampenlaengeButtonClick(Sitzung& s);
void EndgeschwButtonClick(Sitzung& s);
void BremswinkelButtonClick(Sitzung& s);
void RefOffsetButtonClick(Sitzung& s);
void RefRichtungButtonClick(Sitzung& s);
void SetzeA1ButtonClick(Sitzung& s);
void ResetA1ButtonClick(Sitzung& s);
void SetzeA2ButtonClick(Sitzung& s);
void ResetA2ButtonClick(Sitzung& s);
void SetzeA3ButtonClick(Sitzung& s);
void ResetA3ButtonClick(Sitzung& s);
void SetzeA4ButtonClick(Sitzung& s);
void ResetA4ButtonClick(Sitzung& s);
void WartezeitButtonClick(Sitzung& s);
void ResetButtonClick(Sitzung& s);
void StoppenButtonClick(Sitzung& s);
void AnhaltenButtonClick(Sitzung& s);
void UnterbrechenButtonClick(Sitzung& s);
void WeiterfahrtButtonClick(Sitzung& s);
void DelFestwertspeicherButtonClick(Sitzung& s);
void ReferenzButtonClick(Sitzung& s);
void VektorButtonClick(Sitzung& s);

void BefehlsfolgeButtonClick(Sitzung& s);
void InFestwertspeicherButtonClick(Sitzung& s);
void DauerbetriebButtonClick(Sitzung& s);

void Timer1Timer(Sitzung& s);
}  // namespace protokoll

// Every button of the window and the command it runs, once.
struct Knopfbefehl {
    const char* Knopf;  // the button's object name in the window
    void (*Ablauf)(Sitzung&);
    // A run of many frames: a close during it stops the axes ("@S") before the port closes.
    bool Lauf;
    // How varnek_cli reaches the row.
    Verbspalte Verb;
};
extern const std::array<Knopfbefehl, 29> Knopfbefehle;
// nullptr for a name that is no button of the catalogue.
const Knopfbefehl* KnopfbefehlZu(const std::string& knopf);
