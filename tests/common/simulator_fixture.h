// The console's protocol against the simulated controller on a real pseudo-terminal. The
// session runs without its thread: each command runs on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aufzeichner.h"
#include "protokoll.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "varnek_sim.h"
#ifdef VARNEK_FERNPORT
#include "ser2net.h"
#endif

class MitSimulator : public ::testing::Test {
  protected:
    Aufzeichner fenster;
    std::unique_ptr<Sitzung> sitzung;
    std::unique_ptr<vsim::Controller> sim;
#ifdef VARNEK_FERNPORT
    Ser2net ser2net;
#endif

    virtual vsim::Options SimOptionen() {
        vsim::Options o;
        o.timeScale = 0;  // moves take no time: the buffer never fills by itself
        return o;
    }

    Sitzung& S() {
        return *sitzung;
    }
    TZustand& Z() {
        return sitzung->Zustand;
    }

    void SetUp() override {
        sitzung = std::make_unique<Sitzung>();
        fenster.Startwerte();
        fenster.An(*sitzung);
        sitzung->Eingabe = Eingaben::Startwerte();
        sim = std::make_unique<vsim::Controller>(SimOptionen());
        ASSERT_TRUE(sim->start());
#ifdef VARNEK_FERNPORT
        // The same tests through a real ser2net: COM1 is its remote port over the simulator.
        std::string warum;
        ASSERT_TRUE(ser2net.Starten({{ sim->devicePath(),
                                       VARNEK_FERNPORT_TELNET }},
                                    warum))
            << warum;
        ::setenv("VARNEK_COM1", ser2net.Url(0).c_str(), 1);
#else
        ::setenv("VARNEK_COM1", sim->devicePath().c_str(), 1);
#endif
        IniSerielleSchnittstelle(S());
        ASSERT_EQ(S().PortOffen(), 1);
        fenster.verlauf.clear();
    }

    void TearDown() override {
        sitzung.reset();
#ifdef VARNEK_FERNPORT
        ser2net.Beenden();
#endif
        sim->stop();
        ::unsetenv("VARNEK_COM1");
    }

    // Every frame the controller received: its text followed by its terminator byte.
    std::vector<std::string> Empfangen() const {
        std::vector<std::string> r;
        for (const auto& f : sim->frames()) r.push_back(f.text + f.terminator);
        return r;
    }

    // Answer every frame with `antwort`, in one write.
    void AntwortetMit(const std::string& antwort) {
        sim->setResponder([antwort](const vsim::Frame&) {
            return std::optional<vsim::Reply>(vsim::Reply{{std::chrono::milliseconds(0), antwort}});
        });
    }
};

inline std::string CR(const std::string& text) {
    return text + '\r';
}
inline std::string EOF_(const std::string& text) {
    return text + '\x01';
}

inline double SekundenSeit(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
