/*
 * Turns suite names into file paths. One folder is chosen from the possible places, its scripts
 * are listed, and the names asked for are checked against that list.
 */
#include "suiten.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// Where the suites are: beside the binary in a build tree, under the installed prefix's
// share directory, or where the package puts them.
std::vector<std::string> Suitenorte() {
    const QString bin = QCoreApplication::applicationDirPath();
    return {(bin + "/suites").toStdString(),
            QDir::cleanPath(bin + "/../share/varnek-befehle/suites").toStdString(),
            "/usr/share/varnek-befehle/suites"};
}

// The first place that exists wins and the others are not searched, so suites from two places
// never mix. Empty when none exists.
std::string Suitenordner() {
    for (const std::string& o : Suitenorte())
        if (QFileInfo(QString::fromStdString(o)).isDir()) return o;
    return {};
}

std::vector<std::string> AlleSuiten(const std::string& ordner) {
    std::vector<std::string> namen;
    const QStringList dateien =
        QDir(QString::fromStdString(ordner)).entryList({"*.skript"}, QDir::Files, QDir::Name);
    // Cuts off the 7 characters of ".skript": "achsen.skript" becomes "achsen".
    for (const QString& d : dateien) namen.push_back(d.chopped(7).toStdString());
    return namen;
}

}  // namespace

std::optional<Aufruffehler> SuitenDateien(const std::vector<std::string>& namen,
                                          std::vector<std::string>& dateien) {
    const std::string ordner = Suitenordner();
    if (ordner.empty()) return Aufruffehler{"pruefen: no suites found beside the program"};
    const std::vector<std::string> alle = AlleSuiten(ordner);
    // Without names the whole list is taken, sorted by file name. Given names keep their order,
    // and one given twice yields its file twice.
    for (const std::string& n : namen.empty() ? alle : namen) {
        // Only names from the listing become paths, so a name cannot point outside the folder.
        if (std::find(alle.begin(), alle.end(), n) == alle.end()) {
            std::string bekannt;
            for (const std::string& b : alle) bekannt += (bekannt.empty() ? "" : ", ") + b;
            return Aufruffehler{"pruefen: unknown suite " + n + " (known: " + bekannt + ")"};
        }
        dateien.push_back(ordner + "/" + n + ".skript");
    }
    return std::nullopt;
}
