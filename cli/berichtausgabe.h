// What a CI reads of the runner's script results: the JUnit file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fallergebnis.h"

class QSaveFile;

// The JUnit report, made before the first frame as a temporary file beside its place and put
// there at the end: a path that cannot be written stops the run before it starts, and a
// killed run leaves no half report in its place.
class JUnitDatei {
  public:
    explicit JUnitDatei(std::string pfad);
    ~JUnitDatei();
    const std::string& Pfad() const { return pfad_; }
    // False and why when the temporary file cannot be made.
    bool Oeffnen(std::string& grund);
    // The whole report, then the rename; false and why when either fails.
    bool Schreiben(const std::vector<Skriptergebnis>& ergebnisse, std::string& grund);

  private:
    std::string pfad_;
    std::unique_ptr<QSaveFile> datei_;
};
