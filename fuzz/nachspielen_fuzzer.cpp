// Fuzzes the simulator's transcript reader, which a replay (--nachspielen) answers from. Any
// file either reads whole or is refused with a message that names its first bad line; what
// it reads agrees with the console's own reader of the escapes; and the recorded controller
// answers each frame with what followed its occurrences, in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "maskierung.h"
#include "pruefen.h"
#include "transcript.h"

namespace {

using vsim::TranscriptLine;

std::string_view eingabe;

[[noreturn]] void Verletzt(const std::string& was) {
    std::fprintf(stderr, "Nachspielen: %s\n  file: \"%s\"\n", was.c_str(),
                 Maskieren(eingabe.substr(0, 3000)).c_str());
    std::abort();
}

std::string_view Feld(std::string_view zeile, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) zeile.remove_prefix(zeile.find('\t') + 1);
    return zeile.substr(0, zeile.find('\t'));
}

// The line number a refusal names ("line 3: ..."), or 0.
std::size_t Nummer(const std::string& fehler) {
    if (fehler.rfind("line ", 0) != 0) return 0;
    std::size_t n = 0, i = 5;
    for (; i < fehler.size() && fehler[i] >= '0' && fehler[i] <= '9'; ++i)
        n = n * 10 + static_cast<std::size_t>(fehler[i] - '0');
    return fehler.compare(i, 2, ": ") == 0 ? n : 0;
}

// The bytes fields agree with the console's reader: what it reads the simulator reads the same;
// the simulator may take more only where the console refuses a byte's hex spelling that has a
// spelling of its own (<x41> for "A"), which the console never writes.
void WieDieKonsole(const std::vector<TranscriptLine>& gelesen,
                   const std::vector<std::string_view>& zeilen) {
    for (const TranscriptLine& l : gelesen) {
        if (l.kind == TranscriptLine::Kind::Info) continue;
        const std::string_view feld = Feld(zeilen[l.number - 1], 2);
        Zeilenfehler f;
        const auto konsole = MaskiertLesen(feld, &f);
        if (konsole ? *konsole != l.bytes : f.was.rfind("Maskierung <x", 0) != 0)
            Verletzt("line " + std::to_string(l.number) +
                     " reads otherwise than the console reads " + "it: \"" + Maskieren(l.bytes) +
                     "\"" + (konsole ? "" : ", console: " + Fehlertext(f)));
    }
}

// The recorded controller, held plainly: for each frame (text and terminator) what followed
// each of its occurrences.
void Aufnahme(const std::vector<TranscriptLine>& gelesen) {
    std::map<std::string, std::vector<std::vector<std::string>>> folgen;
    std::vector<std::string>* laufend = nullptr;
    std::string teil;
    double vorher = 0;
    for (const TranscriptLine& l : gelesen) {
        if (l.t < vorher) teil.clear(), laufend = nullptr;  // the console started again
        vorher = l.t;
        if (l.kind == TranscriptLine::Kind::Tx) {
            for (const char c : l.bytes) {
                teil += c;
                if (c != '\r' && c != '\x01') continue;
                auto& vorkommen = folgen[teil];
                vorkommen.emplace_back();
                laufend = &vorkommen.back();
                teil.clear();
            }
        } else if (l.kind != TranscriptLine::Kind::Info && laufend && !l.bytes.empty()) {
            laufend->push_back(l.bytes);
        }
    }

    std::istringstream in{std::string(eingabe)};
    std::string fehler;
    auto aufnahme = vsim::Recording::read(in, fehler);
    if (!aufnahme) Verletzt("the recording refuses a file that reads: " + fehler);
    std::size_t anzahl = 0;
    for (const auto& [rahmen, vorkommen] : folgen) anzahl += vorkommen.size();
    if (aufnahme->frameCount() != anzahl)
        Verletzt("recording holds " + std::to_string(aufnahme->frameCount()) + " frames, not " +
                 std::to_string(anzahl));
    for (const auto& [rahmen, vorkommen] : folgen) {
        const std::string text = rahmen.substr(0, rahmen.size() - 1);
        // In recorded order, then the last occurrence again.
        for (std::size_t k = 0; k <= vorkommen.size(); ++k) {
            const auto& soll = vorkommen[std::min(k, vorkommen.size() - 1)];
            const auto ist = aufnahme->next(text, rahmen.back());
            if (!ist) Verletzt("recorded frame \"" + Maskieren(rahmen) + "\" not found");
            bool gleich = ist->size() == soll.size();
            for (std::size_t i = 0; gleich && i < soll.size(); ++i) {
                gleich = (*ist)[i].bytes == soll[i];
                if ((*ist)[i].delay.count() < 0) Verletzt("a reply before its frame");
            }
            if (!gleich)
                Verletzt("occurrence " + std::to_string(k + 1) + " of \"" + Maskieren(rahmen) +
                         "\" is answered otherwise than recorded");
        }
    }
    // A frame never recorded gets no answer.
    const std::string fremd = "nie gesendet";
    if (!folgen.count(fremd + '\r') && aufnahme->next(fremd, '\r'))
        Verletzt("a frame never recorded is answered");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    eingabe = std::string_view(reinterpret_cast<const char*>(daten), groesse);
    const auto zeilen = Zeilen(eingabe);
    const vsim::ParsedTranscript p = vsim::parseTranscript(eingabe);
    if (p.ok()) {
        if (p.lines.size() != zeilen.size() || p.lines.empty())
            Verletzt("read " + std::to_string(p.lines.size()) + " lines of " +
                     std::to_string(zeilen.size()));
        for (std::size_t i = 0; i < p.lines.size(); ++i)
            if (p.lines[i].number != i + 1) Verletzt("line numbers out of order");
        WieDieKonsole(p.lines, zeilen);
        Aufnahme(p.lines);
        return 0;
    }

    if (!p.lines.empty()) Verletzt("a refused file left lines");
    if (!Lesbar(p.error)) Verletzt("message is no clean line: " + Maskieren(p.error));
    const std::size_t n = Nummer(p.error);
    if (n == 0) {
        // Only an empty file is refused as a whole here (the limits lie far above the inputs).
        if (!zeilen.empty()) Verletzt("refusal names no line: " + p.error);
        return 0;
    }
    if (n > zeilen.size() + 1) Verletzt("refusal names a line past the end: " + p.error);
    // The first bad line: the lines before it read, and the file cut after it is refused alike.
    if (n > 1 && !vsim::parseTranscript(Anfang(eingabe, n - 1)).ok())
        Verletzt("refused at line " + std::to_string(n) + ", but the lines before are too");
    if (vsim::parseTranscript(Anfang(eingabe, n)).error != p.error)
        Verletzt("the refusal of line " + std::to_string(n) + " depends on the lines after it");
    return 0;
}
