// zvo_pcie_app: card-to-system and system-to-card DMA test of the board's DMA engine.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "zvo_common.h"
#include "zvo_pcie_api.h"

namespace {

// Runs DMA transfers in both directions on up to four channels, then reports throughput, data and
// packet statistics. main parses the options and opens the library; runTest allocates the buffers,
// queues the transfers and waits for them. Completions arrive through c2s_callback and
// s2c_callback, which share the per-channel counters below with the waiting code. Buffers may be
// freed only after the counters have reached the number of queued transfers, since a queued
// transfer still uses its buffer.
constexpr int kPairs = ZVO_APP_MAX_CHANNELS;

Zvo_DMABuf *c2s_dmabuf[kPairs];
Zvo_DMABuf *s2c_dmabuf[kPairs];
volatile uint32_t c2s_complete[kPairs];
volatile uint32_t s2c_complete[kPairs];
uint32_t c2s_queued[kPairs]; // transfers queued per channel, for the clean-up
uint32_t s2c_queued[kPairs];
uint32_t c2s_intf_busy_cycles[kPairs];
uint32_t s2c_intf_busy_cycles[kPairs];
bool user_throughput_en;

// Returns the count after the increment, which completed() prints as the iteration number of a
// timeout.
uint32_t bump(volatile uint32_t *counter) { return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST); }

// The acquire load pairs with the atomic add in bump(), so a waiter that sees the final count also
// sees the busy cycles added before it.
uint32_t done(volatile uint32_t *counter) { return __atomic_load_n(counter, __ATOMIC_ACQUIRE); }

// One finished transfer of direction dir ("C2S" or "S2C"); busy_reg holds its busy cycles.
void completed(const char *dir, volatile uint32_t *complete, uint32_t *busy_cycles, int busy_reg,
               const Zvo_DMABuf *dmabuf, int channel, int status)
{
	// A timed-out transfer is counted as well; otherwise waitFor would never reach its target. It
	// adds no busy cycles.
	if (status == DMA_STATUS_TIMEOUT) {
		uint32_t n = bump(complete);
		printf("Iteration#%03d %s Timeout on channel = %d with Size = %d\n", (int)n, dir, channel, dmabuf->size);
		return;
	}
	// The cycles must be added before the counter is bumped, because runTest reads the sum as soon
	// as the last completion is counted.
	if (user_throughput_en) {
		uint32_t busy = 0;
		Zvo_MemRead32(1, &busy, busy_reg, 1);
		*busy_cycles += busy;
	}
	bump(complete);
}

void c2s_callback(Zvo_DMABuf *dmabuf, int channel, int status)
{
	completed("C2S", &c2s_complete[channel], &c2s_intf_busy_cycles[channel], UL_C2S_BUSY(channel), dmabuf, channel,
	          status);
}

void s2c_callback(Zvo_DMABuf *dmabuf, int channel, int status)
{
	completed("S2C", &s2c_complete[channel], &s2c_intf_busy_cycles[channel], UL_S2C_BUSY(channel), dmabuf, channel,
	          status);
}

// Polls about once a millisecond and has no timeout of its own, so the target must not exceed the
// transfers whose callbacks will run. A target of 0 returns at once.
void waitFor(volatile uint32_t *counter, uint32_t target)
{
	while (done(counter) < target)
		usleep(1000);
}

void writeIntrEnable(uint32_t value) { Zvo_MemWrite32(0, &value, INTR_ENABLE, 1); }

// A buffer of size bytes for transfers of packets packets; null after the message when none.
Zvo_DMABuf *allocBuffer(uint32_t size, uint32_t packets)
{
	Zvo_DMABuf *b = Zvo_AllocDMABuf((int)size);
	if (!b) {
		fprintf(stderr, "Memory allocation failed\n");
		return nullptr;
	}
	b->packetCount = packets;
	return b;
}

// Share of the ideal cycles in which the interface was busy. With a window of 256 cycles and 10
// iterations, 1280 busy cycles give 1280 / 2560 = 50%. A zero window, from a transfer shorter than
// one beat, yields 0 instead of a division by zero.
double percent(uint32_t busy, uint32_t iterations, uint32_t window)
{
	uint32_t cycles = iterations * window;
	return cycles ? busy / (double)cycles * 100.0 : 0.0;
}

// The test on the opened library; the exit status.
int runTest(const Zvo_Usr_BlkDMA &args)
{
	if (Zvo_Reset() != ZVO_SUCCESS) {
		fprintf(stderr, "Failed to reset Hw\n");
		return 1;
	}
	intf_width = Zvo_GetIntfWidth();
	// Beats of the pattern and the dump hold whole words; the window divides by the width.
	if (intf_width < 4) {
		fprintf(stderr, "Invalid interface width = %d\n", intf_width);
		return 1;
	}
	uint32_t window = 0;
	if (user_throughput_en) {
		// Beats needed for one transfer: 1 packet of 4096 bytes on a 16-byte interface gives 256.
		window = args.packet_count * args.size / (uint32_t)intf_width;
		printf("Interface width = %d Throughput window = %d\n", intf_width, (int)window);
	}

	// Allocates a pair for each of the kPairs channels, whatever channel_count is. The C2S buffer
	// starts filled with its channel number and the S2C buffer is set up by initialize_buffer.
	for (int i = 0; i < kPairs; ++i) {
		c2s_dmabuf[i] = allocBuffer(args.size, args.packet_count);
		if (!c2s_dmabuf[i])
			return 1;
		memset(reinterpret_cast<void *>(c2s_dmabuf[i]->userAddr), i, args.size);
		s2c_dmabuf[i] = allocBuffer(args.size, args.packet_count);
		if (!s2c_dmabuf[i])
			return 1;
		initialize_buffer(s2c_dmabuf[i]->userAddr, (int)args.size, i, intf_width);
		c2s_intf_busy_cycles[i] = 0;
		s2c_intf_busy_cycles[i] = 0;
	}

	writeIntrEnable(0xFF);

	// The inner break leaves just the channel loop; this flag also ends the iteration loop and
	// later selects the clean-up path.
	bool queued_all = true;
	// Iterations are queued without waiting in between, so 3 iterations hand the same channel
	// buffer to the library three times.
	for (uint32_t it = 0; it < args.iteration_count && queued_all; ++it) {
		for (uint32_t ch = 0; ch < args.channel_count; ++ch) {
			if (args.c2s_enable) {
				if (Zvo_ReadDMA((int)ch, c2s_dmabuf[ch], c2s_callback) != ZVO_SUCCESS) {
					fprintf(stderr, "Failed to start C2S DMA\n");
					queued_all = false;
					break;
				}
				// Counted only after a successful start, so the clean-up waits for exactly the
				// transfers that were accepted.
				c2s_queued[ch]++;
			}
			if (args.s2c_enable) {
				if (Zvo_WriteDMA((int)ch, s2c_dmabuf[ch], s2c_callback) != ZVO_SUCCESS) {
					fprintf(stderr, "Failed to start S2C DMA\n");
					queued_all = false;
					break;
				}
				s2c_queued[ch]++;
			}
		}
	}

	// Reports start after the waits, so the buffers and cycle sums are read once the counted
	// transfers are over.
	if (queued_all) {
		for (uint32_t ch = 0; ch < args.channel_count; ++ch) {
			if (args.c2s_enable)
				waitFor(&c2s_complete[ch], args.iteration_count);
			if (args.s2c_enable)
				waitFor(&s2c_complete[ch], args.iteration_count);
		}
		if (user_throughput_en) {
			if (args.c2s_enable)
				for (uint32_t ch = 0; ch < args.channel_count; ++ch)
					printf("C2S Ch#%d Throughput = %.2f%%\n", (int)ch,
					       percent(c2s_intf_busy_cycles[ch], args.iteration_count, window));
			if (args.s2c_enable)
				for (uint32_t ch = 0; ch < args.channel_count; ++ch)
					printf("S2C Ch#%d Throughput = %.2f%%\n", (int)ch,
					       percent(s2c_intf_busy_cycles[ch], args.iteration_count, window));
		}
		if (args.data_dump && args.c2s_enable)
			for (uint32_t ch = 0; ch < args.channel_count; ++ch)
				data_dump(c2s_dmabuf[ch]->userAddr, (int)args.size, intf_width);
		if (args.data_dump && args.s2c_enable)
			for (uint32_t ch = 0; ch < args.channel_count; ++ch)
				data_dump(s2c_dmabuf[ch]->userAddr, (int)args.size, intf_width);
		if (args.pkt_summary && args.c2s_enable)
			for (uint32_t ch = 0; ch < args.channel_count; ++ch) {
				// The reference is the S2C buffer of the same channel, which exists even when S2C
				// transfers are disabled.
				bool same = memcmp(reinterpret_cast<void *>(c2s_dmabuf[ch]->userAddr),
				                   reinterpret_cast<void *>(s2c_dmabuf[ch]->userAddr), args.size) == 0;
				printf("C2S Ch#%d Data Checking %s\n", (int)ch, same ? "Passed" : "Failed");
			}
		if (args.pkt_summary)
			print_packet_stat(args.channel_count, args.c2s_enable, args.s2c_enable);
	} else {
		// Transfers queued before the failure still use their buffers.
		for (int ch = 0; ch < kPairs; ++ch) {
			// Channels that queued nothing have a target of 0 and pass straight through.
			waitFor(&c2s_complete[ch], c2s_queued[ch]);
			waitFor(&s2c_complete[ch], s2c_queued[ch]);
		}
	}

	// Both paths above have waited for their transfers by now, so interrupts can go off and the
	// buffers can be released.
	writeIntrEnable(0);
	for (int i = 0; i < kPairs; ++i) {
		Zvo_FreeDMABuf(c2s_dmabuf[i]);
		Zvo_FreeDMABuf(s2c_dmabuf[i]);
	}
	if (!queued_all)
		return 1;
	printf("All descriptors completed successfully\n");
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	// Defaults for options the parser leaves untouched: one iteration of one 4096-byte packet on
	// channel 0.
	Zvo_Usr_BlkDMA args{};
	args.iteration_count = 1;
	args.size = 4096;
	args.channel_count = 1;
	args.packet_count = 1;
	if (zvo_parse_BlkDMA_args(argc, argv, &args) != 0)
		return -1;
	// Set before the library starts, because the callbacks read it.
	user_throughput_en = args.user_throughput;

	if (Zvo_Init() != ZVO_SUCCESS) {
		fprintf(stderr, "Failed to initialize PCIe library\n");
		return 1;
	}
	const int status = runTest(args);
	// Stops and joins the queue workers on every path.
	Zvo_Close();
	return status;
}
