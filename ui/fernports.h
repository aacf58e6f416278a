// The remote ports used before: kept in the user's settings (at most Fernportliste::Hoechstens,
// newest first), so that the port list offers them again.
#pragma once

#include <QObject>
#include <QStringList>

#include "beobachter.h"

namespace Fernportliste {
constexpr int Hoechstens = 8;
QStringList Gemerkt();
void Merken(const QString& url);
// The URL behind a choice of port, COM1..COM4 through VARNEK_COM<n> included; empty for a
// local device.
QString Url(int portNummer, const std::string& geraet);
}  // namespace Fernportliste

// Hears the session open a port, on the session's thread, and keeps a remote one from the
// window's thread.
class Fernportmerker : public Beobachter {
  public:
    explicit Fernportmerker(QObject* fenster) : fenster_(fenster) {}
    void PortGeoeffnet(const std::string& name, const std::string& geraet,
                       const Leitungsparameter& p, Zeitpunkt t) override;

  private:
    QObject* fenster_;
};
