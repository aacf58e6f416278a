/*
 * Turns the end of a reply wait into one Rahmenbefund and looks up what that outcome means.
 * BefundAus weighs how the wait ended against the bytes it took in, asking Ablehnung about a
 * refusal, and Urteilstabelle gives the fixed row for the result. Nothing is kept between calls.
 */
#include "rahmenurteil.h"

#include <array>

namespace {

using B = Rahmenbefund;
using Z = Zaehlung;

// The rows stand in the order of the enum, because Urteilstabelle indexes by the enum value and
// never compares befund. A new outcome needs its row at the same position.
constexpr std::array<Rahmenurteil, 12> Tabelle{{
    {B::Quittiert, false, Z::Antwort, "quittiert"},
    {B::QuittiertVoll, false, Z::Antwort, "quittiert, Puffer voll"},
    {B::Abgelehnt, true, Z::Ablehnung, "abgelehnt"},
    {B::KeineQuittierung, true, Z::Zeitueberschreitung, "keine Quittierung"},
    {B::StilleVoll, false, Z::Keine, "Stille bei vollem Puffer"},
    {B::OhneCR, true, Z::Zeitueberschreitung, "Antwort ohne CR"},
    {B::Ueberlang, true, Z::Keine, "überlange Antwort"},
    {B::Abgeschnitten, true, Z::Keine, "Rahmen abgeschnitten"},
    {B::Getrennt, true, Z::Keine, "Gerät getrennt"},
    {B::Abbruch, false, Z::Keine, "Abbruch durch Bediener"},
    {B::KeinPort, false, Z::Keine, "kein Port offen"},
    {B::Wartefehler, true, Z::Keine, "Wartefehler"},
}};

}  // namespace

const Rahmenurteil& Urteilstabelle(Rahmenbefund b) {
    return Tabelle[static_cast<std::size_t>(b)];
}

bool Ablehnung(const std::string& antwort) {
    for (const char c : antwort) {
        if (c == ZeichenLeer || c == ZeichenVoll) continue;
        return c == '?';
    }
    return false;
}

Rahmenbefund BefundAus(const Antwort& a, bool pufferVoll) {
    switch (a.ende) {
        case Warteende::MitCR:
            // Tested before the full buffer, so 0x03 "?" CR is Abgelehnt and not QuittiertVoll.
            if (Ablehnung(a.bytes)) return B::Abgelehnt;
            return a.bytes.find(ZeichenVoll) != std::string::npos ? B::QuittiertVoll : B::Quittiert;
        case Warteende::Stille: {
            // Flow bytes alone are no reply: the wait was a silence all the same, and one
            // that a 0x03 in it excuses as a full buffer does.
            bool voll = pufferVoll;
            for (const char c : a.bytes) {
                if (c == ZeichenVoll) voll = true;
                // Any other byte outranks a full buffer: 0x03 followed by "0" gives OhneCR, not
                // StilleVoll.
                if (c != ZeichenLeer && c != ZeichenVoll) return B::OhneCR;
            }
            return voll ? B::StilleVoll : B::KeineQuittierung;
        }
        case Warteende::Abbruch:
            return B::Abbruch;
        case Warteende::Getrennt:
            return B::Getrennt;
        case Warteende::Ueberlang:
            return B::Ueberlang;
        case Warteende::Fehler:
            return B::Wartefehler;
        case Warteende::KeinPort:
            return B::KeinPort;
    }
    return B::Wartefehler;
}
