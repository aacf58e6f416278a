#include "protokoll.h"

namespace {

bool Haken(Kontrollkaestchen k) {
    return Fenster != nullptr && Fenster->Angehakt(k);
}

int Eintrag(Auswahlgruppe g) {
    return Fenster != nullptr ? Fenster->GewaehlterEintrag(g) : -1;
}

// One frame of a command and its acknowledgements.
void Rahmen(const std::string& text, unsigned char abschluss, int quittungen = 1) {
    Zustand.Befehlspuffer = text;
    BefehlSenden(Zustand.Befehlspuffer, abschluss);
    for (int i = 0; i < quittungen; ++i) QuittungLesen();
}

// The interlock around every operator command: a command never starts inside another.
template <class Ablauf>
void Befehl(Ablauf ablauf) {
    if (Zustand.Belegt != 0) return;
    Zustand.Belegt = 1;
    ablauf();
    Zustand.Belegt = 0;
}

void Einzelbefehl(const char* text, unsigned char abschluss) {
    Befehl([&] { Rahmen(text, abschluss); });
}

void EndgeschwindigkeitSenden() {
    Befehl([] {
        const bool vektor = Haken(Kontrollkaestchen::Vektorfahrt);
        const bool referenz = Haken(Kontrollkaestchen::Referenzfahrt);
        if (!vektor && !referenz) return;
        Zustand.Endgeschwindigkeit = FeldLesen(Eingabefeld::Endgeschw);
        Zustand.Bremswinkel = FeldLesen(Eingabefeld::Bremswinkel);
        const std::string werte =
            ZahlZuText(Zustand.Endgeschwindigkeit) + "," + ZahlZuText(Zustand.Bremswinkel);
        if (vektor) Rahmen("#E1," + werte, AbschlussEOF);
        if (referenz) Rahmen("#E2," + werte, AbschlussEOF);
    });
}

// The same value for the three axes: two frames with CR, the last with EOF.
void DreiAchsen(const char* kopf, const std::string& rest) {
    static const char achsen[] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i)
        Rahmen(std::string(kopf) + achsen[i] + "," + rest, i < 2 ? AbschlussCR : AbschlussEOF);
}

}  // namespace

namespace protokoll {

void StartgeschwButtonClick() {
    Befehl([] {
        Zustand.Startgeschwindigkeit = FeldLesen(Eingabefeld::Startgeschw);
        Rahmen("#S" + ZahlZuText(Zustand.Startgeschwindigkeit), AbschlussEOF);
    });
}

void RampenlaengeButtonClick() {
    Befehl([] {
        Zustand.Rampenlaenge = FeldLesen(Eingabefeld::Rampenlaenge);
        Rahmen("#R" + ZahlZuText(Zustand.Rampenlaenge), AbschlussEOF);
    });
}

void EndgeschwButtonClick() {
    EndgeschwindigkeitSenden();
}
void BremswinkelButtonClick() {
    EndgeschwindigkeitSenden();
}

void RefOffsetButtonClick() {
    Befehl([] {
        Zustand.Referenzoffset = FeldLesen(Eingabefeld::RefOffset);
        DreiAchsen("#O", ZahlZuText(Zustand.Referenzoffset));
    });
}

void RefRichtungButtonClick() {
    Befehl([] {
        Zustand.Referenzrichtung = Eintrag(Auswahlgruppe::RefRichtung);
        const std::string p = ZahlZuText(Zustand.Referenzparameter);
        DreiAchsen("#D", ZahlZuText(Zustand.Referenzrichtung) + "," + p + "," + p + "," + p);
    });
}

void SetzeA1ButtonClick() {
    Einzelbefehl("A1,1", AbschlussEOF);
}
void ResetA1ButtonClick() {
    Einzelbefehl("A1,0", AbschlussEOF);
}
void SetzeA2ButtonClick() {
    Einzelbefehl("A2,1", AbschlussEOF);
}
void ResetA2ButtonClick() {
    Einzelbefehl("A2,0", AbschlussEOF);
}
void SetzeA3ButtonClick() {
    Einzelbefehl("A3,1", AbschlussEOF);
}
void ResetA3ButtonClick() {
    Einzelbefehl("A3,0", AbschlussEOF);
}
void SetzeA4ButtonClick() {
    Einzelbefehl("A4,1", AbschlussEOF);
}
void ResetA4ButtonClick() {
    Einzelbefehl("A4,0", AbschlussEOF);
}

void WartezeitButtonClick() {
    Befehl([] {
        Zustand.Wartezeit = FeldLesen(Eingabefeld::Wartezeit);
        Rahmen("W" + ZahlZuText(Zustand.Wartezeit), AbschlussEOF);
    });
}

void ResetButtonClick() {
    Einzelbefehl("@R", AbschlussCR);
}
void StoppenButtonClick() {
    Einzelbefehl("@S", AbschlussCR);
}
void AnhaltenButtonClick() {
    Einzelbefehl("@B", AbschlussCR);
}
void UnterbrechenButtonClick() {
    Einzelbefehl("@A", AbschlussCR);
}
void WeiterfahrtButtonClick() {
    Einzelbefehl("@C", AbschlussCR);
}
void DelFestwertspeicherButtonClick() {
    Einzelbefehl("@E", AbschlussCR);
}

void ReferenzButtonClick() {
    Befehl([] {
        std::string achsen;
        if (Haken(Kontrollkaestchen::RefX)) achsen += 'x';
        if (Haken(Kontrollkaestchen::RefY)) achsen += 'y';
        if (Haken(Kontrollkaestchen::RefZ)) achsen += 'z';
        if (achsen.empty()) return;
        Rahmen("$H" + achsen, AbschlussEOF);
    });
}

void VektorButtonClick() {
    Befehl([] {
        Zustand.VektorX = FeldLesen(Eingabefeld::VektorX);
        Zustand.VektorY = FeldLesen(Eingabefeld::VektorY);
        Zustand.VektorZ = FeldLesen(Eingabefeld::VektorZ);
        Zustand.Vektormodus = Eintrag(Auswahlgruppe::Vektor);
        const bool relativ = Zustand.Vektormodus == 0;
        const std::int32_t werte[] = {Zustand.VektorX, Zustand.VektorY, Zustand.VektorZ};
        const char klein[] = {'x', 'y', 'z'};
        const char gross[] = {'X', 'Y', 'Z'};
        std::string text = "L1";
        for (int i = 0; i < 3; ++i) {
            if (relativ && werte[i] == 0) continue;
            if (!relativ && Zustand.Vektormodus < 0) continue;
            text += ',';
            text += relativ ? klein[i] : gross[i];
            text += ZahlZuText(werte[i]);
        }
        Rahmen(text, AbschlussEOF, 2);
    });
}

}  // namespace protokoll
