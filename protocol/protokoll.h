// The controller's language: frames, replies, queries, the command catalogue, the stored
// sequence, the continuous run and the buffer-full poll. Reaches the window only through
// the Anzeige interface (global Fenster).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "anzeige.h"
#include "zustand.h"

constexpr unsigned char AbschlussCR = 0x0D;
constexpr unsigned char AbschlussEOF = 0x01;
constexpr char ZeichenLeer = 0x02;  // controller: buffer empty
constexpr char ZeichenVoll = 0x03;  // controller: buffer full

// Longest command text a frame carries.
constexpr std::size_t MaxBefehlstext = 30;

// Frames -------------------------------------------------------------------------------
// Sends text + terminator in one write and shows it in status panel 1. Does nothing with
// the port closed; a text longer than MaxBefehlstext or holding a zero byte is refused.
void BefehlSenden(const std::string& text, unsigned char Abschlusszeichen);

// Replies ------------------------------------------------------------------------------
// Collects into Zustand.Befehlspuffer until a read ends with CR (true) or Quittungszeit
// seconds pass without data (false).
bool AntwortAbwarten();
void QuittungLesen();
void AntwortAuswerten(const std::string& text);

// Numbers ------------------------------------------------------------------------------
// atol semantics on the whole text, saturated to the 32-bit range.
std::int32_t TextZuZahl(const std::string& text);
std::int32_t FeldLesen(Eingabefeld feld);
std::string ZahlZuText(std::int32_t zahl);

// The stored demonstration sequence ----------------------------------------------------
struct Folgeeintrag {
    const char* Text;
    unsigned char Abschluss;
};
extern const std::array<Folgeeintrag, 23> Befehlsfolge;
void BefehlsfolgeSenden(bool speichern);

// The command frame of the continuous run, sent this many times.
constexpr const char* DauerbetriebBefehl = "L1,x4000,y4000,z4000";
constexpr int DauerbetriebAnzahl = 1000;

// Operator commands: the work of the window's click handlers and of its poll timer.
// The window calls them with input held back (a command never runs inside another).
namespace protokoll {
void VersionsabfrageButtonClick();
void StatusabfrageButtonClick();
void PositionButtonClick();

void StartgeschwButtonClick();
void RampenlaengeButtonClick();
void EndgeschwButtonClick();
void BremswinkelButtonClick();
void RefOffsetButtonClick();
void RefRichtungButtonClick();
void SetzeA1ButtonClick();
void ResetA1ButtonClick();
void SetzeA2ButtonClick();
void ResetA2ButtonClick();
void SetzeA3ButtonClick();
void ResetA3ButtonClick();
void SetzeA4ButtonClick();
void ResetA4ButtonClick();
void WartezeitButtonClick();
void ResetButtonClick();
void StoppenButtonClick();
void AnhaltenButtonClick();
void UnterbrechenButtonClick();
void WeiterfahrtButtonClick();
void DelFestwertspeicherButtonClick();
void ReferenzButtonClick();
void VektorButtonClick();

void BefehlsfolgeButtonClick();
void InFestwertspeicherButtonClick();
void DauerbetriebButtonClick();

void Timer1Timer();
}  // namespace protokoll
