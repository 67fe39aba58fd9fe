// zvo_pcie_app: command line, messages and exit statuses, and whole runs against the device model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zvo_common.h"
#include "zvo_model_run.h"

namespace {

// The status stays at -1 until a process has been reaped; out and err hold the complete text of
// the two streams.
struct Result {
	int status = -1;
	std::string out, err;
};

// Gives an empty string for a file that does not exist, which lets callers poll for a file or read
// an absent log without a check of their own.
std::string slurp(const std::string &path)
{
	std::ifstream f(path);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

std::string tempDir()
{
	// mkdtemp replaces the X characters in place, so this has to be a writable array. The result
	// is copied into the returned string before the array goes out of scope.
	char tmpl[] = "/tmp/zvo_app_test_XXXXXX";
	return mkdtemp(tmpl);
}

// Starts the tool as "zvo_pcie_app args..." with the device model preloaded.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &outPath,
            const std::string &errPath)
{
	std::vector<std::string> envs = env;
	bool ownTimeout = false;
	// rfind with position 0 can only match at the start, so this is a prefix test. A caller's own
	// value wins and no second setting is added.
	for (const std::string &e : env)
		ownTimeout |= e.rfind("ZVO_MODEL_WAIT_TIMEOUT_MS=", 0) == 0;
	if (!ownTimeout)  // only tests of time-outs wait for one
		envs.push_back("ZVO_MODEL_WAIT_TIMEOUT_MS=5000");
	// Returns without waiting for the tool. Each pid has to be given to zvoReap, which waits for
	// the end and yields the exit status.
	return zvoSpawnWithModel(ZVO_APP_PATH, "zvo_pcie_app", ZVO_MODEL_PATH, args, envs, outPath, errPath);
}

// Every test gets its own directory. run() leaves the output and the model's files there, and the
// other helpers read them afterwards, so they describe the latest run and must be called before
// the next one replaces it.
class App : public ::testing::Test {
protected:
	void SetUp() override { dir = tempDir(); }
	void TearDown() override
	{
		std::string cmd = "rm -rf " + dir;
		if (system(cmd.c_str()) != 0)
			ADD_FAILURE() << cmd;
	}
	// Runs the tool with its model state in dir/model, new unless keep is set.
	Result run(const std::vector<std::string> &args, std::vector<std::string> env = {}, bool keep = false)
	{
		// Removing the old model state makes counters and log start afresh, and makes deviceUsed()
		// tell about this run alone. With keep set, the tool meets the state of another process
		// that is still running.
		if (!keep) {
			std::string cmd = "rm -rf " + dir + "/model";
			if (system(cmd.c_str()) != 0)
				ADD_FAILURE() << cmd;
		}
		env.push_back("ZVO_MODEL_DIR=" + dir + "/model");
		Result r;
		// The process must have ended before the files are read, or the texts could be incomplete.
		r.status = zvoReap(spawn(args, env, dir + "/out", dir + "/err"));
		r.out = slurp(dir + "/out");
		r.err = slurp(dir + "/err");
		return r;
	}
	// Reads pairs of name and number until the first pair that does not fit. A missing file gives
	// an empty map, and a name that is absent reads as 0 through operator[].
	std::map<std::string, unsigned long long> stats()
	{
		std::map<std::string, unsigned long long> m;
		std::istringstream in(slurp(dir + "/model/stats"));
		std::string key;
		unsigned long long v;
		while (in >> key >> v)
			m[key] = v;
		return m;
	}
	// Keeps the order in which the lines were logged, so tests can check which access came first
	// and which last.
	std::vector<std::string> logLines()
	{
		std::vector<std::string> lines;
		std::istringstream in(slurp(dir + "/model/writes.log"));
		for (std::string l; std::getline(in, l);)
			lines.push_back(l);
		return lines;
	}
	// Nothing left mapped, allocated or touched out of bounds.
	void expectClean()
	{
		// Not const, since operator[] inserts a name that is missing.
		auto s = stats();
		EXPECT_EQ(s["violations"], 0u);
		EXPECT_EQ(s["buffers_live"], 0u);
		EXPECT_EQ(s["device_maps_live"], 0u);
		EXPECT_EQ(s["user_maps_live"], 0u);
	}
	// Tells whether the model's directory exists. run() has removed it beforehand, so it is there
	// only if this run got as far as the model.
	bool deviceUsed() { return access((dir + "/model").c_str(), F_OK) == 0; }
	std::string dir;
};

// Compared byte for byte with the tool's output, including the blanks before some line ends.
const char kUsage[] =
    "\nUsage:\n"
    "\t zvo_pcie_app [Command] [Options]\n"
    "\nCommands:\n"
    "\t-r,--c2s                  Card-to-System Transfer \n"
    "\t-t,--s2c                  System-to-Card Transfer \n"
    "\nOptions:\n"
    "\t-h,--help                 Shows help \n"
    "\t-p,--packet-count<val>    Packets Count to Transfer every iteration [default=1] [min=1, max=1000]\n"
    "\t-i,--iteration-count<val> Test iterations Count [default=1] \n"
    "\t-c,--channel-count<val>   Channels Count to test [default=1] \n"
    "\t-s,--size<val>            Payload Size [default=4096] \n"
    "\t-u,--user_throughput      Enable User Logic Throughput reporting \n"
    "\t-v,--verbose              Enable Verbosity \n"
    "\t-d,--data_dump            Enable data buffers dump\n"
    "\t-m,--packet_summary       Enable packet summary dump\n";

const char kBorder[] = "|-----------------------------------------------------------------|\n";
// The first part is made a std::string because two character arrays cannot be joined with +. One
// row for each channel and a closing border follow it in the expected texts.
const std::string kStatHead = std::string(kBorder) +
                              "|----------------------- Packet Statistics -----------------------|\n" + kBorder +
                              "|-- Chnl# --|-- GEN PKT CNT --|-- CHK PKT CNT --|-- ERR PKT CNT --|\n";
const char kDone[] = "All descriptors completed successfully\n";

struct CliCase {
	std::vector<std::string> args;
	std::string out, err;
};

// Help and refused command lines both end with status 255 before the device is touched. Help
// prints the usage on stdout and leaves stderr empty, a missing command prints the usage plus a
// message on stderr, and the other refusals print only the message.
TEST_F(App, CommandLineRefusals)
{
	const CliCase cases[] = {
	    {{"-r", "-p", "0"}, "", "Packet Count valid range is 1~1000\n"},
	    {{"-r", "-p", "1001"}, "", "Packet Count valid range is 1~1000\n"},
	    {{"-r", "-s", "6"}, "", "Size must be in multiple of 4\n"},
	    {{"-r", "-i", "1x"}, "", "Invalid value for iteration-count = 1x\n"},
	    {{"-r", "-c", "-1"}, "", "Invalid value for channel-count = -1\n"},
	    {{"-r", "-p", "+5"}, "", "Invalid value for packet-count = +5\n"},
	    {{"-r", "-p", " 5"}, "", "Invalid value for packet-count =  5\n"},
	    {{"-r", "-s", "0x10"}, "", "Invalid value for size = 0x10\n"},
	    {{"-r", "--size="}, "", "Invalid value for size = \n"},
	    // Out of range for 32 bits: refused, not truncated to 0 or 4.
	    {{"-r", "-i", "4294967296"}, "", "Invalid value for iteration-count = 4294967296\n"},
	    {{"-r", "-s", "4294967300"}, "", "Invalid value for size = 4294967300\n"},
	    {{"-r", "-s", "99999999999999999999999"}, "", "Invalid value for size = 99999999999999999999999\n"},
	    {{"-t", "-c", "5"}, "", "Channel Count valid range is 0~4\n"},
	    {{"-r", "foo"}, "", "Invalid Arguments: foo \n"},
	    {{"-r", "foo", "bar"}, "", "Invalid Arguments: foo bar \n"},
	    {{}, kUsage, "No command given\n"},
	    {{"-p", "3"}, kUsage, "No command given\n"},
	    {{"-r", "-x"}, "", "zvo_pcie_app: invalid option -- 'x'\n"},
	    {{"-r", "-p"}, "", "zvo_pcie_app: option requires an argument -- 'p'\n"},
	    {{"-r", "--size"}, "", "zvo_pcie_app: option '--size' requires an argument\n"},
	    {{"-r", "--bogus"}, "", "zvo_pcie_app: unrecognized option '--bogus'\n"},
	    {{"-r", "-t", "-h", "-i", "3"}, kUsage, ""},
	    {{"--help"}, kUsage, ""},
	};
	for (const CliCase &c : cases) {
		// The brackets keep an empty argument or a leading blank, as in [ 5], visible in the trace
		// of a failed case.
		std::string shown;
		for (const std::string &a : c.args)
			shown += "[" + a + "]";
		SCOPED_TRACE(shown);
		Result r = run(c.args);
		EXPECT_EQ(r.status, 255);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_FALSE(deviceUsed());
	}
}

TEST_F(App, VerboseSettingsThenRun)
{
	// Only -v and -t are given, so the other values shown are the defaults: one packet, one
	// iteration, one channel and 4096 bytes.
	Result r = run({"-v", "-t"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
	          "c2s             = Disabled\n"
	          "s2c             = Enabled\n"
	          "packet-count    = 1\n"
	          "iteration-count = 1\n"
	          "channel-count   = 1\n"
	          "size            = 4096\n"
	          "user_throughput = Disabled\n" +
	              std::string(kDone));
	EXPECT_EQ(r.err, "");
}

TEST_F(App, FullRunChecksDataAndCountsPackets)
{
	Result r = run({"-r", "-t", "-m"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "C2S Ch#0 Data Checking Passed\n" + kStatHead +
	                     "|---- 0 ----|-- 1           --|-- 1           --|-- 0           --|\n" + kBorder + kDone);
	expectClean();
	auto s = stats();
	// One transfer in each direction for the single channel and iteration.
	EXPECT_EQ(s["completed"], 2u);
	EXPECT_EQ(s["s2c_mismatches"], 0u);
	EXPECT_EQ(s["wait_timeouts"], 0u);
	// Reset, interrupts on before the first start and off at the end.
	std::vector<std::string> log = logLines();
	// Guards the indexed reads and back() below, which would be undefined on a shorter log.
	ASSERT_GE(log.size(), 4u);
	EXPECT_EQ(log[0], "W 0 0x00000004 0x00000001");
	EXPECT_EQ(log[1], "W 0 0x00000004 0x00000002");
	EXPECT_EQ(log[2], "W 0 0x00000020 0x000000ff");
	EXPECT_EQ(log.back(), "W 0 0x00000020 0x00000000");
	// Three opening writes and one closing write surround 6 + 9 = 15 writes for the work itself,
	// 19 in all, so one extra or missing register write is noticed.
	EXPECT_EQ(log.size(), 3u + 6 + 9 + 1);
}

TEST_F(App, FourChannelsSeveralIterationsAndPackets)
{
	Result r = run({"-r", "-t", "-m", "-c", "4", "-i", "3", "-p", "2"});
	EXPECT_EQ(r.status, 0);
	std::string want;
	for (int ch = 0; ch < 4; ++ch)
		want += "C2S Ch#" + std::to_string(ch) + " Data Checking Passed\n";
	want += kStatHead;
	// Each channel counts 3 iterations x 2 packets = 6 generated and 6 checked packets.
	for (int ch = 0; ch < 4; ++ch)
		want += "|---- " + std::to_string(ch) + " ----|-- 6           --|-- 6           --|-- 0           --|\n";
	want += std::string(kBorder) + kDone;
	EXPECT_EQ(r.out, want);
	expectClean();
	// 4 channels x 3 iterations x 2 directions = 24. The packet count does not multiply the
	// transfers, since the packets of an iteration travel in one.
	EXPECT_EQ(stats()["completed"], 24u);
}

TEST_F(App, OneDirectionStatistics)
{
	Result t = run({"-t", "-m"});
	EXPECT_EQ(t.status, 0);
	// A direction that was not run shows dashes instead of a number: with -t alone the generated
	// column is empty, with -r alone the two checker columns.
	EXPECT_EQ(t.out, kStatHead + "|---- 0 ----|-----------------|-- 1           --|-- 0           --|\n" + kBorder + kDone);

	// The extra setting adds register reads to the log, as lines that begin with R.
	Result r = run({"-r", "-m", "-i", "2"}, {"ZVO_MODEL_LOG_READS=1"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "C2S Ch#0 Data Checking Passed\n" + kStatHead +
	                     "|---- 0 ----|-- 2           --|-----------------|-----------------|\n" + kBorder + kDone);
	// Only the generated counter of BAR1 is read.
	for (const std::string &l : logLines())
		if (l.rfind("R 1 ", 0) == 0) {
			// The first 14 characters are the letter, the BAR number and the address; the value
			// read comes after them and may differ.
			EXPECT_EQ(l.substr(0, 14), "R 1 0x00000810") << l;
		}
}

TEST_F(App, UserLogicThroughput)
{
	Result r = run({"-r", "-u"});
	EXPECT_EQ(r.status, 0);
	// The window is the number of beats in one iteration: 4096 bytes / 64 bytes per beat = 64,
	// times one packet.
	EXPECT_EQ(r.out, "Interface width = 64 Throughput window = 64\nC2S Ch#0 Throughput = 100.00%\n" + std::string(kDone));

	// Three packets make the window 3 x 64 = 192. Iterations and channels do not change it, and
	// the model's setting halves each rate.
	r = run({"-r", "-t", "-u", "-i", "2", "-p", "3", "-c", "2"}, {"ZVO_MODEL_BUSY_PERCENT=50"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out,
	          "Interface width = 64 Throughput window = 192\n"
	          "C2S Ch#0 Throughput = 50.00%\nC2S Ch#1 Throughput = 50.00%\n"
	          "S2C Ch#0 Throughput = 50.00%\nS2C Ch#1 Throughput = 50.00%\n" +
	              std::string(kDone));

	// No iteration means no transfer, so the rate must come out as 0.00% and not as the result of
	// a division by zero.
	r = run({"-r", "-u", "-i", "0"});  // no cycles to compare with
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "Interface width = 64 Throughput window = 64\nC2S Ch#0 Throughput = 0.00%\n" + std::string(kDone));
}

TEST_F(App, DataDumpOfPartialBeats)
{
	// 128-bit interface, 40 bytes: two full beats and half a beat per buffer.
	Result r = run({"-r", "-d", "-s", "40", "-c", "3"}, {"ZVO_MODEL_HW_INFO=0x00800008"});
	EXPECT_EQ(r.status, 0);
	// A beat of 16 bytes prints as 32 hex digits, and the border has the same width here.
	const std::string dash(32, '-');
	std::string want;
	// The leading byte of a full beat is the channel number plus one, so channel 0 shows 01. The
	// last 8 of the 40 bytes fill only the right half of their line, the half that is absent is
	// shown as x, and that beat has no channel byte.
	for (const char *ch : {"01", "02", "03"})
		want += dash + "\n" + ch + "010101010101010101010101010001\n" + ch + "020202020202020202020202020202\n" +
		        "xxxxxxxxxxxxxxxx0303030303030303\n" + dash + "\n";
	EXPECT_EQ(r.out, want + kDone);

	// The system-to-card buffers hold the same pattern.
	Result t = run({"-t", "-d", "-s", "40", "-c", "3"}, {"ZVO_MODEL_HW_INFO=0x00800008"});
	// Comparing with the first run's output is enough, as that was checked in full above.
	EXPECT_EQ(t.out, r.out);
	expectClean();
}

TEST_F(App, TimedOutTransfersAreReportedAndTheRunGoesOn)
{
	// No transfer completes, so each one waits for its time-out; 50 ms keeps the test short. The
	// time-outs are reported on stdout and the status is still 0.
	Result r = run({"-r", "-t", "-m", "-i", "2"}, {"ZVO_MODEL_FAIL=complete:*", "ZVO_MODEL_WAIT_TIMEOUT_MS=50"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// Each line is searched for on its own, so the order between the two directions is left open.
	for (const char *line : {"Iteration#001 C2S Timeout on channel = 0 with Size = 4096\n",
	                         "Iteration#002 C2S Timeout on channel = 0 with Size = 4096\n",
	                         "Iteration#001 S2C Timeout on channel = 0 with Size = 4096\n",
	                         "Iteration#002 S2C Timeout on channel = 0 with Size = 4096\n"})
		EXPECT_NE(r.out.find(line), std::string::npos) << line;
	// From the check result on the output is fixed and can be compared as a whole, with all
	// counters at 0.
	size_t tail = r.out.find("C2S Ch#0 Data Checking Failed\n");
	ASSERT_NE(tail, std::string::npos);
	EXPECT_EQ(r.out.substr(tail), "C2S Ch#0 Data Checking Failed\n" + kStatHead +
	                                  "|---- 0 ----|-- 0           --|-- 0           --|-- 0           --|\n" + kBorder +
	                                  kDone);
	// Two directions x two iterations.
	EXPECT_EQ(stats()["wait_timeouts"], 4u);
	expectClean();
}

struct FailCase {
	std::vector<std::string> args, env;
	std::string out, err;
};

// These command lines are accepted, so the failure comes during the run and gives status 1 where a
// refusal gives 255. A size of 0 belongs here because it is a multiple of 4 and passes the size
// check, then fails at allocation. The two width cases need -u or -d, the options whose output
// depends on the width.
TEST_F(App, RunFailuresEndWithStatusOne)
{
	const FailCase cases[] = {
	    {{"-r"}, {"ZVO_MODEL_NODEV=1"}, "", "Failed to initialize PCIe library\n"},
	    {{"-r"}, {"ZVO_MODEL_FAIL=memwrite:2"}, "", "Failed to reset Hw\n"},
	    {{"-r", "-u"}, {"ZVO_MODEL_HW_INFO=0x00000008"}, "", "Invalid interface width = 0\n"},
	    {{"-r", "-d"}, {"ZVO_MODEL_HW_INFO=0x00100008"}, "", "Invalid interface width = 2\n"},
	    {{"-r"}, {"ZVO_MODEL_FAIL=alloc:3"}, "Memory allocation Failed\n", "Memory allocation failed\n"},
	    {{"-t"}, {"ZVO_MODEL_FAIL=mmap:2"}, "Memory map Failed\n", "Memory allocation failed\n"},
	    {{"-r", "-s", "0"}, {}, "", "Memory allocation failed\n"},
	};
	for (const FailCase &c : cases) {
		SCOPED_TRACE(c.err);
		Result r = run(c.args, c.env);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(stats()["violations"], 0u);
	}
}

TEST_F(App, FailedStartWaitsForQueuedTransfersBeforeFreeing)
{
	// 16 channels: the system-to-card queue of channel 0 would be 8, which does not exist,
	// while the card-to-system transfer queued just before is still running.
	Result r = run({"-r", "-t"}, {"ZVO_MODEL_HW_INFO=0x02000010", "ZVO_MODEL_LATENCY_US=100000"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "Failed to start S2C DMA\n");
	auto s = stats();
	// The queued transfer has finished and none was dropped, which shows that the tool waited for
	// it before it released the buffers.
	EXPECT_EQ(s["completed"], 1u);
	EXPECT_EQ(s["dropped"], 0u);
	expectClean();
	const std::vector<std::string> log = logLines();
	ASSERT_FALSE(log.empty());
	// Interrupts are switched off on the failure path too, as the very last write.
	EXPECT_EQ(log.back(), "W 0 0x00000020 0x00000000");
}

TEST_F(App, SecondToolWhileTheFirstHoldsTheNode)
{
	// Five iterations of at least 100 ms each keep the first tool on the node for about half a
	// second, long enough for the second to be refused.
	std::vector<std::string> env{"ZVO_MODEL_DIR=" + dir + "/model", "ZVO_MODEL_LATENCY_US=100000"};
	// The first tool writes to out1 and err1 because run() uses out and err for the second.
	pid_t first = spawn({"-r", "-i", "5"}, env, dir + "/out1", dir + "/err1");
	// Wait until the first one has the node.
	for (int i = 0; i < 200 && slurp(dir + "/model/writes.log").find("0x00000020 0x000000ff") == std::string::npos; ++i)
		usleep(10000);
	// keep must be true: otherwise run() would delete the model directory the first tool is
	// working in.
	Result second = run({"-r"}, {}, true);
	EXPECT_EQ(second.status, 1);
	EXPECT_EQ(second.err, "Failed to initialize PCIe library\n");
	// The first run must end normally, undisturbed by the refused one.
	EXPECT_EQ(zvoReap(first), 0);
	EXPECT_EQ(slurp(dir + "/out1"), kDone);
}

// --- test pattern and dump, in-process ---

std::vector<uint32_t> pattern(int size, int chnl, int width, size_t words)
{
	// The filler marks words that were never written. Tests ask for more words than size covers,
	// so a write past the end shows as a lost 0xDEADBEEF.
	std::vector<uint32_t> buf(words, 0xDEADBEEF);
	// The function takes the buffer's address as an integer, so the vector must not be resized
	// during the call.
	initialize_buffer(reinterpret_cast<uint64_t>(buf.data()), size, chnl, width);
	return buf;
}

std::string dump(const std::vector<uint32_t> &buf, int size, int width)
{
	// data_dump prints to stdout, so the stream is captured around it. The flush moves text still
	// held by stdio into the capture before it is read.
	testing::internal::CaptureStdout();
	data_dump(reinterpret_cast<uint64_t>(buf.data()), size, width);
	fflush(stdout);
	return testing::internal::GetCapturedStdout();
}

TEST(Pattern, WorkedExample)
{
	std::vector<uint32_t> p = pattern(40, 2, 16, 12);
	// Beats of 16 bytes are four words each, and each byte carries the beat number. The top byte
	// of a full beat's last word is the channel plus one, here 3, and the very first word ends in
	// 0001. 40 bytes make two full beats and two words of a third, which gets no channel byte; the
	// last two words stay filler.
	const std::vector<uint32_t> want = {0x01010001, 0x01010101, 0x01010101, 0x03010101, 0x02020202, 0x02020202,
	                                    0x02020202, 0x03020202, 0x03030303, 0x03030303, 0xDEADBEEF, 0xDEADBEEF};
	EXPECT_EQ(p, want);
}

TEST(Pattern, EdgeWidthsAndWrap)
{
	// One word per beat: beat 1 is 0x01010001, every later beat the channel word.
	EXPECT_EQ(pattern(12, 0, 4, 4), (std::vector<uint32_t>{0x01010001, 0x01020202, 0x01030303, 0xDEADBEEF}));
	// Less than one beat: no channel word; the bytes after the last whole word stay 0.
	EXPECT_EQ(pattern(8, 1, 16, 4), (std::vector<uint32_t>{0x01010001, 0x01010101, 0xDEADBEEF, 0xDEADBEEF}));
	// Beat 256 carries 0, beat 257 carries 1.
	std::vector<uint32_t> p = pattern(8 * 257, 3, 8, 2 * 257);
	// With 8 bytes per beat, beat n begins at word 2 x (n - 1), so index 2 x 255 is beat 256,
	// whose number no longer fits in a byte and wraps to 0. The channel byte is not affected:
	// channel 3 gives 04.
	EXPECT_EQ(p[2 * 255], 0x00000000u);
	EXPECT_EQ(p[2 * 255 + 1], 0x04000000u);
	// Beat 257 carries 1 again but not the 0001 ending, which belongs to the first word of the
	// buffer only.
	EXPECT_EQ(p[2 * 256], 0x01010101u);
	EXPECT_EQ(p[2 * 256 + 1], 0x04010101u);
	// 4096 bytes at 64: 64 beats, beat i carrying i.
	p = pattern(4096, 0, 64, 1024);
	// Sixteen words per beat, so index 63 is beat 64, or 0x40. Word 5 is plain data, and word 15
	// is the last of the beat and has the channel byte 01 on top.
	EXPECT_EQ(p[16 * 63 + 5], 0x40404040u);
	EXPECT_EQ(p[16 * 63 + 15], 0x01404040u);
	// A width below one word writes zeros only, inside the buffer.
	EXPECT_EQ(pattern(8, 0, 0, 3), (std::vector<uint32_t>{0, 0, 0xDEADBEEF}));
	EXPECT_EQ(pattern(8, 0, 2, 3), (std::vector<uint32_t>{0, 0, 0xDEADBEEF}));
}

TEST(Dump, LinesByBeat)
{
	// Within a line the words run from the highest to the lowest, so the second word is printed
	// first. 20 bytes at 8 per beat make two full lines and one word, and the missing upper word
	// is shown as eight x.
	std::vector<uint32_t> buf = {0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x0000abcd};
	EXPECT_EQ(dump(buf, 20, 8),
	          "----------------\n"
	          "0000000200000001\n"
	          "0000000400000003\n"
	          "xxxxxxxx0000abcd\n"
	          "----------------\n");
	std::vector<uint32_t> one = pattern(8, 0, 16, 4);
	EXPECT_EQ(dump(one, 8, 16), std::string(32, '-') + "\nxxxxxxxxxxxxxxxx0101010101010001\n" + std::string(32, '-') + "\n");
	// 32 words are 128 bytes: two beats at width 64 and one at width 128.
	std::vector<uint32_t> wide(32, 0);
	std::string d = dump(wide, 128, 64);
	// The border stops growing at 64 characters. Width 16 gives 32, but widths 64 and 128 both
	// give 64, although their data lines are longer.
	EXPECT_EQ(d.substr(0, 65), std::string(64, '-') + "\n");
	d = dump(wide, 128, 128);
	EXPECT_EQ(d.substr(0, 65), std::string(64, '-') + "\n");
	// The offset 65 skips the border and its line end; 128 bytes then print as 256 digits and a
	// line end, 257 characters.
	EXPECT_EQ(d.substr(65, 257), std::string(256, '0') + "\n");
}

}  // namespace
