// A recorded controller played back: the simulator's own transcript reader, the index it
// answers from, the replay on its pseudo-terminal, and the programs end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "child.h"
#include "line.h"
#include "maskierung.h"
#include "transcript.h"
#include "varnek_sim.h"

using namespace simtest;
using testprog::Child;
using Kind = vsim::TranscriptLine::Kind;

namespace {

// The stamp is the same on every line. Delays come from the `t=` field alone, so the tests set
// time there.
const std::string kStamp = "2026-12-22 10:15:02.417\t";

// A transcript line: kind, bytes (already escaped), seconds, further fields.
std::string L(const std::string& kind, const std::string& field, const std::string& t,
              const std::string& extra = "") {
    // L("RX", "0<CR>", "1.1", "late") gives the stamp, then RX, 0<CR>, t=1.1 and late, separated
    // by tabs and ended by a newline. With `extra` empty there is no trailing tab, so the line has
    // exactly four fields.
    return kStamp + kind + "\t" + field + "\tt=" + t + (extra.empty() ? "" : "\t" + extra) + "\n";
}

// A fresh directory, removed with what is in it.
struct TempDir {
    // `mkdtemp` writes the final name into the array. If it fails, `path` stays empty and the
    // destructor removes nothing.
    TempDir() {
        char t[] = "/tmp/vsim-replay-XXXXXX";
        if (::mkdtemp(t)) path = t;
    }
    ~TempDir() {
        std::error_code e;
        // The overload with an error code does not throw for a file system error; an exception
        // leaving a destructor would end the whole test program.
        if (!path.empty()) std::filesystem::remove_all(path, e);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a child program opens it. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// The console's escapes are the oracle: every byte, and random strings, read back.
TEST(ReplayParse, ReadsBackEveryByteTheConsoleEscapes) {
    // `b` is an int so that the loop can reach 256 and end. The string is built with a length, so
    // byte 0 is tested as a byte and not as an empty string.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        std::string back, why;
        ASSERT_TRUE(vsim::unescapeBytes(Maskieren(one), back, why)) << b << ": " << why;
        EXPECT_EQ(back, one) << b;
    }
    // The fixed seed gives the same strings on every run, so a failure can be repeated. Lengths
    // run from 0 to 63.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(rng() % 64, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        std::string back, why;
        ASSERT_TRUE(vsim::unescapeBytes(Maskieren(bytes), back, why)) << why;
        EXPECT_EQ(back, bytes);
    }
}

TEST(ReplayParse, TakesEveryKindOfLineWithItsFields) {
    // The literal is cut after \xB6 because the two f that follow are hex digits and would be
    // taken into the escape.
    const std::string text =
        L("INFO",
          "Port pts/3 ge\xC3\xB6"
          "ffnet",
          "0.001000") +
        L("TX", "@V<CR>", "0.002000") + L("RX", "@V SIM<CR>", "0.004500", "rtt=2.500ms") +
        L("TX", "L1,x5<EOF>", "0.010000") + L("RX", "0<03><CR>", "0.011000", "rtt=1.000ms") +
        L("POLL", "<02>", "0.300000") + L("RX", "P<CR>", "0.400000", "late") +
        L("INFO", "keine Quittierung", "3.5", "silence=3.000s");
    const auto p = vsim::parseTranscript(text);
    ASSERT_TRUE(p.ok()) << p.error;
    ASSERT_EQ(p.lines.size(), 8U);
    struct Want {
        Kind kind;
        std::string bytes;
        double t;
        bool replyEnd, late, silence;
    };
    // `replyEnd` follows from an `rtt=` field, `late` from the word itself and `silence` from
    // `silence=`. An INFO text is kept as it stands, UTF-8 included, while the same bytes raw in
    // an RX line are refused by the next test.
    const Want want[] = {
        {Kind::Info,
         "Port pts/3 ge\xC3\xB6"
         "ffnet",
         0.001, false, false, false},
        {Kind::Tx, "@V\r", 0.002, false, false, false},
        {Kind::Rx, "@V SIM\r", 0.0045, true, false, false},
        {Kind::Tx, "L1,x5\x01", 0.01, false, false, false},
        {Kind::Rx, "0\x03\r", 0.011, true, false, false},
        {Kind::Poll, "\x02", 0.3, false, false, false},
        {Kind::Rx, "P\r", 0.4, false, true, false},
        {Kind::Info, "keine Quittierung", 3.5, false, false, true},
    };
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        const auto& l = p.lines[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(l.kind, want[i].kind);
        EXPECT_EQ(l.bytes, want[i].bytes);
        EXPECT_DOUBLE_EQ(l.t, want[i].t);
        EXPECT_EQ(l.replyEnd, want[i].replyEnd);
        EXPECT_EQ(l.late, want[i].late);
        EXPECT_EQ(l.silence, want[i].silence);
        // Line numbers count from 1, as in the error messages.
        EXPECT_EQ(l.number, i + 1);
    }
}

TEST(ReplayParse, RefusesWhatIsNotATranscriptWithItsLine) {
    const std::string good = L("TX", "@V<CR>", "1.0");
    // Positions in the messages count from 1 as well: in "0<x4G>" the bad escape opens at
    // character 2. The time takes neither sign, exponent, "nan" nor an empty value.
    const struct {
        std::string text, error;
    } cases[] = {
        {"", "empty"},
        {"hello world\n", "line 1: fewer than four"},
        {good + "\n", "line 2: an empty line"},
        {good + good.substr(0, 20) + "\n", "line 2:"},
        {"2026-12-22 10:15:02\tTX\t@V\tt=1\n", "line 1: no time stamp"},
        {"2026-12-22T10:15:02.417\tTX\t@V\tt=1\n", "line 1: no time stamp"},
        {kStamp + "TXT\t@V\tt=1\n", "line 1: the second field"},
        {good + L("RX", "0<x4G>", "1.1"), "line 2: the bytes: an unknown escape at character 2"},
        {L("RX", "0<CR", "1.1"), "line 1: the bytes: an escape without '>'"},
        {L("RX", "<BEL>", "1.1"), "unknown escape"},
        {L("RX", "\xC3\xB6", "1.1"), "raw control or non-ASCII byte at character 1"},
        {kStamp + "TX\t@V<CR>\tx=1\n", "line 1: the fourth field"},
        {L("TX", "@V<CR>", "-1"), "the fourth field"},
        {L("TX", "@V<CR>", "1e3"), "the fourth field"},
        {L("TX", "@V<CR>", "nan"), "the fourth field"},
        {L("TX", "@V<CR>", ""), "the fourth field"},
        {good + L("TX", std::string(vsim::kMaxTranscriptLine, 'A'), "1"), "line 2: longer than"},
    };
    for (const auto& c : cases) {
        const auto p = vsim::parseTranscript(c.text);
        // Only a part of the message is compared, so the wording after it may change.
        EXPECT_NE(p.error.find(c.error), std::string::npos)
            << "'" << c.text.substr(0, 60) << "': " << p.error;
        // Parsing is all or nothing: even where the first line is good, an error on the second
        // leaves no lines.
        EXPECT_TRUE(p.lines.empty());
    }
    EXPECT_TRUE(vsim::parseTranscript(good + good.substr(0, good.size() - 1)).ok())
        << "a last line without its newline is whole";
}

TEST(ReplayParse, RefusesAStreamPastItsLimit) {
    // The limit passed below is one byte less than this text, the smallest excess there can be.
    const std::string text = L("TX", "@V<CR>", "1") + L("RX", "@V<CR>", "1.1", "rtt=1ms");
    std::istringstream in(text);
    std::string error;
    std::size_t seen = 0;
    EXPECT_FALSE(vsim::readTranscript(
        in, [&](const vsim::TranscriptLine&) { ++seen; }, error, text.size() - 1));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

// Returns null when the text is refused, after noting a failure that does not stop the test;
// ASSERT cannot be used in a function that returns a value. Callers that use the pointer
// themselves check it first.
std::unique_ptr<vsim::Recording> recording(const std::string& text) {
    std::istringstream in(text);
    std::string error;
    auto r = vsim::Recording::read(in, error);
    EXPECT_TRUE(r) << error;
    return r;
}

using Chunks = std::vector<std::pair<long, std::string>>;  // microseconds, bytes

Chunks chunksOf(const std::optional<std::vector<vsim::Recording::Chunk>>& r) {
    Chunks c;
    // `value()` throws for a frame that was never recorded, which fails the test. An empty list is
    // something else: the frame was recorded and nothing followed it.
    for (const auto& x : r.value()) c.emplace_back(static_cast<long>(x.delay.count()), x.bytes);
    return c;
}

TEST(ReplayIndex, AnswersEachOccurrenceInItsOrderWithWhatFollowedIt) {
    // Delays are counted from the frame's TX, not from the chunk before. For the first @V, sent at
    // 1.000000, the chunks at 1.001000 and 1.002500 give 1000 and 2500 microseconds.
    auto r = recording(
        L("INFO", "Port", "0.000100") + L("RX", "stray<CR>", "0.000200") +  // before any frame
        L("TX", "@V<CR>", "1.000000") + L("RX", "@V ", "1.001000") +
        L("RX", "A<CR>", "1.002500", "rtt=2.500ms") +  // a reply in two chunks
        L("TX", "L1,x5<EOF>", "2.0") + L("RX", "0<CR>", "2.0005", "rtt=0.500ms") +
        L("RX", "P<CR>", "2.8") +  // a move's report
        L("TX", "@V<CR>", "3.0") + L("RX", "@V B<CR>", "3.004", "rtt=4ms") +
        L("POLL", "<02>", "3.5") +  // the controller on its own
        L("TX", "@X<CR>", "4.0") + L("INFO", "keine Quittierung", "7.0", "silence=3.000s") +
        L("RX", "@X000000<CR>", "7.2", "late") +  // taken in before the next frame
        L("TX", "A1,1<EOF>", "7.3") + L("RX", "0<CR>", "7.301", "rtt=1ms") +
        // the console again: t begins anew; what comes before its first frame is dropped
        L("INFO", "Port", "0.000100") + L("RX", "<02>", "0.0002") + L("TX", "@V<CR>", "0.5") +
        L("RX", "@V C<CR>", "0.501", "rtt=1ms"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frameCount(), 6U);
    EXPECT_EQ(chunksOf(r->next("@V", '\r')), (Chunks{{1000, "@V "}, {2500, "A\r"}}));
    // The report at 2.8 belongs to the frame sent at 2.0, hence 800000, although the reply itself
    // had already ended with its `rtt=`.
    EXPECT_EQ(chunksOf(r->next("L1,x5", '\x01')), (Chunks{{500, "0\r"}, {800000, "P\r"}}));
    // A POLL line counts like received bytes: 3.5 less 3.0 gives 500000.
    EXPECT_EQ(chunksOf(r->next("@V", '\r')), (Chunks{{4000, "@V B\r"}, {500000, "\x02"}}));
    // The silence note adds no chunk. The late reply at 7.2 is still counted from the frame at
    // 4.0, not from the time-out.
    EXPECT_EQ(chunksOf(r->next("@X", '\r')), (Chunks{{3200000, "@X000000\r"}}));
    EXPECT_EQ(chunksOf(r->next("@V", '\r')), (Chunks{{1000, "@V C\r"}}));
    // Once the recorded occurrences of a frame are used up, the last one is given again, so a
    // longer run than the recorded one still gets replies.
    EXPECT_EQ(chunksOf(r->next("@V", '\r')), (Chunks{{1000, "@V C\r"}})) << "the last again";
    EXPECT_FALSE(r->next("@V", '\x01')) << "another terminator is another frame";
    EXPECT_FALSE(r->next("@LX", '\r'));
    // This frame was recorded before the last @V but is asked for after it: each frame keeps its
    // own order, whatever is asked in between. The single chunk also shows that the 0x02 from the
    // start of the second session was not added to it.
    EXPECT_EQ(chunksOf(r->next("A1,1", '\x01')), (Chunks{{1000, "0\r"}}));
}

TEST(ReplayIndex, SplitsWritesIntoFramesAsTheControllerReadsThem) {
    // The first write holds two frames, and the second frame is spread over two writes. The
    // frame's time is that of the write that ends it: 2.2 less 2.1 gives the 100000 below, not
    // 200000 from the first part.
    auto r = recording(L("TX", "@V<CR>@X<CR>", "1.0") + L("RX", "0<CR>", "1.001", "rtt=1ms") +
                       L("TX", "A1,", "2.0") + L("TX", "1<EOF>", "2.1") +
                       L("RX", "1<CR>", "2.2", "rtt=1ms") + L("TX", "@LX<CR>", "3.0") +
                       L("INFO", "keine Quittierung", "6.0", "silence=3.000s"));
    ASSERT_TRUE(r);
    EXPECT_EQ(chunksOf(r->next("@V", '\r')), Chunks{}) << "what follows belongs to the last";
    EXPECT_EQ(chunksOf(r->next("@X", '\r')), (Chunks{{1000, "0\r"}}));
    EXPECT_EQ(chunksOf(r->next("A1,1", '\x01')), (Chunks{{100000, "1\r"}}));
    EXPECT_EQ(chunksOf(r->next("@LX", '\r')), Chunks{}) << "a time-out: nothing comes";
}

// The replay on its line.
class Replay : public ::testing::Test {
  protected:
    // The recording is set before the start, so the first frame on the line is already answered
    // from it. An ASSERT that fails in here leaves only this helper, not the test that called it.
    void begin(const std::string& transcript, double timeScale = 1.0) {
        vsim::Options o;
        o.timeScale = timeScale;
        sim = std::make_unique<vsim::Controller>(o);
        sim->setReplay(recording(transcript));
        ASSERT_TRUE(sim->start()) << sim->lastError();
        line = std::make_unique<Line>(sim->devicePath());
        ASSERT_TRUE(line->ok());
    }
    void TearDown() override {
        // The test's end is closed before the simulator stops. This runs after a failed `begin`
        // too, when `sim` or `line` may still be null.
        line.reset();
        if (sim) sim->stop();
    }
    std::unique_ptr<vsim::Controller> sim;
    std::unique_ptr<Line> line;
};

TEST_F(Replay, AnswersAtTheRecordedDelaysAndUnrecordedFramesWithAQuestionMark) {
    begin(L("TX", "@V<CR>", "1.0") + L("RX", "@V REC<CR>", "1.150", "rtt=150ms") +
          L("POLL", "<02>", "1.400") + L("TX", "#S300<EOF>", "2.0") +
          L("RX", "0<CR>", "2.001", "rtt=1ms"));
    // Taken before the write, so the measured time cannot be shorter than the delay itself. The
    // recorded delays are 150 and 400 ms; the bounds of 140 and 390 leave 10 ms of room. There is
    // no upper bound, since a busy machine only makes replies later.
    const auto t0 = Clock::now();
    line->write("@V\r");
    // The 0x02 follows the CR, so `reply()` would stop too early; this waits for the 0x02 itself.
    const auto cs = line->chunks(milliseconds(3000),
                                 [](const std::string& s) { return s.find('\x02') != s.npos; });
    ASSERT_EQ(Line::join(cs), "@V REC\r\x02");
    EXPECT_GE(msBetween(t0, cs.front().at), 140);
    EXPECT_GE(msBetween(t0, cs.back().at), 390) << "the 0x02 at its own delay";
    EXPECT_EQ(line->ask("#S300\x01"), "0\r");
    EXPECT_EQ(line->ask("#S301\x01"), "?\r");
    // The text is recorded, but with 0x01 as its end. With a CR it is an unknown frame.
    EXPECT_EQ(line->ask("#S300\r"), "?\r");
    // One @V and three asked frames: those answered with a question mark are counted as well.
    EXPECT_EQ(sim->frameCount(), 4U) << "frames are recorded as ever";
}

TEST_F(Replay, TimeScaleAppliesToTheDelays) {
    // The recorded 2 s become 100 ms at 0.05. The limit of 1500 ms below lies under the unscaled
    // delay, so a replay that ignored the scale would fail on the missing reply as well.
    begin(L("TX", "@V<CR>", "1.0") + L("RX", "@V<CR>", "3.0", "rtt=2000ms"), 0.05);
    const auto t0 = Clock::now();
    EXPECT_EQ(line->ask("@V\r", milliseconds(1500)), "@V\r");
    EXPECT_GE(msBetween(t0, Clock::now()), 90);
}

TEST_F(Replay, TheChaosLeavesAReplayAlone) {
    begin(L("TX", "@V<CR>", "1.0") + L("RX", "@V REC<CR>", "1.001", "rtt=1ms"), 0);
    vsim::ChaosOptions chaos;
    // At rate 1 a hang-up would hit the very first frame if faults applied here, so two plain
    // replies and an empty fault list show that they do not.
    chaos.rate = 1;
    chaos.faults = {vsim::Fault::HangUp};
    sim->setChaos(chaos);
    EXPECT_EQ(line->ask("@V\r"), "@V REC\r");
    EXPECT_EQ(line->ask("@V\r"), "@V REC\r");
    EXPECT_TRUE(sim->faults().empty());
}

// A move's report recorded long after its acknowledgement does not hold back the replies to
// the frames that come meanwhile.
TEST_F(Replay, ALaterChunkDoesNotHoldBackTheNextReply) {
    // The P line stands above the @X frame although its time is later: received bytes go to the
    // last frame above them in the text. That gives P a delay of 600 ms after L1.
    begin(L("TX", "L1,x5<EOF>", "1.0") + L("RX", "0<CR>", "1.001", "rtt=1ms") +
          L("RX", "P<CR>", "1.600") + L("TX", "@X<CR>", "1.002") +
          L("RX", "@X000010<CR>", "1.003", "rtt=1ms"));
    EXPECT_EQ(line->ask("L1,x5\x01"), "0\r");
    // The limit of 400 ms ends before P is due. Were the queue served strictly in order, nothing
    // would arrive in time; here P is left for the read after it.
    EXPECT_EQ(line->ask("@X\r", milliseconds(400)), "@X000010\r");
    EXPECT_EQ(line->reply(), "P\r");
}

// The programs: a run recorded by the runner against the simulator, replayed.
struct RecordedRun {
    std::vector<std::pair<std::string, std::string>> frames;  // TX, its reply up to rtt=
};

// Reduces a transcript to its frames and their replies, so that two runs can be compared without
// their times.
RecordedRun runOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const auto p = vsim::parseTranscript(s.str());
    EXPECT_TRUE(p.ok()) << p.error;
    RecordedRun r;
    // True from a TX until the RX that ends its reply. Reports of a move, late replies and polled
    // bytes are left out, because where they fall depends on timing and may differ between two
    // runs.
    bool open = false;
    for (const auto& l : p.lines) {
        if (l.kind == Kind::Tx) {
            r.frames.emplace_back(l.bytes, "");
            open = true;
        } else if (l.kind == Kind::Rx && open && !l.late) {
            r.frames.back().second += l.bytes;
            open = !l.replyEnd;
        }
    }
    return r;
}

// The simulator's device, from its first line.
std::string deviceOf(Child& sim) {
    // Each call of `line()` takes the next line of output, so this is to be called once per child,
    // before anything else reads from it.
    const std::string path = sim.line();
    EXPECT_EQ(path.rfind("/dev/", 0), 0U) << path << sim.err;
    return path;
}

int runner(const std::string& port, const std::string& transcript, const std::string& script) {
    Child cli({VARNEK_CLI_PROGRAM, "--port", port, "--mitschnitt", transcript, "skript", script});
    // Waits for the runner to end and returns its exit status, so the transcript can be read
    // straight afterwards.
    return cli.wait();
}

TEST(ReplayProgram, ARecordedRunReplaysWithTheSameReplies) {
    const TempDir dir;
    const std::string script = dir / "s.txt";
    // Replies of every kind: a version, acknowledgements carrying 0x03 (a buffer of two), a
    // status while moving, a rejected frame (expected: a "?" fails a line that does not say so;
    // before the moves, so that no 0x03 joins it), positions.
    writeFile(script,
              "@V\nXYZ\t?<CR>\n#S300<EOF>\nL1,x500,y0,z0<CR>\nL1,x500,y0,z0<CR>\n"
              "L1,x500,y0,z0<CR>\n@X\n@LX\n@V\n");
    {
        Child sim(
            {VARNEK_SIM_PROGRAM, "--time-scale", "0.05", "--buffer", "2", "--low-water", "1"});
        ASSERT_EQ(runner(deviceOf(sim), dir / "rec.txt", script), 0);
    }
    const RecordedRun recorded = runOf(dir / "rec.txt");
    ASSERT_EQ(recorded.frames.size(), 9U);
    // Guards the comparison below: without a 0x03 in the recording it would pass and leave that
    // case untested.
    bool full = false;
    for (const auto& f : recorded.frames) full |= f.second.find('\x03') != std::string::npos;
    EXPECT_TRUE(full) << "the recording has the buffer's 0x03";

    // The same frames as before with @LY added, which the recording lacks. XYZ no longer names its
    // expected question mark.
    writeFile(dir / "s2.txt",
              "@V\nXYZ\n#S300<EOF>\nL1,x500,y0,z0<CR>\nL1,x500,y0,z0<CR>\n"
              "L1,x500,y0,z0<CR>\n@X\n@LX\n@V\n@LY\n");
    Child sim({VARNEK_SIM_PROGRAM, "--nachspielen", dir / "rec.txt"});
    // The exit status is left unchecked: XYZ and @LY get question marks that their lines do not
    // expect, so failed lines belong to this run. What counts is the transcript.
    runner(deviceOf(sim), dir / "rep.txt", dir / "s2.txt");
    const RecordedRun replayed = runOf(dir / "rep.txt");
    ASSERT_EQ(replayed.frames.size(), 10U);
    // Runs over the nine recorded frames only; the tenth, @LY, is checked on its own after the
    // loop.
    for (std::size_t i = 0; i < recorded.frames.size(); ++i) {
        EXPECT_EQ(replayed.frames[i].first, recorded.frames[i].first) << i;
        EXPECT_EQ(replayed.frames[i].second, recorded.frames[i].second) << i;
    }
    EXPECT_EQ(replayed.frames.back(), std::make_pair(std::string("@LY\r"), std::string("?\r")));
    sim.closeInput();
    EXPECT_EQ(sim.wait(), 0);
}

// A recording turned into a script by the runner, run against the same recording played back:
// every line passes, with the replies exact and with their patterns.
TEST(ReplayProgram, TheScriptOfARecordingPassesAgainstItsReplay) {
    const TempDir dir;
    writeFile(dir / "s.txt",
              "@V\n#S300<EOF>\nL1,x500,y0,z0<EOF>\t0<CR>\tP<CR>\n@X\nXYZ\t?<CR>\n@LX\n");
    {
        // A buffer of three: the continuous run's acknowledgements carry 0x03, the poll
        // takes in the 0x02.
        Child sim(
            {VARNEK_SIM_PROGRAM, "--time-scale", "0.02", "--buffer", "3", "--low-water", "1"});
        const std::string port = deviceOf(sim);
        ASSERT_EQ(runner(port, dir / "rec.txt", dir / "s.txt"), 0);
        // This run writes to the same transcript as the script before it, and both must be in it:
        // 6 script lines and 12 from here make the 18 frames counted below.
        Child lauf({VARNEK_CLI_PROGRAM, "--port", port, "--mitschnitt", dir / "rec.txt",
                    "dauerbetrieb", "--anzahl", "12"});
        ASSERT_EQ(lauf.wait(), 0) << lauf.err;
    }
    // Empty stands for exact replies and adds no argument; an empty string passed on would reach
    // the program as an argument of its own.
    for (const std::string muster : {"", "--muster"}) {
        SCOPED_TRACE(muster);
        std::vector<std::string> args = {VARNEK_CLI_PROGRAM, "skript-aus-mitschnitt"};
        if (!muster.empty()) args.push_back(muster);
        args.push_back(dir / "rec.txt");
        Child aus(args);
        ASSERT_EQ(aus.wait(), 0) << aus.err;
        writeFile(dir / "aus.txt", aus.out);
        std::size_t frames = 0;
        std::istringstream lines(aus.out);
        for (std::string l; std::getline(lines, l);)
            if (!l.empty() && l[0] != ';' && l[0] != '!') ++frames;
        ASSERT_EQ(frames, 18U) << aus.out;

        // Each pass needs a fresh simulator. Replies to a repeated frame are handed out in their
        // recorded order, so one already used would begin with the later ones.
        Child sim({VARNEK_SIM_PROGRAM, "--nachspielen", dir / "rec.txt"});
        Child cli(
            {VARNEK_CLI_PROGRAM, "--port", deviceOf(sim), "--json", "skript", dir / "aus.txt"});
        EXPECT_EQ(cli.wait(), 0) << cli.out << cli.err;
        std::size_t passed = 0;
        // The exit status alone would not show a line that was passed over, so the verdicts are
        // counted and must equal the frames. Stepping `at` on by one keeps `find` from meeting the
        // same match again.
        for (std::size_t at = 0;
             (at = cli.out.find("\"urteil\":\"bestanden\"", at)) != std::string::npos; ++at)
            ++passed;
        EXPECT_EQ(passed, frames) << cli.out;
    }
}

TEST(ReplayProgram, RefusesAFileThatIsNotATranscript) {
    const TempDir dir;
    writeFile(dir / "text.txt", "a shopping list\n");
    // The first line is good and only the second is not, so this is refused only if the file is
    // checked past its start before a device is served.
    writeFile(dir / "late.txt", L("TX", "@V<CR>", "1") + "garbage\n");
    // `truncate` does not create a file, so it has to exist first. It then grows to one byte over
    // 1 GiB, all of it NUL, which is no transcript either; the message must still name the size.
    writeFile(dir / "big.txt", "");
    // Sparse: no gigabyte is written.
    ASSERT_EQ(::truncate((dir / "big.txt").c_str(), (off_t{1} << 30) + 1), 0);
    const struct {
        std::string file, message;
    } cases[] = {
        {"text.txt", "text.txt: not a transcript: line 1:"},
        {"late.txt", "late.txt: not a transcript: line 2:"},
        {"big.txt", "big.txt: larger than 1 GiB"},
        {"missing.txt", "missing.txt: cannot be read"},
    };
    for (const auto& c : cases) {
        Child sim({VARNEK_SIM_PROGRAM, "--nachspielen", dir / c.file});
        // The wait comes first, so that the child has ended before its output is compared.
        EXPECT_EQ(sim.wait(), 2) << c.file;
        EXPECT_NE(sim.err.find(c.message), std::string::npos) << sim.err;
        EXPECT_EQ(sim.out, "") << "no device is served";
    }
}

}  // namespace
