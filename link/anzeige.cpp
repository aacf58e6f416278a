/*
 * Holds the one global window pointer, null until a window registers itself.
 */
#include "anzeige.h"

Anzeige* Fenster = nullptr;
