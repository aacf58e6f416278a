// Fuzzes varnek_cli's reading of its command line with any argument vector (the input split
// at zero bytes, which no argument can hold). The reading is pure: it opens no file and sends
// nothing, and gives either a usage error, which holds no command and so no frame, or a
// command. What a command will send is checked against the frame line's reader and an
// independent reading of the numbers; a runner option may stand anywhere before "--".
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "befehlszeile.h"
#include "kommando.h"
#include "maskierung.h"
#include "rahmenzeile.h"
#include "sitzung.h"

namespace {

std::vector<std::string> argumente;

[[noreturn]] void Verletzt(const std::string& was) {
    std::string args;
    for (const auto& a : argumente) args += " \"" + Maskieren(a) + "\"";
    std::fprintf(stderr, "Argumente: %s\n  args:%s\n", was.c_str(), args.c_str());
    std::abort();
}

std::vector<std::string> Zerlegen(const std::string& s, char z) {
    std::vector<std::string> r;
    std::size_t a = 0;
    for (;;) {
        const std::size_t e = s.find(z, a);
        r.push_back(s.substr(a, e == std::string::npos ? e : e - a));
        if (e == std::string::npos) return r;
        a = e + 1;
    }
}

// A number argument as the C library reads it: digits with an optional sign, nothing else.
bool Zahl(const std::string& w, long long& wert) {
    if (w.empty() || w.find_first_not_of("+-0123456789") != std::string::npos) return false;
    if (w.find_first_of("+-", 1) != std::string::npos) return false;
    errno = 0;
    char* ende = nullptr;
    wert = std::strtoll(w.c_str(), &ende, 10);
    return errno == 0 && *ende == '\0' && ende != w.c_str() && w != "+" && w != "-";
}

// A button's command: the row its words pick, and every number argument in its field as the
// window would hold it.
void Knopf(const Befehlszeile& b, const Auftrag& a) {
    if (a.befehl == nullptr) Verletzt("a button's command without its row");
    const Verbspalte& v = a.befehl->Verb;
    if (v.Verb == nullptr || b.woerter.empty() || b.woerter[0] != v.Verb)
        Verletzt("the command's row is not of the verb given");
    const std::vector<std::string> waehler =
        *v.Woerter ? Zerlegen(v.Woerter, ' ') : std::vector<std::string>{};
    for (std::size_t i = 0; i < v.Argumente.size(); ++i) {
        const Verbargument& arg = v.Argumente[i];
        const std::size_t k = 1 + waehler.size() + i;
        if (arg.Name == nullptr || arg.Woerter != nullptr || k >= b.woerter.size()) continue;
        long long wert = 0;
        if (!Zahl(b.woerter[k], wert) || wert < INT32_MIN || wert > INT32_MAX)
            Verletzt("took \"" + Maskieren(b.woerter[k]) + "\" as a 32-bit number");
        if (a.eingaben.Feld(arg.Feld) != std::to_string(wert))
            Verletzt("the field holds \"" + Maskieren(a.eingaben.Feld(arg.Feld)) + "\" for " +
                     b.woerter[k]);
    }
}

void Befehl(const Befehlszeile& b) {
    if (b.hilfe) return;
    if (!b.kommando) Verletzt("a command line without a command");
    if (b.woerter.empty()) Verletzt("a command without its verb");
    const Auftrag* a = b.kommando->Einzelauftrag();
    if (a == nullptr) return;
    switch (a->art) {
        case Auftrag::Art::Senden: {
            // The frame is the frame line's reading of the one argument (its default
            // terminator is the frame's own when the text writes none).
            if (b.woerter.size() != 2) Verletzt("senden with other than one text");
            if (!Sendbar(a->text) || (a->abschluss != 0x0D && a->abschluss != 0x01))
                Verletzt("an unsendable frame");
            const auto r = RahmenzeileLesen(b.woerter[1], a->abschluss);
            const auto* rz = std::get_if<Rahmenzeile>(&r);
            if (!rz || rz->text != a->text || rz->abschluss != a->abschluss)
                Verletzt("senden's frame is not the frame line's reading of its text");
            if (b.woerter[1].empty()) Verletzt("senden took an empty text");
            break;
        }
        case Auftrag::Art::Knopf:
            Knopf(b, *a);
            break;
        default:
            Verletzt("a command of another kind than a button or a frame");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    argumente.clear();
    if (groesse > 0)
        argumente = Zerlegen(std::string(reinterpret_cast<const char*>(daten), groesse), '\0');
    if (argumente.size() > 64) return 0;

    const auto gelesen = BefehlszeileLesen(argumente);
    if (const auto* f = std::get_if<Aufruffehler>(&gelesen)) {
        if (f->text.empty()) Verletzt("a usage error without a message");
        // One clean line: the words it quotes carry no control into the terminal.
        for (const unsigned char c : f->text)
            if (c < 0x20 || c == 0x7F) Verletzt("a control byte in a usage error: " + f->text);
        return 0;
    }
    const Befehlszeile& b = std::get<Befehlszeile>(gelesen);
    Befehl(b);

    // A runner option may stand anywhere before "--": in front, it changes nothing else.
    if (b.hilfe) return 0;
    std::vector<std::string> vorn{"--port=COM3"};
    vorn.insert(vorn.end(), argumente.begin(), argumente.end());
    const auto wieder = BefehlszeileLesen(vorn);
    const auto* w = std::get_if<Befehlszeile>(&wieder);
    if (!w) Verletzt("refused with --port in front: " + std::get<Aufruffehler>(wieder).text);
    if (w->woerter != b.woerter || w->allgemein.json != b.allgemein.json ||
        w->allgemein.mitschnitt != b.allgemein.mitschnitt)
        Verletzt("--port in front changed the command");
    if (w->allgemein.port != (b.allgemein.port == "COM1" ? w->allgemein.port : b.allgemein.port) ||
        (w->allgemein.port != "COM3" && w->allgemein.port != b.allgemein.port))
        Verletzt("--port in front: port " + w->allgemein.port);
    return 0;
}
