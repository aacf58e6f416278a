/*
 * Turns button clicks into command frames and maps button names to their handlers. A typical
 * handler takes a Belegung, reads its input fields into the Zustand, builds the text and hands it
 * to Rahmen, which sends it and waits for the acknowledgements. The Belegt flag admits one command
 * at a time: a click that finds it set is dropped without a message. It is held until the handler
 * has finished waiting, so that the replies to two clicks do not mix.
 */
#include <cstring>

#include "protokoll.h"
#include "sitzung.h"

// Takes the flag only when it is free; with abfrage set, a non-zero AbfrageLaeuft bars it too.
// Callers must test the object before sending.
Belegung::Belegung(TZustand& z, bool abfrage)
    : z_(z), erhalten_(z.Belegt == 0 && (!abfrage || z.AbfrageLaeuft == 0)) {
    if (erhalten_) z_.Belegt = 1;
}

Belegung::~Belegung() {
    // Only the holder clears the flag. A refused Belegung that cleared it would admit a new
    // command while the first still waits.
    if (erhalten_) z_.Belegt = 0;
}

void Rahmen(Sitzung& s, const std::string& text, unsigned char abschluss, int quittungen) {
    // A text no frame can carry is refused by BefehlSenden; waiting for its acknowledgement
    // would only sit out the time-out, so it is said instead.
    if (!Sendbar(text)) {
        // The ö is the single byte 0xF6 here; the literal is split after it because the following
        // c is a hex digit and would join the escape.
        s.Melder->Hinweis("Befehl nicht gesendet: " + std::to_string(text.size()) +
                              " Zeichen, h\xF6"
                              "chstens 30, kein Nullbyte",
                          Uhr::now());
        return;
    }
    // The text has to be sent before QuittungLesen runs, which empties Befehlspuffer and collects
    // the reply in it.
    s.Zustand.Befehlspuffer = text;
    BefehlSenden(s, s.Zustand.Befehlspuffer, abschluss);
    // A stop ends the waiting between two acknowledgements.
    for (int i = 0; i < quittungen && !s.Abbruch; ++i) QuittungLesen(s);
}

namespace {

bool Haken(const Sitzung& s, Kontrollkaestchen k) {
    return s.Eingabe.Angehakt(k);
}

void Einzelbefehl(Sitzung& s, const char* text, unsigned char abschluss) {
    if (Belegung b{s.Zustand}) Rahmen(s, text, abschluss);
}

// Both the speed and the brake angle button end here, since the two values share one frame. 700
// and 45 with both boxes ticked give "#E1,700,45" and "#E2,700,45".
void EndgeschwindigkeitSenden(Sitzung& s) {
    Belegung b{s.Zustand};
    if (!b) return;
    TZustand& z = s.Zustand;
    const bool vektor = Haken(s, Kontrollkaestchen::Vektorfahrt);
    const bool referenz = Haken(s, Kontrollkaestchen::Referenzfahrt);
    // Leaves before the fields are read, so the stored values stay as they were.
    if (!vektor && !referenz) return;
    z.Endgeschwindigkeit = FeldLesen(s, Eingabefeld::Endgeschw);
    z.Bremswinkel = FeldLesen(s, Eingabefeld::Bremswinkel);
    const std::string werte = ZahlZuText(z.Endgeschwindigkeit) + "," + ZahlZuText(z.Bremswinkel);
    if (vektor) Rahmen(s, "#E1," + werte, AbschlussEOF);
    if (referenz) Rahmen(s, "#E2," + werte, AbschlussEOF);
}

// The same value for the three axes: two frames with CR, the last with EOF.
void DreiAchsen(Sitzung& s, const char* kopf, const std::string& rest) {
    static const char achsen[] = {'X', 'Y', 'Z'};
    // An offset of 50 from RefOffsetButtonClick gives "#OX,50", "#OY,50" and "#OZ,50".
    for (int i = 0; i < 3; ++i)
        Rahmen(s, std::string(kopf) + achsen[i] + "," + rest, i < 2 ? AbschlussCR : AbschlussEOF);
}

}  // namespace

namespace protokoll {

void StartgeschwButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        s.Zustand.Startgeschwindigkeit = FeldLesen(s, Eingabefeld::Startgeschw);
        Rahmen(s, "#S" + ZahlZuText(s.Zustand.Startgeschwindigkeit), AbschlussEOF);
    }
}

void RampenlaengeButtonClick(Sitzung& s) {
    if (Belegung b{s.Zustand}) {
        s.Zustand.Rampenlaenge = FeldLesen(s, Eingabefeld::Rampenlaenge);
        Rahmen(s, "#R" + ZahlZuText(s.Zustand.Rampenlaenge), AbschlussEOF);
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
        const std::string p = ZahlZuText(z.Referenzparameter);
        // Direction 1 and parameter 5 give "#DX,1,5,5,5" for the first axis. The parameter comes
        // from the Zustand, not from an input field.
        DreiAchsen(s, "#D", ZahlZuText(z.Referenzrichtung) + "," + p + "," + p + "," + p);
    }
}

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
        Rahmen(s, "W" + ZahlZuText(s.Zustand.Wartezeit), AbschlussEOF);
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
        // No axis ticked means no frame; the destructor of b still frees the flag. X and Z ticked
        // give "$Hxz".
        if (achsen.empty()) return;
        Rahmen(s, "$H" + achsen, AbschlussEOF);
    }
}

// Builds one command from up to three axes, lower-case letters for relative and upper-case for
// absolute. The values 400, 0 and -200 give "L1,x400,z-200" in mode 0 and "L1,X400,Y0,Z-200" in a
// positive mode.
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
        // A relative move of 0 changes nothing and is left out, while an absolute 0 is a real
        // target and stays.
        if (relativ && werte[i] == 0) continue;
        if (!relativ && z.Vektormodus < 0) continue;
        text += ',';
        text += relativ ? klein[i] : gross[i];
        text += ZahlZuText(werte[i]);
    }
    // Waits for two acknowledgements. Three negative seven-digit values would make 32 characters,
    // more than the 30 a frame carries, and Rahmen would refuse them.
    Rahmen(s, text, AbschlussEOF, 2);
}

}  // namespace protokoll

// The size must follow the rows: one row too many does not compile, one too few leaves an empty
// entry at the end for KnopfbefehlZu to compare.
const std::array<Knopfbefehl, 29> Knopfbefehle = {{
    {"VersionsabfrageButton", protokoll::VersionsabfrageButtonClick, false},
    {"StatusabfrageButton", protokoll::StatusabfrageButtonClick, false},
    {"StartgeschwButton", protokoll::StartgeschwButtonClick, false},
    {"RampenlaengeButton", protokoll::RampenlaengeButtonClick, false},
    {"EndgeschwButton", protokoll::EndgeschwButtonClick, false},
    {"BremswinkelButton", protokoll::BremswinkelButtonClick, false},
    {"RefOffsetButton", protokoll::RefOffsetButtonClick, false},
    {"RefRichtungButton", protokoll::RefRichtungButtonClick, false},
    {"SetzeA1Button", protokoll::SetzeA1ButtonClick, false},
    {"ResetA1Button", protokoll::ResetA1ButtonClick, false},
    {"SetzeA2Button", protokoll::SetzeA2ButtonClick, false},
    {"ResetA2Button", protokoll::ResetA2ButtonClick, false},
    {"SetzeA3Button", protokoll::SetzeA3ButtonClick, false},
    {"ResetA3Button", protokoll::ResetA3ButtonClick, false},
    {"SetzeA4Button", protokoll::SetzeA4ButtonClick, false},
    {"ResetA4Button", protokoll::ResetA4ButtonClick, false},
    {"BefehlsfolgeButton", protokoll::BefehlsfolgeButtonClick, true},
    {"InFestwertspeicherButton", protokoll::InFestwertspeicherButtonClick, true},
    {"DelFestwertspeicherButton", protokoll::DelFestwertspeicherButtonClick, false},
    {"WartezeitButton", protokoll::WartezeitButtonClick, false},
    {"ResetButton", protokoll::ResetButtonClick, false},
    {"StoppenButton", protokoll::StoppenButtonClick, false},
    {"AnhaltenButton", protokoll::AnhaltenButtonClick, false},
    {"ReferenzButton", protokoll::ReferenzButtonClick, false},
    {"UnterbrechenButton", protokoll::UnterbrechenButtonClick, false},
    {"WeiterfahrtButton", protokoll::WeiterfahrtButtonClick, false},
    {"PositionButton", protokoll::PositionButtonClick, false},
    {"VektorButton", protokoll::VektorButtonClick, false},
    {"DauerbetriebButton", protokoll::DauerbetriebButtonClick, true},
}};

// Names must match exactly, case included. The pointer leads into the table and stays valid while
// the program runs; an unknown name gives nullptr, so callers must check.
const Knopfbefehl* KnopfbefehlZu(const std::string& knopf) {
    for (const Knopfbefehl& b : Knopfbefehle)
        if (knopf == b.Knopf) return &b;
    return nullptr;
}
