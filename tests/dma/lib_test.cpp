// The user-space library against the device model: registers, buffers, start sequences, queues.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "zvo_pcie_api.h"
#include "zvo_pcie_model.h"

namespace {

using namespace std::chrono_literals;

// Field order matters: Recorder::add() fills this by position from the callback's buffer, channel
// and status arguments.
struct Completion {
	Zvo_DMABuf *buf;
	int channel, status;
};

// Collects completion callbacks from the worker threads.
struct Recorder {
	// Guards every other member, since callbacks arrive on worker threads while the test thread
	// reads. The tests that touch the gate fields directly take it too.
	std::mutex mu;
	std::condition_variable cv;
	std::vector<Completion> done;
	// While closed, a callback of gated_channel blocks.
	bool gate_open = true;
	// The default of -1 gates nothing, because the library refuses channel -1 and so no callback
	// carries it.
	int gated_channel = -1;
	bool gated_entered = false;

	// A gated callback announces itself through gated_entered, then sleeps in cv.wait(), which
	// releases mu so that other channels can still record. Its completion is appended only once
	// the gate opens, so it lands after those that finished in the meantime.
	void add(Zvo_DMABuf *b, int ch, int st)
	{
		std::unique_lock<std::mutex> lk(mu);
		if (ch == gated_channel) {
			gated_entered = true;
			cv.notify_all();
			cv.wait(lk, [&] { return gate_open; });
		}
		done.push_back({b, ch, st});
		cv.notify_all();
	}
	// Counts all completions since the test began: done is never cleared, not even by reopen().
	// Tests that wait repeatedly must therefore pass a running total. Returns false if the limit
	// passes first.
	bool waitFor(size_t n, std::chrono::milliseconds limit = 10s)
	{
		std::unique_lock<std::mutex> lk(mu);
		return cv.wait_for(lk, limit, [&] { return done.size() >= n; });
	}
	std::vector<Completion> snapshot()
	{
		std::lock_guard<std::mutex> lk(mu);
		return done;
	}
};

// The callback has no user argument, so record() finds the current test's recorder through this
// global. SetUp() must set it before a transfer can complete.
Recorder *rec;

void record(Zvo_DMABuf *b, int ch, int st) { rec->add(b, ch, st); }

// The first zvo_model_log() call only asks for the entry count to size the vector, the second
// copies the entries. Reads and other kinds are filtered out, and the order of the log is kept.
std::vector<zvo_model_access> writes()
{
	std::vector<zvo_model_access> log(zvo_model_log(nullptr, 0));
	log.resize(zvo_model_log(log.data(), log.size()));
	std::vector<zvo_model_access> w;
	for (const auto &a : log)
		if (a.kind == 'W')
			w.push_back(a);
	return w;
}

zvo_model_stats stats()
{
	zvo_model_stats s;
	zvo_model_get_stats(&s);
	return s;
}

struct Reg {
	int bar;
	uint32_t offset, value;
};

// Demands exactly these writes in this order. The size assertion protects the indexing below, but
// being in a helper it ends only this function, not the calling test.
void expectWrites(const std::vector<Reg> &want)
{
	std::vector<zvo_model_access> got = writes();
	ASSERT_EQ(got.size(), want.size());
	for (size_t i = 0; i < want.size(); ++i) {
		SCOPED_TRACE(testing::Message() << "write " << i + 1);
		EXPECT_EQ(got[i].bar, want[i].bar);
		EXPECT_EQ(got[i].offset, want[i].offset);
		EXPECT_EQ(got[i].value, want[i].value);
	}
}

class Lib : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The model is steered through the process environment, so settings left by an earlier
		// test are cleared before the model is reset.
		for (const char *v : {"ZVO_MODEL_DIR", "ZVO_MODEL_NODE", "ZVO_MODEL_NODEV", "ZVO_MODEL_FAIL",
		                      "ZVO_MODEL_HW_INFO", "ZVO_MODEL_LATENCY_US", "ZVO_MODEL_LOG_READS", "ZVO_MODEL_STRICT"})
			unsetenv(v);
		setenv("ZVO_MODEL_WAIT_TIMEOUT_MS", "5000", 1);  // tests of time-outs set 100
		ASSERT_EQ(zvo_model_reset(), 0);
		rec = &recorder;
		open();
	}
	// The order matters. A worker blocked in a gated callback would keep Zvo_Close() from
	// finishing, so the gate opens first. Buffers are unmapped only after the close, when no
	// queued transfer uses them.
	void TearDown() override
	{
		{
			std::lock_guard<std::mutex> lk(recorder.mu);
			recorder.gate_open = true;
			recorder.cv.notify_all();
		}
		Zvo_Close();  // lets queued transfers finish
		// The device side goes with the model's reset; drop this process's side.
		for (Zvo_DMABuf *b : bufs) {
			// Unmaps mappedSize rather than size: a request for 100 bytes is mapped as 4096.
			munmap(reinterpret_cast<void *>(b->userAddr), (size_t)b->mappedSize);
			free(b);
		}
		EXPECT_EQ(stats().violations, 0u);
	}
	// Opens the library with interrupts enabled and an empty write log.
	void open()
	{
		ASSERT_EQ(Zvo_Init(), ZVO_SUCCESS);
		uint32_t all = 0xFF;
		// This write is removed from the log below, yet it still counts for injected faults:
		// "memwrite:2" means the first write a test makes itself.
		ASSERT_EQ(Zvo_MemWrite32(0, &all, INTR_ENABLE, 1), ZVO_SUCCESS);
		zvo_model_log_clear();
	}
	// Settings are changed between close and open so that the new session starts with them. A null
	// argument leaves its variable as it was, so an earlier fault stays set. Buffers from alloc()
	// remain usable across the reopen.
	void reopen(const char *fault = nullptr, const char *hw_info = nullptr)
	{
		Zvo_Close();
		if (fault)
			setenv("ZVO_MODEL_FAIL", fault, 1);
		if (hw_info)
			setenv("ZVO_MODEL_HW_INFO", hw_info, 1);
		open();
	}
	// TearDown() releases what is registered here, so a test must not pass such a buffer to
	// Zvo_FreeDMABuf() as well.
	Zvo_DMABuf *alloc(int size, uint32_t packets = 1)
	{
		Zvo_DMABuf *b = Zvo_AllocDMABuf(size);
		if (b) {
			b->packetCount = packets;
			bufs.push_back(b);
		}
		return b;
	}
	Recorder recorder;
	std::vector<Zvo_DMABuf *> bufs;
};

TEST_F(Lib, RegisterArgumentsAreCheckedBeforeAnyIoctl)
{
	uint32_t word = 0;
	uint64_t before = stats().ioctls;
	// Bars 2 and -1 are out of range; offset 2 is not a multiple of four; -4 is aligned but
	// negative.
	for (auto [bar, offset] : {std::pair{2, 0}, {-1, 0}, {0, 2}, {0, -4}}) {
		EXPECT_EQ(Zvo_MemRead32(bar, &word, offset, 1), ZVO_ERR_INVAL) << bar << " " << offset;
		EXPECT_EQ(Zvo_MemWrite32(bar, &word, offset, 1), ZVO_ERR_INVAL) << bar << " " << offset;
	}
	EXPECT_EQ(Zvo_MemRead32(0, nullptr, 0, 1), ZVO_ERR_INVAL);
	EXPECT_EQ(Zvo_MemWrite32(0, nullptr, 0, 1), ZVO_ERR_INVAL);
	EXPECT_EQ(Zvo_CfgRead32(nullptr, 0, 1), ZVO_ERR_INVAL);
	EXPECT_EQ(Zvo_CfgRead32(&word, 2, 1), ZVO_ERR_INVAL);
	EXPECT_EQ(Zvo_CfgRead32(&word, -4, 1), ZVO_ERR_INVAL);
	// An unchanged ioctl count shows that the library itself refused all the calls above.
	EXPECT_EQ(stats().ioctls, before);
	// The module bounds the count.
	EXPECT_EQ(Zvo_MemRead32(1, &word, 65532, 2), ZVO_ERR_IOCTL);
	// One word at 65532 ends exactly at 65536 and passes, while two words would end at 65540.
	EXPECT_EQ(Zvo_MemRead32(1, &word, 65532, 1), ZVO_SUCCESS);
	EXPECT_EQ(Zvo_CfgRead32(&word, 0, 1), ZVO_SUCCESS);
	// The low half of the first configuration word is the PCI vendor ID.
	EXPECT_EQ(word & 0xFFFF, 0x10EEu);
}

TEST_F(Lib, HardwareInfoAndReset)
{
	EXPECT_EQ(max_channels, 8);
	EXPECT_EQ(intf_width, 64);
	// The getters must read the register anew, since this changes it after the library was opened.
	// The upper half, 0x0040, is 64 and comes back as width 8; the lower half gives 5 channels.
	zvo_model_poke(0, HW_INFO, 0x00400005);
	EXPECT_EQ(Zvo_GetChannelCount(), 5);
	EXPECT_EQ(Zvo_GetIntfWidth(), 8);

	EXPECT_EQ(Zvo_Reset(), ZVO_SUCCESS);
	expectWrites({{0, RESET_CTRL, 1}, {0, RESET_CTRL, 2}});
	// The second write decides the result.
	reopen("memwrite:2");  // write 1 enables the interrupts
	EXPECT_EQ(Zvo_Reset(), ZVO_SUCCESS);
	// Write 3 is the second RESET_CTRL write, after the interrupt enable and the first reset
	// write.
	reopen("memwrite:3");
	EXPECT_EQ(Zvo_Reset(), ZVO_ERR_IOCTL);
}

TEST_F(Lib, InitRefusals)
{
	EXPECT_EQ(Zvo_Init(), ZVO_ERR_DRIVER);  // already open
	Zvo_Close();
	int held = ::open("/dev/zvo_pcie", O_RDWR);  // another user holds the node
	ASSERT_GE(held, 0);
	EXPECT_EQ(Zvo_Init(), ZVO_ERR_DRIVER);
	close(held);
	setenv("ZVO_MODEL_NODEV", "1", 1);
	EXPECT_EQ(Zvo_Init(), ZVO_ERR_DRIVER);
	unsetenv("ZVO_MODEL_NODEV");
	setenv("ZVO_MODEL_FAIL", "memread:*", 1);
	EXPECT_EQ(Zvo_Init(), ZVO_ERR_IOCTL);  // HW_INFO unreadable
	// The fault has to go before open(), which asserts that Zvo_Init() succeeds.
	unsetenv("ZVO_MODEL_FAIL");
	open();
}

TEST_F(Lib, BufferAllocation)
{
	testing::internal::CaptureStdout();
	EXPECT_EQ(Zvo_AllocDMABuf(0), nullptr);
	EXPECT_EQ(Zvo_AllocDMABuf(-5), nullptr);
	Zvo_DMABuf *b = Zvo_AllocDMABuf(100);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->size, 100);
	EXPECT_EQ(b->mappedSize, 4096);
	// Touches the whole page, beyond the 100 bytes asked for, to show that all of mappedSize is
	// writable.
	memset(reinterpret_cast<void *>(b->userAddr), 0x5A, 4096);
	EXPECT_EQ(stats().buffers_live, 1u);
	Zvo_FreeDMABuf(b);
	Zvo_FreeDMABuf(nullptr);
	zvo_model_stats s = stats();
	EXPECT_EQ(s.buffers_live, 0u);
	EXPECT_EQ(s.user_maps_live, 0u);

	for (auto [fault, line] : {std::pair{"alloc:1", "Memory allocation Failed\n"}, {"mmap:1", "Memory map Failed\n"}}) {
		reopen(fault);
		testing::internal::CaptureStdout();
		EXPECT_EQ(Zvo_AllocDMABuf(4096), nullptr);
		fflush(stdout);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
		// In the mmap case the device buffer had already been allocated, so this checks that the
		// failure path gives it back.
		EXPECT_EQ(stats().buffers_live, 0u);
	}
}

TEST_F(Lib, CardToSystemStartSequence)
{
	Zvo_DMABuf *b = alloc(4096, 3);
	ASSERT_EQ(Zvo_ReadDMA(1, b, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(1));
	EXPECT_EQ(recorder.snapshot()[0].status, DMA_STATUS_OK);
	EXPECT_EQ(b->direction, DMA_DIR_RD);
	// An address above 4 GiB makes the high register non-zero, so a lost upper half would show in
	// the writes below.
	EXPECT_GE(b->busAddr >> 32, 1u);
	// The window is size * packets / interface width: 4096 * 3 / 64 = 192.
	expectWrites({
	    {0, Q_PKT_COUNT(1), 3},
	    {1, UL_ADDR_LO(1), (uint32_t)b->busAddr},
	    {1, UL_ADDR_HI(1), (uint32_t)(b->busAddr >> 32)},
	    {1, UL_SIZE(1), 4096},
	    {1, UL_TPUT_WINDOW(1), 192},
	    {1, UL_CTRL(1), 0x30001},
	});
	// Read straight after the callback was seen, so the worker has to unmap before it calls back.
	EXPECT_EQ(stats().by_cmd[ZVO_MODEL_CMD_UNMAP], 1u);
	EXPECT_EQ(stats().device_maps_live, 0u);
	// The generator's data is in the buffer.
	EXPECT_EQ(*reinterpret_cast<uint32_t *>(b->userAddr), 0x01010001u);
}

TEST_F(Lib, SystemToCardStartSequence)
{
	Zvo_DMABuf *b = alloc(100, 3);  // the size registers get the requested size
	ASSERT_EQ(Zvo_WriteDMA(1, b, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(1));
	EXPECT_EQ(recorder.snapshot()[0].status, DMA_STATUS_OK);
	EXPECT_EQ(b->direction, DMA_DIR_WR);
	// Channel 1 uses queue 5 here, because with 8 channels this direction starts at queue 4. The
	// window rounds down: 100 * 3 / 64 = 4.
	expectWrites({
	    {0, Q_PKT_COUNT(5), 3},
	    {0, Q_ADDR_LO(5), (uint32_t)b->busAddr},
	    {0, Q_ADDR_HI(5), (uint32_t)(b->busAddr >> 32)},
	    {0, Q_SIZE(5), 100},
	    {1, UL_SIZE(1), 100},
	    {1, UL_TPUT_WINDOW(1), 4},
	    {1, UL_CTRL(1), 2},
	    {0, Q_CTRL(5), 0},
	    {0, Q_CTRL(5), 0x30001},
	});
}

TEST_F(Lib, QueueNumbering)
{
	Zvo_DMABuf *b = alloc(4096);
	struct Case {
		const char *hw_info;
		int channel;
		bool c2s;
		int queue;  // -1: refused
	};
	// S2C queues start at count / 2, rounded down: channel 1 of 8 gives 4 + 1 = 5, channel 1 of 5
	// gives 2 + 1 = 3. Channel -4 of 8 would add up to queue 0, a C2S queue, so the channel must
	// be checked before the sum is made.
	const Case cases[] = {
	    {"0x02000008", 1, true, 1},  {"0x02000008", 1, false, 5}, {"0x02000008", 0, false, 4},
	    {"0x02000008", 3, false, 7}, {"0x02000008", 4, false, -1}, {"0x02000008", 8, true, -1},
	    {"0x02000008", -1, true, -1}, {"0x02000005", 1, false, 3}, {"0x02000005", 0, true, 0},
	    // Channels outside 0 .. count - 1 never reach a queue of the other direction.
	    {"0x02000008", -1, false, -1}, {"0x02000008", -4, false, -1}, {"0x02000005", -2, false, -1},
	    {"0x02000005", 5, true, -1},
	};
	size_t completions = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.hw_info << (c.c2s ? " C2S" : " S2C") << " channel " << c.channel);
		reopen(nullptr, c.hw_info);
		int rc = c.c2s ? Zvo_ReadDMA(c.channel, b, record) : Zvo_WriteDMA(c.channel, b, record);
		if (c.queue < 0) {
			EXPECT_EQ(rc, ZVO_ERR_INVAL);
			EXPECT_TRUE(writes().empty());
			continue;
		}
		ASSERT_EQ(rc, ZVO_SUCCESS);
		// The total runs across the loop because the recorder keeps its entries over each reopen.
		ASSERT_TRUE(recorder.waitFor(++completions));
		EXPECT_EQ(recorder.snapshot().back().status, DMA_STATUS_OK);  // the model raised that queue
		std::vector<zvo_model_access> w = writes();
		ASSERT_FALSE(w.empty());
		// The packet count is the first register written in either direction, so its offset
		// reveals the queue chosen.
		EXPECT_EQ(w[0].offset, (uint32_t)Q_PKT_COUNT(c.queue));
	}
	EXPECT_EQ(Zvo_ReadDMA(0, nullptr, record), ZVO_ERR_INVAL);
}

TEST_F(Lib, CallbacksComeInQueueOrderWhileQueuesOverlap)
{
	// A delay of 2 ms per transfer lets submissions get ahead of completions, so that transfers
	// really queue up.
	setenv("ZVO_MODEL_LATENCY_US", "2000", 1);
	reopen();
	Zvo_DMABuf *a = alloc(4096), *b = alloc(4096), *c = alloc(4096), *s = alloc(4096);
	std::vector<Zvo_DMABuf *> order;
	for (int i = 0; i < 3; ++i)
		for (Zvo_DMABuf *x : {a, b, c}) {
			ASSERT_EQ(Zvo_ReadDMA(0, x, record), ZVO_SUCCESS);
			order.push_back(x);
		}
	for (int i = 0; i < 3; ++i)
		ASSERT_EQ(Zvo_WriteDMA(2, s, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(12));
	std::vector<Zvo_DMABuf *> seen;
	for (const Completion &x : recorder.snapshot()) {
		EXPECT_EQ(x.status, DMA_STATUS_OK);
		// Only the order within channel 0 is compared; how the two queues interleave is not fixed.
		if (x.channel == 0)
			seen.push_back(x.buf);
		else
			EXPECT_EQ(x.buf, s);
	}
	EXPECT_EQ(seen, order);
}

TEST_F(Lib, BackPressureAtQueueDepth)
{
	Zvo_DMABuf *b = alloc(4096), *other = alloc(4096);
	{
		std::lock_guard<std::mutex> lk(recorder.mu);
		recorder.gate_open = false;
		recorder.gated_channel = 0;
	}
	ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
	{
		std::unique_lock<std::mutex> lk(recorder.mu);
		// Waits until the first transfer sits in its callback, so the count of 1023 below starts
		// from a known state.
		ASSERT_TRUE(recorder.cv.wait_for(lk, 5s, [&] { return recorder.gated_entered; }));
	}
	// The one in its callback still counts: 1023 more fill the queue.
	for (int i = 0; i < 1023; ++i)
		ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
	std::atomic<bool> returned{false};
	std::thread blocked([&] {
		EXPECT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
		returned = true;
	});
	// Gives the thread time to reach the full queue; with 1024 outstanding, the 1025th call must
	// not return.
	std::this_thread::sleep_for(100ms);
	EXPECT_FALSE(returned);
	// Other queues go on.
	ASSERT_EQ(Zvo_ReadDMA(1, other, record), ZVO_SUCCESS);
	// The gated callback has not recorded anything yet, so the first entry has to be channel 1.
	ASSERT_TRUE(recorder.waitFor(1));
	EXPECT_EQ(recorder.snapshot()[0].channel, 1);
	EXPECT_FALSE(returned);
	{
		std::lock_guard<std::mutex> lk(recorder.mu);
		recorder.gate_open = true;
		recorder.cv.notify_all();
	}
	blocked.join();
	EXPECT_TRUE(returned);
	// Channel 0 contributes 1 gated, 1023 queued and 1 blocked transfer, channel 1 a single one.
	ASSERT_TRUE(recorder.waitFor(1 + 1025));
	for (const Completion &x : recorder.snapshot())
		EXPECT_EQ(x.status, DMA_STATUS_OK);
}

TEST_F(Lib, TimeOutUnmapsAndTheQueueGoesOn)
{
	setenv("ZVO_MODEL_WAIT_TIMEOUT_MS", "100", 1);
	// The first completion is withheld, so the first transfer times out and the second, on the
	// same buffer, must still succeed.
	reopen("complete:1");
	Zvo_DMABuf *b = alloc(4096);
	auto t0 = std::chrono::steady_clock::now();
	ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
	ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(2));
	EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
	std::vector<Completion> done = recorder.snapshot();
	EXPECT_EQ(done[0].status, DMA_STATUS_TIMEOUT);
	EXPECT_EQ(done[1].status, DMA_STATUS_OK);
	zvo_model_stats s = stats();
	// The timed-out transfer is unmapped just like the successful one.
	EXPECT_EQ(s.by_cmd[ZVO_MODEL_CMD_UNMAP], 2u);
	EXPECT_EQ(s.device_maps_live, 0u);
}

TEST_F(Lib, LateCompletionIsDroppedNotWrittenIntoAnUnmappedBuffer)
{
	setenv("ZVO_MODEL_WAIT_TIMEOUT_MS", "100", 1);
	// The device finishes after 200 ms but the wait ends after 100 ms, so the completion arrives
	// when the buffer is already unmapped.
	setenv("ZVO_MODEL_LATENCY_US", "200000", 1);
	reopen();
	Zvo_DMABuf *b = alloc(4096);
	// The fill pattern makes any late write by the device visible in the final check.
	memset(reinterpret_cast<void *>(b->userAddr), 0xEE, 4096);
	ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(1));
	EXPECT_EQ(recorder.snapshot()[0].status, DMA_STATUS_TIMEOUT);
	// Polls for up to 5 s (500 * 10 ms), as no callback announces a dropped completion.
	for (int i = 0; i < 500 && stats().dropped == 0; ++i)
		std::this_thread::sleep_for(10ms);
	EXPECT_EQ(stats().dropped, 1u);
	EXPECT_EQ(*reinterpret_cast<uint32_t *>(b->userAddr), 0xEEEEEEEEu);
}

TEST_F(Lib, FailedMappingStartsNothing)
{
	setenv("ZVO_MODEL_WAIT_TIMEOUT_MS", "100", 1);
	reopen("map:1");
	Zvo_DMABuf *b = alloc(4096);
	// Submission succeeds even so: the mapping failure reaches the caller only through the
	// callback, as a time-out status.
	ASSERT_EQ(Zvo_WriteDMA(0, b, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(1));
	EXPECT_EQ(recorder.snapshot()[0].status, DMA_STATUS_TIMEOUT);
	EXPECT_TRUE(writes().empty());
	EXPECT_EQ(stats().by_cmd[ZVO_MODEL_CMD_UNMAP], 0u);
}

TEST_F(Lib, ZeroInterfaceWidthGivesAnEmptyWindow)
{
	reopen(nullptr, "0x00000008");
	EXPECT_EQ(intf_width, 0);
	Zvo_DMABuf *b = alloc(4096, 2);
	ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
	ASSERT_TRUE(recorder.waitFor(1));
	std::vector<zvo_model_access> w = writes();
	ASSERT_EQ(w.size(), 6u);
	// Entry 4 is the window register in the six-write C2S sequence. A width of 0 must yield 0 here
	// rather than a division by zero.
	EXPECT_EQ(w[4].offset, (uint32_t)UL_TPUT_WINDOW(0));
	EXPECT_EQ(w[4].value, 0u);
}

TEST_F(Lib, CloseFinishesQueuedTransfersAndStopsTheWorkers)
{
	setenv("ZVO_MODEL_LATENCY_US", "5000", 1);
	reopen();
	Zvo_DMABuf *b = alloc(4096), *s = alloc(4096);
	for (int i = 0; i < 4; ++i) {
		ASSERT_EQ(Zvo_ReadDMA(0, b, record), ZVO_SUCCESS);
		ASSERT_EQ(Zvo_WriteDMA(0, s, record), ZVO_SUCCESS);
	}
	// There is deliberately no waitFor() before this: the eight completions checked next must have
	// been delivered by the time the close returns.
	Zvo_Close();
	EXPECT_EQ(recorder.snapshot().size(), 8u);
	zvo_model_stats st = stats();
	EXPECT_EQ(st.device_maps_live, 0u);
	EXPECT_EQ(st.by_cmd[ZVO_MODEL_CMD_WAIT], 8u);
	EXPECT_EQ(driverfd, -1);
	EXPECT_EQ(Zvo_ReadDMA(0, b, record), ZVO_ERR_INVAL);
	// The node is free again.
	int fd = ::open("/dev/zvo_pcie", O_RDWR);
	EXPECT_GE(fd, 0);
	// The node admits one user at a time, so this descriptor must be closed before open() can
	// succeed.
	close(fd);
	open();
}

}  // namespace
