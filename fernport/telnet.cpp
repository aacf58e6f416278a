/*
 * Splits the server's byte stream into data, option commands and subnegotiations with a state
 * machine that Aufnehmen drives byte by byte. Its state lives in members, so a sequence may be cut
 * anywhere between two calls. Commands go to Befehl, which updates the option tables and may queue
 * an answer; complete subnegotiations go to Unterverhandlung, which stores what the server
 * reported. Offers, answers and commands gather in ausgabe_ until the caller fetches them with
 * Ausgabe.
 */
#include "telnet.h"

namespace telnet {

std::string Kodieren(const std::string& daten) {
    std::string aus;
    aus.reserve(daten.size() + 8);
    for (const char c : daten) {
        aus += c;
        // Where char is signed, 0xFF is -1 and would never equal IAC without the cast.
        if (static_cast<std::uint8_t>(c) == IAC) aus += c;
    }
    return aus;
}

Schicht::Schicht(bool comport) : comport_(comport) {}

bool Schicht::Unser(std::uint8_t option) const {
    return option == BINARY || option == SGA || (comport_ && option == COMPORT);
}

bool Schicht::Seins(std::uint8_t option) const {
    // COMPORT is missing here because it is agreed on our side only: a server's WILL for it gets
    // DONT.
    return option == BINARY || option == SGA;
}

void Schicht::Senden(std::uint8_t verb, std::uint8_t option) {
    // Drops the command whole, never a part of it: at 4093 waiting bytes it still fits, at 4094 it
    // does not.
    if (ausgabe_.size() + 3 > AusgabeGrenze) return;
    ausgabe_ += static_cast<char>(IAC);
    ausgabe_ += static_cast<char>(verb);
    ausgabe_ += static_cast<char>(option);
}

void Schicht::Beginnen() {
    // Marking the offer as open lets Befehl take the server's DO as its answer and stay silent.
    // SGA is not offered, only accepted when the server brings it up.
    uns_[BINARY].angefragt = true;
    Senden(WILL, BINARY);
    ihm_[BINARY].angefragt = true;
    Senden(DO, BINARY);
    if (comport_) {
        uns_[COMPORT].angefragt = true;
        Senden(WILL, COMPORT);
    }
}

std::string Schicht::Ausgabe() {
    std::string a;
    a.swap(ausgabe_);
    return a;
}

// 9600 baud as the four bytes 00 00 25 80 goes out as FF FA 2C 01 00 00 25 80 FF F0. AusgabeGrenze
// does not hold this back, but the bytes count towards it in Senden.
void Schicht::Comportbefehl(std::uint8_t befehl, const std::string& wert) {
    std::string b;
    b += static_cast<char>(IAC);
    b += static_cast<char>(SB);
    b += static_cast<char>(COMPORT);
    b += static_cast<char>(befehl);
    b += Kodieren(wert);
    b += static_cast<char>(IAC);
    b += static_cast<char>(SE);
    ausgabe_ += b;
}

// Answers follow RFC 854's rule against loops: a request to enter a state already entered is
// not acknowledged, and an answer to our own request is not answered again.
void Schicht::Befehl(std::uint8_t verb, std::uint8_t option) {
    // DO and DONT speak of our side (uns_), WILL and WONT of the server's (ihm_). Both tables have
    // 256 entries, so every option byte is a valid index.
    Option& u = uns_[option];
    Option& h = ihm_[option];
    switch (verb) {
        case DO:
            if (Unser(option)) {
                if (!u.an && !u.angefragt) Senden(WILL, option);
                u.an = true;
            } else {
                Senden(WONT, option);
            }
            u.angefragt = false;
            break;
        case DONT:
            if (u.an && !u.angefragt) Senden(WONT, option);
            // A refusal counts for BINARY only if it was on or offered, and either direction sets
            // the same flag. Once set, the flags stay, even if the server agrees later.
            if (option == BINARY && (u.an || u.angefragt)) binaerAbgelehnt_ = true;
            if (option == COMPORT && comport_) comportAbgelehnt_ = true;
            u.an = false;
            u.angefragt = false;
            break;
        case WILL:
            if (Seins(option)) {
                if (!h.an && !h.angefragt) Senden(DO, option);
                h.an = true;
            } else {
                Senden(DONT, option);
            }
            h.angefragt = false;
            break;
        case WONT:
            if (h.an && !h.angefragt) Senden(DONT, option);
            if (option == BINARY && (h.an || h.angefragt)) binaerAbgelehnt_ = true;
            h.an = false;
            h.angefragt = false;
            break;
        default:
            break;
    }
}

void Schicht::Unterverhandlung() {
    // An overlong payload is ignored as a whole rather than read cut short. The first byte is the
    // option, the second the command.
    if (sbUebervoll_ || sb_.size() < 2 || static_cast<std::uint8_t>(sb_[0]) != COMPORT) return;
    const auto befehl = static_cast<std::uint8_t>(sb_[1]);
    // Lets 101 to 112 through, so was is 1 to 12 and fits the 16 entries of antworten_. Answer 105
    // with the value 9 becomes was 5 and sets steuerung_[9].
    if (befehl <= Antwortversatz || befehl > Antwortversatz + PurgeData) return;
    const std::uint8_t was = befehl - Antwortversatz;
    Rueckmeldung& r = antworten_[was];
    ++r.anzahl;
    r.wert = sb_.substr(2);
    if (was == SetControl && r.wert.size() == 1)
        steuerung_[static_cast<std::uint8_t>(r.wert[0])] = true;
    if (was == NotifyModemstate && r.wert.size() == 1)
        modem_ = static_cast<std::uint8_t>(r.wert[0]);
}

void Schicht::Aufnehmen(const char* bytes, std::size_t n, std::string& daten) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        switch (lage_) {
            case Lage::Daten:
                if (b == IAC)
                    lage_ = Lage::Iac;
                else
                    daten += static_cast<char>(b);
                break;
            case Lage::Iac:
                if (b == IAC) {
                    daten += static_cast<char>(b);
                    lage_ = Lage::Daten;
                } else if (b >= WILL && b <= DONT) {
                    // Kept in a member because the option byte may come only with the next call.
                    verb_ = b;
                    lage_ = Lage::Verb;
                } else if (b == SB) {
                    sb_.clear();
                    sbUebervoll_ = false;
                    lage_ = Lage::Sb;
                } else {
                    // NOP, GA, DM, a lone SE and the other commands carry nothing for us.
                    lage_ = Lage::Daten;
                }
                break;
            case Lage::Verb:
                Befehl(verb_, b);
                lage_ = Lage::Daten;
                break;
            case Lage::Sb:
                if (b == IAC) {
                    lage_ = Lage::SbIac;
                } else if (sb_.size() < SbGrenze) {
                    sb_ += static_cast<char>(b);
                } else {
                    sbUebervoll_ = true;
                }
                break;
            case Lage::SbIac:
                if (b == IAC) {
                    if (sb_.size() < SbGrenze)
                        sb_ += static_cast<char>(b);
                    else
                        sbUebervoll_ = true;
                    lage_ = Lage::Sb;
                } else if (b == SE) {
                    Unterverhandlung();
                    lage_ = Lage::Daten;
                } else {
                    // A subnegotiation cut by another command (RFC 855 leaves it open): it is
                    // dropped, and the command is read as one.
                    lage_ = Lage::Iac;
                    // Reads the same byte again as a command. At i == 0 the unsigned index wraps,
                    // and the loop's ++i brings it back to 0.
                    --i;
                }
                break;
        }
    }
}

}  // namespace telnet
