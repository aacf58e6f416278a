// A frame as the operator writes it: in the send line of the transcript view, in a script
// line, as the argument of the runner's `senden`. One reader, one set of rules and messages:
//   - the transcript's escapes (<CR>, <EOF>, <02>, <03>, <00>, <xHH>), printable ASCII as
//     itself, every other byte only as <xHH> and '<' only as <x3C>;
//   - a terminator written at the very end (<CR> or <EOF>) ends the frame; without one the
//     caller's default does;
//   - at most MaxBefehlstext bytes of text, no zero byte, no terminator inside the text.
// An empty text is the empty frame; where an empty entry is more likely a slip (the runner's
// argument, the send line), the caller refuses it and asks for "<CR>".
// Plain C++, no Qt.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "maskierung.h"
#include "rahmen.h"

// The frame value itself: text and terminator.
using Rahmenzeile = Rahmen;

// `vorgabe`: the terminator when none is written (0x0D or 0x01).
std::variant<Rahmenzeile, Zeilenfehler> RahmenzeileLesen(std::string_view zeile,
                                                         unsigned char vorgabe = 0x0D);
