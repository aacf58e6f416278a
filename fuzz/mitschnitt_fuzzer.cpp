// Fuzzes the transcript's reader, and its writer against both readers. The first byte
// picks how the rest is read (bit 0):
//   - 0, as a file: it reads or is refused with a message naming its first bad line; what it
//     reads the simulator's replay reads alike (the console's reader is the stricter one);
//   - 1, as events for the line formatter (below): every line written reads back, with both
//     readers, to the event's kind, bytes or text, time, round trip and silence.
// Events: a byte h, kind h % 6 (TX, RX, late RX, POLL, INFO, a move's report RX), (h >> 3)
// bytes of text, then two
// bytes of time since the last event (in 1/1024 s) and, for RX and INFO, one byte picking a
// round trip or silence (0: none). Written with three decimals, they read back to within half
// of the last one.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "maskierung.h"
#include "mitschnittformat.h"
#include "mitschnittleser.h"
#include "pruefen.h"
#include "transcript.h"

namespace {

using Art = Mitschnittzeile::Art;
using vsim::TranscriptLine;

std::string_view eingabe;

[[noreturn]] void Verletzt(const std::string& was) {
    std::fprintf(stderr, "Mitschnitt: %s\n  input: \"%s\"\n", was.c_str(),
                 Maskieren(eingabe.substr(0, 3000)).c_str());
    std::abort();
}

std::size_t Zeilenzahl(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t a = 0; a < s.size(); ++n) {
        const std::size_t lf = s.find('\n', a);
        a = lf == std::string_view::npos ? s.size() : lf + 1;
    }
    return n;
}

std::size_t Nummer(const std::string& fehler) {
    if (fehler.rfind("Zeile ", 0) != 0) return 0;
    std::size_t n = 0, i = 6;
    for (; i < fehler.size() && fehler[i] >= '0' && fehler[i] <= '9'; ++i)
        n = n * 10 + static_cast<std::size_t>(fehler[i] - '0');
    return fehler.compare(i, 2, ": ") == 0 ? n : 0;
}

TranscriptLine::Kind Simart(Art a) {
    switch (a) {
        case Art::TX:
            return TranscriptLine::Kind::Tx;
        case Art::RX:
            return TranscriptLine::Kind::Rx;
        case Art::Poll:
            return TranscriptLine::Kind::Poll;
        default:
            return TranscriptLine::Kind::Info;
    }
}

// A line the console's reader took: the simulator's reader takes it the same way.
void WieDerSimulator(const Mitschnittzeile& z, const TranscriptLine& s, std::size_t nummer) {
    const auto wo = [nummer] { return "line " + std::to_string(nummer); };
    if (s.kind != Simart(z.art)) Verletzt(wo() + ": the simulator reads another kind");
    // The simulator keeps an INFO text as it stands; the bytes it must read alike.
    if (z.art != Art::Info && s.bytes != z.inhalt)
        Verletzt(wo() + ": the simulator reads other bytes: \"" + Maskieren(s.bytes) + "\"");
    if (s.t != z.t) Verletzt(wo() + ": the simulator reads another t=");
    if (z.art == Art::RX && (s.replyEnd != (z.rttMs >= 0) || s.late != z.spaet))
        Verletzt(wo() + ": the simulator reads another end of reply or late");
    if (z.art == Art::Info && s.silence != (z.stilleS >= 0))
        Verletzt(wo() + ": the simulator reads another time-out");
}

void AlsDatei() {
    const Mitschnittinhalt m = MitschnittAusText(eingabe);
    const std::size_t zeilen = Zeilenzahl(eingabe);
    if (m.Gelesen()) {
        // Only a last line without its line end may be left out, as a killed writer's.
        const std::size_t soll = m.abgeschnitten ? zeilen - 1 : zeilen;
        if (m.zeilen.size() != soll || m.zeilen.empty())
            Verletzt("read " + std::to_string(m.zeilen.size()) + " lines of " +
                     std::to_string(zeilen));
        if (m.abgeschnitten && (eingabe.empty() || eingabe.back() == '\n'))
            Verletzt("a cut last line said of a file that ends with its line end");
        for (std::size_t i = 0; i < m.zeilen.size(); ++i)
            if (m.zeilen[i].nummer != i + 1) Verletzt("line numbers out of order");
        const auto s = vsim::parseTranscript(Anfang(eingabe, m.zeilen.size()));
        if (!s.ok()) Verletzt("the simulator refuses what the console reads: " + s.error);
        for (std::size_t i = 0; i < m.zeilen.size(); ++i)
            WieDerSimulator(m.zeilen[i], s.lines[i], i + 1);
        return;
    }
    if (!m.zeilen.empty()) Verletzt("a refused file left lines");
    if (!Lesbar(m.fehler)) Verletzt("message is no clean line: " + Maskieren(m.fehler));
    const std::size_t n = Nummer(m.fehler);
    if (n == 0) {
        if (zeilen != 0) Verletzt("refusal names no line: " + m.fehler);
        return;
    }
    if (n > zeilen) Verletzt("refusal names a line past the end: " + m.fehler);
    if (n > 1 && !MitschnittAusText(Anfang(eingabe, n - 1)).Gelesen())
        Verletzt("refused at line " + std::to_string(n) + ", but the lines before are too");
    // Cut after the bad line (with its line end, so it is not taken for a killed writer's).
    std::string bis(Anfang(eingabe, n));
    if (bis.back() != '\n') bis += '\n';
    if (MitschnittAusText(bis).fehler != m.fehler)
        Verletzt("the refusal of line " + std::to_string(n) + " depends on the lines after it");
}

void AlsEreignisse() {
    const Zeitpunkt beginn{};
    // A fixed wall clock: the line's first field depends on it, the readers only on its shape.
    const Zeilenformat format(beginn, 1766571302417);
    std::vector<Ereignis> ereignisse;
    std::int64_t us = 0;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) {
        return k < eingabe.size() ? static_cast<unsigned char>(eingabe[k]) : 0u;
    };
    while (i < eingabe.size() && ereignisse.size() < 16) {
        const unsigned h = byte(i++);
        static const Ereignis::Art arten[] = {Ereignis::Art::TX,    Ereignis::Art::RX,
                                              Ereignis::Art::Spaet, Ereignis::Art::Poll,
                                              Ereignis::Art::Info,  Ereignis::Art::Meldung};
        Ereignis e;
        e.art = arten[h % 6];
        const std::size_t n = std::min<std::size_t>(h >> 3, eingabe.size() - i);
        e.text = std::string(eingabe.substr(i, n));
        i += n;
        us += static_cast<std::int64_t>((byte(i) << 8 | byte(i + 1)) * 1000000LL / 1024);
        i += 2;
        e.t = beginn + std::chrono::microseconds(us);
        if (e.art == Ereignis::Art::RX || e.art == Ereignis::Art::Info) {
            const unsigned w = byte(i++);
            // 0: none; else from a microsecond to many minutes, fractions included.
            const double wert = w == 0 ? -1 : std::ldexp(static_cast<double>(w), (w % 29) - 10);
            (e.art == Ereignis::Art::RX ? e.rttMs : e.stilleS) = wert;
        }
        ereignisse.push_back(std::move(e));
    }

    std::vector<std::string> zeilen;
    for (const Ereignis& e : ereignisse) {
        const std::size_t vorher = zeilen.size();
        format.Zeilen(e, zeilen);
        if (zeilen.size() != vorher + 1) Verletzt("an event gave other than one line");
    }
    std::string datei;
    for (const std::string& z : zeilen) {
        if (z.find('\n') != std::string::npos) Verletzt("a line break inside a line");
        datei += z + "\n";
    }
    if (zeilen.empty()) return;
    const auto s = vsim::parseTranscript(datei);
    if (!s.ok()) Verletzt("the simulator refuses the lines written: " + s.error);
    for (std::size_t k = 0; k < zeilen.size(); ++k) {
        const Ereignis& e = ereignisse[k];
        std::string grund;
        const auto gelesen = MitschnittzeileLesen(zeilen[k], &grund);
        if (!gelesen)
            Verletzt("line " + std::to_string(k + 1) + " written does not read back: " + grund +
                     "\n  line: \"" + Maskieren(zeilen[k]) + "\"");
        const Mitschnittzeile& z = *gelesen;
        const auto wo = [&] {
            return "line " + std::to_string(k + 1) + " (\"" + zeilen[k] + "\")";
        };
        const Art art = e.art == Ereignis::Art::TX     ? Art::TX
                        : e.art == Ereignis::Art::Poll ? Art::Poll
                        : e.art == Ereignis::Art::Info ? Art::Info
                                                       : Art::RX;
        if (z.art != art || z.spaet != (e.art == Ereignis::Art::Spaet) ||
            z.meldung != (e.art == Ereignis::Art::Meldung))
            Verletzt(wo() + " reads to another kind");
        if (z.inhalt != e.text) Verletzt(wo() + " reads to other bytes");
        const double t = std::chrono::duration<double>(e.t - beginn).count();
        if (std::fabs(z.t - t) > 0.5e-6) Verletzt(wo() + " reads to another time");
        const double rtt = e.art == Ereignis::Art::RX ? e.rttMs : -1;
        const double stille = e.art == Ereignis::Art::Info ? e.stilleS : -1;
        if ((rtt < 0) != (z.rttMs < 0) || (rtt >= 0 && std::fabs(z.rttMs - rtt) > 0.5e-3 + 1e-9))
            Verletzt(wo() + " reads to another round trip");
        if ((stille < 0) != (z.stilleS < 0) ||
            (stille >= 0 && std::fabs(z.stilleS - stille) > 0.5e-3 + 1e-9))
            Verletzt(wo() + " reads to another silence");
        WieDerSimulator(z, s.lines[k], k + 1);
        if (e.art == Ereignis::Art::Info && s.lines[k].bytes != InfoText(e.text))
            Verletzt(wo() + ": the simulator reads another INFO text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Local time as the file's first field: the same on every machine.
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    if (groesse == 0) return 0;
    eingabe = std::string_view(reinterpret_cast<const char*>(daten) + 1, groesse - 1);
    if (daten[0] & 1)
        AlsEreignisse();
    else
        AlsDatei();
    return 0;
}
