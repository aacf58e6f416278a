// The simulated controller over its real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "line.h"
#include "varnek_sim.h"

using namespace simtest;

namespace {

// The terminators are strings and not characters, so that "A1,1" + CR concatenates. With a char,
// the plus would move the literal's pointer.
const std::string CR = "\r";
// The other terminator, written as <EOF> in the log. It also ends the storing begun by "@F", and a
// move that carries it can bring a second report when done.
const std::string EOT = "\x01";

// A temporary directory with the path of a link in it, removed at the end.
struct LinkDir {
    LinkDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char t[] = "/tmp/vsim-link-XXXXXX";
        if (::mkdtemp(t)) dir = t;
        // Only the path is made here. The link itself is created by a simulator that is given this
        // path.
        link = dir + "/ttyVARNEK";
    }
    // The link goes first, since rmdir removes only an empty directory. If the simulator has
    // already taken it away, the unlink does nothing.
    ~LinkDir() {
        ::unlink(link.c_str());
        ::rmdir(dir.c_str());
    }
    // readlink adds no terminating zero. The cleared buffer and the byte held back supply it, and
    // an absent link gives an empty string.
    std::string target() const {
        char t[256] = {};
        return ::readlink(link.c_str(), t, sizeof t - 1) > 0 ? t : "";
    }
    // lstat looks at the link itself, so a link to a device that is already gone still counts as
    // existing. stat would follow it and report nothing there.
    bool exists() const {
        struct stat st {};
        return ::lstat(link.c_str(), &st) == 0;
    }
    std::string dir, link;
};

// Each test calls begin() itself, because the options differ. The simulator must be running before
// the line can open the device it names, and the line is closed before the simulator stops.
class Sim : public ::testing::Test {
  protected:
    void begin(vsim::Options o = {}) {
        sim = std::make_unique<vsim::Controller>(o);
        ASSERT_TRUE(sim->start()) << sim->lastError();
        line = std::make_unique<Line>(sim->devicePath());
        ASSERT_TRUE(line->ok());
    }
    // At time scale 0 moves and waits take no time, so a test may read the resulting state as soon
    // as the acknowledgement is in.
    static vsim::Options instant() {
        vsim::Options o;
        o.timeScale = 0;
        return o;
    }
    // Tests also call this midway to start again, and some have already stopped the simulator
    // themselves. It must therefore stand being run more than once.
    void TearDown() override {
        line.reset();
        if (sim) sim->stop();
    }
    // A link path in a fresh temporary directory, removed once the simulator is gone.
    std::string newLink() {
        // Assigning destroys the previous directory, so a simulator still using the old link has
        // to be gone before this is called again.
        links = std::make_unique<LinkDir>();
        return links->link;
    }
    std::unique_ptr<LinkDir> links;  // before sim: outlives it
    std::unique_ptr<vsim::Controller> sim;
    std::unique_ptr<Line> line;
};

TEST_F(Sim, QueriesAnswerInTheirLayouts) {
    struct Case {
        std::vector<std::string> before;
        std::string query, answer;
    };
    // The rows share one simulator and build on each other, so their order matters. With A1 and A3
    // on, "@X" gives 101000. Switching A3 off gives 100000, which stays after "$Hxy", and "$Hz"
    // completes the reference and sets the last digit: 100001. The move to -1200 and 35 names no
    // Y, so "@LY" stays at 0.
    const Case cases[] = {
        {{}, "@X", "@X000000\r"},
        {{"A1,1" + EOT, "A3,1" + EOT}, "@X", "@X101000\r"},
        {{"A3,0" + EOT}, "@X", "@X100000\r"},
        {{"$Hxy" + EOT}, "@X", "@X100000\r"},  // referenced only once all three axes are
        {{"$Hz" + EOT}, "@X", "@X100001\r"},
        {{}, "@LX", "@LX0\r"},
        {{"L1,x-1200,z35" + CR}, "@LX", "@LX-1200\r"},
        {{}, "@LY", "@LY0\r"},
        {{}, "@LZ", "@LZ35\r"},
    };
    begin(instant());
    for (const auto& c : cases) {
        // Checking these acknowledgements shows a refused preparation where it happens, not as a
        // puzzling answer to the query.
        for (const auto& f : c.before) EXPECT_EQ(line->ask(f), "0\r") << f;
        EXPECT_EQ(line->ask(c.query + CR), c.answer) << c.query;
    }
    // The console shows the version from the fourth character on; it must fit a small panel.
    const std::string v = line->ask("@V" + CR);
    // With its CR this is 11 bytes, one below the limit checked next.
    EXPECT_EQ(v, "@V SIM 1.0\r");
    EXPECT_LE(v.size(), 12U);
}

TEST_F(Sim, AcknowledgesEveryCommandAndRejectsBadOnes) {
    struct Case {
        std::string frame, reply;
    };
    // The refused frames cover a missing number, a negative or non-numeric value, a trailing
    // comma, an unknown axis or output, a direction other than 0 or 1, and a wait too large for 32
    // bits. The last one holds a zero byte, so its length of 5 is given explicitly; the literal
    // alone would end after "A1".
    const Case cases[] = {
        {"#S300" + EOT, "0\r"},
        {"#S,350" + CR, "0\r"},
        {"#R100" + EOT, "0\r"},
        {"#E1,1000,0" + EOT, "0\r"},
        {"#E2,900,15" + EOT, "0\r"},
        {"#E1,700" + CR, "0\r"},
        {"#OX,25" + CR, "0\r"},
        {"#OY,-5" + CR, "0\r"},
        {"#OZ,25" + EOT, "0\r"},
        {"#DX,0,2,2,2" + CR, "0\r"},
        {"#DZ,1,2,2,2" + EOT, "0\r"},
        {"W0" + EOT, "0\r"},
        {"W500" + CR, "0\r"},
        {"A4,1" + EOT, "0\r"},
        {"A4,0" + CR, "0\r"},
        {"$Hxyz" + EOT, "0\r"},
        {"L1" + CR, "0\r"},
        {"L1,x4000,y4000,z4000" + CR, "0\r"},
        {"L1,X-2000,Y-2000,Z-2000" + CR, "0\r"},
        {"&V1" + CR, "0\r"},
        {"@A" + CR, "0\r"},
        {"@C" + CR, "0\r"},
        {"@B" + CR, "0\r"},
        {"@S" + CR, "0\r"},
        {"@E" + CR, "0\r"},
        {"@R" + CR, "0\r"},
        {"" + CR, "?\r"},
        {"#S" + EOT, "?\r"},
        {"#S-1" + EOT, "?\r"},
        {"#Sx" + EOT, "?\r"},
        {"#E1," + EOT, "?\r"},
        {"#E1,5," + EOT, "?\r"},
        {"#DX,2,2,2,2" + CR, "?\r"},
        {"#OQ,1" + CR, "?\r"},
        {"A5,1" + EOT, "?\r"},
        {"A1,2" + EOT, "?\r"},
        {"W-1" + EOT, "?\r"},
        {"W99999999999" + EOT, "?\r"},
        {"$H" + EOT, "?\r"},
        {"$Hq" + EOT, "?\r"},
        {"L1,q5" + CR, "?\r"},
        {"L1,x" + CR, "?\r"},
        {"L2,x5" + CR, "?\r"},
        {"@Q" + CR, "?\r"},
        {std::string("A1\0,1", 5) + EOT, "?\r"},
    };
    begin(instant());
    // A wrong reply does not end the loop, so one run shows every frame that is answered
    // differently.
    for (const auto& c : cases) EXPECT_EQ(line->ask(c.frame), c.reply) << c.frame;
}

TEST_F(Sim, CommandsChangeTheState) {
    begin(instant());
    // The order counts: "#E1,1000,7" comes before "#E1,700", so that the later frame has an angle
    // to keep, and A4 is switched on before it is switched off.
    for (const std::string& f :
         {"#S300" + EOT, "#R120" + EOT, "#E1,1000,7" + EOT, "#E2,800,9" + EOT, "#E1,700" + CR,
          "#OX,25" + CR, "#OY,-5" + CR, "#DZ,1,2,2,2" + EOT, "W40" + EOT, "A2,1" + EOT, "A4,1" + CR,
          "A4,0" + CR, "&V1" + CR})
        ASSERT_EQ(line->ask(f), "0\r") << f;
    // This is a copy taken now. The reset further down does not alter it, which is why the state
    // is fetched again there.
    const vsim::State s = sim->state();
    EXPECT_EQ(s.startSpeed, 300);
    EXPECT_EQ(s.ramp, 120);
    EXPECT_EQ(s.endSpeed, 700);
    EXPECT_EQ(s.brakeAngle, 7);  // "#E1," with the speed alone keeps the angle
    EXPECT_EQ(s.refEndSpeed, 800);
    EXPECT_EQ(s.refBrakeAngle, 9);
    EXPECT_EQ(s.refOffset[0], 25);
    EXPECT_EQ(s.refOffset[1], -5);
    EXPECT_EQ(s.refOffset[2], 0);
    EXPECT_EQ(s.refDirection[2], 1);
    EXPECT_EQ(s.refDirection[0], 0);
    EXPECT_EQ(s.wait, 40);
    EXPECT_EQ(s.pathMode, 1);
    // A2 alone remains on, as A4 was set and then cleared.
    const bool outputs[4] = {false, true, false, false};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.outputs[i], outputs[i]) << i;

    // Reset returns to the power-on state.
    ASSERT_EQ(line->ask("@R" + CR), "0\r");
    const vsim::State r = sim->state();
    EXPECT_EQ(r.startSpeed, 0);
    EXPECT_EQ(r.refOffset[0], 0);
    EXPECT_FALSE(r.outputs[1]);
}

TEST_F(Sim, MovesRelativeAndAbsoluteLeaveOmittedAxes) {
    struct Case {
        std::string move;
        // The position expected after the move, not the distance travelled.
        long x, y, z;
    };
    // Each row starts where the one before ended. From 400, "x-200" leads to 200. Later "x5,Y1"
    // mixes both kinds in one frame: X goes from 7 to 12, Y goes to 1, and Z keeps its -3.
    const Case cases[] = {
        {"L1,x400,y0,z0", 400, 0, 0},
        {"L1,x-200", 200, 0, 0},
        {"L1,y-2000,z-2000", 200, -2000, -2000},
        {"L1,X7,Y8,Z9", 7, 8, 9},
        {"L1,Z-3", 7, 8, -3},
        {"L1,x5,Y1", 12, 1, -3},
        {"L1", 12, 1, -3},
        {"L1,X0,Y0,Z0", 0, 0, 0},
    };
    begin(instant());
    for (const auto& c : cases) {
        ASSERT_EQ(line->ask(c.move + CR), "0\r") << c.move;
        const auto s = sim->state();
        EXPECT_EQ(s.position[0], c.x) << c.move;
        EXPECT_EQ(s.position[1], c.y) << c.move;
        EXPECT_EQ(s.position[2], c.z) << c.move;
        // The position is also asked for over the line, so the state and the answer cannot drift
        // apart unnoticed.
        EXPECT_EQ(line->ask("@LZ" + CR), "@LZ" + std::to_string(c.z) + "\r") << c.move;
    }
    // A reference run brings the named axes to zero and leaves the others.
    ASSERT_EQ(line->ask("L1,X5,Y6,Z7" + CR), "0\r");
    // From 5, 6, 7 only Y returns to zero and counts as referenced.
    ASSERT_EQ(line->ask("$Hy" + EOT), "0\r");
    const auto s = sim->state();
    EXPECT_EQ(s.position[0], 5);
    EXPECT_EQ(s.position[1], 0);
    EXPECT_EQ(s.position[2], 7);
    EXPECT_TRUE(s.referenced[1]);
    EXPECT_FALSE(s.referenced[0]);
}

TEST_F(Sim, StoresTheSequenceUntilEofWithoutRunningIt) {
    begin(instant());
    // A3 is on before storing begins. The "@X" below must still show 001000, whereas an executed
    // "A1,1" would have made it 101000.
    ASSERT_EQ(line->ask("A3,1" + EOT), "0\r");
    ASSERT_EQ(line->ask("@F" + CR), "0\r");
    EXPECT_TRUE(sim->state().storing);
    // Only the last frame ends with EOT. That terminator closes the storing, and the command it
    // carries is still stored. "bad" is refused at once, so commands are checked on arrival even
    // while storing.
    for (const std::string& f :
         {"A1,1" + CR, "bad" + CR, "L1,x400,y0,z0" + CR, "@X" + CR, "W500" + CR, "A2,0" + EOT}) {
        const std::string r = line->ask(f);
        if (f == "@X" + CR)
            EXPECT_EQ(r, "@X001000\r");  // queries are answered, not stored
        else
            EXPECT_EQ(r, f == "bad" + CR ? "?\r" : "0\r") << f;
    }
    vsim::State s = sim->state();
    EXPECT_FALSE(s.storing);
    // The frames are kept in order and without their terminators; the refused one and the query
    // are absent.
    EXPECT_EQ(s.stored, (std::vector<std::string>{"A1,1", "L1,x400,y0,z0", "W500", "A2,0"}));
    EXPECT_FALSE(s.outputs[0]);
    EXPECT_EQ(s.position[0], 0);

    // After the EOF frame commands run again; the store survives a reset and "@E" erases it.
    ASSERT_EQ(line->ask("A1,1" + EOT), "0\r");
    ASSERT_EQ(line->ask("@R" + CR), "0\r");
    // Still the four commands from above: "A1,1" and "@R", sent after storing had ended, were run
    // and not added.
    EXPECT_EQ(sim->state().stored.size(), 4U);
    ASSERT_EQ(line->ask("@E" + CR), "0\r");
    EXPECT_TRUE(sim->state().stored.empty());
}

// Waits of 100 ms at a time scale of 0.3 run 30 ms each.
vsim::Options smallBuffer() {
    vsim::Options o;
    // The fourth waiting command makes the buffer full, and the low-water mark of 1 decides when
    // 0x02 announces room again.
    o.bufferSize = 4;
    o.lowWater = 1;
    o.timeScale = 0.3;
    return o;
}

TEST_F(Sim, FillingBufferSends03AndDrainingSendsALone02) {
    begin(smallBuffer());
    const auto t0 = Clock::now();
    // The 0x03 stands between the digit and the CR, so a reader waiting for the CR receives it as
    // part of the acknowledgement.
    const char* const acks[] = {"0\r", "0\r", "0\r", "0\x03\r", "0\x03\r"};
    // The frames must go out faster than the 30 ms waits run off, or the buffer would not reach
    // four at the fourth one.
    for (const char* a : acks) EXPECT_EQ(line->ask("W100" + EOT), a);
    // Queued while full, and still acknowledged with 0x03 on every command.
    EXPECT_EQ(line->ask("A1,1" + EOT), "0\x03\r");
    EXPECT_TRUE(sim->state().full);

    // Five waits of 30 ms: the buffer is down to one after four of them, some 120 ms on.
    const auto cs =
        line->chunks(milliseconds(3000), [](const std::string& s) { return !s.empty(); });
    // The 0x02 comes without a CR, so the read above ends at any byte. reply() would sit out its
    // whole limit.
    ASSERT_EQ(cs.size(), 1U);
    EXPECT_EQ(cs[0].bytes, "\x02");
    // The lower bound leaves some slack for timing, and the upper one is wide so that a loaded
    // machine does not fail the test.
    EXPECT_GE(msBetween(t0, cs[0].at), 100);
    EXPECT_LT(msBetween(t0, cs[0].at), 2000);
    EXPECT_EQ(line->readFor(milliseconds(100)), "") << "0x02 comes once";
    const auto s = sim->state();
    EXPECT_FALSE(s.full);
    // An upper bound and not an exact count, because the remaining commands keep running while the
    // test looks.
    EXPECT_LE(s.buffered, 1U);
    EXPECT_EQ(line->ask("A1,0" + EOT), "0\r");
}

TEST_F(Sim, InstantControllerNeverFills) {
    vsim::Options o = smallBuffer();
    o.timeScale = 0;
    begin(o);
    // Twelve moves are three times the buffer size, and all get the plain acknowledgement. They
    // add up to 12 * 4000 = 48000 on each axis.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(line->ask("L1,x4000,y4000,z4000" + CR), "0\r") << i;
    EXPECT_EQ(sim->state().buffered, 0U);
    EXPECT_EQ(sim->state().position[2], 48000);
}

TEST_F(Sim, StopAndPauseWithAFullBuffer) {
    vsim::Options o = smallBuffer();
    // With a low-water mark of 0, the 0x02 comes only when nothing is left in the buffer.
    o.lowWater = 0;
    begin(o);
    for (int i = 0; i < 4; ++i) line->ask("W10000" + EOT);  // 3 s each: only a stop ends them
    ASSERT_TRUE(sim->state().full);
    // The stop empties the buffer and says so in its acknowledgement.
    EXPECT_EQ(line->ask("@S" + CR), "0\x02\r");
    // The 0x02 was part of the acknowledgement and must not follow again on its own.
    EXPECT_EQ(line->readFor(milliseconds(200)), "");
    EXPECT_EQ(sim->state().buffered, 0U);

    // The scale changes while the simulator runs, ahead of the next commands: 10000 ms * 0.01 =
    // 100 ms.
    sim->setTimeScale(0.01);  // 100 ms each
    EXPECT_EQ(line->ask("@A" + CR), "0\r");
    for (int i = 0; i < 4; ++i) line->ask("W10000" + EOT);
    EXPECT_EQ(line->readFor(milliseconds(300)), "") << "nothing runs while paused";
    // All four are still there after 300 ms, in which three of them would otherwise have run.
    EXPECT_EQ(sim->state().buffered, 4U);
    // Nothing has drained yet, so the acknowledgement of the resume still reports a full buffer.
    EXPECT_EQ(line->ask("@C" + CR), "0\x03\r");
    const auto cs =
        line->chunks(milliseconds(3000), [](const std::string& s) { return !s.empty(); });
    EXPECT_EQ(Line::join(cs), "\x02");
}

TEST_F(Sim, MoveSentAloneReportsWhenDone) {
    vsim::Options o;
    o.messageGap = milliseconds(50);
    begin(o);
    // The speed is set first because it determines how long the moves below take.
    ASSERT_EQ(line->ask("#E1,1000,0" + EOT), "0\r");
    const auto t0 = Clock::now();
    line->write("L1,x200" + EOT);  // 200 steps at 1000 Hz: 200 ms
    // The first CR already arrives after two bytes, so the read must also wait for a length of
    // four.
    const auto cs = line->chunks(
        milliseconds(3000), [](const std::string& s) { return s.size() >= 4 && s.back() == '\r'; });
    ASSERT_EQ(Line::join(cs), "0\rP\r");
    ASSERT_EQ(cs.size(), 2U) << "the report comes on its own";
    // The bound is somewhat below the 200 ms of the move, to allow for timing.
    EXPECT_GE(msBetween(t0, cs[1].at), 150);
    EXPECT_EQ(sim->state().position[0], 200);
    EXPECT_FALSE(sim->state().moving);

    // Within a sequence (ended with CR) a move is acknowledged once.
    EXPECT_EQ(line->ask("L1,x-200" + CR), "0\r");
    // The acknowledgement comes when the command is accepted, so the axis is still on its way
    // here.
    EXPECT_TRUE(sim->state().moving);
    // 400 ms is twice the duration of the move, long enough for a wrongly sent report to show up.
    EXPECT_EQ(line->readFor(milliseconds(400)), "");
    EXPECT_EQ(sim->state().position[0], 0);
}

TEST_F(Sim, RecordsFramesWithTheirTerminators) {
    begin(instant());
    // The first literal contains a zero byte and needs its length: four bytes for "A1,1", one
    // terminator, "@X" and CR, then x, zero, y and CR make 12. The bytes 0x11 and 0x13 would be
    // swallowed as flow control on a terminal that is not raw.
    const std::string bytes = std::string("A1,1\x01@X\rx\0y\r", 12) + "\x03\x11\x13\r";
    line->write(bytes);
    // write() returns before the simulator has read anything, so the test waits for the number of
    // frames.
    ASSERT_TRUE(sim->waitForFrames(4, milliseconds(2000)));
    const auto fs = sim->frames();
    ASSERT_EQ(fs.size(), 4U);
    const std::pair<std::string, char> want[] = {
        {"A1,1", '\x01'}, {"@X", '\r'}, {std::string("x\0y", 3), '\r'}, {"\x03\x11\x13", '\r'}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fs[i].text, want[i].first) << i;
        EXPECT_EQ(fs[i].terminator, want[i].second) << i;
    }
    EXPECT_LE(fs[0].time, fs[3].time);
    EXPECT_EQ(sim->receivedBytes(), bytes);
    EXPECT_EQ(sim->frameCount(), 4U);
    sim->clearFrames();
    EXPECT_EQ(sim->frameCount(), 0U);
    EXPECT_FALSE(sim->waitForFrames(1, milliseconds(50)));
    // Clearing the frames also resets their count, but the raw bytes received stay.
    EXPECT_EQ(sim->receivedBytes(), bytes);
}

TEST_F(Sim, SilentRecordsAndRunsButSaysNothing) {
    begin(instant());
    sim->setSilent(true);
    line->write("A2,1" + EOT);
    // There is no reply to wait for, so the recorded frame serves as the signal to go on.
    ASSERT_TRUE(sim->waitForFrames(1, milliseconds(2000)));
    EXPECT_EQ(line->readFor(milliseconds(300)), "");
    EXPECT_TRUE(sim->state().outputs[1]);
    sim->setSilent(false);
    // The query gets its answer alone: the acknowledgement suppressed earlier is dropped and not
    // sent late.
    EXPECT_EQ(line->ask("@X" + CR), "@X010000\r");
}

TEST_F(Sim, ReplyDelaySplitNoiseAndFloodShapeTheReply) {
    // Each distortion is switched off again before the next one, so that their effects do not add
    // up.
    begin(instant());
    sim->setReplyDelay(milliseconds(200));
    auto t0 = Clock::now();
    line->write("@X" + CR);
    auto cs = line->chunks(milliseconds(3000), [](const std::string& s) { return !s.empty(); });
    ASSERT_FALSE(cs.empty());
    EXPECT_GE(msBetween(t0, cs[0].at), 150);
    EXPECT_EQ(Line::join(cs), "@X000000\r");
    sim->setReplyDelay(milliseconds(0));

    // The 11 bytes come in three parts with two pauses of 80 ms. First and last are thus about 160
    // ms apart, checked against 120.
    sim->setSplit(3, milliseconds(80));
    line->write("@V" + CR);
    cs = line->chunks(milliseconds(3000), [](const std::string& s) { return s.size() >= 11; });
    EXPECT_EQ(Line::join(cs), "@V SIM 1.0\r");
    ASSERT_EQ(cs.size(), 3U);
    EXPECT_EQ(cs[0].bytes, "@V S");
    EXPECT_GE(msBetween(cs[0].at, cs[2].at), 120);
    sim->setSplit(1, milliseconds(0));

    // The length is needed because the noise starts with a zero byte.
    const std::string noise("\0N", 2);
    sim->setNoise(noise);
    EXPECT_EQ(line->ask("A1,1" + EOT), noise + "0\r");
    sim->setNoise("");

    // 40 bytes follow the two of the acknowledgement, which makes the 42 awaited below.
    sim->setFlood(40);
    line->write("A1,0" + EOT);
    cs = line->chunks(milliseconds(3000), [](const std::string& s) { return s.size() >= 42; });
    ASSERT_EQ(cs.size(), 1U) << "reply and flood in one write";
    ASSERT_EQ(cs[0].bytes.size(), 42U);
    EXPECT_EQ(cs[0].bytes.substr(0, 2), "0\r");
    // From the third byte on, the flood may hold none of the bytes that have a meaning in a reply.
    // The length of 5 includes the zero in the search.
    EXPECT_EQ(cs[0].bytes.find_first_of(std::string("\r\x01\x02\x03\0", 5), 2), std::string::npos);
    EXPECT_EQ(line->readFor(milliseconds(100)), "");
}

TEST_F(Sim, DripWritesByteByByte) {
    begin(instant());
    sim->setNoise("ab");
    // The pause applies to the noise as well as to the reply, so "ab0" and CR come as four
    // separate reads.
    sim->setDrip(milliseconds(60));
    line->write("A1,1" + EOT);
    const auto cs =
        line->chunks(milliseconds(3000), [](const std::string& s) { return s.size() >= 4; });
    ASSERT_EQ(Line::join(cs), "ab0\r");
    ASSERT_EQ(cs.size(), 4U);
    for (std::size_t i = 1; i < cs.size(); ++i) EXPECT_GE(msBetween(cs[i - 1].at, cs[i].at), 40);
}

TEST_F(Sim, StopEndsADripPromptly) {
    begin(instant());
    // A single pause is longer than the 1500 ms allowed below, so stop() must interrupt the pause
    // and cannot simply wait for it to end.
    sim->setDrip(milliseconds(2900));
    line->write("@V" + CR);
    // Once the first byte is in, the simulator is known to be in the middle of its reply.
    ASSERT_EQ(
        line->chunks(milliseconds(1000), [](const std::string& s) { return !s.empty(); }).size(),
        1U);
    const auto t0 = Clock::now();
    sim->stop();
    EXPECT_LT(msBetween(t0, Clock::now()), 1500);
}

TEST_F(Sim, HangsUpAfterFrames) {
    begin(instant());
    // The second frame is still recorded, but the line goes instead of a reply.
    sim->hangUpAfter(2);
    EXPECT_EQ(line->ask("@X" + CR), "@X000000\r");
    line->write("@X" + CR);
    // The read returns as soon as the line is gone; the two seconds are only an upper limit.
    EXPECT_EQ(line->readFor(milliseconds(2000)), "");
    EXPECT_TRUE(line->hungUp());
    EXPECT_TRUE(sim->hungUp());
    EXPECT_EQ(sim->frameCount(), 2U);
}

TEST_F(Sim, HangUpClosesTheLineAtOnce) {
    begin(instant());
    EXPECT_EQ(line->ask("@X" + CR), "@X000000\r");
    sim->hangUp();
    EXPECT_EQ(line->readFor(milliseconds(2000)), "");
    EXPECT_TRUE(line->hungUp());
    sim->send("x");  // nothing left to write to: no effect
}

// True once the far end of `fd` is gone, as poll and read tell the console.
bool seesHangUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0 || !(p.revents & (POLLHUP | POLLERR))) return false;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    // Both end of file and EIO count as the far end being gone. Any other error does not.
    return n == 0 || (n < 0 && errno == EIO);
}

TEST_F(Sim, ReplugServesAFreshDeviceWithTheSameController) {
    struct Case {
        const char* name;
        std::function<void(vsim::Controller&, Line&)> unplug;
    };
    const Case cases[] = {
        {"replug", [](vsim::Controller& s, Line&) { s.replug(milliseconds(300)); }},
        {"replugAfter",
         [](vsim::Controller& s, Line& l) {
             s.replugAfter(1, milliseconds(300));
             l.write("@X" + CR);  // recorded, not answered
             EXPECT_EQ(l.readFor(milliseconds(2000)), "");
         }},
    };
    // Every round gets its own link, simulator and line. The link path has to be in the options
    // before begin().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vsim::Options o = instant();
        o.linkPath = newLink();
        begin(o);
        ASSERT_EQ(line->ask("A1,1" + EOT), "0\r");
        const std::string old = sim->devicePath();
        std::vector<std::string> seen;
        sim->setOnReplug([&](const std::string& d) { seen.push_back(d); });

        c.unplug(*sim, *line);
        // These checks must finish within the 300 ms of absence, before the device returns.
        EXPECT_TRUE(seesHangUp(line->fd()));
        EXPECT_TRUE(sim->hungUp());
        EXPECT_FALSE(links->exists()) << "unplugged: the link is gone";
        EXPECT_EQ(sim->replugCount(), 0U);

        ASSERT_TRUE(sim->waitForServing(milliseconds(3000)));
        EXPECT_FALSE(sim->hungUp());
        EXPECT_EQ(sim->replugCount(), 1U);
        // The old device is still held open above, so the fresh one has another number.
        EXPECT_NE(sim->devicePath(), old);
        EXPECT_EQ(links->target(), sim->devicePath());
        const std::string device = sim->devicePath();
        // The device is opened through the link, so this also shows that the renewed link is
        // usable.
        Line fresh(links->link);
        ASSERT_TRUE(fresh.ok());
        EXPECT_EQ(fresh.ask("@V" + CR), "@V SIM 1.0\r");
        EXPECT_EQ(fresh.ask("@X" + CR), "@X100000\r") << "the controller kept its state";
        EXPECT_EQ(sim->frames().front().text, "A1,1") << "and its frames";
        TearDown();  // the callback runs on the simulator's thread: read it once that is gone
        sim.reset();
        // Exactly one call with the new path: the callback reports the return, not the unplugging.
        EXPECT_EQ(seen, std::vector<std::string>{device});
        EXPECT_FALSE(links->exists()) << "the link goes with the simulator";
    }
}

TEST_F(Sim, ReplugWaitsForTheLaterAwayAndHangUpEndsIt) {
    begin(instant());
    sim->replug(milliseconds(100));
    sim->replug(milliseconds(500));  // while the first waits: away until the later end
    // 300 ms lies between the two ends: the first absence would be over at 100 ms, the second runs
    // until 500.
    EXPECT_FALSE(sim->waitForServing(milliseconds(300)));
    ASSERT_TRUE(sim->waitForServing(milliseconds(3000)));
    // Both requests merged into one absence, so they count once.
    EXPECT_EQ(sim->replugCount(), 1U);

    sim->replug(milliseconds(200));
    sim->hangUp();  // unplugged for good
    // The wait outlasts the 200 ms requested, which shows that the hang-up cancelled the pending
    // return.
    EXPECT_FALSE(sim->waitForServing(milliseconds(500)));
    EXPECT_TRUE(sim->hungUp());
    EXPECT_EQ(sim->replugCount(), 1U);

    sim->replug(milliseconds(0));  // and plugged back in
    ASSERT_TRUE(sim->waitForServing(milliseconds(3000)));
    // The fixture's line still refers to the device that has gone, so a new one is opened.
    Line fresh(sim->devicePath());
    EXPECT_EQ(fresh.ask("@V" + CR), "@V SIM 1.0\r");
}

TEST_F(Sim, TenReplugsDuringTrafficLeaveItWorking) {
    vsim::Options o = instant();
    o.linkPath = newLink();
    begin(o);
    // The console thread opens and closes lines of its own, so the fixture's line is not needed.
    line.reset();
    // The console: opens the link, asks until the line goes, opens it again.
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread console([&] {
        while (!done) {
            // While the device is away the link is missing and the open fails. The millisecond of
            // sleep below keeps that from becoming a busy loop.
            Line l(links->link);
            while (l.ok() && !done && l.ask("A2,1" + EOT, milliseconds(200)) == "0\r") ++answered;
            if (!l.ok()) std::this_thread::sleep_for(milliseconds(1));
        }
    });
    // Joined however the test ends, so that a failed assertion fails it and aborts nothing.
    std::unique_ptr<void, std::function<void(void*)>> join(&console, [&](void*) {
        // The flag must be set before joining, or the thread would never leave its loop.
        done = true;
        console.join();
    });
    for (int i = 0; i < 10; ++i) {
        // The absences alternate between 0, 10 and 20 ms.
        sim->replug(milliseconds(i % 3 * 10));
        // Only every second round waits for the device, so in the others the next replug can fall
        // into an absence still running.
        if (i % 2) {
            ASSERT_TRUE(sim->waitForServing(milliseconds(3000))) << i;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_TRUE(sim->waitForServing(milliseconds(3000)));
    join.reset();  // the console stops asking before the last look
    EXPECT_GT(answered, 0);
    // The five waiting rounds each see the device come back, which gives at least 5. The others
    // may merge with their successor, so 10 is the most.
    EXPECT_GE(sim->replugCount(), 5U);
    EXPECT_LE(sim->replugCount(), 10U);
    Line fresh(links->link);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.ask("@V" + CR), "@V SIM 1.0\r");
    EXPECT_TRUE(sim->state().outputs[1]);
}

TEST_F(Sim, ResponderScriptsRepliesAndSendGoesOutAtOnce) {
    begin(instant());
    // Returning nothing hands the frame to the normal handling, as "A2,1" shows below. A returned
    // reply replaces that handling, piece by piece with its delays.
    sim->setResponder([](const vsim::Frame& f) -> std::optional<vsim::Reply> {
        if (f.text != "A1,1") return std::nullopt;
        return vsim::Reply{{milliseconds(0), "K"}, {milliseconds(150), "\x03\r"}};
    });
    line->write("A1,1" + EOT);
    const auto cs =
        line->chunks(milliseconds(3000), [](const std::string& s) { return s.size() >= 3; });
    ASSERT_EQ(Line::join(cs), "K\x03\r");
    ASSERT_EQ(cs.size(), 2U);
    EXPECT_GE(msBetween(cs[0].at, cs[1].at), 100);
    EXPECT_FALSE(sim->state().outputs[0]) << "a scripted frame is not executed";
    EXPECT_FALSE(sim->state().full);
    EXPECT_EQ(line->ask("A2,1" + EOT), "0\r");
    EXPECT_TRUE(sim->state().outputs[1]);

    sim->setResponder(nullptr);
    sim->send("\x02\x03");
    char buf[8];
    // The line is non-blocking and no poll comes first, so this read would fail if the bytes were
    // not there yet.
    EXPECT_EQ(::read(line->fd(), buf, sizeof buf), 2) << "readable when send() returns";
}

TEST_F(Sim, PacedLineTakesItsByteTime) {
    vsim::Options o = instant();
    o.paced = true;
    begin(o);
    // 200 bytes in: not received before 200 byte times (104 ms) have passed.
    const std::string frame = "L1" + std::string(198, 'x') + CR;
    const auto t0 = Clock::now();
    line->write(frame);
    ASSERT_TRUE(sim->waitForFrames(1, milliseconds(3000)));
    // The factor 0.8 is tolerance for timing: at least about 83 of the 104 ms must have passed.
    EXPECT_GE(msBetween(t0, sim->frames()[0].time), 0.8 * 104);
    // The long frame is refused for its content, an axis without a number, but it has still taken
    // its time on the line.
    EXPECT_EQ(line->reply(), "?\r");

    // 202 bytes out: the last comes 202 byte times (105 ms) after the first could have.
    sim->setFlood(200);
    const auto t1 = Clock::now();
    line->write("A1,1" + EOT);
    const auto cs =
        line->chunks(milliseconds(3000), [](const std::string& s) { return s.size() >= 202; });
    ASSERT_EQ(Line::join(cs).size(), 202U);
    // Both directions count: 5 bytes in and 202 out at 0.5208 ms each are about 108 ms, of which
    // 0.8 are required, some 86 ms.
    EXPECT_GE(msBetween(t1, cs.back().at), 0.8 * (5 + 202) * 0.5208);
    EXPECT_GT(cs.size(), 4U) << "paced bytes trickle, they do not come in one write";
}

TEST_F(Sim, LogsFramesAndLinksTheDevice) {
    char dir[] = "/tmp/vsim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/frames.log";
    const std::string link = std::string(dir) + "/ttyVARNEK";
    vsim::Options o = instant();
    o.logPath = log;
    o.linkPath = link;
    begin(o);
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, sim->devicePath());
    line->ask("A1,1" + EOT);
    // Four bytes: x, a backslash, 0x02 and y. They test how the log escapes what cannot be printed
    // as it is.
    line->ask(std::string("x\\\x02y", 4) + CR);
    // The log is read and the link looked for only after the stop, when the simulator has finished
    // with both.
    sim->stop();

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2U);
    // Each line begins with the time, which varies, so only its end is compared.
    auto endsWith = [](const std::string& s, const std::string& e) {
        return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
    };
    EXPECT_TRUE(endsWith(lines[0], " A1,1<EOF>")) << lines[0];
    // Read without the C++ escapes, the line ends in x, two backslashes, \x02 and y. Doubling the
    // backslash keeps a real one distinct from the start of an escape.
    EXPECT_TRUE(endsWith(lines[1], " x\\\\\\x02y<CR>")) << lines[1];
    EXPECT_EQ(lines[0][4], '-') << "starts with a date";
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link goes with the simulator";
    // The log must go before the directory, which can be removed only when empty.
    std::remove(log.c_str());
    ::rmdir(dir);
}

// One fault at a time, on every frame: what the console's end of the line sees.
TEST_F(Sim, ChaosFaultsShapeTheReplyOrPullTheLine) {
    using vsim::Fault;
    // Each check receives the simulator, the line, the chunks read and the time of sending, as
    // some faults show in the bytes, some in the timing and some in the line itself.
    const struct {
        Fault fault;
        std::function<void(vsim::Controller&, Line&, const std::vector<Chunk>&, Clock::time_point)>
            check;
    } cases[] = {
        {Fault::Noise,
         [](vsim::Controller&, Line&, const std::vector<Chunk>& cs, Clock::time_point) {
             const std::string r = Line::join(cs);
             ASSERT_GE(r.size(), 3U) << "at least one byte of noise";
             EXPECT_EQ(r.substr(r.size() - 2), "0\r");
             // The noise must not contain a byte that the console could take for a part or the end
             // of a reply.
             EXPECT_EQ(r.substr(0, r.size() - 2).find_first_of("\r\x01\x02\x03?"),
                       std::string::npos);
         }},
        {Fault::Drip,
         [](vsim::Controller&, Line&, const std::vector<Chunk>& cs, Clock::time_point) {
             ASSERT_EQ(Line::join(cs), "0\r");
             ASSERT_EQ(cs.size(), 2U) << "byte by byte";
             EXPECT_GE(msBetween(cs[0].at, cs[1].at), 4);
         }},
        {Fault::Late,
         [](vsim::Controller&, Line&, const std::vector<Chunk>& cs, Clock::time_point t0) {
             ASSERT_EQ(Line::join(cs), "0\r");
             // Slightly below the 300 ms set for this fault, as tolerance.
             EXPECT_GE(msBetween(t0, cs[0].at), 290);
         }},
        {Fault::NoCr, [](vsim::Controller&, Line&, const std::vector<Chunk>& cs,
                         Clock::time_point) { EXPECT_EQ(Line::join(cs), "0"); }},
        {Fault::Full,
         [](vsim::Controller&, Line&, const std::vector<Chunk>& cs, Clock::time_point) {
             ASSERT_EQ(Line::join(cs), "0\x03\r\x02");
             EXPECT_GE(msBetween(cs.front().at, cs.back().at), 140) << "the 0x02 comes later";
         }},
        {Fault::HangUp,
         [](vsim::Controller& sim, Line& line, const std::vector<Chunk>& cs, Clock::time_point) {
             EXPECT_EQ(Line::join(cs), "");
             EXPECT_TRUE(line.hungUp());
             // The device comes back without any call by the test, and the return counts as a
             // replug.
             EXPECT_TRUE(sim.waitForServing(milliseconds(2000)));
             EXPECT_EQ(sim.replugCount(), 1U);
         }},
        {Fault::Unplug,
         [](vsim::Controller& sim, Line& line, const std::vector<Chunk>& cs, Clock::time_point) {
             const std::string r = Line::join(cs);
             EXPECT_TRUE(r == "" || r == "0") << "a part of the reply at most";
             EXPECT_TRUE(line.hungUp());
             EXPECT_TRUE(sim.waitForServing(milliseconds(2000)));
             EXPECT_EQ(sim.replugCount(), 1U);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vsim::faultName(c.fault));
        // The old simulator has to be stopped before newLink() removes the directory it uses.
        TearDown();
        const std::string log = newLink() + ".log";
        vsim::Options o = instant();
        o.logPath = log;
        begin(o);
        vsim::ChaosOptions chaos;
        chaos.seed = 3;
        // At a rate of 1 every frame gets a fault, and with one fault allowed below it is known
        // which.
        chaos.rate = 1;
        chaos.late = milliseconds(300);
        chaos.faults = {c.fault};
        sim->setChaos(chaos);
        const auto t0 = Clock::now();
        line->write("A1,1" + EOT);
        // 800 ms covers the late reply and the delayed 0x02. A pulled line ends the read sooner.
        c.check(*sim, *line, line->chunks(milliseconds(800)), t0);
        ASSERT_EQ(sim->faults().size(), 1U);
        EXPECT_EQ(sim->faults()[0].fault, c.fault);
        // Frames are numbered from 1.
        EXPECT_EQ(sim->faults()[0].frame, 1U);
        sim->stop();
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(" A1,1<EOF>\n"), std::string::npos) << text.str();
        // The fault is logged beside the frame, behind a #, so a log shows which replies were
        // distorted on purpose.
        EXPECT_NE(text.str().find(std::string(" # chaos ") + vsim::faultName(c.fault)),
                  std::string::npos)
            << text.str();
        // The log lies in the link's directory, which can be removed later only if it is empty.
        std::remove(log.c_str());
    }
}

// Drops every 0x02, wherever it stands, since its arrival depends on timing and not on the seed.
std::string withoutEmpty(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\x02'), s.end());
    return s;
}

// The faults of a frame depend on the seed and the frame's number only.
TEST_F(Sim, ChaosIsRepeatableForItsSeed) {
    using vsim::Fault;
    auto run = [&](std::uint64_t seed) {
        // A new simulator for each run starts the frame numbers again from 1, without which equal
        // seeds could not give equal faults.
        TearDown();
        begin(instant());
        vsim::ChaosOptions chaos;
        chaos.seed = seed;
        chaos.rate = 0.25;
        // The faults that take the line away are left out, because the loop keeps using the same
        // line for all its frames.
        chaos.faults = {Fault::Noise, Fault::Drip, Fault::NoCr, Fault::Full};
        sim->setChaos(chaos);
        std::vector<std::string> replies;
        for (int i = 0; i < 120; ++i) {
            line->write("A1,1" + EOT);
            // A full buffer's 0x02 comes in whichever frame's wait it reaches.
            const auto cs = line->chunks(milliseconds(60), [](const std::string& s) {
                // A reply that lost its CR never meets this condition, so it ends with the 60 ms
                // limit and the next frame follows.
                return !s.empty() && s.back() == '\r';
            });
            replies.push_back(withoutEmpty(Line::join(cs)));
        }
        std::vector<std::pair<std::size_t, Fault>> faults;
        for (const auto& f : sim->faults()) faults.emplace_back(f.frame, f.fault);
        return std::make_pair(faults, replies);
    };
    // Two runs with the same seed must agree in faults and replies, and a third with another seed
    // must differ in its faults.
    const auto a = run(11), b = run(11), c = run(12);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second) << "the same noise, the same drips";
    EXPECT_NE(a.first, c.first);
    // At a rate of 0.25, 120 frames give about 30 faults, and the bounds lie well to either side
    // of that.
    EXPECT_GT(a.first.size(), 12U);
    EXPECT_LT(a.first.size(), 50U);
    std::set<Fault> kinds;
    for (const auto& f : a.first) kinds.insert(f.second);
    EXPECT_EQ(kinds.size(), 4U) << "every fault allowed is drawn";
}

}  // namespace
