/*
 * Loads a script into memory in bounded pieces, from a file or from standard input, and derives
 * the script's display name from the same path argument. Both functions treat "-" as standard
 * input.
 */
#include "skriptdatei.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

std::optional<std::string> SkriptDateiLesen(const std::string& pfad, std::string& grund) {
    QFile f;
    const bool offen =
        pfad == "-" ? f.open(stdin, QIODevice::ReadOnly)
                    : (f.setFileName(QString::fromStdString(pfad)), f.open(QIODevice::ReadOnly));
    if (!offen) {
        grund = "Skript kann nicht gelesen werden: " + pfad + ": " + f.errorString().toStdString();
        return std::nullopt;
    }
    // Read in pieces up to one byte past the limit: a device without end (/dev/zero) or a
    // file too large is refused without taking more memory than the limit.
    std::string inhalt;
    constexpr std::size_t Stueck = 1 << 16;
    // At exactly 16 MiB one more read takes place: if it gives nothing the script is accepted,
    // otherwise the loop ends and it is refused.
    while (inhalt.size() <= SkriptMaxBytes) {
        const std::size_t alt = inhalt.size();
        inhalt.resize(alt + Stueck);
        const qint64 n = f.read(&inhalt[alt], static_cast<qint64>(Stueck));
        if (n < 0) {
            grund =
                "Skript " + pfad + " kann nicht gelesen werden: " + f.errorString().toStdString();
            return std::nullopt;
        }
        // Cuts off the part the read did not fill. A short read is not the end; only 0 bytes are.
        inhalt.resize(alt + static_cast<std::size_t>(n));
        if (n == 0) return inhalt;
    }
    grund = "Skript zu groß: " + pfad + " hat mehr als 16 MiB (nichts gesendet)";
    return std::nullopt;
}

std::string SkriptName(const std::string& pfad) {
    if (pfad == "-") return "stdin";
    QString name = QFileInfo(QString::fromStdString(pfad)).fileName();
    // The endings are tried in this order, one after the other: "a.skript.txt" becomes "a", but
    // "a.txt.skript" becomes "a.txt". A file named just ".txt" keeps its name.
    for (const char* endung : {".txt", ".skript"})
        if (name.endsWith(QLatin1String(endung)) && name.size() > int(std::strlen(endung)))
            name.chop(static_cast<int>(std::strlen(endung)));
    return name.toStdString();
}
