// Fuzzes the remote port's URL. Against an oracle written apart from the parser (a regular
// expression of rfc2217://HOST:PORT and socket://HOST:PORT with pyserial's one query): the
// parser takes exactly what the oracle takes, with the same host, port and query; what it
// takes, written again from its fields, reads back the same; what it refuses is named by a
// part of the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "fernadresse.h"

namespace {

[[noreturn]] void Verletzt(const char* was, const std::string& text) {
    std::fprintf(stderr, "Fernadresse: %s\n  input: \"%s\"\n", was, text.c_str());
    std::abort();
}

struct Orakel {
    bool gut = false;
    bool telnet = false;
    std::string host;
    long port = 0;
    bool ohne = false;
};

Orakel Erwartet(const std::string& text) {
    Orakel o;
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return o;
    static const std::regex url(
        "^([A-Za-z0-9]+)://"
        "(\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]{1,253})):([0-9]+)(\\?(.*))?$");
    std::smatch m;
    if (!std::regex_match(text, m, url)) return o;
    std::string schema = m[1];
    for (char& c : schema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (schema != "rfc2217" && schema != "socket") return o;
    o.telnet = schema == "rfc2217";
    o.host = m[3].matched ? m[3].str() : m[4].str();
    // Leading zeros are taken, as pyserial's int() takes them.
    std::string ziffern = m[5];
    ziffern.erase(0, std::min(ziffern.find_first_not_of('0'), ziffern.size() - 1));
    if (ziffern.size() > 5) return o;
    o.port = std::stol(ziffern);
    if (o.port < 1 || o.port > 65535) return o;
    if (m[6].matched) {
        static const std::regex abfrage(
            "^ign_set_control(=[^&;]*)?([&;]ign_set_control(=[^&;]*)?)*$");
        if (!o.telnet || !std::regex_match(m[7].str(), abfrage)) return o;
        o.ohne = true;
    }
    o.gut = true;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    if (groesse > 512) return 0;
    const std::string text(reinterpret_cast<const char*>(daten), groesse);
    Fernadresse a;
    Adressfehler f;
    const bool gut = FernadresseLesen(text, a, f);
    const Orakel o = Erwartet(text);
    if (gut != o.gut)
        Verletzt(gut ? "taken, the oracle refuses" : "refused, the oracle takes", text);
    if (gut) {
        if (!IstFernadresse(text)) Verletzt("taken, yet not named remote", text);
        if (a.host != o.host || a.port != o.port || a.ohneSteuerbestaetigung != o.ohne ||
            (a.art == Fernadresse::Art::Rfc2217) != o.telnet)
            Verletzt("fields differ from the oracle's", text);
        const std::string wieder = std::string(o.telnet ? "rfc2217://" : "socket://") + a.Kurz() +
                                   (a.ohneSteuerbestaetigung ? "?ign_set_control" : "");
        Fernadresse b;
        Adressfehler g;
        if (!FernadresseLesen(wieder, b, g) || b.host != a.host || b.port != a.port ||
            b.ohneSteuerbestaetigung != a.ohneSteuerbestaetigung || b.art != a.art)
            Verletzt("written again, it reads otherwise", text);
    } else if (f.art != Adressfehler::Art::Zeichen && f.teil != "?" &&
               text.find(f.teil) == std::string::npos) {
        Verletzt("the part refused is not in the text", text);
    }
    return 0;
}
