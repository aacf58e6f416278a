/*
 * Hands finished script results to a CI, as JUnit XML through a QSaveFile and as TAP straight to
 * stdout.
 */
#include "berichtausgabe.h"

#include <QSaveFile>
#include <cstdio>

#include "skriptbericht.h"

bool JUnitSchreiben(const std::string& pfad, const std::vector<Skriptergebnis>& ergebnisse,
                    std::string& grund) {
    QSaveFile datei(QString::fromStdString(pfad));
    const std::string xml = JUnitXml(ergebnisse);
    // The target name changes only at commit(), so a failed open or a short write leaves an
    // existing report as it was.
    if (datei.open(QIODevice::WriteOnly) &&
        datei.write(xml.data(), static_cast<qint64>(xml.size())) ==
            static_cast<qint64>(xml.size()) &&
        datei.commit())
        return true;
    grund = datei.errorString().toStdString();
    return false;
}

void TapAusgeben(const std::vector<Skriptergebnis>& ergebnisse, const std::string& nachsatz) {
    std::fputs((Tap(ergebnisse) + nachsatz).c_str(), stdout);
    std::fflush(stdout);
}
