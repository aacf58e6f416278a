#include "leitung.h"

namespace {
// Hears nothing: a line without a session still has someone to tell.
Beobachter niemand;
}  // namespace

Leitung::Leitung() : Melder(&niemand) {}
