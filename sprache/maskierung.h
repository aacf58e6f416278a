// The transcript's byte rendering and the INFO text of a tab-separated line. Plain C++,
// no Qt. Byte texts are std::string of single bytes (Windows-1252).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Renders bytes one by one: printable ASCII 0x20..0x7E as itself except '<' (<x3C>);
// 0x0D <CR>, 0x01 <EOF>, 0x02 <02>, 0x03 <03>, 0x00 <00>; every other byte <xHH> with
// upper-case hex digits. The result is printable ASCII only: no TAB, no line break.
std::string Maskieren(std::string_view bytes);

// Why a text in these escapes was refused, and where.
struct Zeilenfehler {
    // 1-based. Everything before it is printable ASCII, so it counts bytes and typed
    // characters alike. 0: the text as a whole.
    std::size_t stelle = 0;
    std::string was;      // German, UTF-8: "unbekannte Maskierung <LF>"
    std::string hinweis;  // how to write it instead; may be empty
};

// "unbekannte Maskierung <LF> an Stelle 3 (bekannt: ...)". Printable, no TAB or line break.
std::string Fehlertext(const Zeilenfehler& fehler);

// The exact inverse of Maskieren: every byte has one spelling, so only what Maskieren
// writes is accepted (hex digits of <xHH> may also be lower case). <x41> for 'A' or <x0D>
// for CR is refused, as is a '<' that starts no escape, an unknown escape and a raw byte
// outside 0x20..0x7E (a UTF-8 character too: it is named in the reason). On a refusal
// `fehler` says why; `stellen`, if given, gets for each byte the position of its spelling.
std::optional<std::string> MaskiertLesen(std::string_view text, Zeilenfehler* fehler,
                                         std::vector<std::size_t>* stellen = nullptr);
std::optional<std::string> Demaskieren(std::string_view text);
// The same with the reason as Fehlertext writes it.
std::optional<std::string> Demaskieren(std::string_view text, std::string* grund);

// An INFO text for one field of a tab-separated line: TAB -> \t, LF -> \n, CR -> \r,
// backslash -> \\; every other byte (UTF-8 included) is kept.
std::string InfoText(std::string_view utf8);

// A UTF-8 character at the start of `text` (not empty): its length in bytes and its code;
// 0 for a byte that starts none (overlong forms, surrogates and cut sequences included).
std::size_t Utf8Zeichen(std::string_view text, std::uint32_t& code);

// The inverse of InfoText. A backslash before any other character, or at the end, is
// kept as it stands (nothing InfoText writes looks like that).
std::string InfoTextZurueck(std::string_view text);
