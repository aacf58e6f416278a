// Qt's own texts (dialog buttons, file dialogs, context menus) in the window's language.
#pragma once

#include <QString>

// Installs Qt's German translations on the running application, whatever the system's locale:
// the window is German, so Qt's dialogs must be too. False (and `grund` says why) when the
// translation file cannot be loaded; the console then goes on with Qt's English texts.
bool QtAufDeutsch(QString& grund);
