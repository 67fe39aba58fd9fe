// Model of the zvo_pcie device node and of the board's DMA engine, served in-process.
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model_internal.h"
#include "zvo_pcie_internal.h"
#include "zvo_pcie_model.h"

namespace {

using Clock = std::chrono::steady_clock;

// DMA engine registers.
constexpr uint32_t kResetCtrl = 0x04;
constexpr uint32_t kIntrStatus = 0x10;
constexpr uint32_t kIntrEnable = 0x20;
constexpr uint32_t kHwInfo = 0x38;
constexpr uint32_t kDefaultHwInfo = 0x02000008;  // 8 channels, 512-bit interface
uint32_t qReg(int q, uint32_t r) { return 0x40 + 0x20 * q + r; }  // r: 0 lo, 4 hi, 8 size, 0xC ctrl, 0x10 pkts
uint32_t ulReg(int ch, uint32_t r) { return 0x800 + 0x40 * ch + r; }
constexpr uint32_t kUlSize = 0x00, kUlAddrLo = 0x04, kUlAddrHi = 0x08, kUlCtrl = 0x0C, kUlGen = 0x10,
                   kUlChk = 0x14, kUlErr = 0x18, kUlWindow = 0x24, kUlC2sBusy = 0x28, kUlS2cBusy = 0x34;
constexpr int kUlChannels = 16;

constexpr uint64_t kFirstPhys = 0x00100000;     // fake physical addresses of buffers
constexpr uint64_t kFirstIova = 0x380000000ull; // bus addresses above 4 GiB
constexpr uint64_t kKernelBase = 0xffff888000000000ull;

enum Op { OP_OPEN, OP_MEMREAD, OP_MEMWRITE, OP_CFGREAD, OP_ALLOC, OP_FREE, OP_MMAP, OP_MAP, OP_UNMAP, OP_WAIT, OP_COMPLETE, OP_N };
const char *const kOpNames[OP_N] = {"open", "memread", "memwrite", "cfgread", "alloc", "free",
                                    "mmap", "map", "unmap", "wait", "complete"};

struct FaultRule {
	uint64_t nth = 0;  // 0: never
	bool onward = false;
	bool fires(uint64_t call) const { return nth && (onward ? call >= nth : call == nth); }
};

struct Behaviour {
	bool nodev = false;
	uint64_t latency_us = 0;
	uint64_t wait_timeout_ms = 1000;
	bool strict = true;
	uint32_t busy_pct = 100;
	bool log_reads = false;
	uint64_t max_alloc = 4u << 20;
	bool checked_copies = true;
	FaultRule faults[OP_N];
};

struct Buffer {
	int size = 0, mapped = 0;
	uint64_t kaddr = 0, phys = 0;
	int fd = -1;
	uint8_t *view = nullptr;
	bool dev_mapped = false;
	uint64_t bus = 0;
	int map_len = 0, map_dir = 0;
	uint64_t map_gen = 0;
};

struct Transfer {
	bool c2s;
	int q, ch;
	uint64_t addr, kaddr, map_gen;
	uint32_t size, pkts, window;
	Clock::time_point due;
};

struct UserMaps {
	static constexpr int kMax = 4096;
	std::mutex mu;
	std::atomic<int> count{0};
	std::atomic<uint64_t> unmapped{0};
	uintptr_t addr[kMax];
	size_t len[kMax];
};

struct Model {
	std::mutex mu;
	std::condition_variable qcv[ZVO_PCIE_NUM_QUEUES];
	bool built = false;
	std::string dir;
	size_t bar_len[2] = {0, 0};
	uint8_t *bar[2] = {nullptr, nullptr};
	int bar_fd[2] = {-1, -1};
	int lock_fd = -1, log_fd = -1;
	bool engine = true;
	Behaviour bh;
	bool is_open = false;
	bool flags[ZVO_PCIE_NUM_QUEUES] = {};
	uint64_t calls[OP_N] = {};
	uint64_t open_calls = 0;
	std::map<uint64_t, Buffer> bufs;  // by kernel address
	uint64_t next_phys = kFirstPhys, next_iova = kFirstIova, map_gen = 0;
	uint8_t cfg[ZVO_PCIE_CFG_SPACE_SIZE] = {};
	std::vector<zvo_model_access> log;
	zvo_model_stats st{};
	std::vector<uint8_t> scratch;
	// Engine thread for completions with a latency.
	std::thread eng;
	bool eng_stop = false;
	std::condition_variable eng_cv;
	std::multimap<Clock::time_point, Transfer> pending;
};

// Read by every close/ioctl/mmap/munmap of the process: constant-initialised, no lock.
std::atomic<int> g_dev_fd{-1};
UserMaps g_umaps;

// Never destroyed: worker threads may still wait in it while the process exits.
Model &M()
{
	static Model *m = new Model;
	return *m;
}

constexpr size_t kMemLogMax = 1u << 20;

// 1: user memory is copied through process_vm_readv/writev, which reports bad addresses.
std::atomic<int> g_pvm{1};

uint64_t envU64(const char *name, uint64_t dflt)
{
	const char *v = getenv(name);
	if (!v || !*v)
		return dflt;
	char *end = nullptr;
	unsigned long long x = strtoull(v, &end, 0);
	if (*end) {
		fprintf(stderr, "zvo_pcie_model: ignoring %s=%s\n", name, v);
		return dflt;
	}
	return x;
}

bool envFlag(const char *name, bool dflt) { return envU64(name, dflt) != 0; }

void parseFaults(Behaviour &b)
{
	for (auto &f : b.faults)
		f = FaultRule();
	const char *v = getenv("ZVO_MODEL_FAIL");
	if (!v)
		return;
	std::string s(v);
	size_t pos = 0;
	while (pos <= s.size()) {
		size_t comma = s.find(',', pos);
		std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
		pos = comma == std::string::npos ? s.size() + 1 : comma + 1;
		if (item.empty())
			continue;
		size_t colon = item.find(':');
		std::string op = item.substr(0, colon), when = colon == std::string::npos ? "*" : item.substr(colon + 1);
		int idx = -1;
		for (int i = 0; i < OP_N; ++i)
			if (op == kOpNames[i])
				idx = i;
		FaultRule r;
		if (when == "*") {
			r.nth = 1;
			r.onward = true;
		} else {
			if (!when.empty() && when.back() == '+') {
				r.onward = true;
				when.pop_back();
			}
			char *end = nullptr;
			r.nth = strtoull(when.c_str(), &end, 10);
			if (when.empty() || *end)
				idx = -1;
		}
		if (idx < 0 || !r.nth) {
			fprintf(stderr, "zvo_pcie_model: ignoring fault \"%s\"\n", item.c_str());
			continue;
		}
		b.faults[idx] = r;
	}
}

void readBehaviour(Behaviour &b)
{
	b.nodev = envFlag("ZVO_MODEL_NODEV", false);
	b.latency_us = envU64("ZVO_MODEL_LATENCY_US", 0);
	b.wait_timeout_ms = envU64("ZVO_MODEL_WAIT_TIMEOUT_MS", 1000);
	b.strict = envFlag("ZVO_MODEL_STRICT", true);
	b.busy_pct = (uint32_t)envU64("ZVO_MODEL_BUSY_PERCENT", 100);
	b.log_reads = envFlag("ZVO_MODEL_LOG_READS", false);
	b.max_alloc = envU64("ZVO_MODEL_MAX_ALLOC", 4u << 20);
	b.checked_copies = envFlag("ZVO_MODEL_CHECKED_COPIES", true);
	parseFaults(b);
}

// Counts a call of op and tells whether an injected fault hits it. Lock held.
bool faultHits(Model &m, Op op) { return m.bh.faults[op].fires(++m.calls[op]); }

uint32_t rd(Model &m, int bar, uint32_t off)
{
	uint32_t v;
	memcpy(&v, m.bar[bar] + off, 4);
	return v;
}

void wr(Model &m, int bar, uint32_t off, uint32_t v) { memcpy(m.bar[bar] + off, &v, 4); }

bool regOk(Model &m, int bar, uint32_t off) { return (bar == 0 || bar == 1) && (uint64_t)off + 4 <= m.bar_len[bar]; }

uint32_t rdReg(Model &m, int bar, uint32_t off) { return regOk(m, bar, off) ? rd(m, bar, off) : 0; }

void wrReg(Model &m, int bar, uint32_t off, uint32_t v)
{
	if (regOk(m, bar, off))
		wr(m, bar, off, v);
}

void addReg(Model &m, int bar, uint32_t off, uint32_t n) { wrReg(m, bar, off, rdReg(m, bar, off) + n); }

void logLine(Model &m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void logLine(Model &m, const char *fmt, ...)
{
	if (m.log_fd < 0)
		return;
	char line[512];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	if (n > 0 && write(m.log_fd, line, std::min<size_t>(n, sizeof line - 1)) < 0) {
	}
}

void logAccess(Model &m, char kind, int bar, uint32_t off, uint32_t val)
{
	if (m.log.size() < kMemLogMax)
		m.log.push_back({kind, bar, off, val});
	logLine(m, "%c %d 0x%08x 0x%08x\n", kind, bar, off, val);
}

void violation(Model &m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void violation(Model &m, const char *fmt, ...)
{
	char text[400];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	m.st.violations++;
	logLine(m, "V %s\n", text);
	fprintf(stderr, "zvo_pcie_model: violation: %s\n", text);
	if (m.bh.strict)
		abort();
}

void writeStats(Model &m)
{
	const char *own = getenv("ZVO_MODEL_STATS");
	std::string path = own && *own ? own : m.dir.empty() ? "" : m.dir + "/stats";
	if (path.empty())
		return;
	FILE *f = fopen(path.c_str(), "w");
	if (!f)
		return;
	const zvo_model_stats &s = m.st;
	fprintf(f, "opens %llu\nopen_refusals %llu\nioctls %llu\n", (unsigned long long)s.opens,
	        (unsigned long long)s.open_refusals, (unsigned long long)s.ioctls);
	static const char *const names[ZVO_MODEL_CMD_COUNT] = {"cfgread", "memread", "memwrite", "alloc", "free",
	                                                       "wait", "map", "unmap", "other"};
	for (int i = 0; i < ZVO_MODEL_CMD_COUNT; ++i)
		fprintf(f, "ioctl_%s %llu\n", names[i], (unsigned long long)s.by_cmd[i]);
	fprintf(f,
	        "mmaps %llu\nmunmaps %llu\nbuffers_live %llu\ndevice_maps_live %llu\nuser_maps_live %llu\n"
	        "c2s_started %llu\ns2c_started %llu\ncompleted %llu\ndropped %llu\ns2c_mismatches %llu\n"
	        "wait_timeouts %llu\nviolations %llu\nintr_count %llu\nunhandled_count %llu\nengine_ns %llu\n",
	        (unsigned long long)s.mmaps, (unsigned long long)g_umaps.unmapped.load(), (unsigned long long)s.buffers_live,
	        (unsigned long long)s.device_maps_live, (unsigned long long)g_umaps.count.load(),
	        (unsigned long long)s.c2s_started, (unsigned long long)s.s2c_started,
	        (unsigned long long)s.completed, (unsigned long long)s.dropped,
	        (unsigned long long)s.s2c_mismatches, (unsigned long long)s.wait_timeouts,
	        (unsigned long long)s.violations, (unsigned long long)s.intr_count,
	        (unsigned long long)s.unhandled_count, (unsigned long long)s.engine_ns);
	fclose(f);
}

bool mapBar(Model &m, int i)
{
	size_t len = m.bar_len[i];
	if (m.dir.empty()) {
		void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
		if (p == MAP_FAILED)
			return false;
		m.bar[i] = static_cast<uint8_t *>(p);
		return true;
	}
	std::string path = m.dir + (i ? "/bar1.bin" : "/bar0.bin");
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0)
		return false;
	struct stat sb;
	if (fstat(fd, &sb) != 0)
		sb.st_size = 0;
	if ((size_t)sb.st_size != len && ftruncate(fd, (off_t)len) != 0) {
		close(fd);
		return false;
	}
	void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (p == MAP_FAILED) {
		close(fd);
		return false;
	}
	m.bar[i] = static_cast<uint8_t *>(p);
	m.bar_fd[i] = fd;
	return true;
}

// Builds the state from the environment on first use. Lock held.
void build(Model &m)
{
	if (m.built)
		return;
	const char *dir = getenv("ZVO_MODEL_DIR");
	m.dir = dir ? dir : "";
	if (!m.dir.empty())
		mkdir(m.dir.c_str(), 0755);
	m.engine = envFlag("ZVO_MODEL_ENGINE", true);
	for (int i = 0; i < 2; ++i) {
		uint64_t len = envU64(i ? "ZVO_MODEL_BAR1_SIZE" : "ZVO_MODEL_BAR0_SIZE", 65536);
		if (len < 4 || len % 4 || len > (1u << 30)) {
			fprintf(stderr, "zvo_pcie_model: BAR%d size %llu refused, using 65536\n", i, (unsigned long long)len);
			len = 65536;
		}
		m.bar_len[i] = len;
	}
	bool fresh0 = true;
	if (!m.dir.empty()) {
		struct stat sb;
		fresh0 = stat((m.dir + "/bar0.bin").c_str(), &sb) != 0 || sb.st_size == 0;
	}
	for (int i = 0; i < 2; ++i)
		if (!mapBar(m, i)) {
			fprintf(stderr, "zvo_pcie_model: cannot set up BAR%d in %s: %s\n", i, m.dir.c_str(), strerror(errno));
			abort();
		}
	if (m.engine && fresh0 && regOk(m, 0, kHwInfo))
		wr(m, 0, kHwInfo, kDefaultHwInfo);
	if (!m.dir.empty()) {
		m.lock_fd = open((m.dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
		m.log_fd = open((m.dir + "/writes.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	}
	memset(m.cfg, 0, sizeof m.cfg);
	uint32_t id = 0x702810EE;  // device and vendor ID
	memcpy(m.cfg, &id, 4);
	m.st = zvo_model_stats();
	m.log.clear();
	m.next_phys = kFirstPhys;
	m.next_iova = kFirstIova;
	m.built = true;
}

// --- user memory copies (EFAULT for addresses that cannot be reached) ---

// out: dst is the user's memory, else src is.
int copyUser(void *dst, const void *src, size_t n, bool out)
{
	if (!(out ? dst : src))
		return -EFAULT;
	if (g_pvm.load(std::memory_order_relaxed)) {
		iovec to{dst, n}, from{const_cast<void *>(src), n};
		ssize_t k = out ? process_vm_writev(getpid(), &from, 1, &to, 1, 0)
		                : process_vm_readv(getpid(), &to, 1, &from, 1, 0);
		if (k == (ssize_t)n)
			return 0;
		if (!(k < 0 && (errno == ENOSYS || errno == EPERM)))
			return -EFAULT;
		g_pvm = 0;
	}
	memcpy(dst, src, n);
	return 0;
}

int copyIn(void *dst, const void *src, size_t n) { return copyUser(dst, src, n, false); }

int copyOut(void *dst, const void *src, size_t n) { return copyUser(dst, src, n, true); }

// --- DMA engine ---

int widthBytes(Model &m) { return (int)(rd(m, 0, kHwInfo) >> 16) / 8; }
int channelCount(Model &m) { return (int)(rd(m, 0, kHwInfo) & 0xFF); }

// The generator's pattern for one channel: beats of the interface width counted from 1.
void pattern(uint8_t *p, uint32_t size, int ch, int width)
{
	memset(p, 0, size);
	if (width < 4)
		return;
	int words = width / 4;
	uint32_t full = size / width;
	auto put = [&](uint64_t off, uint32_t v) { memcpy(p + off, &v, 4); };
	for (uint32_t i = 1; i <= full; ++i) {
		uint32_t d = i % 256;
		uint64_t base = (uint64_t)(i - 1) * width;
		for (int w = words - 1; w >= 0; --w) {
			uint32_t v;
			if (i == 1 && w == 0)
				v = (d << 24) | (d << 16) | d;
			else if (w == words - 1)
				v = ((uint32_t)(ch + 1) << 24) | (d << 16) | (d << 8) | d;
			else
				v = d * 0x01010101u;
			put(base + 4 * w, v);
		}
	}
	uint32_t rest = (size % width) / 4;
	uint32_t i = full + 1, d = i % 256;
	for (uint32_t w = 0; w < rest; ++w)
		put((uint64_t)full * width + 4 * w, (i == 1 && w == 0) ? ((d << 24) | (d << 16) | d) : d * 0x01010101u);
}

void raiseLine(Model &m)
{
	if (!m.is_open)
		return;  // no handler registered while the node is closed
	for (;;) {
		uint32_t status = rd(m, 0, kIntrStatus);
		if (!(status & rd(m, 0, kIntrEnable)))
			return;
		if (!(status & 0xFF)) {
			m.st.unhandled_count++;
			return;
		}
		int i = __builtin_ctz(status & 0xFF);
		wr(m, 0, kIntrStatus, status & ~(1u << i));
		m.flags[i] = true;
		m.qcv[i].notify_all();
		m.st.intr_count++;
	}
}

Buffer *findMapped(Model &m, uint64_t addr, uint64_t size, bool to_device)
{
	for (auto &kv : m.bufs) {
		Buffer &b = kv.second;
		if (b.dev_mapped && addr >= b.bus && addr + size <= b.bus + (uint64_t)b.map_len &&
		    (b.map_dir == ZVO_PCIE_DIR_TO_DEVICE) == to_device)
			return &b;
	}
	return nullptr;
}

void complete(Model &m, const Transfer &t)
{
	auto it = m.bufs.find(t.kaddr);
	Buffer *b = it == m.bufs.end() ? nullptr : &it->second;
	uint32_t busy = (uint32_t)((uint64_t)t.window * m.bh.busy_pct / 100);
	if (t.size && (!b || !b->dev_mapped || b->map_gen != t.map_gen)) {
		m.st.dropped++;
		logLine(m, "D %s queue %d: buffer no longer mapped, data not moved\n", t.c2s ? "C2S" : "S2C", t.q);
	} else {
		auto t0 = Clock::now();
		if (t.c2s) {
			if (t.size && t.pkts)
				pattern(b->view + (t.addr - b->bus), t.size, t.ch, widthBytes(m));
		} else {
			bool ok = true;
			if (t.size) {
				m.scratch.resize(t.size);
				pattern(m.scratch.data(), t.size, t.ch, widthBytes(m));
				ok = memcmp(m.scratch.data(), b->view + (t.addr - b->bus), t.size) == 0;
			}
			if (!ok)
				m.st.s2c_mismatches++;
			addReg(m, 1, ulReg(t.ch, kUlChk), t.pkts);
			if (!ok)
				addReg(m, 1, ulReg(t.ch, kUlErr), t.pkts);
		}
		m.st.engine_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
	}
	if (t.c2s) {
		addReg(m, 1, ulReg(t.ch, kUlGen), t.pkts);
		wrReg(m, 1, ulReg(t.ch, kUlC2sBusy), busy);
	} else {
		wrReg(m, 1, ulReg(t.ch, kUlS2cBusy), busy);
	}
	m.st.completed++;
	wr(m, 0, kIntrStatus, rd(m, 0, kIntrStatus) | (1u << t.q));
	raiseLine(m);
}

void engineLoop(Model *mp)
{
	Model &m = *mp;
	std::unique_lock<std::mutex> lk(m.mu);
	while (!m.eng_stop) {
		if (m.pending.empty()) {
			m.eng_cv.wait(lk);
			continue;
		}
		auto due = m.pending.begin()->first;
		if (Clock::now() < due) {
			m.eng_cv.wait_until(lk, due);
			continue;
		}
		Transfer t = m.pending.begin()->second;
		m.pending.erase(m.pending.begin());
		complete(m, t);
	}
}

void schedule(Model &m, Transfer t)
{
	if (faultHits(m, OP_COMPLETE))
		return;  // never completes
	if (!m.bh.latency_us) {
		complete(m, t);
		return;
	}
	t.due = Clock::now() + std::chrono::microseconds(m.bh.latency_us);
	m.pending.emplace(t.due, t);
	if (!m.eng.joinable()) {
		m.eng_stop = false;
		m.eng = std::thread(engineLoop, &m);
	}
	m.eng_cv.notify_all();
}

// Starts a transfer after its control write, when it lies inside a mapped buffer.
void startTransfer(Model &m, bool c2s, int q, int ch, uint64_t addr, uint32_t size, uint32_t pkts)
{
	(c2s ? m.st.c2s_started : m.st.s2c_started)++;
	Transfer t{c2s, q, ch, addr, 0, 0, size, pkts, rdReg(m, 1, ulReg(ch, kUlWindow)), {}};
	if (size) {
		Buffer *b = findMapped(m, addr, size, !c2s);
		if (!b) {
			violation(m, "%s start on queue %d channel %d: bus range 0x%llx + %u is not inside a buffer mapped %s",
			          c2s ? "C2S" : "S2C", q, ch, (unsigned long long)addr, size,
			          c2s ? "from the device" : "to the device");
			return;
		}
		t.kaddr = b->kaddr;
		t.map_gen = b->map_gen;
	}
	schedule(m, t);
}

// A register write from user space, with the engine's side effects. Lock held.
void regWrite(Model &m, int bar, uint32_t off, uint32_t val)
{
	logAccess(m, 'W', bar, off, val);
	bool aligned = off % 4 == 0;
	if (!m.engine || !aligned) {
		memcpy(m.bar[bar] + off, &val, 4);
		return;
	}
	if (bar == 0) {
		if (off == kIntrStatus) {
			wr(m, 0, off, rd(m, 0, off) & ~val);
			return;
		}
		wr(m, 0, off, val);
		if (off == kResetCtrl && val == 1) {
			wr(m, 0, kIntrStatus, 0);
			wr(m, 0, kIntrEnable, 0);
			for (int ch = 0; ch < kUlChannels; ++ch)
				for (uint32_t r : {kUlGen, kUlChk, kUlErr, kUlC2sBusy, kUlS2cBusy})
					wrReg(m, 1, ulReg(ch, r), 0);
			m.pending.clear();
		} else if (off == kIntrEnable) {
			raiseLine(m);
		} else if (off >= 0x40 && off < 0x40 + 0x20 * ZVO_PCIE_NUM_QUEUES && (off - 0x40) % 0x20 == 0xC && (val & 1)) {
			int q = (off - 0x40) / 0x20;
			int ch = q - channelCount(m) / 2;
			uint64_t addr = ((uint64_t)rd(m, 0, qReg(q, 4)) << 32) | rd(m, 0, qReg(q, 0));
			if (ch < 0 || ch >= kUlChannels) {
				violation(m, "S2C start on queue %d has no channel (channel count %d)", q, channelCount(m));
				return;
			}
			startTransfer(m, false, q, ch, addr, rd(m, 0, qReg(q, 8)), val >> 16);
		}
		return;
	}
	wr(m, 1, off, val);
	if (off >= 0x800 && off < 0x800 + 0x40 * kUlChannels && (off - 0x800) % 0x40 == kUlCtrl && (val & 1)) {
		int ch = (off - 0x800) / 0x40;
		if (ch >= ZVO_PCIE_NUM_QUEUES) {
			violation(m, "C2S start on channel %d has no queue", ch);
			return;
		}
		uint64_t addr = ((uint64_t)rdReg(m, 1, ulReg(ch, kUlAddrHi)) << 32) | rdReg(m, 1, ulReg(ch, kUlAddrLo));
		startTransfer(m, true, ch, ch, addr, rdReg(m, 1, ulReg(ch, kUlSize)), val >> 16);
	}
}

// --- ioctl commands ---

// Same checks as the module: non-negative, word aligned, inside the region.
bool rangeOk(int64_t offset, int64_t count, int64_t len) { return offset >= 0 && offset % 4 == 0 && offset + 4 * count <= len; }

bool barRangeOk(Model &m, int bar, int offset, int count)
{
	return (bar == 0 || bar == 1) && rangeOk(offset, count, (int64_t)m.bar_len[bar]);
}

// Copies the words of a read out to the user: all, or those before the first that
// cannot be reached (then -EFAULT).
int copyWordsOut(uint32_t *dst, const std::vector<uint32_t> &words)
{
	if (copyOut(dst, words.data(), 4 * words.size()) == 0)
		return 0;
	for (size_t i = 0; i < words.size(); ++i)
		if (copyOut(dst + i, &words[i], 4))
			break;
	return -EFAULT;
}

int cmdCfgRead(Model &m, void *arg)
{
	cmd_cfgread32 c;
	if (copyIn(&c, arg, sizeof c))
		return -EFAULT;
	std::vector<uint32_t> words;
	{
		std::lock_guard<std::mutex> lk(m.mu);
		if (faultHits(m, OP_CFGREAD))
			return -EIO;
		if (!rangeOk(c.offset, c.count, ZVO_PCIE_CFG_SPACE_SIZE))
			return -EINVAL;
		if (c.count <= 0)
			return 0;
		words.resize(c.count);
		memcpy(words.data(), m.cfg + c.offset, 4 * (size_t)c.count);
	}
	return copyWordsOut(c.buf, words);
}

int cmdMemRead(Model &m, void *arg)
{
	cmd_memread32 c;
	if (copyIn(&c, arg, sizeof c))
		return -EFAULT;
	std::vector<uint32_t> words;
	{
		std::lock_guard<std::mutex> lk(m.mu);
		if (faultHits(m, OP_MEMREAD))
			return -EIO;
		if (!barRangeOk(m, c.bar, c.offset, c.count))
			return -EINVAL;
		if (c.count <= 0)
			return 0;
		words.resize(c.count);
		for (int i = 0; i < c.count; ++i) {
			uint32_t off = (uint32_t)c.offset + 4 * i;
			memcpy(&words[i], m.bar[c.bar] + off, 4);
			if (m.bh.log_reads)
				logAccess(m, 'R', c.bar, off, words[i]);
		}
	}
	return copyWordsOut(c.buf, words);
}

int cmdMemWrite(Model &m, void *arg)
{
	cmd_memwrite32 c;
	if (copyIn(&c, arg, sizeof c))
		return -EFAULT;
	{
		std::lock_guard<std::mutex> lk(m.mu);
		if (faultHits(m, OP_MEMWRITE))
			return -EIO;
		if (!barRangeOk(m, c.bar, c.offset, c.count))
			return -EINVAL;
	}
	if (c.count <= 0)
		return 0;
	std::vector<uint32_t> words(c.count);
	int good = c.count, rc = 0;
	if (copyIn(words.data(), c.buf, 4 * (size_t)c.count)) {
		rc = -EFAULT;
		for (good = 0; good < c.count && copyIn(&words[good], c.buf + good, 4) == 0; ++good) {
		}
	}
	std::lock_guard<std::mutex> lk(m.mu);
	for (int i = 0; i < good; ++i)
		regWrite(m, c.bar, (uint32_t)c.offset + 4 * i, words[i]);
	return rc;
}

void releaseBuffer(const Buffer &b)
{
	munmap(b.view, b.mapped);
	close(b.fd);
}

// The buffer commands below run with the record read in and the lock held.
int cmdAlloc(Model &m, cmd_allocdmabuf &c, void *arg)
{
	if (c.size <= 0)
		return -EINVAL;
	uint64_t mapped = ((uint64_t)c.size + 4095) & ~4095ull;
	if (mapped > m.bh.max_alloc)
		return -ENOMEM;
	Buffer b;
	b.size = c.size;
	b.mapped = (int)mapped;
	b.fd = memfd_create("zvo_pcie_dmabuf", MFD_CLOEXEC);
	if (b.fd < 0)
		return -ENOMEM;
	void *view = MAP_FAILED;
	if (ftruncate(b.fd, (off_t)mapped) == 0)
		view = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0);
	if (view == MAP_FAILED) {
		close(b.fd);
		return -ENOMEM;
	}
	b.view = static_cast<uint8_t *>(view);
	b.phys = m.next_phys;
	b.kaddr = kKernelBase + b.phys;
	c.mappedSize = b.mapped;
	c.kernelAddr = b.kaddr;
	c.physAddr = b.phys;
	if (copyOut(arg, &c, sizeof c)) {
		releaseBuffer(b);
		return -EFAULT;
	}
	m.next_phys += mapped + 4096;  // a guard page between buffers
	m.bufs[b.kaddr] = b;
	m.st.buffers_live++;
	return 0;
}

int cmdFree(Model &m, cmd_allocdmabuf &c, void *)
{
	auto it = m.bufs.find(c.kernelAddr);
	if (it == m.bufs.end())
		return -EINVAL;
	Buffer &b = it->second;
	if (b.dev_mapped) {
		m.st.device_maps_live--;
		violation(m, "buffer 0x%llx freed while mapped for the device at 0x%llx", (unsigned long long)b.kaddr,
		          (unsigned long long)b.bus);
	}
	releaseBuffer(b);
	m.bufs.erase(it);
	m.st.buffers_live--;
	return 0;
}

int cmdMap(Model &m, cmd_allocdmabuf &c, void *arg)
{
	auto it = m.bufs.find(c.kernelAddr);
	if (it == m.bufs.end() || c.size < 1 || c.size > it->second.mapped)
		return -EINVAL;
	Buffer &b = it->second;
	if (b.dev_mapped)
		violation(m, "buffer 0x%llx mapped for the device twice", (unsigned long long)b.kaddr);
	c.busAddr = m.next_iova;
	if (copyOut(arg, &c, sizeof c))
		return -EFAULT;
	if (!b.dev_mapped)
		m.st.device_maps_live++;
	b.dev_mapped = true;
	b.bus = c.busAddr;
	b.map_len = c.size;
	b.map_dir = c.direction;
	b.map_gen = ++m.map_gen;
	m.next_iova += (((uint64_t)c.size + 4095) & ~4095ull) + 0x10000;
	return 0;
}

int cmdUnmap(Model &m, cmd_allocdmabuf &c, void *)
{
	for (auto &kv : m.bufs) {
		Buffer &b = kv.second;
		if (b.dev_mapped && b.bus == c.busAddr) {
			b.dev_mapped = false;
			m.st.device_maps_live--;
			return 0;
		}
	}
	return -EINVAL;
}

// Reads the record of a buffer command and runs it under the lock, unless an
// injected fault of op fails it with fault_rc.
int bufferCmd(Model &m, void *arg, Op op, int fault_rc, int (*run)(Model &, cmd_allocdmabuf &, void *))
{
	cmd_allocdmabuf c;
	if (copyIn(&c, arg, sizeof c))
		return -EFAULT;
	std::lock_guard<std::mutex> lk(m.mu);
	if (faultHits(m, op))
		return fault_rc;
	return run(m, c, arg);
}

// Returns 0, -1 (time-out) or a negative errno.
int cmdWait(Model &m, void *arg)
{
	int q;
	if (copyIn(&q, arg, sizeof q))
		return -EFAULT;
	if ((unsigned)q >= ZVO_PCIE_NUM_QUEUES)
		return -EINVAL;
	std::unique_lock<std::mutex> lk(m.mu);
	if (faultHits(m, OP_WAIT)) {
		m.st.wait_timeouts++;
		return -1;
	}
	if (!m.flags[q])
		m.qcv[q].wait_for(lk, std::chrono::milliseconds(m.bh.wait_timeout_ms), [&] { return m.flags[q]; });
	if (!m.flags[q]) {
		m.st.wait_timeouts++;
		return -1;
	}
	m.flags[q] = false;
	return 0;
}

int cmdIndex(unsigned long req)
{
	switch (req) {
	case IOCTL_CFGREAD32: return ZVO_MODEL_CMD_CFGREAD;
	case IOCTL_MEMREAD32: return ZVO_MODEL_CMD_MEMREAD;
	case IOCTL_MEMWRITE32: return ZVO_MODEL_CMD_MEMWRITE;
	case IOCTL_ALLOCDMABUF: return ZVO_MODEL_CMD_ALLOC;
	case IOCTL_FREEDMABUF: return ZVO_MODEL_CMD_FREE;
	case IOCTL_WAITINTR: return ZVO_MODEL_CMD_WAIT;
	case IOCTL_DMAMAP: return ZVO_MODEL_CMD_MAP;
	case IOCTL_DMAUNMAP: return ZVO_MODEL_CMD_UNMAP;
	default: return ZVO_MODEL_CMD_OTHER;
	}
}

// Lets other processes open the node again.
void unlockNode(Model &m)
{
	if (m.lock_fd >= 0)
		flock(m.lock_fd, LOCK_UN);
}

void stopEngine(Model &m, std::unique_lock<std::mutex> &lk)
{
	if (!m.eng.joinable())
		return;
	m.eng_stop = true;
	m.eng_cv.notify_all();
	lk.unlock();
	m.eng.join();
	lk.lock();
	m.pending.clear();
}

__attribute__((destructor)) void atExit()
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	if (m.built)
		writeStats(m);
}

}  // namespace

extern "C" {

int zvo_model_i_is_node(const char *path)
{
	const char *node = getenv("ZVO_MODEL_NODE");
	return strcmp(path, node && *node ? node : ZVO_PCIE_DEVICE_NODE) == 0;
}

int zvo_model_i_is_fd(int fd) { return fd >= 0 && g_dev_fd.load() == fd; }

int zvo_model_i_open(int flags)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	build(m);
	readBehaviour(m.bh);
	uint64_t call = ++m.open_calls;
	int err = 0;
	if (m.bh.nodev)
		err = ENODEV;
	else if (m.is_open || (m.lock_fd >= 0 && flock(m.lock_fd, LOCK_EX | LOCK_NB) != 0))
		err = EBUSY;
	else if (m.bh.faults[OP_OPEN].fires(call))
		err = EIO;  // e.g. the interrupt line could not be had
	if (err) {
		if (err == EIO)
			unlockNode(m);
		m.st.open_refusals++;
		errno = err;
		return -1;
	}
	int fd = memfd_create("zvo_pcie", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
	if (fd < 0) {
		unlockNode(m);
		return -1;
	}
	for (auto &c : m.calls)
		c = 0;
	for (auto &f : m.flags)
		f = false;
	m.st.intr_count = 0;
	m.st.unhandled_count = 0;
	if (const char *hw = getenv("ZVO_MODEL_HW_INFO"); hw && *hw)
		wrReg(m, 0, kHwInfo, (uint32_t)envU64("ZVO_MODEL_HW_INFO", kDefaultHwInfo));
	g_pvm = m.bh.checked_copies ? 1 : 0;
	m.is_open = true;
	m.st.opens++;
	g_dev_fd = fd;
	raiseLine(m);
	return fd;
}

void zvo_model_i_release(int fd)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	if (g_dev_fd.load() != fd)
		return;
	g_dev_fd = -1;
	m.is_open = false;
	unlockNode(m);
	writeStats(m);
}

int zvo_model_i_ioctl(int fd, unsigned long request, void *arg)
{
	(void)fd;
	Model &m = M();
	{
		std::lock_guard<std::mutex> lk(m.mu);
		m.st.ioctls++;
		m.st.by_cmd[cmdIndex(request)]++;
	}
	int rc;
	switch (request) {
	case IOCTL_CFGREAD32: rc = cmdCfgRead(m, arg); break;
	case IOCTL_MEMREAD32: rc = cmdMemRead(m, arg); break;
	case IOCTL_MEMWRITE32: rc = cmdMemWrite(m, arg); break;
	case IOCTL_ALLOCDMABUF: rc = bufferCmd(m, arg, OP_ALLOC, -ENOMEM, cmdAlloc); break;
	case IOCTL_FREEDMABUF: rc = bufferCmd(m, arg, OP_FREE, -EINVAL, cmdFree); break;
	case IOCTL_WAITINTR:
		rc = cmdWait(m, arg);
		if (rc == -1) {
			errno = EPERM;  // the module's -1 as user space sees it
			return -1;
		}
		break;
	case IOCTL_DMAMAP: rc = bufferCmd(m, arg, OP_MAP, -ENOMEM, cmdMap); break;
	case IOCTL_DMAUNMAP: rc = bufferCmd(m, arg, OP_UNMAP, -EINVAL, cmdUnmap); break;
	default: rc = -EINVAL; break;
	}
	if (rc < 0) {
		errno = -rc;
		return -1;
	}
	return rc;
}

void *zvo_model_i_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
	(void)fd;
	Model &m = M();
	int bfd = -1;
	off_t boff = 0;
	{
		std::lock_guard<std::mutex> lk(m.mu);
		if (faultHits(m, OP_MMAP)) {
			errno = EAGAIN;
			return MAP_FAILED;
		}
		uint64_t off = (uint64_t)offset;
		for (auto &kv : m.bufs) {
			Buffer &b = kv.second;
			if (len && off % 4096 == 0 && off >= b.phys && off + len <= b.phys + b.mapped) {
				bfd = b.fd;
				boff = (off_t)(off - b.phys);
			}
		}
		if (bfd < 0) {
			errno = EINVAL;
			return MAP_FAILED;
		}
		// The descriptor stays valid: buffers are freed under this lock only.
		void *p = mmap(addr, len, prot, flags, bfd, boff);
		if (p == MAP_FAILED)
			return p;
		m.st.mmaps++;
		UserMaps &u = g_umaps;
		std::lock_guard<std::mutex> ul(u.mu);
		int n = u.count.load();
		if (n < UserMaps::kMax) {
			u.addr[n] = (uintptr_t)p;
			u.len[n] = len;
			u.count = n + 1;
		}
		return p;
	}
}

void zvo_model_i_munmap(void *addr, size_t len)
{
	UserMaps &u = g_umaps;
	if (u.count.load(std::memory_order_relaxed) == 0)
		return;
	bool hit = false;
	{
		std::lock_guard<std::mutex> ul(u.mu);
		uintptr_t a = (uintptr_t)addr;
		for (int i = 0; i < u.count.load();) {
			if (u.addr[i] >= a && u.addr[i] + u.len[i] <= a + len) {
				int last = u.count.load() - 1;
				u.addr[i] = u.addr[last];
				u.len[i] = u.len[last];
				u.count = last;
				hit = true;
			} else {
				++i;
			}
		}
	}
	if (hit)
		u.unmapped++;
}

uint32_t zvo_model_peek(int bar, uint32_t offset)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	build(m);
	if (!regOk(m, bar, offset))
		return 0xFFFFFFFFu;
	return rd(m, bar, offset);
}

int zvo_model_poke(int bar, uint32_t offset, uint32_t value)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	build(m);
	if (!regOk(m, bar, offset))
		return -1;
	wr(m, bar, offset, value);
	return 0;
}

size_t zvo_model_log(struct zvo_model_access *out, size_t max)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	size_t n = std::min(max, m.log.size());
	if (n)
		memcpy(out, m.log.data(), n * sizeof *out);
	return m.log.size();
}

void zvo_model_log_clear(void)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	m.log.clear();
}

void zvo_model_get_stats(struct zvo_model_stats *out)
{
	Model &m = M();
	std::lock_guard<std::mutex> lk(m.mu);
	*out = m.st;
	out->user_maps_live = g_umaps.count.load();
	out->munmaps = g_umaps.unmapped.load();
}

int zvo_model_reset(void)
{
	Model &m = M();
	std::unique_lock<std::mutex> lk(m.mu);
	if (m.is_open) {
		errno = EBUSY;
		return -1;
	}
	stopEngine(m, lk);
	if (!m.built)
		return 0;
	for (auto &kv : m.bufs)
		releaseBuffer(kv.second);
	m.bufs.clear();
	for (int i = 0; i < 2; ++i) {
		if (m.bar[i])
			munmap(m.bar[i], m.bar_len[i]);
		if (m.bar_fd[i] >= 0)
			close(m.bar_fd[i]);
		m.bar[i] = nullptr;
		m.bar_fd[i] = -1;
	}
	for (int *fd : {&m.lock_fd, &m.log_fd})
		if (*fd >= 0) {
			close(*fd);
			*fd = -1;
		}
	for (auto &f : m.flags)
		f = false;
	m.open_calls = 0;
	m.built = false;
	build(m);
	return 0;
}

}  // extern "C"
