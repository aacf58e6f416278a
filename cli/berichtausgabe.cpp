#include "berichtausgabe.h"

#include <QSaveFile>

#include "skriptbericht.h"

JUnitDatei::JUnitDatei(std::string pfad) : pfad_(std::move(pfad)) {}
JUnitDatei::~JUnitDatei() = default;

bool JUnitDatei::Oeffnen(std::string& grund) {
    datei_ = std::make_unique<QSaveFile>(QString::fromStdString(pfad_));
    if (datei_->open(QIODevice::WriteOnly)) return true;
    grund = datei_->errorString().toStdString();
    return false;
}

bool JUnitDatei::Schreiben(const std::vector<Skriptergebnis>& ergebnisse, std::string& grund) {
    const std::string xml = JUnitXml(ergebnisse);
    if (datei_ && datei_->isOpen() &&
        datei_->write(xml.data(), static_cast<qint64>(xml.size())) ==
            static_cast<qint64>(xml.size()) &&
        datei_->commit())
        return true;
    grund = datei_ ? datei_->errorString().toStdString() : "not open";
    return false;
}
