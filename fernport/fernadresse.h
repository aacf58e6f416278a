// A remote port's name as pyserial spells it: rfc2217://HOST:PORT or socket://HOST:PORT, an
// IPv6 host in brackets, no user and no path; the one query taken is ?ign_set_control (on
// rfc2217:// only).
#pragma once

#include <string>

struct Fernadresse {
    enum class Art { Rfc2217, Socket };
    Art art = Art::Rfc2217;
    std::string host;  // without brackets
    int port = 0;
    // pyserial's meaning: no answer to SET-CONTROL is awaited, the flow control's included.
    bool ohneSteuerbestaetigung = false;
    // "HOST:PORT" ("[::1]:PORT" for IPv6): the port's short name.
    std::string Kurz() const;
};

struct Adressfehler {
    enum class Art {
        KeinHost,     // nothing, or a character no host name has, before the port
        KeinTcpPort,  // no ":PORT", or a port outside 1..65535
        Benutzer,     // "user@" before the host
        Pfad,         // a "/" after the port
        Abfrage,      // a query other than ?ign_set_control: `teil` names it
        Zeichen,      // a byte no URL holds (blank, control, beyond ASCII): `teil` "<xHH>"
    };
    Art art = Art::KeinHost;
    std::string teil;  // the part refused, as written
};

// The name begins with rfc2217:// or socket:// (in any case): it names a remote port, valid
// or not.
bool IstFernadresse(const std::string& text);
// Reads a remote port's name; false with the reason.
bool FernadresseLesen(const std::string& text, Fernadresse& adresse, Adressfehler& fehler);
