// The bus master and flash models of board_sim (i2c, mdio, drp, flash) on their own, without
// I/O: each case is a script of register writes and reads, control commands
// and clock steps against one model.

#include "block_model.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace boardsim;

// One row of the table: a script that runs from top to bottom against a model made for this row
// alone, so later steps may build on earlier ones but rows do not affect each other.
struct Case
{
    // Also becomes the name of the test, with other characters than letters and digits turned into
    // underscores; names must still differ after that.
    const char* name;
    // The text makeModel() takes: the kind and the hexadecimal base address, for flash also the
    // number of blocks in decimal, so "flash:2000,10" has blocks 0 to 9.
    const char* model;
    // "w ADDR VALUE"  write frame;  "r ADDR VALUE"  read frame, expected word;
    // "c WORD... = REPLY"  control command, expected reply;  "t MS"  clock.
    std::vector<std::string> steps;
};

// Register values are hexadecimal, times decimal. In the I2C rows 0a0 is device 50 shifted left by
// one, 0a1 the same with the read bit, 2xx sends byte xx and 3nn reads nn bytes. So 0a0, 201, 20a,
// 2bc sets pointer 1 and stores 0a there and bc at 2. MDIO start 10103 is opcode 1, port 1, device
// 3; DRP address 207c is channel 2, address 7c. A busy time counts from the request: 300 set at
// clock 1000 ends at 1300, so ready is still 0 at 1299.
const Case cases[] = {
    // I2C: status +0 (RDY 0, BUS_LOST 1, BYTE_NACK 2), INSTR +4, XFER_REQ +8, RDATA +c.
    {"i2c idle", "i2c:1000", {"r 1000 1", "r 1008 0", "r 100c 0", "c last = ", "c slave 50 0 = ff"}},
    {"i2c write to 50 with a 1-byte pointer",
     "i2c:1000",
     {"w 1004 0a0", "w 1004 201", "w 1004 20a", "w 1004 2bc", "r 1008 0", "w 1008 1", "r 1008 0", "r 1000 1",
      "c last = 0a0 201 20a 2bc", "c slave 50 1 = a", "c slave 50 2 = bc"}},
    {"i2c read from 50 pops the received bytes",
     "i2c:1000",
     {"c slave 50 10 5 = 5", "c slave 50 11 1f = 1f", "w 1004 0a0", "w 1004 210", "w 1004 0a1", "w 1004 302",
      "w 1008 1", "r 1000 1", "r 100c 5", "r 100c 1f", "r 100c 0"}},
    {"i2c pointer of 50 wraps at 256",
     "i2c:1000",
     {"w 1004 0a0", "w 1004 2ff", "w 1004 211", "w 1004 222", "w 1008 1", "c slave 50 ff = 11",
      "c slave 50 0 = 22"}},
    {"i2c 51 takes a 2-byte pointer",
     "i2c:1000",
     {"w 1004 0a2", "w 1004 212", "w 1004 234", "w 1004 277", "w 1008 1", "c slave 51 1234 = 77",
      "w 1004 0a2", "w 1004 212", "w 1004 234", "w 1004 0a3", "w 1004 301", "w 1008 1", "r 1000 1",
      "r 100c 77"}},
    {"i2c read without pointer goes on from the last one",
     "i2c:1000",
     {"c slave 50 3 33 = 33", "w 1004 0a0", "w 1004 203", "w 1008 1", "w 1004 0a1", "w 1004 301", "w 1008 1",
      "r 100c 33"}},
    {"i2c absent device is not acknowledged",
     "i2c:1000",
     {"w 1004 0a4", "w 1004 201", "w 1008 1", "r 1000 5", "w 1004 0a0", "w 1004 200", "w 1008 1", "r 1000 1"}},
    {"i2c nack and bus lost modes", "i2c:1000",
     {"c nack = ", "w 1004 0a0", "w 1004 201", "w 1004 2aa", "w 1008 1", "r 1000 5", "c slave 50 1 = ff",
      "c buslost = ", "w 1008 1", "r 1000 7", "c normal = ", "w 1008 1", "r 1000 1"}},
    {"i2c busy: ready 0 while the transfer runs", "i2c:1000",
     {"c busy 300 = ", "t 1000", "w 1004 0a0", "w 1008 1", "r 1008 0", "r 1000 0", "t 1299", "r 1000 0",
      "t 1300", "r 1000 1"}},
    {"i2c stuck", "i2c:1000", {"c stuck = ", "r 1000 0", "t 5000", "r 1000 0", "c normal = ", "r 1000 1"}},
    {"i2c untaken: request stays 1, instructions kept", "i2c:1000",
     {"c untaken = ", "w 1004 0a0", "w 1008 1", "r 1008 1", "r 1000 0", "t 9000", "r 1008 1", "c last = ",
      "c normal = ", "w 1008 1", "r 1008 0", "c last = 0a0"}},
    {"i2c undone: request taken, ready stays 0", "i2c:1000",
     {"c undone = ", "w 1004 0a0", "w 1008 1", "r 1008 0", "t 9000", "r 1000 0"}},
    {"i2c bad commands", "i2c:1000",
     {"c slave 52 0 = error no device at that address", "c slave 50 = error expected slave DEV POINTER [BYTE]",
      "c busy x = error time \"x\" is not a decimal number", "c frob = error unknown i2c command \"frob\""}},

    // MDIO: READY +0, REG_ADDR +4, REG_DATA +8, start +c (DEVICE 4:0, PORT 12:8, OPCODE 16).
    {"mdio clause 22 write and read per port", "mdio:2000",
     {"r 2000 1", "w 2008 abcd", "w 200c 10103", "c last = c22 w 1 3 abcd", "c c22 1 3 = abcd",
      "c c22 2 3 = 0", "w 2008 0", "w 200c 103", "r 2008 abcd", "c last = c22 r 1 3 abcd"}},
    {"mdio REG_ADDR since the last start means clause 45", "mdio:2000",
     {"w 2004 1234", "w 2008 5678", "w 200c 10103", "c c45 1 3 1234 = 5678", "c c22 1 3 = 0",
      "w 200c 103", "c last = c22 r 1 3 0", "w 2004 1234", "w 200c 103", "r 2008 5678",
      "c last = c45 r 1 3 1234 5678", "c c45 1 4 1234 = 0"}},
    {"mdio busy and stuck", "mdio:2000",
     {"c busy 50 = ", "w 200c 103", "r 2000 0", "t 50", "r 2000 1", "c stuck = ", "r 2000 0"}},
    {"mdio undone: taken, never done", "mdio:2000", {"c undone = ", "w 200c 10103", "t 10000", "r 2000 0", "c last = c22 w 1 3 0"}},

    // DRP: OPDONE +0, ADDR +4, WR_DATA +8, start +c (QUAD 7:0, OPCODE 8, OP_REQ 9), RD_DATA +10.
    {"drp write and read per quad, channel, address", "drp:3000",
     {"r 3000 1", "w 3004 207c", "w 3008 1234", "w 300c 301", "r 300c 101", "c last = w 1 2 7c 1234",
      "c reg 1 2 7c = 1234", "c reg 0 2 7c = 0", "c reg 1 1 7c = 0", "w 3004 207c", "w 300c 201",
      "r 3010 1234", "c last = r 1 2 7c 1234"}},
    {"drp quad a", "drp:3000", {"c reg a 0 5 beef = beef", "w 3004 5", "w 300c 20a", "r 3010 beef"}},
    {"drp start without request does nothing", "drp:3000",
     {"w 3004 5", "w 3008 9", "w 300c 101", "c last = ", "c reg 1 0 5 = 0"}},
    {"drp untaken: request stays 1", "drp:3000",
     {"c untaken = ", "w 300c 301", "r 300c 301", "r 3000 0", "c last = "}},
    {"drp busy", "drp:3000", {"c busy 10 = ", "t 5", "w 300c 201", "r 3000 0", "t 15", "r 3000 1"}},

    // Flash: ready +0, block address +4, requests +8 program, +c read, +10 erase,
    // write window +400, read window +800.
    {"flash erased reads ffffffff", "flash:2000,4096", {"w 2004 7", "w 200c 1", "r 2800 ffffffff", "r 23fc 0"}},
    {"flash program ANDs the window in", "flash:2000,4096",
     {"c load 3 f0f0f0f0 = ", "w 2400 ff00ff00", "w 2004 3", "w 2008 1", "w 200c 1", "r 2800 f000f000",
      "r 2804 0", "r 2004 3", "r 2400 ff00ff00"}},
    {"flash request words self-clear", "flash:2000,4096", {"w 2008 1", "r 2008 0", "w 2010 1", "r 2010 0"}},
    {"flash ready 0 while busy, requests then not taken", "flash:2000,4096",
     {"c busy 200 = ", "w 2004 5", "w 2008 1", "r 2000 0", "c state = busy", "w 2004 6", "w 2008 1", "t 250",
      "r 2000 1", "c blocks = 5"}},
    {"flash erase clears the 256-block erase block", "flash:2000,4096",
     {"c load ff 1 = ", "c load 100 1 = ", "c load 1ff 1 = ", "c load 200 1 = ", "w 2004 150", "w 2010 1",
      "c blocks = ff 200"}},
    {"flash fault modes", "flash:2000,4096",
     {"c fault not-ready = ", "r 2000 0", "c fault not-taken = ", "r 2000 1", "w 2008 1", "c blocks = ",
      "c fault never-done = ", "w 2008 1", "c state = hung", "c blocks = "}},
    {"flash bad commands", "flash:2000,4096",
     {"c fault sometimes = error unknown fault \"sometimes\" (none, not-ready, not-taken, never-done, "
      "stuck-past-end)",
      "c busy -1 = error the busy time must not be negative",
      "c load 1 123456789 = error word \"123456789\" is wider than 32 bits",
      "c frob = error expected reset, fault MODE, busy MS, block B, load B WORD..., blocks or state",
      "c block x = error block \"x\" is not a hexadecimal number"}},
    // A flash of 10 blocks (0 to 9).
    {"flash refuses a request past the end, then is ready again", "flash:2000,10",
     {"c load 9 1234 = ", "w 2004 a", "w 200c 1", "r 2000 0", "c state = refused", "t 1499", "r 2000 0",
      "t 1500", "r 2000 1", "c state = idle", "r 2800 0", "w 2004 9", "w 200c 1", "r 2000 1", "r 2800 1234",
      "w 2004 a", "w 2008 1", "t 3000", "w 2010 1", "t 4500", "r 2000 1", "c blocks = 9"}},
    {"flash stuck-past-end: a request past the end hangs the block", "flash:2000,10",
     {"c fault stuck-past-end = ", "w 2004 9", "w 200c 1", "r 2000 1", "w 2004 a", "w 200c 1", "t 100000",
      "r 2000 0", "c state = hung", "c fault none = ", "r 2000 1", "c state = idle"}},
};

// Empty on purpose: model, memory and clock are locals of the test body, so no state passes from
// one case to the next.
class BusModel : public ::testing::TestWithParam<Case>
{
};

// Interprets the script of one case. The first letter of a step picks the call: onWrite(),
// onRead() or control(), or just a new clock value. A failed comparison lets the script go on,
// whereas a failed ASSERT ends the case.
TEST_P(BusModel, Steps)
{
    const Case& c = GetParam();
    std::unique_ptr<BlockModel> model = makeModel(c.model);
    Memory mem;
    // Handed to each call as the current time. A "t" step sets it to an absolute value and does
    // not add to it, so "t 1299" followed by "t 1300" moves the clock by one.
    double now = 0;
    for (const std::string& step : c.steps) {
        // Adds the step's text to failure messages; without it they would name only the line in
        // this loop, which all cases share.
        SCOPED_TRACE(step);
        std::istringstream in(step);
        std::string kind;
        in >> kind;
        if (kind == "t") {
            in >> now;
        } else if (kind == "w" || kind == "r") {
            std::string a, v;
            in >> a >> v;
            const uint64_t addr = parseHex(a, "address");
            // Checks that the model claims the address before it is used, so a mistyped address in
            // a script shows up here and not as an odd register value.
            ASSERT_TRUE(model->contains(addr));
            if (kind == "w")
                model->onWrite(addr, uint32_t(parseHex(v, "value")), mem, now);
            else
                EXPECT_EQ(model->onRead(addr, mem, now), parseHex(v, "value"));
        } else {
            // The blank after the equals sign is part of the separator, so a command with an empty
            // reply has to be written "c last = " with its trailing blank.
            const size_t eq = step.find(" = ");
            ASSERT_NE(eq, std::string::npos);
            std::vector<std::string> args;
            // Cuts off the leading "c " and stops before the separator: in "c slave 50 1 = a" the
            // separator is at 12, and the ten characters from 2 on are "slave 50 1".
            std::istringstream words(step.substr(2, eq - 2));
            for (std::string w; words >> w;)
                args.push_back(w);
            std::string expected = step.substr(eq + 3);
            // rfind() with position 0 tests only the start of the text. Errors are compared as
            // written; other replies get the "ok" that scripts leave out, so "a" becomes "ok a"
            // and an empty reply plain "ok".
            if (expected.rfind("error", 0) != 0)
                expected = expected.empty() ? "ok" : "ok " + expected;
            EXPECT_EQ(model->control(args, mem, now), expected);
        }
    }
    EXPECT_TRUE(mem.empty());  // the models keep their state to themselves
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique:
// "i2c idle" becomes "i2c_idle".
INSTANTIATE_TEST_SUITE_P(Cases, BusModel, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    // The cast in this loop is needed because isalnum() is undefined for negative char values.
    for (const char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(BusModelKinds, LayoutAndArguments)
{
    // Tests the edges of the register blocks: the last word of i2c and mdio is at +c, while drp
    // has one more at +10 and ends before +14.
    EXPECT_FALSE(makeModel("i2c:1000")->contains(0x1010));
    EXPECT_FALSE(makeModel("mdio:1000")->contains(0x1010));
    EXPECT_TRUE(makeModel("drp:1000")->contains(0x1010));
    EXPECT_FALSE(makeModel("drp:1000")->contains(0x1014));
    // A missing base address, a surplus argument and a base that is not hexadecimal are all
    // refused with the same exception type.
    EXPECT_THROW(makeModel("i2c"), std::invalid_argument);
    EXPECT_THROW(makeModel("mdio:1000,2"), std::invalid_argument);
    EXPECT_THROW(makeModel("drp:x"), std::invalid_argument);
}

TEST(BusModelKinds, PeekDoesNotPop)
{
    // With base 0 the register offsets are the addresses: 4 takes instructions, 8 starts the
    // transfer and c holds the received bytes.
    std::unique_ptr<BlockModel> model = makeModel("i2c:0");
    Memory mem;
    model->control({"slave", "50", "0", "42"}, mem, 0);
    // Sets the pointer of device 50 to 0, then asks for one byte, which is the 42 stored above.
    for (const char* ins : {"0a0", "200", "0a1", "301"})
        model->onWrite(4, uint32_t(parseHex(ins, "instruction")), mem, 0);
    model->onWrite(8, 1, mem, 0);
    // Looking first must leave the byte for onRead(), which takes it out; the last look then finds
    // nothing and gives 0.
    EXPECT_EQ(model->peek(0xc, mem, 0), 0x42u);
    EXPECT_EQ(model->onRead(0xc, mem, 0), 0x42u);
    EXPECT_EQ(model->peek(0xc, mem, 0), 0u);
}

} // namespace
