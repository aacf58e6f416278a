/*
 * Carries out operator commands as frames. A command takes the Belegt interlock, gathers its
 * values from Eingabe, keeps the numbers in Zustand and hands the frame text to RahmenSenden,
 * which sends it and waits for the replies; the interlock is held over that wait too. The table at
 * the end ties button names to these and other procedures and to the runner's verbs, and
 * KnopfbefehlZu finds a row by name. AblaufBeenden closes the long runs, which count their frames
 * themselves.
 */
#include <cstring>

#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"

// Belegt is tested in the initializer and set in the body, so erhalten_ records whether this guard
// took it. With `abfrage`, a poll tick in progress refuses the guard even if Belegt is 0.
Belegung::Belegung(TZustand& z, bool abfrage)
    : z_(z), erhalten_(z.Belegt == 0 && (!abfrage || z.AbfrageLaeuft == 0)) {
    if (erhalten_) z_.Belegt = 1;
}

// A refused guard leaves the flag alone; clearing it here would release the interlock while the
// command that holds it still works.
Belegung::~Belegung() {
    if (erhalten_) z_.Belegt = 0;
}

// After a stop, or with the port closed, no remark is made and just the end is reported. The
// remark comes first, so observers hear it inside the run.
void AblaufBeenden(Sitzung& s, Ablauf art, int gesendet) {
    // A run that the line ended, not the operator, says why.
    if (!s.AbbruchOderEnde() && s.PortOffen() == 1 && !PortNutzbar(s)) {
        const char* grund = PortVerschwunden(s) ? "Ger\xE4t getrennt" : "Rahmen abgeschnitten";
        s.Melder->Hinweis(
            std::string("Abbruch: ") + grund + " nach " + std::to_string(gesendet) + " Rahmen",
            Uhr::now());
    }
    s.Melder->AblaufEnde(art, s.AbbruchOderEnde(), gesendet, Uhr::now());
}

void RahmenSenden(Sitzung& s, const Rahmen& rahmen, int quittungen) {
    // A text no frame can carry is refused by BefehlSenden; waiting for its acknowledgement
    // would only sit out the time-out, so it is said instead.
    if (!Sendbar(rahmen.text)) {
        // The literal is split after \xF6 because a hex escape takes in every hex digit that
        // follows, and the c of "chstens" is one. "Ger\xE4t" needs no split, as t is no hex digit.
        s.Melder->Hinweis("Befehl nicht gesendet: " + std::to_string(rahmen.text.size()) +
                              " Zeichen, h\xF6"
                              "chstens 30, kein Nullbyte",
                          Uhr::now());
        return;
    }
    // Nothing is waited for after a frame that did not go out whole.
    if (!BefehlSenden(s, rahmen)) return;
    // The stop is checked again before each wait: with two acknowledgements asked for, a stop
    // during the first skips the second.
    for (int i = 0; i < quittungen && !s.AbbruchOderEnde(); ++i) QuittungLesen(s);
}

std::int32_t FeldLesen(Sitzung& s, Eingabefeld feld) {
    return TextZuZahl(s.Eingabe.Feld(feld));
}

namespace {

bool Haken(const Sitzung& s, Kontrollkaestchen k) {
    return s.Eingabe.Angehakt(k);
}

// The guard is declared in the if, so it lives until the reply has been waited for. With Belegt
// already set the command is dropped, not queued, and that goes for the stop and pause commands
// built on this too.
void Einzelbefehl(Sitzung& s, const char* text, unsigned char abschluss) {
    if (Belegung b{s.Zustand}) RahmenSenden(s, {text, abschluss});
}

// Both buttons share this, since one frame carries both values, speed first: 700 and 15 give
// "#E1,700,15".
void EndgeschwindigkeitSenden(Sitzung& s) {
    Belegung b{s.Zustand};
    if (!b) return;
    TZustand& z = s.Zustand;
    const bool vektor = Haken(s, Kontrollkaestchen::Vektorfahrt);
    const bool referenz = Haken(s, Kontrollkaestchen::Referenzfahrt);
    // With neither box ticked there is no frame to send, and leaving here keeps the two stored
    // values as they were. With both ticked, the wait for the vector frame's reply ends before the
    // reference frame is tried.
    if (!vektor && !referenz) return;
    z.Endgeschwindigkeit = FeldLesen(s, Eingabefeld::Endgeschw);
    z.Bremswinkel = FeldLesen(s, Eingabefeld::Bremswinkel);
    const std::string werte = ZahlZuText(z.Endgeschwindigkeit) + "," + ZahlZuText(z.Bremswinkel);
    if (vektor) RahmenSenden(s, {"#E1," + werte, AbschlussEOF});
    if (referenz) RahmenSenden(s, {"#E2," + werte, AbschlussEOF});
}

// The same value for the three axes: two frames with CR, the last with EOF.
void DreiAchsen(Sitzung& s, const char* kopf, const std::string& rest) {
    static const char achsen[] = {'X', 'Y', 'Z'};
    // With kopf "#O" and rest "5" the texts are "#OX,5", "#OY,5" and "#OZ,5", each waiting for its
    // reply before the next.
    for (int i = 0; i < 3; ++i)
        RahmenSenden(
            s, {std::string(kopf) + achsen[i] + "," + rest, i < 2 ? AbschlussCR : AbschlussEOF});
}

}  // namespace

namespace protokoll {

void StartgeschwButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        // Stored before the send, so Zustand keeps the new value even when the frame does not go
        // out.
        s.Zustand.Startgeschwindigkeit = FeldLesen(s, Eingabefeld::Startgeschw);
        RahmenSenden(s, {"#S" + ZahlZuText(s.Zustand.Startgeschwindigkeit), AbschlussEOF});
    }
}

void RampenlaengeButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        s.Zustand.Rampenlaenge = FeldLesen(s, Eingabefeld::Rampenlaenge);
        RahmenSenden(s, {"#R" + ZahlZuText(s.Zustand.Rampenlaenge), AbschlussEOF});
    }
}

void EndgeschwButtonClick(Sitzung& s) {
    EndgeschwindigkeitSenden(s);
}
void BremswinkelButtonClick(Sitzung& s) {
    EndgeschwindigkeitSenden(s);
}

void RefOffsetButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        s.Zustand.Referenzoffset = FeldLesen(s, Eingabefeld::RefOffset);
        DreiAchsen(s, "#O", ZahlZuText(s.Zustand.Referenzoffset));
    }
}

void RefRichtungButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        TZustand& z = s.Zustand;
        z.Referenzrichtung = s.Eingabe.Gewaehlt(Auswahlgruppe::RefRichtung);
        // Referenzparameter comes from Zustand, not from a field, and fills three places:
        // direction 1 with parameter 0 gives "#DX,1,0,0,0" for the first axis.
        const std::string p = ZahlZuText(z.Referenzparameter);
        DreiAchsen(s, "#D", ZahlZuText(z.Referenzrichtung) + "," + p + "," + p + "," + p);
    }
}

// Each output and level has its own procedure because a row of Knopfbefehle holds a plain function
// pointer that takes just the session.
void SetzeA1ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A1,1", AbschlussEOF);
}
void ResetA1ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A1,0", AbschlussEOF);
}
void SetzeA2ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A2,1", AbschlussEOF);
}
void ResetA2ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A2,0", AbschlussEOF);
}
void SetzeA3ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A3,1", AbschlussEOF);
}
void ResetA3ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A3,0", AbschlussEOF);
}
void SetzeA4ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A4,1", AbschlussEOF);
}
void ResetA4ButtonClick(Sitzung& s) {
    Einzelbefehl(s, "A4,0", AbschlussEOF);
}

void WartezeitButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        s.Zustand.Wartezeit = FeldLesen(s, Eingabefeld::Wartezeit);
        RahmenSenden(s, {"W" + ZahlZuText(s.Zustand.Wartezeit), AbschlussEOF});
    }
}

void ResetButtonClick(Sitzung& s) {
    Einzelbefehl(s, "@R", AbschlussCR);
}
void StoppenButtonClick(Sitzung& s) {
    Einzelbefehl(s, "@S", AbschlussCR);
}
void AnhaltenButtonClick(Sitzung& s) {
    Einzelbefehl(s, "@B", AbschlussCR);
}
void UnterbrechenButtonClick(Sitzung& s) {
    Einzelbefehl(s, "@A", AbschlussCR);
}
void WeiterfahrtButtonClick(Sitzung& s) {
    Einzelbefehl(s, "@C", AbschlussCR);
}
void DelFestwertspeicherButtonClick(Sitzung& s) {
    Einzelbefehl(s, "@E", AbschlussCR);
}

void ReferenzButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        std::string achsen;
        if (Haken(s, Kontrollkaestchen::RefX)) achsen += 'x';
        if (Haken(s, Kontrollkaestchen::RefY)) achsen += 'y';
        if (Haken(s, Kontrollkaestchen::RefZ)) achsen += 'z';
        // With no axis ticked a bare "$H" is not sent; RefX and RefZ together give "$Hxz".
        if (achsen.empty()) return;
        RahmenSenden(s, {"$H" + achsen, AbschlussEOF});
    }
}

void VektorButtonClick(Sitzung& s) {
    Belegung b{s.Zustand};
    if (!b) return;
    TZustand& z = s.Zustand;
    z.VektorX = FeldLesen(s, Eingabefeld::VektorX);
    z.VektorY = FeldLesen(s, Eingabefeld::VektorY);
    z.VektorZ = FeldLesen(s, Eingabefeld::VektorZ);
    z.Vektormodus = s.Eingabe.Gewaehlt(Auswahlgruppe::Vektor);
    const bool relativ = z.Vektormodus == 0;
    const std::int32_t werte[] = {z.VektorX, z.VektorY, z.VektorZ};
    const char klein[] = {'x', 'y', 'z'};
    const char gross[] = {'X', 'Y', 'Z'};
    std::string text = "L1";
    for (int i = 0; i < 3; ++i) {
        // A relative 0 means no movement and is left out: 400, 0, -200 become "L1,x400,z-200". An
        // absolute 0 is a target and stays: "L1,X400,Y0,Z-200".
        if (relativ && werte[i] == 0) continue;
        // A negative mode writes no axis, which leaves the text at "L1".
        if (!relativ && z.Vektormodus < 0) continue;
        text += ',';
        text += relativ ? klein[i] : gross[i];
        text += ZahlZuText(werte[i]);
    }
    // Waits for two replies instead of the default one. Large values can outgrow a frame: three of
    // 8 characters, such as -1000000, make 2 + 3 * 10 = 32, over the 30 allowed, so RahmenSenden
    // reports it and sends nothing; three of 7 make 29 and fit.
    RahmenSenden(s, {text, AbschlussEOF}, 2);
}

}  // namespace protokoll

namespace {

using F = Eingabefeld;
using G = Auswahlgruppe;

// The helpers and the rows written out fill Verbspalte by position, so a change to the order of
// its members must be followed in all of them.
constexpr Verbspalte Schlicht(const char* verb, const char* hilfe) {
    return {verb, "", {}, false, 0, hilfe};
}
constexpr Verbspalte MitZahl(const char* verb, const char* name, F feld, const char* hilfe) {
    return {verb, "", {VerbZahl(name, feld)}, false, 0, hilfe};
}
// The output rows share one verb and differ in their words; the first passes the help text, the
// rest keep the empty default.
constexpr Verbspalte Ausgangsverb(const char* woerter, const char* hilfe = "") {
    return {"ausgang", woerter, {}, false, 0, hilfe};
}
constexpr unsigned NurEine = VerbNurVektor | VerbNurReferenz;

}  // namespace

// The runner's verbs follow the captions; a verb's defaults are the window's start values.
const std::array<Knopfbefehl, 29> Knopfbefehle = {{
    {"VersionsabfrageButton", protokoll::VersionsabfrageButtonClick, false,
     Schlicht("version", "Versionsabfrage (@V)")},
    {"StatusabfrageButton", protokoll::StatusabfrageButtonClick, false,
     Schlicht("status", "Statusabfrage (@X)")},
    {"StartgeschwButton", protokoll::StartgeschwButtonClick, false,
     MitZahl("startgeschw", "HZ", F::Startgeschw, "Startgeschwindigkeit (#S)")},
    {"RampenlaengeButton", protokoll::RampenlaengeButtonClick, false,
     MitZahl("rampenlaenge", "MS", F::Rampenlaenge, "Rampenlaenge (#R)")},
    {"EndgeschwButton",
     protokoll::EndgeschwButtonClick,
     false,
     {"endgeschw",
      "",
      {VerbZahl("HZ", F::Endgeschw), VerbZahl("WINKEL", F::Bremswinkel)},
      false,
      NurEine,
      "Endgeschwindigkeit and Bremswinkel (#E1 vector, #E2 reference travel)"}},
    {"BremswinkelButton",
     protokoll::BremswinkelButtonClick,
     false,
     {"bremswinkel",
      "",
      {VerbZahl("WINKEL", F::Bremswinkel), VerbZahl("HZ", F::Endgeschw)},
      false,
      NurEine,
      "the same frames, the angle first"}},
    {"RefOffsetButton", protokoll::RefOffsetButtonClick, false,
     MitZahl("refoffset", "N", F::RefOffset, "Referenzoffset XYZ (#OX, #OY, #OZ)")},
    {"RefRichtungButton",
     protokoll::RefRichtungButtonClick,
     false,
     {"refrichtung",
      "",
      {VerbWort("negativ|positiv", G::RefRichtung)},
      false,
      0,
      "Referenzrichtung XYZ (#DX, #DY, #DZ)"}},
    {"SetzeA1Button", protokoll::SetzeA1ButtonClick, false,
     Ausgangsverb("A1 setzen", "outputs A1 to A4 (A1,1 .. A4,0)")},
    {"ResetA1Button", protokoll::ResetA1ButtonClick, false, Ausgangsverb("A1 ruecksetzen")},
    {"SetzeA2Button", protokoll::SetzeA2ButtonClick, false, Ausgangsverb("A2 setzen")},
    {"ResetA2Button", protokoll::ResetA2ButtonClick, false, Ausgangsverb("A2 ruecksetzen")},
    {"SetzeA3Button", protokoll::SetzeA3ButtonClick, false, Ausgangsverb("A3 setzen")},
    {"ResetA3Button", protokoll::ResetA3ButtonClick, false, Ausgangsverb("A3 ruecksetzen")},
    {"SetzeA4Button", protokoll::SetzeA4ButtonClick, false, Ausgangsverb("A4 setzen")},
    {"ResetA4Button", protokoll::ResetA4ButtonClick, false, Ausgangsverb("A4 ruecksetzen")},
    {"BefehlsfolgeButton", protokoll::BefehlsfolgeButtonClick, true,
     Schlicht("folge", "Befehlsfolge uebertragen")},
    {"InFestwertspeicherButton", protokoll::InFestwertspeicherButtonClick, true,
     Schlicht("speichern", "Befehlsfolge in Festwertspeicher (@F first)")},
    {"DelFestwertspeicherButton", protokoll::DelFestwertspeicherButtonClick, false,
     Schlicht("loeschen", "del Festwertspeicher (@E)")},
    {"WartezeitButton", protokoll::WartezeitButtonClick, false,
     MitZahl("wartezeit", "MS", F::Wartezeit, "Wartezeit (W)")},
    {"ResetButton", protokoll::ResetButtonClick, false, Schlicht("reset", "Reset (@R)")},
    {"StoppenButton", protokoll::StoppenButtonClick, false,
     Schlicht("stoppen", "Achsen sofort stoppen (@S)")},
    {"AnhaltenButton", protokoll::AnhaltenButtonClick, false,
     Schlicht("anhalten", "Achsen anhalten (@B)")},
    {"ReferenzButton",
     protokoll::ReferenzButtonClick,
     false,
     {"referenzfahrt", "", {}, false, VerbAchsen, "Referenzfahrt ($H)"}},
    {"UnterbrechenButton", protokoll::UnterbrechenButtonClick, false,
     Schlicht("pause", "Pause, Fahrt unterbrechen (@A)")},
    {"WeiterfahrtButton", protokoll::WeiterfahrtButtonClick, false,
     Schlicht("weiterfahrt", "Pause beenden, Weiterfahrt (@C)")},
    {"PositionButton",
     protokoll::PositionButtonClick,
     false,
     {"position",
      "",
      {VerbWort("x|y|z", G::Position)},
      false,
      0,
      "Position abfragen (@LX, @LY, @LZ)"}},
    {"VektorButton",
     protokoll::VektorButtonClick,
     false,
     {"vektor",
      "",
      {VerbZahl("X", F::VektorX), VerbZahl("Y", F::VektorY), VerbZahl("Z", F::VektorZ)},
      true,
      VerbAbsolut,
      "Vektor fahren (L1), relative unless --absolut"}},
    {"DauerbetriebButton",
     protokoll::DauerbetriebButtonClick,
     true,
     {"dauerbetrieb", "", {}, false, VerbAnzahl, "continuous run"}},
}};

// Compares the whole name, case included. The pointer leads into the constant table, so it stays
// valid and the caller must not free it.
const Knopfbefehl* KnopfbefehlZu(const std::string& knopf) {
    for (const Knopfbefehl& b : Knopfbefehle)
        if (knopf == b.Knopf) return &b;
    return nullptr;
}
