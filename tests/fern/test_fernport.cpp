// The remote port's URL and its telnet layer, in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fernadresse.h"
#include "telnet.h"

namespace {

using namespace telnet;

// Lets bytes above 0x7F and zero bytes stand in a plain list: each int becomes one char, and a
// zero lengthens the string instead of ending it. B({0, 0, 0xFF, 0xFF}) is four bytes long.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes) s += static_cast<char>(b);
    return s;
}

// One URL with its expected result. Rows with gut set are judged by art, host, port and
// ohneSteuerung, the others by fehler and teil alone, so the remaining fields of a row are
// fillers.
struct Urlfall {
    const char* text;
    bool gut;
    Fernadresse::Art art;
    const char* host;
    int port;
    bool ohneSteuerung;
    Adressfehler::Art fehler;
    const char* teil;
};

// In refused rows teil is the exact piece handed back, in some cases with its delimiter (":0",
// "/x", "user@"), in others without ("x" from port 12x). Bytes that may not stand in a URL come
// back in hex, as <x0A>. Ports 0 and 65536 are the nearest refused neighbours of the range, and
// the long row of nines exceeds a signed 64-bit integer.
const Urlfall urls[] = {
    {"rfc2217://127.0.0.1:4001", true, Fernadresse::Art::Rfc2217, "127.0.0.1", 4001, false, {}, ""},
    {"socket://localhost:1", true, Fernadresse::Art::Socket, "localhost", 1, false, {}, ""},
    {"RFC2217://bank-3.lab:65535",
     true,
     Fernadresse::Art::Rfc2217,
     "bank-3.lab",
     65535,
     false,
     {},
     ""},
    {"rfc2217://[::1]:4001", true, Fernadresse::Art::Rfc2217, "::1", 4001, false, {}, ""},
    {"rfc2217://h:4001?ign_set_control", true, Fernadresse::Art::Rfc2217, "h", 4001, true, {}, ""},
    {"rfc2217://h:4001?ign_set_control=1",
     true,
     Fernadresse::Art::Rfc2217,
     "h",
     4001,
     true,
     {},
     ""},
    {"rfc2217://h:4001?logging=debug",
     false,
     {},
     "",
     0,
     false,
     Adressfehler::Art::Abfrage,
     "logging"},
    {"rfc2217://h:4001?ign_set_control&timeout=3",
     false,
     {},
     "",
     0,
     false,
     Adressfehler::Art::Abfrage,
     "timeout"},
    {"rfc2217://h:4001?", false, {}, "", 0, false, Adressfehler::Art::Abfrage, "?"},
    {"socket://h:4001?ign_set_control",
     false,
     {},
     "",
     0,
     false,
     Adressfehler::Art::Abfrage,
     "ign_set_control"},
    {"rfc2217://user@h:4001", false, {}, "", 0, false, Adressfehler::Art::Benutzer, "user@"},
    {"rfc2217://h:4001/dev/ttyS0", false, {}, "", 0, false, Adressfehler::Art::Pfad, "/dev/ttyS0"},
    {"rfc2217://h/x", false, {}, "", 0, false, Adressfehler::Art::Pfad, "/x"},
    {"rfc2217://h", false, {}, "", 0, false, Adressfehler::Art::KeinTcpPort, ""},
    {"rfc2217://h:", false, {}, "", 0, false, Adressfehler::Art::KeinTcpPort, ":"},
    {"rfc2217://h:0", false, {}, "", 0, false, Adressfehler::Art::KeinTcpPort, ":0"},
    {"rfc2217://h:65536", false, {}, "", 0, false, Adressfehler::Art::KeinTcpPort, ":65536"},
    {"rfc2217://h:99999999999999999999",
     false,
     {},
     "",
     0,
     false,
     Adressfehler::Art::KeinTcpPort,
     ":99999999999999999999"},
    {"rfc2217://h:12x", false, {}, "", 0, false, Adressfehler::Art::KeinTcpPort, "x"},
    {"rfc2217://:4001", false, {}, "", 0, false, Adressfehler::Art::KeinHost, ":"},
    {"rfc2217://[]:4001", false, {}, "", 0, false, Adressfehler::Art::KeinHost, "[]:4001"},
    {"rfc2217://[::1%eth0]:4001", false, {}, "", 0, false, Adressfehler::Art::KeinHost, "::1%eth0"},
    {"rfc2217://h h:4001", false, {}, "", 0, false, Adressfehler::Art::Zeichen, "<x20>"},
    {"rfc2217://h:4001?ign_set_control=\n", false, {}, "", 0, false, Adressfehler::Art::Zeichen, "<x0A>"},
    {"rfc2217://h\xC3\xA4:4001", false, {}, "", 0, false, Adressfehler::Art::Zeichen, "<xC3>"},
};

// IstFernadresse must accept the refused rows too: recognising the scheme and judging the rest are
// separate steps, so a faulty remote URL still counts as remote.
TEST(Fernadresse, LiestWasPyserialSchreibtUndNenntDenRest) {
    for (const Urlfall& f : urls) {
        SCOPED_TRACE(f.text);
        EXPECT_TRUE(IstFernadresse(f.text));
        // Fresh for each row, so that a value left from the previous URL cannot hide a field that
        // was not set.
        Fernadresse a;
        Adressfehler e;
        ASSERT_EQ(FernadresseLesen(f.text, a, e), f.gut) << e.teil;
        if (f.gut) {
            EXPECT_EQ(a.art, f.art);
            EXPECT_EQ(a.host, f.host);
            EXPECT_EQ(a.port, f.port);
            EXPECT_EQ(a.ohneSteuerbestaetigung, f.ohneSteuerung);
        } else {
            EXPECT_EQ(e.art, f.fehler);
            EXPECT_EQ(e.teil, f.teil);
        }
    }
    // Near misses count as local: one has a single slash after the colon, another lacks the colon.
    for (const char* lokal : {"/dev/ttyUSB0", "COM1", "rfc2217:/h:1", "socket//h:1", ""})
        EXPECT_FALSE(IstFernadresse(lokal)) << lokal;
}

// The host is kept bare, but one with colons of its own needs brackets here, or the port could not
// be told from the address.
TEST(Fernadresse, KurzIstHostUndPort) {
    Fernadresse a;
    a.host = "127.0.0.1";
    a.port = 4001;
    EXPECT_EQ(a.Kurz(), "127.0.0.1:4001");
    a.host = "::1";
    EXPECT_EQ(a.Kurz(), "[::1]:4001");
}

// ser2net's opening (WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO
// COM-PORT-OPTION) after our offers: SGA is agreed both ways, ECHO refused, BINARY and
// COM-PORT-OPTION taken as the answers to our own offers, and none of it is data.
TEST(Telnet, Ser2netsEroeffnungWirdVereinbart) {
    // Beginnen queues the offers and Ausgabe hands them over and empties the queue, so the later
    // comparison holds only the answers and not these nine bytes again.
    Schicht s(true);
    s.Beginnen();
    EXPECT_EQ(s.Ausgabe(), B({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COMPORT}));
    const std::string von = B({IAC,  WILL, SGA, IAC,    DO,  SGA,  IAC,    WILL, ECHO, IAC,    DONT,
                               ECHO, IAC,  DO,  BINARY, IAC, WILL, BINARY, IAC,  DO,   COMPORT});
    std::string daten;
    s.Aufnehmen(von.data(), von.size(), daten);
    EXPECT_EQ(daten, "");
    // The peer's BINARY and COMPORT commands draw no bytes because they confirm our offers, and
    // DONT ECHO draws none because echo was not on.
    EXPECT_EQ(s.Ausgabe(), B({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO}));
    EXPECT_TRUE(s.BinaerHin());
    EXPECT_TRUE(s.BinaerHer());
    EXPECT_TRUE(s.ComportAn());
    // The same again is no new request: nothing is answered (no loop).
    s.Aufnehmen(von.data(), von.size(), daten);
    // Only WILL ECHO draws an answer again: that option stayed off, so the offer is refused anew,
    // while the agreed options stay silent.
    EXPECT_EQ(s.Ausgabe(), B({IAC, DONT, ECHO}));
}

TEST(Telnet, AndereOptionenWerdenAbgelehntUndBinaerVerweigertGemerkt) {
    Schicht s(true);
    s.Beginnen();
    // Takes the opening offers out, so that the next Ausgabe holds the refusals alone.
    s.Ausgabe();
    std::string daten;
    const std::string von = B({IAC, DO, 24, IAC, WILL, 31, IAC, DO, ECHO});
    s.Aufnehmen(von.data(), von.size(), daten);
    // A refusal mirrors the request under the same option number: DO gets WONT, WILL gets DONT.
    EXPECT_EQ(s.Ausgabe(), B({IAC, WONT, 24, IAC, DONT, 31, IAC, WONT, ECHO}));
    EXPECT_FALSE(s.BinaerAbgelehnt());
    const std::string nein = B({IAC, WONT, BINARY});
    s.Aufnehmen(nein.data(), nein.size(), daten);
    EXPECT_TRUE(s.BinaerAbgelehnt());
    // socket:// offers no COM-PORT-OPTION and refuses it.
    Schicht roh(false);
    const std::string frage = B({IAC, DO, COMPORT});
    roh.Aufnehmen(frage.data(), frage.size(), daten);
    EXPECT_EQ(roh.Ausgabe(), B({IAC, WONT, COMPORT}));
    EXPECT_EQ(daten, "");
}

// 0xFF is doubled out and undoubled in, in pieces of any size; a subnegotiation between the
// data bytes is taken out, its own 0xFF undoubled.
TEST(Telnet, DatenbytesUndUnterverhandlungInStuecken) {
    EXPECT_EQ(Kodieren(B({'A', 0xFF, 'B', 0xFF, 0xFF})),
              B({'A', 0xFF, 0xFF, 'B', 0xFF, 0xFF, 0xFF, 0xFF}));
    // The first subnegotiation carries the modem state 0xB0, the second the value 0, 0, 0xFF,
    // 0xFF. Five IAC stand before the last SE: paired from the left they give two data bytes, and
    // the fifth belongs to SE.
    const std::string draht =
        B({'A', IAC,     IAC, 'B', IAC, SB,  COMPORT, 107, 0xB0, IAC, SE, 'C', IAC,
           SB,  COMPORT, 101, 0,   0,   IAC, IAC,     IAC, IAC,  IAC, SE, '\r'});
    // At size 1 each IAC is parted from the byte that gives it its meaning, so the state must
    // survive between calls. A new Schicht for each size keeps the runs independent.
    for (std::size_t stueck = 1; stueck <= draht.size(); ++stueck) {
        SCOPED_TRACE(stueck);
        Schicht s(true);
        std::string daten;
        for (std::size_t i = 0; i < draht.size(); i += stueck)
            s.Aufnehmen(draht.data() + i, std::min(stueck, draht.size() - i), daten);
        // Aufnehmen appends to daten, so the five data bytes add up over the calls.
        EXPECT_EQ(daten, B({'A', 0xFF, 'B', 'C', '\r'}));
        EXPECT_EQ(s.Modemzustand(), 0xB0);
        EXPECT_EQ(s.Antwort(SetBaudrate).anzahl, 1);
        EXPECT_EQ(s.Antwort(SetBaudrate).wert, B({0, 0, 0xFF, 0xFF}));
    }
}

// A subnegotiation that never ends keeps SbGrenze bytes and no more; its end still ends it.
// Answers to a server that negotiates without end stay within AusgabeGrenze.
TEST(Telnet, UnterverhandlungUndAntwortenSindBegrenzt) {
    Schicht s(true);
    std::string daten;
    std::string lang = B({IAC, SB, COMPORT, 107});
    // The filler holds no 0xFF and cannot end the subnegotiation. The end must still be recognised
    // past the limit, or the 'x' behind it would be swallowed.
    lang += std::string(100000, '\x10');
    lang += B({IAC, SE, 'x'});
    s.Aufnehmen(lang.data(), lang.size(), daten);
    EXPECT_EQ(daten, "x");
    // With -1 no modem state has been taken, not even from the first filler byte.
    EXPECT_EQ(s.Modemzustand(), -1) << "an overlong one is dropped, not read";
    std::string flut;
    // Unlimited, the three-byte refusals would add up to 300000 bytes, since Ausgabe is not called
    // in between.
    for (int i = 0; i < 100000; ++i) flut += B({IAC, DO, 24});
    s.Aufnehmen(flut.data(), flut.size(), daten);
    EXPECT_LE(s.Ausgabe().size(), AusgabeGrenze);
    EXPECT_EQ(daten, "x");
}

}  // namespace
