// The telnet layer of a remote port (RFC 854, 855): bytes from the server in, data bytes and
// what the server said out, and the bytes to answer it with. Options agreed: BINARY both ways
// (RFC 856), SUPPRESS-GO-AHEAD (RFC 858) and, for rfc2217://, COM-PORT-OPTION (RFC 2217) on
// our side; every other option is refused. No I/O: the Port's transport moves the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t BINARY = 0, ECHO = 1, SGA = 3, COMPORT = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the same + 100.
enum Comport : std::uint8_t {
    SetBaudrate = 1,
    SetDatasize = 2,
    SetParity = 3,
    SetStopsize = 4,
    SetControl = 5,
    NotifyLinestate = 6,
    NotifyModemstate = 7,
    SetModemstateMask = 11,
    PurgeData = 12,
};
constexpr std::uint8_t Antwortversatz = 100;
// SET-CONTROL values used here.
constexpr std::uint8_t KeinFluss = 1, DtrAus = 9, RtsAus = 12;
// PURGE-DATA: both buffers of the server's port.
constexpr std::uint8_t BeidePuffer = 3;

// A subnegotiation's payload is kept up to this many bytes; the rest up to its end is
// dropped (COM-PORT-OPTION's longest answer, SIGNATURE aside, is five bytes).
constexpr std::size_t SbGrenze = 64;
// Answers to the server that wait to be sent are kept up to this many bytes; a server that
// negotiates without end gets no more until they went out.
constexpr std::size_t AusgabeGrenze = 4096;

// Every data byte 0xFF doubled.
std::string Kodieren(const std::string& daten);

class Schicht {
  public:
    // `comport`: offer COM-PORT-OPTION (rfc2217://); without it, only BINARY and SGA.
    explicit Schicht(bool comport);

    // Our offers: WILL and DO BINARY, WILL COM-PORT-OPTION. Queued for Ausgabe.
    void Beginnen();
    // Takes received bytes; appends the data bytes among them to `daten`.
    void Aufnehmen(const char* bytes, std::size_t n, std::string& daten);
    // The bytes to send the server now (answers, offers, commands); emptied by the call.
    std::string Ausgabe();
    bool AusgabeWartet() const { return !ausgabe_.empty(); }

    // Queues IAC SB COM-PORT-OPTION befehl wert IAC SE (wert's 0xFF doubled).
    void Comportbefehl(std::uint8_t befehl, const std::string& wert);

    bool BinaerHin() const { return uns_[BINARY].an; }
    bool BinaerHer() const { return ihm_[BINARY].an; }
    bool ComportAn() const { return uns_[COMPORT].an; }
    // The server refused an option that we need (DONT/WONT after our offer, or at all).
    bool BinaerAbgelehnt() const { return binaerAbgelehnt_; }
    bool ComportAbgelehnt() const { return comportAbgelehnt_; }

    // The server's answer to a COM-PORT-OPTION command (1..12): its value bytes, and how many
    // answers came.
    struct Rueckmeldung {
        int anzahl = 0;
        std::string wert;  // the last one
    };
    const Rueckmeldung& Antwort(std::uint8_t befehl) const { return antworten_[befehl & 15]; }
    // SET-CONTROL answers seen, by value.
    bool SteuerungBestaetigt(std::uint8_t wert) const { return steuerung_[wert]; }
    // NOTIFY-MODEMSTATE's last byte; -1 while the server sent none.
    int Modemzustand() const { return modem_; }

  private:
    struct Option {
        bool an = false;
        bool angefragt = false;  // we offered or asked, and the answer is out
    };
    void Senden(std::uint8_t verb, std::uint8_t option);
    void Befehl(std::uint8_t verb, std::uint8_t option);
    void Unterverhandlung();
    bool Unser(std::uint8_t option) const;
    bool Seins(std::uint8_t option) const;

    enum class Lage { Daten, Iac, Verb, Sb, SbIac };
    Lage lage_ = Lage::Daten;
    std::uint8_t verb_ = 0;
    bool comport_;
    std::array<Option, 256> uns_{}, ihm_{};
    bool binaerAbgelehnt_ = false, comportAbgelehnt_ = false;
    std::string sb_;
    bool sbUebervoll_ = false;
    std::string ausgabe_;
    std::array<Rueckmeldung, 16> antworten_{};
    std::array<bool, 256> steuerung_{};
    int modem_ = -1;
};

}  // namespace telnet
