// The commands of the window's buttons: a catalogue row's verb read into the fields of its
// click.
#pragma once

#include "verbtabelle.h"

// The command of the row that `a`'s words pick, or a usage error.
Verbergebnis KatalogLesen(const Verbaufruf& a);
