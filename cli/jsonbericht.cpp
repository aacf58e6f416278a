/*
 * Writes the report by hand as a single JSON object. Text goes through Json for escaping, while
 * numbers and truth values are appended directly. The command's JsonZusatz goes in unescaped
 * before the last brace, so it must bring its own leading comma; b.kommando must be set, which
 * rules out a --help line.
 */
#include "jsonbericht.h"

#include <cstdio>

#include "kommando.h"

namespace {

std::string Json(const std::string& utf8) {
    std::string r = "\"";
    for (const unsigned char c : utf8) {
        switch (c) {
            case '"':
                r += "\\\"";
                break;
            case '\\':
                r += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    char h[8];
                    std::snprintf(h, sizeof h, "\\u%04x", c);
                    r += h;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

}  // namespace

std::string JsonBericht(const Befehlszeile& b, int status, const Endstatus::Stand& e,
                        const Laufbericht::Quantile& q, bool unterbrochen,
                        const std::string& portdetail) {
    std::string befehl;
    for (const std::string& w : b.woerter) befehl += (befehl.empty() ? "" : " ") + w;
    std::string j = "{\"befehl\":" + Json(befehl) + ",\"port\":" + Json(b.allgemein.port) +
                    ",\"exit\":" + std::to_string(status) +
                    ",\"rahmen\":" + std::to_string(e.rahmen) +
                    ",\"antworten\":" + std::to_string(e.antworten) +
                    ",\"zeitueberschreitungen\":" + std::to_string(e.zeitueberschreitungen) +
                    ",\"abgelehnt\":" + std::to_string(e.abgelehnt) +
                    ",\"abgebrochen\":" + (unterbrochen || e.abgebrochen ? "true" : "false");
    char zahl[64];
    j += ",\"rtt_ms\":{";
    const std::pair<const char*, double> werte[] = {
        {"min", q.min}, {"median", q.median}, {"p99", q.p99}, {"max", q.max}};
    for (std::size_t i = 0; i < 4; ++i) {
        std::snprintf(zahl, sizeof zahl, "%s\"%s\":%.3f", i ? "," : "", werte[i].first,
                      werte[i].second);
        j += zahl;
    }
    j += "},\"fehler\":[";
    std::vector<Fehlschlagsmeldung> fehler = e.fehler;
    // Endstatus keeps a failed open only as a flag, so its entry is added here, to a copy.
    if (e.portfehler) fehler.push_back({"Port", portdetail, 0});
    for (std::size_t i = 0; i < fehler.size(); ++i) {
        const auto& f = fehler[i];
        j += std::string(i ? "," : "") + "{\"art\":" + Json(f.art) + ",\"text\":" + Json(f.text) +
             (f.zeile > 0 ? ",\"zeile\":" + std::to_string(f.zeile) : "") + "}";
    }
    return j + "]" + b.kommando->JsonZusatz() + "}";
}
