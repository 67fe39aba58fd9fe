// The device model's node contract: opener rules, register ranges, faults, BAR images, DMA buffers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zvo_pcie_internal.h"
#include "zvo_pcie_model.h"

namespace {

const char *kNode = "/tmp/zvo_model_test_node";  // never created: the model serves it

// mkdtemp fills in the XXXXXX in place, so the template must be a writable array. The returned
// string is a copy that outlives it. Nothing here removes the directory: each test that asks for
// one deletes it at its end.
std::string tempDir()
{
	char tmpl[] = "/tmp/zvo_model_test_XXXXXX";
	return mkdtemp(tmpl);
}

// Reads the whole file as raw text. A file that can't be opened yields an empty string, so the
// caller's comparison fails instead of this helper.
std::string slurp(const std::string &path)
{
	std::ifstream f(path);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

// Gives each test a model with known settings and at most one tracked descriptor, fd, which the
// ioctl helpers use and TearDown closes. The node isn't opened here, so a test can still change
// settings first.
class Model : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The environment belongs to the whole process, so a setting left by an earlier test or by
		// the calling shell would otherwise leak into this one.
		for (const char *v : {"ZVO_MODEL_DIR", "ZVO_MODEL_NODEV", "ZVO_MODEL_FAIL", "ZVO_MODEL_HW_INFO",
		                      "ZVO_MODEL_LOG_READS", "ZVO_MODEL_ENGINE", "ZVO_MODEL_STRICT"})
			unsetenv(v);
		setenv("ZVO_MODEL_NODE", kNode, 1);
		setenv("ZVO_MODEL_BAR0_SIZE", "4096", 1);
		setenv("ZVO_MODEL_BAR1_SIZE", "256", 1);
		// The DMA tests also wait for interrupts that must not arrive. A short limit keeps those
		// failing waits brief.
		setenv("ZVO_MODEL_WAIT_TIMEOUT_MS", "50", 1);
		// The reset comes after the settings so that the model starts again with them. Tests that
		// change the BAR sizes or the image directory must reset again.
		ASSERT_EQ(zvo_model_reset(), 0);
	}
	void TearDown() override
	{
		if (fd >= 0)
			close(fd);
	}
	// Overwrites fd without closing the old one, so a test closes its descriptor before it
	// reopens. A refused open leaves -1 in fd, which TearDown skips.
	int openNode()
	{
		fd = open(kNode, O_RDWR);
		return fd;
	}
	// The two register commands take records with the same fields.
	template <class Cmd> int barIoctl(unsigned long request, int bar, int offset, uint32_t *buf, int count)
	{
		// Value-initialised, so a record field that isn't assigned below goes to the ioctl as
		// zero.
		Cmd c{};
		c.bar = bar;
		c.buf = buf;
		c.offset = offset;
		c.count = count;
		return ioctl(fd, request, &c);
	}
	int memRead(int bar, int offset, uint32_t *buf, int count)
	{
		return barIoctl<cmd_memread32>(IOCTL_MEMREAD32, bar, offset, buf, count);
	}
	int memWrite(int bar, int offset, uint32_t *buf, int count)
	{
		return barIoctl<cmd_memwrite32>(IOCTL_MEMWRITE32, bar, offset, buf, count);
	}
	int fd = -1;
};

TEST_F(Model, SingleOpenerAndReopen)
{
	ASSERT_GE(openNode(), 0);
	errno = 0;
	// The result isn't stored in fd, so the first opener's descriptor stays the one that is closed
	// next.
	EXPECT_EQ(open(kNode, O_RDWR), -1);
	EXPECT_EQ(errno, EBUSY);
	EXPECT_EQ(close(fd), 0);
	fd = -1;
	ASSERT_GE(openNode(), 0);
	zvo_model_stats st;
	zvo_model_get_stats(&st);
	// Only successful opens count here: the first and the one after the close. The EBUSY attempt
	// goes to open_refusals instead.
	EXPECT_EQ(st.opens, 2u);
	EXPECT_EQ(st.open_refusals, 1u);
	// Other paths are untouched.
	errno = 0;
	EXPECT_EQ(open("/tmp/zvo_model_test_node_other", O_RDWR), -1);
	EXPECT_EQ(errno, ENOENT);
}

TEST_F(Model, NoDeviceAndInjectedOpenFailure)
{
	setenv("ZVO_MODEL_NODEV", "1", 1);
	errno = 0;
	EXPECT_EQ(openNode(), -1);
	EXPECT_EQ(errno, ENODEV);
	unsetenv("ZVO_MODEL_NODEV");
	// The number picks one call, not a starting point: the third open fails with EIO and the
	// fourth succeeds. Calls are counted even before this variable is set.
	setenv("ZVO_MODEL_FAIL", "open:3", 1);
	ASSERT_GE(openNode(), 0);  // call 2: the refused open above counts as call 1
	close(fd);
	errno = 0;
	EXPECT_EQ(openNode(), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_GE(openNode(), 0);  // a failed open leaves the node free
}

// The node and its descriptor answer every stat call as the module's character device.
TEST_F(Model, NodeStatsAsACharacterDevice)
{
	using StatCall = std::pair<const char *, std::function<int(mode_t *, dev_t *)>>;
	// Builds one entry for each path-based stat variant, all reduced to a mode and a device
	// number. The lambdas copy only the pointer, so the path string must outlive the returned
	// vector.
	auto byPath = [](const char *path) {
		return std::vector<StatCall>{
		    {"stat", [=](mode_t *m, dev_t *d) { struct stat st; int rc = stat(path, &st); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"stat64", [=](mode_t *m, dev_t *d) { struct stat64 st; int rc = stat64(path, &st); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"lstat", [=](mode_t *m, dev_t *d) { struct stat st; int rc = lstat(path, &st); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"lstat64", [=](mode_t *m, dev_t *d) { struct stat64 st; int rc = lstat64(path, &st); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"fstatat", [=](mode_t *m, dev_t *d) { struct stat st; int rc = fstatat(AT_FDCWD, path, &st, 0); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"fstatat64", [=](mode_t *m, dev_t *d) { struct stat64 st; int rc = fstatat64(AT_FDCWD, path, &st, 0); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"statx", [=](mode_t *m, dev_t *d) { struct statx st; int rc = statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &st); *m = st.stx_mode; *d = makedev(st.stx_rdev_major, st.stx_rdev_minor); return rc; }},
		};
	};
	// Takes a pointer to the descriptor, so each call uses the value fd holds when the call is
	// made.
	auto byFd = [](const int *fd) {
		return std::vector<StatCall>{
		    {"fstat", [=](mode_t *m, dev_t *d) { struct stat st; int rc = fstat(*fd, &st); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"fstat64", [=](mode_t *m, dev_t *d) { struct stat64 st; int rc = fstat64(*fd, &st); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"fstatat empty path", [=](mode_t *m, dev_t *d) { struct stat st; int rc = fstatat(*fd, "", &st, AT_EMPTY_PATH); *m = st.st_mode; *d = st.st_rdev; return rc; }},
		    {"statx empty path", [=](mode_t *m, dev_t *d) { struct statx st; int rc = statx(*fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st); *m = st.stx_mode; *d = makedev(st.stx_rdev_major, st.stx_rdev_minor); return rc; }},
		};
	};
	// With a zero *rdev the first call stores its device number and later calls must match it;
	// with a null rdev the number is ignored. A failed ASSERT leaves just this lambda, so the test
	// itself goes on.
	auto expectAll = [](const std::vector<StatCall> &calls, mode_t type, dev_t *rdev) {
		for (const StatCall &c : calls) {
			SCOPED_TRACE(c.first);
			mode_t mode = 0;
			dev_t dev = 0;
			ASSERT_EQ(c.second(&mode, &dev), 0);
			EXPECT_EQ(mode & S_IFMT, type);
			if (rdev && *rdev)
				EXPECT_EQ(dev, *rdev);
			else if (rdev)
				*rdev = dev;
		}
	};
	dev_t nodeDev = 0;
	expectAll(byPath(kNode), S_IFCHR, &nodeDev);
	EXPECT_NE(nodeDev, 0u);
	ASSERT_GE(openNode(), 0);
	// nodeDev still holds the number found by path, so the open descriptor must report the same
	// device.
	expectAll(byFd(&fd), S_IFCHR, &nodeDev);

	// Other paths and descriptors, also the node's descriptor number once closed, are left to libc.
	std::string dir = tempDir();
	std::string file = dir + "/plain";
	close(fd);
	// open hands out the lowest free number, so closing the node right before lets the plain file
	// take over its descriptor number. A model that still remembered that number would answer
	// S_IFCHR below.
	fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
	ASSERT_GE(fd, 0);
	expectAll(byFd(&fd), S_IFREG, nullptr);
	expectAll(byPath(file.c_str()), S_IFREG, nullptr);
	struct stat st;
	errno = 0;
	EXPECT_EQ(stat("/tmp/zvo_model_test_node_other", &st), -1);
	EXPECT_EQ(errno, ENOENT);
	std::string cmd = "rm -rf " + dir;
	EXPECT_EQ(system(cmd.c_str()), 0);
}

// One access and its expected result: offset is in bytes, count in 32-bit words. With ok false,
// both the read and the write must fail with EINVAL.
struct RangeCase {
	int bar, offset, count;
	bool ok;
};

TEST_F(Model, RegisterRangeChecks)
{
	ASSERT_GE(openNode(), 0);
	// BAR0 has 4096 bytes and BAR1 has 256. 4088 plus 3 words ends at 4100 and is refused; 64
	// words fill BAR1 exactly. The huge values catch 32-bit overflow: 0x40000000 words are 2^32
	// bytes, which would wrap to 0 and look valid. A count of zero or less is accepted and moves
	// nothing, even at offset 4096.
	const RangeCase cases[] = {
	    {0, 0, 1, true},          {0, 4092, 1, true},       {0, 4096, 1, false},   {0, 4088, 3, false},
	    {1, 252, 1, true},        {1, 256, 1, false},       {1, 0, 64, true},      {1, 0, 65, false},
	    {2, 0, 1, false},         {-1, 0, 1, false},        {0, -4, 1, false},     {0, 4096, 0, true},
	    {0, 0, 0x40000000, false}, {0, 4, 0x7fffffff, false}, {0, 0x7ffffffc, 1, false}, {0, 0, -1, true},
	    {0, 2, 1, false},  // BAR words are word aligned, as in the module
	};
	for (const RangeCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "bar " << c.bar << " offset " << c.offset << " count " << c.count);
		// 70 words leave room for the largest accepted count, 64, and for the refused 65. The fill
		// pattern shows whether a read that should move nothing stored a word.
		std::vector<uint32_t> buf(70, 0xA5A5A5A5);
		errno = 0;
		int rc = memRead(c.bar, c.offset, buf.data(), c.count);
		EXPECT_EQ(rc, c.ok ? 0 : -1);
		if (!c.ok) {
			EXPECT_EQ(errno, EINVAL);
		}
		if (!c.ok || c.count <= 0) {
			EXPECT_EQ(buf[0], 0xA5A5A5A5u);
		}
		errno = 0;
		rc = memWrite(c.bar, c.offset, buf.data(), c.count);
		EXPECT_EQ(rc, c.ok ? 0 : -1);
		if (!c.ok) {
			EXPECT_EQ(errno, EINVAL);
		}
	}
}

TEST_F(Model, CountZeroTouchesNothingAndWritesAreLoggedInOrder)
{
	setenv("ZVO_MODEL_ENGINE", "0", 1);
	ASSERT_EQ(zvo_model_reset(), 0);
	ASSERT_GE(openNode(), 0);
	uint32_t w[3] = {0x11111111, 0x22222222, 0x33333333};
	ASSERT_EQ(memWrite(0, 0x100, w, 0), 0);
	// A null log with room for 0 entries just asks for the number of logged accesses.
	EXPECT_EQ(zvo_model_log(nullptr, 0), 0u);
	EXPECT_EQ(zvo_model_peek(0, 0x100), 0u);
	ASSERT_EQ(memWrite(1, 0x10, w, 3), 0);
	ASSERT_EQ(memWrite(0, 0x0, w + 2, 1), 0);
	zvo_model_access log[8];
	ASSERT_EQ(zvo_model_log(log, 8), 4u);
	// A write of several words is logged as one entry per word, with the offset rising by 4. The
	// second command sends w[2] alone, so 0x33333333 appears twice.
	const zvo_model_access want[] = {{'W', 1, 0x10, 0x11111111}, {'W', 1, 0x14, 0x22222222},
	                                 {'W', 1, 0x18, 0x33333333}, {'W', 0, 0x0, 0x33333333}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(log[i].kind, want[i].kind);
		EXPECT_EQ(log[i].bar, want[i].bar);
		EXPECT_EQ(log[i].offset, want[i].offset);
		EXPECT_EQ(log[i].value, want[i].value);
	}
	EXPECT_EQ(zvo_model_peek(1, 0x14), 0x22222222u);
	ASSERT_EQ(zvo_model_poke(0, 0x200, 0xCAFEF00D), 0);
	uint32_t r[2] = {};
	// Starts one word below the poked one, so 0x1FC + 4 = 0x200 lands in r[1]. This shows that a
	// poke is visible to a normal read.
	ASSERT_EQ(memRead(0, 0x1FC, r, 2), 0);
	EXPECT_EQ(r[1], 0xCAFEF00Du);
	EXPECT_EQ(zvo_model_log(nullptr, 0), 4u);  // reads are not logged by default
	// Offset 256 is just past the end of BAR1, and there is no BAR 2. A poke out of range returns
	// -1, a peek returns all ones.
	EXPECT_EQ(zvo_model_poke(1, 256, 1), -1);
	EXPECT_EQ(zvo_model_peek(2, 0), 0xFFFFFFFFu);
}

TEST_F(Model, BadUserPointersFault)
{
	ASSERT_GE(openNode(), 0);
	errno = 0;
	EXPECT_EQ(ioctl(fd, IOCTL_MEMREAD32, nullptr), -1);
	EXPECT_EQ(errno, EFAULT);
	errno = 0;
	EXPECT_EQ(memRead(0, 0, nullptr, 1), -1);
	EXPECT_EQ(errno, EFAULT);
	// A buffer that runs into an inaccessible page: the words before it are stored / written.
	long page = sysconf(_SC_PAGESIZE);
	auto *mem = static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(mem, MAP_FAILED);
	ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
	// Two words fit before the protected page, so the third of the four requested words is the one
	// that faults.
	auto *edge = reinterpret_cast<uint32_t *>(mem + page - 8);
	edge[0] = 7;
	edge[1] = 8;
	errno = 0;
	EXPECT_EQ(memWrite(0, 0x300, edge, 4), -1);
	EXPECT_EQ(errno, EFAULT);
	// A faulting transfer isn't rolled back: the two readable words have reached the BAR, and the
	// third register keeps its zero.
	EXPECT_EQ(zvo_model_peek(0, 0x300), 7u);
	EXPECT_EQ(zvo_model_peek(0, 0x304), 8u);
	EXPECT_EQ(zvo_model_peek(0, 0x308), 0u);
	// The new values differ from the 7 and 8 still in the buffer, so finding 70 and 80 there
	// proves that the read stored them before it faulted.
	zvo_model_poke(0, 0x300, 70);
	zvo_model_poke(0, 0x304, 80);
	errno = 0;
	EXPECT_EQ(memRead(0, 0x300, edge, 4), -1);
	EXPECT_EQ(errno, EFAULT);
	EXPECT_EQ(edge[0], 70u);
	EXPECT_EQ(edge[1], 80u);
	munmap(mem, 2 * page);
}

TEST_F(Model, UnknownCommandsAreRefused)
{
	ASSERT_GE(openNode(), 0);
	uint32_t word = 0;
	// The record describes a valid one-word read, so a refusal can only come from the command
	// number.
	cmd_memread32 c{0, &word, 0, 1, 0};
	for (unsigned long cmd : {0x0ul, 0x6702ul, 0x6707ul, 0x670Bul, 0x6710ul, 0xC0206704ul}) {
		errno = 0;
		EXPECT_EQ(ioctl(fd, cmd, &c), -1) << std::hex << cmd;
		EXPECT_EQ(errno, EINVAL) << std::hex << cmd;
	}
}

TEST_F(Model, ConfigurationSpace)
{
	ASSERT_GE(openNode(), 0);
	uint32_t w[2] = {};
	cmd_cfgread32 c{w, 0, 1, 0};
	ASSERT_EQ(ioctl(fd, IOCTL_CFGREAD32, &c), 0);
	// In PCI configuration space the low half of the first word is the vendor ID.
	EXPECT_EQ(w[0] & 0xFFFF, 0x10EEu);
	// The space is 4096 bytes, so 4092 is the last valid word. As with the BARs, a misaligned or
	// negative offset is refused, and a zero count is accepted at the very end.
	for (auto [offset, count, ok] : {std::tuple{4092, 1, true}, {4096, 1, false}, {2, 1, false}, {-4, 1, false}, {4096, 0, true}}) {
		c.offset = offset;
		c.count = count;
		EXPECT_EQ(ioctl(fd, IOCTL_CFGREAD32, &c), ok ? 0 : -1) << offset << " " << count;
	}
}

TEST_F(Model, BarImagesWriteLogAndOpenerAcrossProcesses)
{
	std::string dir = tempDir();
	setenv("ZVO_MODEL_DIR", dir.c_str(), 1);
	{
		// Preset BAR1 word 0x20 before the model starts.
		std::vector<uint32_t> img(64, 0);
		img[0x20 / 4] = 0xDEADBEEF;
		// The enclosing block closes the stream, which flushes the image to disk before the reset
		// starts the model on it.
		std::ofstream f(dir + "/bar1.bin", std::ios::binary);
		f.write(reinterpret_cast<const char *>(img.data()), 256);
	}
	ASSERT_EQ(zvo_model_reset(), 0);
	ASSERT_GE(openNode(), 0);
	uint32_t v = 0;
	ASSERT_EQ(memRead(1, 0x20, &v, 1), 0);
	EXPECT_EQ(v, 0xDEADBEEFu);
	uint32_t w[2] = {0x12345678, 0x9ABCDEF0};
	ASSERT_EQ(memWrite(1, 0x40, w, 2), 0);
	// The node is still open here, so the write must show up in the image file at once, not just
	// on close.
	std::string img = slurp(dir + "/bar1.bin");
	ASSERT_EQ(img.size(), 256u);
	uint32_t seen;
	memcpy(&seen, img.data() + 0x44, 4);
	EXPECT_EQ(seen, 0x9ABCDEF0u);
	EXPECT_EQ(slurp(dir + "/writes.log"), "W 1 0x00000040 0x12345678\nW 1 0x00000044 0x9abcdef0\n");

	// Another process (a shell with the model preloaded) finds the node busy while this one
	// holds it, and free afterwards.
	auto childOpen = [&]() {
		// The path macro must be a string literal, as it is joined to its neighbours at compile
		// time. The child inherits the ZVO_MODEL settings, and the node path reaches the script as
		// $0. If the redirection on exec fails, the shell exits with a nonzero status, 2 in the
		// check below.
		std::string cmd = "env LD_PRELOAD=" ZVO_MODEL_PATH " sh -c 'exec 3<>\"$0\"' " + std::string(kNode) +
		                  " 2>/dev/null";
		int status = system(cmd.c_str());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	};
	EXPECT_EQ(childOpen(), 2);
	close(fd);
	fd = -1;
	EXPECT_EQ(childOpen(), 0);
	EXPECT_NE(slurp(dir + "/stats").find("opens 1\n"), std::string::npos);
	std::string cmd = "rm -rf " + dir;
	EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST_F(Model, InjectedRegisterFaults)
{
	// The number fails just the second read, so the third works again, while the star fails every
	// write.
	setenv("ZVO_MODEL_FAIL", "memread:2,memwrite:*", 1);
	ASSERT_GE(openNode(), 0);
	uint32_t v = 0;
	EXPECT_EQ(memRead(0, 0, &v, 1), 0);
	errno = 0;
	EXPECT_EQ(memRead(0, 0, &v, 1), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(memRead(0, 0, &v, 1), 0);
	EXPECT_EQ(memWrite(0, 0x100, &v, 1), -1);
	EXPECT_EQ(memWrite(0, 0x100, &v, 1), -1);
}

// --- DMA buffers and the engine ---

struct Buf {
	cmd_allocdmabuf rec{};
	uint8_t *user = nullptr;
};

// Adds an open node and larger BARs to the base fixture. The channel registers used below start at
// 0x800, far beyond the 256 bytes that the base gives BAR1, and a second reset is needed for the
// new sizes.
class ModelDma : public Model {
protected:
	void SetUp() override
	{
		Model::SetUp();
		setenv("ZVO_MODEL_BAR0_SIZE", "65536", 1);
		setenv("ZVO_MODEL_BAR1_SIZE", "65536", 1);
		ASSERT_EQ(zvo_model_reset(), 0);
		ASSERT_GE(openNode(), 0);
	}
	int alloc(Buf &b, int size)
	{
		b.rec = cmd_allocdmabuf{};
		b.rec.size = size;
		return ioctl(fd, IOCTL_ALLOCDMABUF, &b.rec);
	}
	// The ASSERT returns from this helper only, so a failed register write marks the test as
	// failed but doesn't stop it.
	void reg(int bar, int off, uint32_t v) { ASSERT_EQ(memWrite(bar, off, &v, 1), 0); }
	int wait(int q) { return ioctl(fd, IOCTL_WAITINTR, &q); }
};

TEST_F(ModelDma, AllocSizesMmapBoundsAndFree)
{
	// The size is rounded up to whole pages: 1 byte takes 4096 and 4097 bytes take 8192.
	for (auto [size, mapped] : {std::pair{1, 4096}, {4096, 4096}, {4097, 8192}}) {
		Buf b;
		ASSERT_EQ(alloc(b, size), 0);
		EXPECT_EQ(b.rec.mappedSize, mapped);
		EXPECT_EQ(b.rec.physAddr % 4096, 0u);
		// The physical address serves as the mmap offset that selects the buffer. mmap requires a
		// page-aligned offset, which is why the alignment is checked first.
		void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)b.rec.physAddr);
		ASSERT_NE(p, MAP_FAILED);
		errno = 0;
		EXPECT_EQ(mmap(nullptr, mapped + 4096, PROT_READ, MAP_SHARED, fd, (off_t)b.rec.physAddr), MAP_FAILED);
		EXPECT_EQ(errno, EINVAL);
		munmap(p, mapped);
		ASSERT_EQ(ioctl(fd, IOCTL_FREEDMABUF, &b.rec), 0);
		errno = 0;
		EXPECT_EQ(ioctl(fd, IOCTL_FREEDMABUF, &b.rec), -1);
		EXPECT_EQ(errno, EINVAL);
	}
	Buf z;
	EXPECT_EQ(alloc(z, 0), -1);
	zvo_model_stats st;
	zvo_model_get_stats(&st);
	EXPECT_EQ(st.buffers_live, 0u);
	EXPECT_EQ(st.user_maps_live, 0u);
	// One successful map and unmap for each of the three sizes. The oversized attempts were
	// refused and don't count.
	EXPECT_EQ(st.mmaps, 3u);
	EXPECT_EQ(st.munmaps, 3u);
}

TEST_F(ModelDma, CardToSystemFillsTheBufferAndRaisesItsQueue)
{
	Buf b;
	ASSERT_EQ(alloc(b, 128), 0);
	auto *user = static_cast<uint32_t *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)b.rec.physAddr));
	ASSERT_NE(user, MAP_FAILED);
	b.rec.direction = 1;
	ASSERT_EQ(ioctl(fd, IOCTL_DMAMAP, &b.rec), 0);
	// Bus addresses lie above 4 GiB, so a transfer works only if both address halves are
	// programmed.
	EXPECT_GE(b.rec.busAddr, 1ull << 32);
	reg(0, 0x20, 0xFF);
	// Channel 2 at the default 64-byte interface.
	reg(1, 0x804 + 0x80, (uint32_t)b.rec.busAddr);
	reg(1, 0x808 + 0x80, (uint32_t)(b.rec.busAddr >> 32));
	reg(1, 0x800 + 0x80, 128);
	reg(1, 0x824 + 0x80, 2);
	// This write starts the transfer, so the address and length registers must be set before it.
	reg(1, 0x80C + 0x80, 0x10001);
	EXPECT_EQ(wait(2), 0);
	// 128 bytes are two 64-byte beats of 16 words. The checks take the first and last word of
	// each: 0 and 15, then 16 and 31.
	EXPECT_EQ(user[0], 0x01010001u);
	EXPECT_EQ(user[15], 0x03010101u);
	EXPECT_EQ(user[16], 0x02020202u);
	EXPECT_EQ(user[31], 0x03020202u);
	EXPECT_EQ(zvo_model_peek(1, 0x810 + 0x80), 1u);  // generated packets
	EXPECT_EQ(zvo_model_peek(1, 0x828 + 0x80), 2u);  // busy cycles
	EXPECT_EQ(zvo_model_peek(0, 0x10), 0u);          // served and cleared
	errno = 0;
	EXPECT_EQ(wait(2), -1);  // one completion, one wait
	EXPECT_EQ(errno, EPERM);
	errno = 0;
	// Queues run from 0 to 7. A number outside that range gives EINVAL, unlike the EPERM of a
	// valid queue with nothing to collect.
	EXPECT_EQ(wait(8), -1);
	EXPECT_EQ(errno, EINVAL);
	ASSERT_EQ(ioctl(fd, IOCTL_DMAUNMAP, &b.rec), 0);
	EXPECT_EQ(ioctl(fd, IOCTL_DMAUNMAP, &b.rec), -1);
	munmap(user, 4096);
}

TEST_F(ModelDma, DisabledInterruptWaitsUntilEnabled)
{
	Buf b;
	ASSERT_EQ(alloc(b, 4096), 0);
	b.rec.direction = 1;
	ASSERT_EQ(ioctl(fd, IOCTL_DMAMAP, &b.rec), 0);
	reg(1, 0x804, (uint32_t)b.rec.busAddr);
	reg(1, 0x808, (uint32_t)(b.rec.busAddr >> 32));
	reg(1, 0x800, 4096);
	reg(1, 0x80C, 0x10001);
	reg(1, 0x80C, 0x10001);  // a second completion before any wait counts once
	EXPECT_EQ(wait(0), -1);
	// The failed wait didn't consume the completion: bit 0, for queue 0, stays pending while the
	// interrupt is disabled.
	EXPECT_EQ(zvo_model_peek(0, 0x10), 1u);
	reg(0, 0x20, 0x01);
	// Enabling the queue is enough to deliver the pending completion; no new transfer is started.
	EXPECT_EQ(wait(0), 0);
	EXPECT_EQ(wait(0), -1);
	reg(0, 0x10, 0);  // write-1-to-clear: 0 changes nothing
}

TEST_F(ModelDma, ViolationsAreCaught)
{
	setenv("ZVO_MODEL_STRICT", "0", 1);
	// SetUp opened the node before this setting changed, so it is closed and opened again. In this
	// mode a violation raises a counter while the register write still succeeds, which lets one
	// test provoke several.
	close(fd);
	ASSERT_GE(openNode(), 0);
	Buf b;
	ASSERT_EQ(alloc(b, 4096), 0);
	b.rec.direction = 2;
	ASSERT_EQ(ioctl(fd, IOCTL_DMAMAP, &b.rec), 0);
	reg(0, 0x20, 0xFF);
	// System to card on queue 4 (channel 0 of 8) with the high address word dropped.
	reg(0, 0x40 + 0x80, (uint32_t)b.rec.busAddr);
	reg(0, 0x48 + 0x80, 4096);
	reg(0, 0x4C + 0x80, 0x10001);
	zvo_model_stats st;
	zvo_model_get_stats(&st);
	// The low address half alone points below 4 GiB, outside the mapped buffer. The transfer is
	// counted as a violation and never completes.
	EXPECT_EQ(st.violations, 1u);
	EXPECT_EQ(st.completed, 0u);
	// One byte too many.
	reg(0, 0x44 + 0x80, (uint32_t)(b.rec.busAddr >> 32));
	// The full address is now correct and stays programmed for the next transfer too. Only the
	// length is wrong: 4097 bytes against a 4096-byte mapping.
	reg(0, 0x48 + 0x80, 4097);
	reg(0, 0x4C + 0x80, 0x10001);
	zvo_model_get_stats(&st);
	EXPECT_EQ(st.violations, 2u);
	// Right range, but the data is not the pattern: counted as a checked packet with an error.
	reg(0, 0x48 + 0x80, 4096);
	reg(0, 0x4C + 0x80, 0x30001);
	EXPECT_EQ(wait(4), 0);
	EXPECT_EQ(zvo_model_peek(1, 0x814), 3u);
	EXPECT_EQ(zvo_model_peek(1, 0x818), 3u);
	// Freed while still mapped for the device.
	ASSERT_EQ(ioctl(fd, IOCTL_FREEDMABUF, &b.rec), 0);
	zvo_model_get_stats(&st);
	EXPECT_EQ(st.violations, 3u);
}

TEST_F(ModelDma, InjectedBufferFaults)
{
	// Each entry counts calls of its own kind: the second allocation, the first mmap and the first
	// device mapping fail.
	setenv("ZVO_MODEL_FAIL", "alloc:2,mmap:1,map:1", 1);
	close(fd);
	ASSERT_GE(openNode(), 0);
	Buf a, b;
	ASSERT_EQ(alloc(a, 4096), 0);
	errno = 0;
	EXPECT_EQ(alloc(b, 4096), -1);
	EXPECT_EQ(errno, ENOMEM);
	EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, (off_t)a.rec.physAddr), MAP_FAILED);
	errno = 0;
	EXPECT_EQ(ioctl(fd, IOCTL_DMAMAP, &a.rec), -1);
	EXPECT_EQ(errno, ENOMEM);
	// The injected failure leaves buffer a intact, so the same record can be mapped on the next
	// try.
	EXPECT_EQ(ioctl(fd, IOCTL_DMAMAP, &a.rec), 0);
}

}  // namespace
