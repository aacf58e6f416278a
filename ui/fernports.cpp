/*
 * Keeps the list of remote addresses in the settings and feeds it from port openings: the observer
 * hands a remote address to the thread of fenster_, where Merken puts it first.
 */
#include "fernports.h"

#include <QMetaObject>
#include <QSettings>

#include "fernadresse.h"
#include "geraete.h"
#include "mitschnittfenster.h"

namespace Fernportliste {

QStringList Gemerkt() {
    return Einstellungen()->value(QStringLiteral("Ports/Fern")).toStringList();
}

void Merken(const QString& url) {
    QStringList liste = Gemerkt();
    // Removed first, so a known address moves to the front instead of appearing twice.
    liste.removeAll(url);
    liste.prepend(url);
    while (liste.size() > Hoechstens) liste.removeLast();
    Einstellungen()->setValue(QStringLiteral("Ports/Fern"), liste);
}

QString Url(int portNummer, const std::string& geraet) {
    const std::string g = geraet.empty() ? PortGeraet(portNummer) : geraet;
    return IstFernadresse(g) ? QString::fromLatin1(g.c_str()) : QString();
}

}  // namespace Fernportliste

void Fernportmerker::PortGeoeffnet(const std::string&, const std::string& geraet,
                                   const Leitungsparameter&, Zeitpunkt) {
    if (!IstFernadresse(geraet)) return;
    const QString url = QString::fromLatin1(geraet.c_str());
    // The lambda holds its own copy of url, since it runs after this call has returned.
    QMetaObject::invokeMethod(
        fenster_, [url] { Fernportliste::Merken(url); }, Qt::QueuedConnection);
}
