#include "sprache.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool QtAufDeutsch(QString& grund) {
    // Loaded by its name, not by QLocale: a system in English or C still gets German dialogs.
    static QTranslator qtbase;
    const QString ordner = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!qtbase.isEmpty()) return true;
    if (!qtbase.load(QStringLiteral("qtbase_de"), ordner)) {
        grund = QStringLiteral("qtbase_de.qm not found in ") + ordner;
        return false;
    }
    QCoreApplication::installTranslator(&qtbase);
    return true;
}
