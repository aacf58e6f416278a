/*
 * Takes a remote port's name apart from left to right (scheme, host, TCP port, query) and stops at
 * the first part it refuses, so the order of the checks decides which reason a name with several
 * errors gets. The result grows in a local Fernadresse and is copied out only at the end: a failed
 * reading leaves the caller's adresse as it was, a successful one leaves fehler alone.
 */
#include "fernadresse.h"

#include <cctype>

namespace {

// kopf must be in lower case, since only text is lowered; a text shorter than kopf does not match.
bool BeginntMit(const std::string& text, const char* kopf) {
    std::size_t i = 0;
    for (; kopf[i] != '\0'; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(kopf[i]))
            return false;
    return true;
}

bool Hostzeichen(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool Ipv6zeichen(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

}  // namespace

std::string Fernadresse::Kurz() const {
    // Hostzeichen admits no colon, so in an address that was read a colon means the host came in
    // brackets.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IstFernadresse(const std::string& text) {
    return BeginntMit(text, "rfc2217://") || BeginntMit(text, "socket://");
}

bool FernadresseLesen(const std::string& text, Fernadresse& adresse, Adressfehler& fehler) {
    Fernadresse a;
    std::size_t i;
    if (BeginntMit(text, "rfc2217://")) {
        a.art = Fernadresse::Art::Rfc2217;
        i = 10;
    } else if (BeginntMit(text, "socket://")) {
        a.art = Fernadresse::Art::Socket;
        i = 9;
    } else {
        fehler = {Adressfehler::Art::KeinHost, text};
        return false;
    }
    // A URL is printable ASCII: a blank, a control byte or a byte beyond ASCII is a typing
    // error, never part of a host or a query.
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xE4 gives "<xE4>", not
        // a negative index into hex.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            const char* hex = "0123456789ABCDEF";
            fehler = {Adressfehler::Art::Zeichen,
                      std::string("<x") + hex[b >> 4] + hex[b & 15] + ">"};
            return false;
        }
    }
    // The query is cut off first, so an '@' or '/' behind the '?' is not taken for a user or a
    // path.
    const std::size_t abfrage = text.find('?', i);
    const std::string rest =
        text.substr(i, abfrage == std::string::npos ? std::string::npos : abfrage - i);
    // Looked for before the host is read; otherwise "me:1@host:2" would be refused for its port.
    if (const auto at = rest.find('@'); at != std::string::npos) {
        fehler = {Adressfehler::Art::Benutzer, rest.substr(0, at + 1)};
        return false;
    }
    std::size_t p = 0;
    if (!rest.empty() && rest[0] == '[') {
        const auto zu = rest.find(']');
        if (zu == std::string::npos || zu == 1) {
            fehler = {Adressfehler::Art::KeinHost, rest};
            return false;
        }
        a.host = rest.substr(1, zu - 1);
        for (const char c : a.host)
            if (!Ipv6zeichen(c)) {
                fehler = {Adressfehler::Art::KeinHost, a.host};
                return false;
            }
        p = zu + 1;
    } else {
        while (p < rest.size() && Hostzeichen(rest[p])) ++p;
        a.host = rest.substr(0, p);
        // 253 is the longest host name DNS allows as text. The part reported runs one character
        // past the host: "ho$t:1" names "ho$".
        if (a.host.empty() || a.host.size() > 253 ||
            (p < rest.size() && rest[p] != ':' && rest[p] != '/')) {
            fehler = {Adressfehler::Art::KeinHost, rest.substr(0, p + 1)};
            return false;
        }
    }
    if (p >= rest.size() || rest[p] != ':') {
        if (p < rest.size() && rest[p] == '/')
            fehler = {Adressfehler::Art::Pfad, rest.substr(p)};
        else
            fehler = {Adressfehler::Art::KeinTcpPort, rest.substr(p)};
        return false;
    }
    ++p;
    const std::size_t ziffern = p;
    long port = 0;
    // Stops once the value leaves the range, so a long run of digits cannot overflow: port reaches
    // 65535 * 10 + 9 = 655359 at the most.
    while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p])) && port <= 65535)
        port = port * 10 + (rest[p++] - '0');
    if (p == ziffern || port < 1 || port > 65535 ||
        (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p])))) {
        // Starts at the colon, so a missing number still shows as ":".
        fehler = {Adressfehler::Art::KeinTcpPort, rest.substr(ziffern - 1)};
        return false;
    }
    if (p < rest.size()) {
        fehler = {rest[p] == '/' ? Adressfehler::Art::Pfad : Adressfehler::Art::KeinTcpPort,
                  rest.substr(p)};
        return false;
    }
    a.port = static_cast<int>(port);
    if (abfrage != std::string::npos) {
        // Parameters apart by '&' (pyserial takes ';' too); a value after '=' is taken as
        // pyserial takes it: the name alone counts. An empty one is refused as "?".
        std::size_t q = abfrage + 1;
        // A trailing separator opens one more, empty parameter: after "?ign_set_control&" q stands
        // at the end of the text, and the address is refused.
        for (;;) {
            std::size_t e = text.find_first_of("&;", q);
            if (e == std::string::npos) e = text.size();
            const std::string teil = text.substr(q, e - q);
            const std::string name = teil.substr(0, teil.find('='));
            if (name != "ign_set_control" || a.art != Fernadresse::Art::Rfc2217) {
                fehler = {Adressfehler::Art::Abfrage, name.empty() ? "?" : name};
                return false;
            }
            a.ohneSteuerbestaetigung = true;
            if (e == text.size()) break;
            q = e + 1;
        }
    }
    adresse = a;
    return true;
}
