// The transcript's byte rendering and the INFO text of a tab-separated line. Plain C++,
// no Qt. Byte texts are std::string of single bytes (Windows-1252).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Renders bytes one by one: printable ASCII 0x20..0x7E as itself except '<' (<x3C>);
// 0x0D <CR>, 0x01 <EOF>, 0x02 <02>, 0x03 <03>, 0x00 <00>; every other byte <xHH> with
// upper-case hex digits. The result is printable ASCII only: no TAB, no line break.
std::string Maskieren(std::string_view bytes);

// The exact inverse of Maskieren: every byte has one spelling, so only what Maskieren
// writes is accepted (hex digits of <xHH> may also be lower case). <x41> for 'A' or <x0D>
// for CR is refused, as is a '<' that starts no escape, an unterminated escape and a raw
// byte outside 0x20..0x7E. Returns nullopt then; the overload also tells why, in German,
// with the 1-based position of the offending character.
std::optional<std::string> Demaskieren(std::string_view text);
std::optional<std::string> Demaskieren(std::string_view text, std::string* grund);

// An INFO text for one field of a tab-separated line: TAB -> \t, LF -> \n, CR -> \r,
// backslash -> \\; every other byte (UTF-8 included) is kept.
std::string InfoText(std::string_view utf8);

// The inverse of InfoText. A backslash before any other character, or at the end, is
// kept as it stands (nothing InfoText writes looks like that).
std::string InfoTextZurueck(std::string_view text);
