// Fuzzes the script reader with any file. A script either reads whole, and then every frame
// it holds can go on the line and the script written back from what was read reads to the
// same lines; or it is refused at its first bad line, by number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "antwortpruefung.h"
#include "maskierung.h"
#include "normalform.h"
#include "pruefen.h"
#include "rahmen.h"
#include "skript.h"
#include "skriptschreiben.h"

namespace {

// Every failed check ends here. The abort is what makes the fuzzer report the input, and because
// the function never returns, callers may go on to use what they just checked. At most the first
// 2000 bytes of the script are printed, escaped, so control bytes in the input can't garble the
// message.
[[noreturn]] void Verletzt(const std::string& was, std::string_view eingabe) {
    std::fprintf(stderr, "Skript: %s\n  script: \"%s\"\n", was.c_str(),
                 Maskieren(eingabe.substr(0, 2000)).c_str());
    std::abort();
}

// Takes long long so that line numbers, milliseconds, counts and terminator bytes all go through
// it; a terminator prints as its number, 13 for CR, not as a raw character.
std::string Zahl(long long n) {
    return std::to_string(n);
}

// The lines of a read script in the order they stand in the file.
std::vector<const Skriptzeile*> AlleZeilen(const Skript& s) {
    // The pointers lead into s, so the result is good only while s lives and its vectors stay
    // unchanged. Gelesen relies on this order when it demands rising line numbers.
    std::vector<const Skriptzeile*> alle;
    for (const Skriptfall& f : s.faelle) {
        for (const Skriptzeile& z : f.zeilen) alle.push_back(&z);
        for (const Skriptzeile& z : f.aufraeumen) alle.push_back(&z);
    }
    return alle;
}

// What an expectation makes of a few replies: a pattern that can never match, or a check
// that passes a refusal ("?") or no reply where a reply is expected, would not test anything.
void Pruefung(const Erwartung& e, int zeile, std::string_view eingabe) {
    // An empty string from AntwortPruefen counts as a pass; soll says whether this reply has to
    // pass.
    const auto pruefen = [&](const std::string& bytes, bool cr, bool soll, const char* was) {
        if (AntwortPruefen(&e, bytes, cr).empty() != soll)
            Verletzt(std::string(was) + " (\"" + e.text + "\" in line " + Zahl(zeile) + ")",
                     eingabe);
    };
    switch (e.art) {
        case Erwartung::Art::Keine:
            pruefen("", false, true, "<-> fails on silence");
            pruefen("", true, false, "<-> passes a CR");
            pruefen("0\r", true, false, "<-> passes a reply");
            break;
        case Erwartung::Art::Genau:
            pruefen(e.bytes, true, true, "an exact reply fails on itself");
            // One more byte makes a reply that surely differs: for "A" it tries "A0", so a check
            // that only compares the beginning is caught.
            pruefen(e.bytes + "0", true, false, "an exact reply passes another");
            pruefen("", false, false, "an exact reply passes silence");
            break;
        case Erwartung::Art::Muster:
            // Has to be asked separately: an invalid regular expression matches nothing, and the
            // two checks below both want a failure, so they wouldn't notice it.
            if (!e.muster.isValid())
                Verletzt("accepted a pattern that cannot match: " +
                             e.muster.errorString().toStdString() + " (\"" + e.text +
                             "\" in line " + Zahl(zeile) + ")",
                         eingabe);
            pruefen("?\r", true, false, "a pattern passes the refusal ?");
            pruefen("", false, false, "a pattern passes silence");
            break;
    }
}

// The directives' values as the file sets them, read apart from the reader: for each line,
// the !frist and !rtt-max in force.
std::vector<std::pair<int, int>> Fristen(const std::vector<std::string_view>& zeilen) {
    std::vector<std::pair<int, int>> r;
    std::pair<int, int> stand{SkriptFristMs, 0};
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        std::string_view z = zeilen[i];
        // A byte order mark can stand only before the first line; left in place, it would hide a
        // directive there from the prefix comparison.
        if (i == 0 && z.substr(0, 3) == "\xEF\xBB\xBF") z.remove_prefix(3);
        // The names include their space, and the pointers write straight into stand. atoi stops at
        // the first character that is no digit, so the CR that Zeilen leaves on a CRLF line does
        // no harm: "500\r" gives 500.
        for (const auto& [name, wert] : {std::pair<std::string_view, int*>{"!frist ", &stand.first},
                                         {"!rtt-max ", &stand.second}})
            if (z.substr(0, name.size()) == name)
                *wert = std::atoi(std::string(z.substr(name.size())).c_str());
        r.push_back(stand);
    }
    return r;
}

// Works in two halves: first each line read is held against the raw text of its source line, then
// the whole script is written, read again and compared. eingabe must be the very text gelesen was
// read from, since line numbers are used as indexes into it.
void Gelesen(std::string_view eingabe, const Skript& gelesen) {
    const auto zeilen = Zeilen(eingabe);
    const auto fristen = Fristen(zeilen);
    int vorige = 0;
    for (const Skriptzeile* zeiger : AlleZeilen(gelesen)) {
        const Skriptzeile& z = *zeiger;
        // Strictly rising from 0 means numbers start at 1 and none comes twice. The upper bound
        // also guards the indexing of fristen and zeilen by z.zeile - 1 below.
        if (z.zeile <= vorige || z.zeile > static_cast<int>(zeilen.size()))
            Verletzt("line number " + Zahl(z.zeile) + " out of order or past the end", eingabe);
        vorige = z.zeile;
        const auto [frist, rttMax] = fristen[static_cast<std::size_t>(z.zeile) - 1];
        if (z.art == Skriptzeile::Art::Rahmen && (z.fristMs != frist || z.rttMaxMs != rttMax))
            Verletzt("line " + Zahl(z.zeile) + " runs with !frist " + Zahl(z.fristMs) +
                         " and !rtt-max " + Zahl(z.rttMaxMs) + ", the file sets " + Zahl(frist) +
                         " and " + Zahl(rttMax),
                     eingabe);
        // Lines that are not frames carry only a wait, with a limit that depends on their kind;
        // the frame checks below don't apply to them.
        if (z.art != Skriptzeile::Art::Rahmen) {
            const int grenze =
                z.art == Skriptzeile::Art::Pause ? SkriptMaxPauseMs : SkriptMaxBisLeerMs;
            if (z.ms < 0 || z.ms > grenze) Verletzt("a wait of " + Zahl(z.ms) + " ms", eingabe);
            continue;
        }
        // Never a line the console cannot send.
        if (!Sendbar(z.text))
            Verletzt("accepted an unsendable frame in line " + Zahl(z.zeile), eingabe);
        if (z.abschluss != 0x0D && z.abschluss != 0x01)
            Verletzt("terminator " + Zahl(z.abschluss) + " in line " + Zahl(z.zeile), eingabe);
        if (z.text.find_first_of(std::string_view("\x0D\x01", 2)) != std::string::npos)
            Verletzt("terminator inside the frame of line " + Zahl(z.zeile), eingabe);
        // !frist must be at least 1 ms, while !rtt-max may be 0, the value in force when the file
        // never sets it.
        if (z.fristMs < 1 || z.fristMs > SkriptMaxFristMs || z.rttMaxMs < 0 ||
            z.rttMaxMs > SkriptMaxFristMs)
            Verletzt("a time limit out of range in line " + Zahl(z.zeile), eingabe);
        // The line says what was read: its frame in Maskieren's spelling, the terminator
        // written or left to CR, and one expectation per TAB-separated field.
        std::string_view quelle = zeilen[static_cast<std::size_t>(z.zeile) - 1];
        // Zeilen splits at LF only, so a CRLF file leaves one CR here that belongs to the line
        // end, not to the last field.
        if (!quelle.empty() && quelle.back() == '\r') quelle.remove_suffix(1);
        if (z.zeile == 1 && quelle.substr(0, 3) == "\xEF\xBB\xBF") quelle.remove_prefix(3);
        // Without a TAB this is npos, substr then takes the whole line as the frame, and the field
        // loop is skipped.
        std::size_t tab = quelle.find('\t');
        const std::string befehl = Normalform(quelle.substr(0, tab));
        const std::string text = Maskieren(z.text);
        // A frame "V" ended by CR may stand as "V<CR>" or plain "V"; ended by EOF it must stand as
        // "V<EOF>", because a missing terminator means CR.
        if (befehl != text + (z.abschluss == 0x01 ? "<EOF>" : "<CR>") &&
            !(z.abschluss == 0x0D && befehl == text))
            Verletzt("line " + Zahl(z.zeile) + " read to another frame: \"" + text + "\" " +
                         Zahl(z.abschluss),
                     eingabe);
        std::size_t n = 0;
        // For "V", TAB, "A", TAB, "B" the TABs are at 1 and 3: the first pass takes "A", the
        // second finds no further TAB and takes "B" to the end, and n ends at 2. A TAB at the
        // line's end yields an empty field, which counts as well.
        while (tab != std::string_view::npos) {
            const std::size_t weiter = quelle.find('\t', tab + 1);
            const std::string_view feld =
                quelle.substr(tab + 1, weiter == std::string_view::npos ? std::string_view::npos
                                                                        : weiter - tab - 1);
            if (n >= z.erwartet.size())
                Verletzt("line " + Zahl(z.zeile) + " lost an expected reply", eingabe);
            const Erwartung& e = z.erwartet[n++];
            // Exact replies are compared by their bytes in Maskieren's spelling, so <x0a> and
            // <x0A> are the same; the other kinds must keep the field's text unchanged.
            const bool gleich =
                e.art == Erwartung::Art::Genau
                    ? Normalform(feld) == Maskieren(e.bytes) && e.text == Maskieren(e.bytes)
                    : e.text == feld;
            // Each comparison of two truth values works both ways: the kind must be Keine exactly
            // when the field is "<->", and Muster exactly when it begins with "<~>".
            if (!gleich || (e.art == Erwartung::Art::Keine) != (feld == "<->") ||
                (e.art == Erwartung::Art::Muster) != (feld.substr(0, 3) == "<~>"))
                Verletzt("line " + Zahl(z.zeile) + " read to another expected reply", eingabe);
            // n has already moved past this expectation, so it equals the size only for the last
            // one.
            if (e.art == Erwartung::Art::Keine && n != z.erwartet.size())
                Verletzt("<-> not last in line " + Zahl(z.zeile), eingabe);
            Pruefung(e, z.zeile, eingabe);
            tab = weiter;
        }
        // The loop catches too few expectations; this catches more than the line has fields.
        if (n != z.erwartet.size())
            Verletzt("line " + Zahl(z.zeile) + " gained an expected reply", eingabe);
    }

    const std::string zurueck = SkriptSchreiben(gelesen);
    const auto wieder = SkriptLesen(zurueck, gelesen.name);
    const auto* w = std::get_if<Skript>(&wieder);
    if (!w)
        Verletzt(
            "the script written back is refused: " + Fehlertext(std::get<Skriptfehler>(wieder)) +
                "\n  written: \"" + Maskieren(zurueck.substr(0, 2000)) + "\"",
            eingabe);
    const auto a = AlleZeilen(gelesen), b = AlleZeilen(*w);
    // Equal sizes must be settled first, since the loops below index both scripts with the same i.
    if (w->faelle.size() != gelesen.faelle.size() || a.size() != b.size() ||
        w->mitFaellen != gelesen.mitFaellen || !(w->unbekannt == gelesen.unbekannt))
        Verletzt("the script written back reads to other cases or lines: \"" +
                     Maskieren(zurueck.substr(0, 2000)) + "\"",
                 eingabe);
    // AlleZeilen flattens zeilen and aufraeumen into one list, so a line that slipped from one to
    // the other would keep its place there. Comparing the count of zeilen per case reveals it.
    for (std::size_t i = 0; i < gelesen.faelle.size(); ++i)
        if (w->faelle[i].name != gelesen.faelle[i].name ||
            w->faelle[i].zeilen.size() != gelesen.faelle[i].zeilen.size())
            Verletzt("case " + Zahl(static_cast<long long>(i)) + " written back differs", eingabe);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Copies, so that clearing the numbers leaves the originals intact and the message can
        // still name the line in the input.
        Skriptzeile x = *a[i], y = *b[i];
        x.zeile = y.zeile = 0;  // the written script has other line numbers
        if (x != y)
            Verletzt("line " + Zahl(a[i]->zeile) + " written back reads differently: \"" +
                         Maskieren(zurueck.substr(0, 2000)) + "\"",
                     eingabe);
    }
}

void Abgelehnt(std::string_view eingabe, const Skriptfehler& f) {
    const auto zeilen = Zeilen(eingabe);
    // An empty input has no lines, so any refusal of it fails here. The lower bound also keeps
    // f.zeile - 1 from wrapping when it is cast to an unsigned size below.
    if (f.zeile < 1 || f.zeile > static_cast<int>(zeilen.size()))
        Verletzt("refusal names line " + Zahl(f.zeile) + " of " +
                     Zahl(static_cast<long long>(zeilen.size())),
                 eingabe);
    if (f.grund.empty()) Verletzt("refusal without a reason", eingabe);
    const std::string text = Fehlertext(f);
    // rfind with position 0 looks only at the start of the text, not for a later occurrence.
    if (text.rfind("Zeile " + Zahl(f.zeile) + ": ", 0) != 0)
        Verletzt("message does not start with its line: " + text, eingabe);
    if (text.find_first_of("\t\n\r") != std::string::npos)
        Verletzt("message holds a TAB or line break", eingabe);
    // The first bad line: everything before it reads, and the script up to it is refused for
    // the same reason.
    const auto vorher = SkriptLesen(Anfang(eingabe, static_cast<std::size_t>(f.zeile) - 1), "fuzz");
    if (!std::holds_alternative<Skript>(vorher))
        Verletzt("refused in line " + Zahl(f.zeile) + ", but already the lines before are (" +
                     Fehlertext(std::get<Skriptfehler>(vorher)) + ")",
                 eingabe);
    const auto bis = SkriptLesen(Anfang(eingabe, static_cast<std::size_t>(f.zeile)), "fuzz");
    const auto* b = std::get_if<Skriptfehler>(&bis);
    if (!b || b->zeile != f.zeile || b->grund != f.grund)
        Verletzt("the refusal of line " + Zahl(f.zeile) + " depends on the lines after it: " + text,
                 eingabe);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

// The whole input is the script, with no byte set aside for options, and an empty input is tried
// too. SkriptLesen returns one of two alternatives, and each has its own checks, so no outcome
// passes unexamined.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
    const auto ergebnis = SkriptLesen(eingabe, "fuzz");
    if (const auto* z = std::get_if<Skript>(&ergebnis))
        Gelesen(eingabe, *z);
    else
        Abgelehnt(eingabe, std::get<Skriptfehler>(ergebnis));
    return 0;
}
