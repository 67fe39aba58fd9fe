/* Guest side of the zvo_pcie VM test: runs as part of /init in a QEMU guest
 * with two e1000e (PCIe, BAR0 and BAR1), one e1000 (no PCIe capability) and
 * one qemu-xhci (64-bit BAR0, so no BAR1). Loads the module, binds devices
 * through new_id and checks the node, the ioctls, mmap and the kernel log.
 * Ends with the line "N passed, N failed". */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "zvo_pcie_internal.h"

/* Macros rather than variables, because DRV_DIR and NODE are joined with neighbouring string
   literals at compile time. */
#define NODE "/dev/zvo_pcie"
#define DRV_DIR "/sys/bus/pci/drivers/zvo_pcie"
/* The expected sizes, the mmap offsets and the fault tests assume this page size. */
#define PAGE 4096

static int n_pass, n_fail;

/* Counts and prints a result but never stops the run, so a caller has to guard code that depends
   on the outcome. */
static void check(int ok, const char *fmt, ...)
{
	va_list ap;

	printf(ok ? "ok   - " : "FAIL - ");
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	/* The line is out before the next step, which may hang or crash the guest. */
	fflush(stdout);
	if (ok)
		n_pass++;
	else
		n_fail++;
}

/* ---- kernel log ---- */

static char log_text[1 << 20];

/* Kernel log since the last call; fails a check on any sign of a kernel fault. */
static const char *log_fetch(const char *step)
{
	/* Phrases the kernel prints with warnings, oopses, hung tasks, unclaimed interrupts and failed
	   allocations. */
	static const char *const bad[] = {
		"cut here", "BUG:", "Oops", "WARNING:", "general protection",
		"nobody cared", "Call Trace", "page allocation failure", "INFO: task",
	};
	/* One byte is kept back for the terminating zero. The returned text lives in log_text and is
	   valid only until the next call. */
	int n = klogctl(3 /* READ_ALL */, log_text, sizeof(log_text) - 1);
	size_t i;

	/* A failed read is treated as an empty log. */
	if (n < 0)
		n = 0;
	log_text[n] = 0;
	/* Clearing makes the next call see only newer lines, so a step is judged by its own messages. */
	klogctl(5 /* CLEAR */, NULL, 0);
	for (i = 0; i < sizeof(bad) / sizeof(bad[0]); i++) {
		if (strstr(log_text, bad[i])) {
			check(0, "%s: kernel log shows \"%s\":\n%s", step, bad[i], log_text);
			/* One failure per step is enough, since it already prints the whole log. */
			break;
		}
	}
	return log_text;
}

/* A line "<level>[time] msg" (level -1: any); prefix != 0 matches the start of msg only. */
static int log_has_at(const char *log, int level, const char *msg, int prefix)
{
	/* Walks the log line by line. For "<6>[    1.234567] zvo_pcie: x" the level is 6 and q ends up
	   at "zvo_pcie: x", which is then compared with msg. */
	const char *p = log;
	size_t len = strlen(msg);

	while (*p) {
		const char *eol = strchr(p, '\n');
		const char *q = p;
		int lv = -1;

		/* The last line may lack a newline. */
		if (!eol)
			eol = p + strlen(p);
		if (*q == '<') {
			/* The number also carries the facility in its higher bits; the low three are the
			   level, so <14> gives 6. */
			lv = atoi(q + 1) & 7;
			q = strchr(q, '>');
			/* Without a closing bracket in this line, the text is taken from the start of the
			   line. */
			q = q && q < eol ? q + 1 : p;
		}
		if (*q == '[') {
			const char *r = memchr(q, ']', eol - q);
			if (r)
				q = r + 1 + (r[1] == ' ');
		}
		/* A line without a level keeps lv at -1 and matches only a search for any level. The
		   length is checked before memcmp() so that it can't read past the line. */
		if ((level < 0 || lv == level) && (size_t)(eol - q) >= len && !memcmp(q, msg, len) &&
		    (prefix || (size_t)(eol - q) == len))
			return 1;
		p = *eol ? eol + 1 : eol;
	}
	return 0;
}

static int log_has(const char *log, int level, const char *msg)
{
	return log_has_at(log, level, msg, 0);
}

/* Kernel log levels as printed between the angle brackets: 3 is error, 6 is information. */
#define LV_ERR 3
#define LV_INFO 6
#define LV_ANY (-1)

/* ---- files ---- */

static int write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -errno;
	n = write(fd, text, strlen(text));
	/* Turned into a code before close(), which may change errno. */
	n = n < 0 ? -errno : 0;
	close(fd);
	return (int)n;
}

static int read_file(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY);
	ssize_t n, total = 0;

	/* buf is a valid string whatever happens, so callers that ignore the result get "" and atoi()
	   gives 0. */
	buf[0] = 0;
	if (fd < 0)
		return -1;
	/* Files under /proc may be delivered in pieces, so one read() isn't enough. */
	while (total < (ssize_t)size - 1 && (n = read(fd, buf + total, size - 1 - total)) > 0)
		total += n;
	buf[total] = 0;
	close(fd);
	return 0;
}

static int exists(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0;
}

static int file_contains(const char *path, const char *text)
{
	/* Static because 256 KiB is a lot for the stack; the next call overwrites it. */
	static char buf[1 << 18];

	read_file(path, buf, sizeof(buf));
	return strstr(buf, text) != NULL;
}

/* Shared by all dev_path() results: a path is valid only until the next call, so callers use it at
   once. */
static char dev_path_buf[512];

static const char *dev_path(const char *bdf, const char *leaf)
{
	snprintf(dev_path_buf, sizeof(dev_path_buf), "/sys/bus/pci/devices/%s/%s", bdf, leaf);
	return dev_path_buf;
}

/* The sysfs file holds a count, so nonzero means enabled. */
static int dev_enabled(const char *bdf)
{
	char buf[16];

	read_file(dev_path(bdf, "enable"), buf, sizeof(buf));
	return atoi(buf);
}

/* The driver's directory has a link named after every device bound to it. */
static int dev_bound(const char *bdf)
{
	char path[256];

	snprintf(path, sizeof(path), DRV_DIR "/%s", bdf);
	return exists(path);
}

static int dev_irq(const char *bdf)
{
	char buf[16];

	read_file(dev_path(bdf, "irq"), buf, sizeof(buf));
	return atoi(buf);
}

/* Length of BAR bar from the sysfs resource table. */
static uint64_t bar_len(const char *bdf, int bar)
{
	/* The table has one line per BAR with start, end and flags, so bar lines are skipped first. */
	char buf[2048], *p = buf;
	unsigned long long start, end, flags;
	int i;

	read_file(dev_path(bdf, "resource"), buf, sizeof(buf));
	for (i = 0; i < bar && p; i++) {
		p = strchr(p, '\n');
		if (p)
			p++;
	}
	/* Too few lines, an unreadable line or an unused BAR with end 0 gives length 0. */
	if (!p || sscanf(p, "%llx %llx %llx", &start, &end, &flags) != 3 || !end)
		return 0;
	/* The end address is inclusive: 0xfeb80000 to 0xfeb9ffff is 0x20000 bytes. */
	return end - start + 1;
}

/* Devices of one vendor/device pair, in bus order. */
static int find_devices(const char *vendor, const char *device, char out[][32], int max)
{
	struct dirent **list;
	/* Sorting by name puts the lower bus address first. test_bind() relies on this when it expects
	   e1000e[0] to be bound and e1000e[1] refused. */
	int n = scandir("/sys/bus/pci/devices", &list, NULL, alphasort), i, found = 0;

	for (i = 0; i < n; i++) {
		char v[16], d[16];

		if (list[i]->d_name[0] != '.') {
			read_file(dev_path(list[i]->d_name, "vendor"), v, sizeof(v));
			read_file(dev_path(list[i]->d_name, "device"), d, sizeof(d));
			/* Only the prefix is compared, as the sysfs value ends with a newline. Names that
			   wouldn't fit a 32-byte row and devices beyond max are passed over, so the result
			   never exceeds max. */
			if (!strncmp(v, vendor, strlen(vendor)) && !strncmp(d, device, strlen(device)) &&
			    found < max && strlen(list[i]->d_name) < 32)
				memcpy(out[found++], list[i]->d_name, strlen(list[i]->d_name) + 1);
		}
		free(list[i]);
	}
	free(list);
	return found;
}

static double now(void)
{
	struct timespec ts;

	/* The monotonic clock isn't moved by setting the time, so differences are true durations. */
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* ioctl result as 0 or -errno */
static int xioctl(int fd, unsigned long cmd, void *arg)
{
	/* Folding errno into the result lets a check compare one number, and saves it before a later
	   call can change it. */
	return ioctl(fd, cmd, arg) == 0 ? 0 : -errno;
}

static int memread(int fd, int bar, int offset, int count, uint32_t *buf)
{
	/* The error member starts at 0 and isn't looked at here; test_registers() checks separately
	   that the module leaves it alone. */
	struct cmd_memread32 c = { .bar = bar, .buf = buf, .offset = offset, .count = count };

	return xioctl(fd, IOCTL_MEMREAD32, &c);
}

static int memwrite(int fd, int bar, int offset, int count, uint32_t *buf)
{
	struct cmd_memwrite32 c = { .bar = bar, .buf = buf, .offset = offset, .count = count };

	return xioctl(fd, IOCTL_MEMWRITE32, &c);
}

static int cfgread(int fd, int offset, int count, uint32_t *buf)
{
	struct cmd_cfgread32 c = { .buf = buf, .offset = offset, .count = count };

	return xioctl(fd, IOCTL_CFGREAD32, &c);
}

static int waitintr(int fd, int q)
{
	/* The queue number is passed by address, as the ioctl reads it from user memory. */
	return ioctl(fd, IOCTL_WAITINTR, &q) == 0 ? 0 : -errno;
}

static int alloc_buf(int fd, int size, struct cmd_allocdmabuf *c)
{
	/* Starts from a zeroed record, so unset members hold no stack contents. */
	memset(c, 0, sizeof(*c));
	c->size = size;
	return xioctl(fd, IOCTL_ALLOCDMABUF, c);
}

static int free_buf(int fd, const struct cmd_allocdmabuf *b)
{
	/* Works on a copy, so the caller's record stays as allocated and can be freed again to test
	   the refusal. */
	struct cmd_allocdmabuf c = *b;

	/* Allocation leaves size at what was asked for: a 1-byte request has size 1 and mappedSize
	   4096. The free passes the rounded one. */
	c.size = b->mappedSize;
	return xioctl(fd, IOCTL_FREEDMABUF, &c);
}

static void *map_buf(int fd, uint64_t offset, size_t len)
{
	/* The module finds the buffer by the physical address given as the file offset. A failure is
	   MAP_FAILED, not NULL. */
	return mmap(NULL, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)offset);
}

static int all_bytes(const void *p, size_t len, unsigned char v)
{
	const unsigned char *c = p;
	size_t i;

	for (i = 0; i < len; i++)
		if (c[i] != v)
			return 0;
	return 1;
}

/* ---- the device set ---- */

static char e1000e[2][32], e1000[1][32], xhci[1][32];
/* Filled by test_bind() and used by test_registers(), so that order must be kept. */
static uint64_t bar_lens[2];

static void test_load(const char *module)
{
	int fd = open(module, O_RDONLY);
	/* Loads from a descriptor, so the guest needs no insmod. If the file can't be opened, r is -1
	   and errno is the one from open(). */
	long r = fd < 0 ? -1 : syscall(SYS_finit_module, fd, "", 0);

	check(r == 0, "module loads (%s)", r ? strerror(errno) : "0");
	if (fd >= 0)
		close(fd);
	check(exists(DRV_DIR), "driver zvo_pcie registered");
	check(!exists(NODE), "no node before a device is bound");
	/* The text isn't needed; the call is made for its scan for kernel faults and to empty the log. */
	log_fetch("load");
}

static void test_failed_probes(void)
{
	const char *log;

	/* xhci: PCIe capability, BAR0 64-bit, so BAR1 has no address */
	write_file(DRV_DIR "/new_id", "1b36 000d");
	/* Fetched straight after the write to new_id, which relies on the probe running inside that
	   write. */
	log = log_fetch("bar1 probe");
	check(log_has(log, LV_ANY, "zvo_pcie_probe"), "bar1: probe logged");
	check(log_has(log, LV_INFO, "zvo_pcie: Supported PCIe DMA range is 64 bits"),
	      "bar1: DMA range 64 bits logged");
	check(log_has(log, LV_ERR, "zvo_pcie: Invalid resource address at BAR 1"),
	      "bar1: \"Invalid resource address at BAR 1\" at error level");
	check(!dev_bound(xhci[0]), "bar1: device not bound");
	/* This check and the next ones cover what a probe has taken by the time it fails, each of
	   which has to be given back. */
	check(!dev_enabled(xhci[0]), "bar1: device disabled again");
	/* Searches for the driver name anywhere in the file, so it holds only while no device is
	   bound. This test must therefore run before test_bind(). */
	check(!file_contains("/proc/iomem", "zvo_pcie"), "bar1: regions released");
	check(!file_contains("/proc/vmallocinfo", "[zvo_pcie]"), "bar1: BAR0 unmapped");
	check(!exists(NODE), "bar1: no node");

	/* e1000: conventional PCI, no PCIe capability */
	write_file(DRV_DIR "/new_id", "8086 100e");
	log = log_fetch("no-pcie probe");
	check(log_has(log, LV_ERR, "zvo_pcie: Can't get PCIe capability offset."),
	      "no PCIe capability: logged at error level");
	check(!dev_bound(e1000[0]) && !dev_enabled(e1000[0]), "no PCIe capability: not bound, not enabled");
	check(!file_contains("/proc/iomem", "zvo_pcie") && !exists(NODE),
	      "no PCIe capability: nothing left behind");
}

static void test_bind(void)
{
	char msg[160], buf[64];
	struct stat st;
	const char *log;

	/* One write offers both e1000e cards to the driver. It serves a single device, so the second
	   probe has to fail. */
	write_file(DRV_DIR "/new_id", "8086 10d3");
	log = log_fetch("bind");
	check(dev_bound(e1000e[0]), "first e1000e bound");
	/* Matched by their beginning, as the values vary; the exact lines for this guest are checked
	   next. */
	check(log_has_at(log, LV_INFO, "zvo_pcie: Max payload size: ", 1) &&
	      log_has_at(log, LV_INFO, "zvo_pcie: Max MRRS is ", 1) &&
	      log_has_at(log, LV_INFO, "zvo_pcie: Current link speed is ", 1),
	      "link parameters logged at info level");
	check(log_has(log, LV_INFO, "zvo_pcie: Max payload size: 128 bytes") &&
	      log_has(log, LV_INFO, "zvo_pcie: Current link speed is 2.5 GT/s"),
	      "payload code 0 is 128 bytes, speed code 1 is 2.5 GT/s");
	check(log_has(log, LV_INFO, "zvo_pcie: Supported PCIe DMA range is 64 bits"), "DMA range logged");

	check(!dev_bound(e1000e[1]), "second e1000e refused");
	/* This line comes from the kernel's driver core, not from the module; 16 is EBUSY. */
	snprintf(msg, sizeof(msg), "zvo_pcie: probe of %s failed with error -16", e1000e[1]);
	check(log_has(log, LV_ANY, msg), "second e1000e refused with -EBUSY");
	check(!dev_enabled(e1000e[1]), "second e1000e left disabled");

	check(stat(NODE, &st) == 0 && S_ISCHR(st.st_mode), NODE " is a character device");
	read_file("/sys/class/zvo-dev/zvo_pcie/dev", buf, sizeof(buf));
	/* sysfs shows the number as major:minor, for example "240:0" and a newline, hence the
	   comparison by prefix. */
	snprintf(msg, sizeof(msg), "%u:0", major(st.st_rdev));
	check(!strncmp(buf, msg, strlen(msg)) && minor(st.st_rdev) == 0,
	      "class zvo-dev holds zvo_pcie with the node's number (%s)", msg);
	check(file_contains("/proc/iomem", "zvo_pcie"), "regions requested");

	bar_lens[0] = bar_len(e1000e[0], 0);
	bar_lens[1] = bar_len(e1000e[0], 1);
	/* test_registers() goes 8 bytes back from the end of BAR0, so tiny or missing BARs would make
	   its table meaningless. */
	check(bar_lens[0] >= 16 && bar_lens[1] >= 16, "BAR lengths %llu and %llu",
	      (unsigned long long)bar_lens[0], (unsigned long long)bar_lens[1]);
}

static void test_open(void)
{
	char msg[128];
	uint32_t w;
	const char *log;
	int fd, fd2, err;

	fd = open(NODE, O_RDWR);
	log = log_fetch("open");
	check(fd >= 0, "open succeeds");
	check(log_has(log, LV_ANY, "zvo_pcie_open"), "open logged");
	/* The interrupt is requested at open and freed at close, so its number is compared with sysfs
	   here and /proc/interrupts is searched on both sides. */
	snprintf(msg, sizeof(msg), "zvo_pcie: IRQ %d registered.", dev_irq(e1000e[0]));
	check(log_has(log, LV_INFO, msg), "\"%s\" logged", msg);
	check(file_contains("/proc/interrupts", "zvo_pcie"), "interrupt line requested");

	fd2 = open(NODE, O_RDWR);
	/* Saved before log_fetch(), whose system calls may change errno. */
	err = errno;
	log = log_fetch("second open");
	check(fd2 < 0 && err == EBUSY, "second open fails with EBUSY");
	check(log_has(log, LV_ERR, "zvo_pcie: Device busy. Can't open device"), "busy open logged");
	if (fd2 >= 0)
		close(fd2);
	/* The refused open must not tear down what the first one set up. */
	check(memread(fd, 0, 0, 1, &w) == 0, "first opener unaffected");

	close(fd);
	log = log_fetch("close");
	check(log_has(log, LV_ANY, "zvo_pcie_close"), "close logged");
	/* Nothing in this test makes the card raise an interrupt, so both counters stay at 0. */
	check(log_has(log, LV_INFO, "zvo_pcie: Total interrupt count 0, unhandled count 0"),
	      "counters logged at close");
	check(!file_contains("/proc/interrupts", "zvo_pcie"), "interrupt line freed at close");

	fd = open(NODE, O_RDWR);
	check(fd >= 0, "open again after close");
	if (fd >= 0)
		close(fd);
	log_fetch("reopen");
}

struct range_case {
	/* Configuration rows use the same record and leave bar at 0, where it has no meaning. */
	int bar, offset, count, expect;
	const char *what;
};

static void test_registers(int fd)
{
	const int l0 = (int)bar_lens[0], l1 = (int)bar_lens[1];
	/* Several rows defeat a check done in 32 bits: 4 * 0x40000000 is 2^32, which wraps to 0;
	   INT_MIN + 4 * 0x20000000 is 0; -4 + 8 is 4. A count of 0 or below moves nothing and
	   succeeds, even at the very end of the BAR. */
	const struct range_case reads[] = {
		{ 0, l0 - 4, 1, 0, "last word of BAR0" },
		{ 1, l1 - 4, 1, 0, "last word of BAR1" },
		{ 0, l0 - 8, 2, 0, "two words ending at BAR0's end" },
		{ 0, l0, 1, -EINVAL, "word at BAR0's length" },
		{ 1, l1 - 4, 2, -EINVAL, "one word beyond BAR1" },
		{ 0, l0, 0, 0, "count 0 at the end" },
		{ 0, 0, -3, 0, "negative count" },
		{ 0, -4, 1, -EINVAL, "negative offset" },
		{ 0, -4, 2, -EINVAL, "negative offset, sum 4" },
		{ 0, INT_MIN, 0x20000000, -EINVAL, "INT_MIN offset, sum 0" },
		{ 0, 0, 0x40000000, -EINVAL, "4*count overflows to 0" },
		{ 0, 4, 0x7fffffff, -EINVAL, "huge count" },
		{ 0, 2, 1, -EINVAL, "unaligned offset" },
		{ 2, 0, 1, -EINVAL, "bar 2" },
		{ -1, 0, 1, -EINVAL, "bar -1" },
	};
	uint32_t words[4] = { 0 }, back[2] = { 0 }, cfg[2] = { 0 };
	struct cmd_cfgread32 cr;
	struct cmd_memread32 mr;
	unsigned char *pages;
	uint32_t *edge;
	size_t i;
	int r;

	for (i = 0; i < sizeof(reads) / sizeof(reads[0]); i++) {
		r = memread(fd, reads[i].bar, reads[i].offset, reads[i].count, words);
		check(r == reads[i].expect, "read %s: %d (want %d)", reads[i].what, r, reads[i].expect);
	}
	/* refused writes; a NULL source would fault if the check let them through */
	for (i = 0; i < sizeof(reads) / sizeof(reads[0]); i++) {
		/* Accepted rows are left out: those with a word to move would go on to the NULL source. */
		if (reads[i].expect == 0)
			continue;
		r = memwrite(fd, reads[i].bar, reads[i].offset, reads[i].count, NULL);
		check(r == reads[i].expect, "write %s: %d (want %d)", reads[i].what, r, reads[i].expect);
	}

	/* receive descriptor base, low and high: plain read/write registers of the e1000e */
	words[0] = 0x12345670;
	/* The low word ends in a zero digit, as a descriptor base is aligned to 16 bytes. The high
	   word stays in the register and is needed again by the fault test below. */
	words[1] = 0x89abcdef;
	check(memwrite(fd, 0, 0x2800, 2, words) == 0, "write two words");
	r = memread(fd, 0, 0x2800, 2, back);
	check(r == 0 && back[0] == words[0] && back[1] == words[1], "read them back (0x%08x 0x%08x)",
	      back[0], back[1]);

	/* Address 8 lies in the unmapped first page, so the kernel's copy fails without harming the
	   process. */
	check(memread(fd, 0, 0, 1, (uint32_t *)8) == -EFAULT, "read into a bad pointer: EFAULT");
	check(memwrite(fd, 0, 0x2800, 1, (uint32_t *)8) == -EFAULT, "write from a bad pointer: EFAULT");

	/* a source whose second word lies on an inaccessible page */
	pages = mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	mprotect(pages + PAGE, PAGE, PROT_NONE);
	/* The last four bytes of the first page: word 0 is accessible, word 1 begins on the protected
	   page. */
	edge = (uint32_t *)(pages + PAGE - 4);
	*edge = 0xaaaa0000;
	check(memwrite(fd, 0, 0x2800, 2, edge) == -EFAULT, "write faulting at word 1: EFAULT");
	r = memread(fd, 0, 0x2800, 2, back);
	/* Words are moved one at a time, so those before the fault stay written. The second register
	   still has 0x89abcdef from the earlier write. */
	check(r == 0 && back[0] == 0xaaaa0000 && back[1] == 0x89abcdef,
	      "word 0 written, word 1 not (0x%08x 0x%08x)", back[0], back[1]);
	*edge = 0;
	/* The word was set to 0 just before, so finding 0xaaaa0000 proves that the read stored it
	   before faulting. */
	check(memread(fd, 0, 0x2800, 2, edge) == -EFAULT && *edge == 0xaaaa0000,
	      "read faulting at word 1: EFAULT, word 0 stored");
	munmap(pages, 2 * PAGE);

	memset(&mr, 0, sizeof(mr));
	mr.buf = words;
	mr.count = 1;
	/* A marker value: failures are reported through the ioctl's result, and this member must come
	   back unchanged. */
	mr.error = 0x5a5a;
	check(xioctl(fd, IOCTL_MEMREAD32, &mr) == 0 && mr.error == 0x5a5a, "error field left alone");

	/* configuration space */
	r = cfgread(fd, 0, 2, cfg);
	/* The vendor is in the lower half and the device in the upper half: 0x8086 and 0x10d3 make
	   0x10d38086. */
	check(r == 0 && cfg[0] == 0x10d38086, "config word 0 is the vendor/device 0x%08x", cfg[0]);
	memset(&cr, 0, sizeof(cr));
	cr.buf = cfg;
	cr.count = 1;
	cr.error = 0x77;
	check(xioctl(fd, IOCTL_CFGREAD32, &cr) == 0 && cr.error == 0x77, "config read leaves error alone");
	{
		/* Extended configuration space is 4096 bytes. 4088 + 3 * 4 = 4100 is past it, and 4 *
		   0x40000001 wraps to 4 in 32 bits, which would pass for a single word. */
		const struct range_case cfgs[] = {
			{ 0, 4092, 1, 0, "last config word" },
			{ 0, 4096, 0, 0, "count 0 at 4096" },
			{ 0, 4096, 1, -EINVAL, "config word at 4096" },
			{ 0, 4088, 3, -EINVAL, "config read past 4096" },
			{ 0, 2, 1, -EINVAL, "unaligned config offset" },
			{ 0, -4, 1, -EINVAL, "negative config offset" },
			{ 0, 0, 0x40000001, -EINVAL, "config count overflowing 32 bits" },
		};
		for (i = 0; i < sizeof(cfgs) / sizeof(cfgs[0]); i++) {
			r = cfgread(fd, cfgs[i].offset, cfgs[i].count, cfg);
			check(r == cfgs[i].expect, "%s: %d (want %d)", cfgs[i].what, r, cfgs[i].expect);
		}
	}
	check(cfgread(fd, 0, 1, (uint32_t *)8) == -EFAULT, "config read into a bad pointer: EFAULT");

	{
		/* Unknown commands are expected to end in EINVAL, not in the more usual ENOTTY. */
		const unsigned long cmds[] = { 0, 0x6702, 0x6707, 0x670b, 0x6710, 0xc0086704 };
		for (i = 0; i < sizeof(cmds) / sizeof(cmds[0]); i++)
			check(xioctl(fd, cmds[i], words) == -EINVAL, "command 0x%lx refused", cmds[i]);
	}
	/* Here the record itself can't be read, unlike the earlier cases where only the data pointer
	   inside it was bad. */
	check(xioctl(fd, IOCTL_MEMREAD32, (void *)8) == -EFAULT, "record at a bad address: EFAULT");
	log_fetch("registers");
}

static void test_buffers(int fd)
{
	/* Sizes are rounded up to whole pages: 1 gives 4096, and 4097 needs a second page and gives
	   8192. */
	const struct { int size, mapped; } sizes[] = { { 1, 4096 }, { 4096, 4096 }, { 4097, 8192 }, { 100, 4096 } };
	const int bad_sizes[] = { 0, -5, INT_MIN };
	/* Positive sizes, so they aren't invalid arguments but allocations that fail: ENOMEM, where
	   the sizes above give EINVAL. */
	const int huge_sizes[] = { INT_MAX, 8 << 20 };
	struct cmd_allocdmabuf b, c, m;
	unsigned char *p, *q;
	const char *log;
	size_t i;
	int r;

	for (i = 0; i < sizeof(bad_sizes) / sizeof(bad_sizes[0]); i++)
		check(alloc_buf(fd, bad_sizes[i], &b) == -EINVAL, "allocation of %d bytes refused", bad_sizes[i]);
	log_fetch("bad sizes");
	/* more than the module hands out: a failed allocation, logged, without a kernel warning */
	for (i = 0; i < sizeof(huge_sizes) / sizeof(huge_sizes[0]); i++) {
		r = alloc_buf(fd, huge_sizes[i], &b);
		/* Fetched per size, so the message must come from this attempt. The fetch also fails if
		   the kernel printed its own allocation warning. */
		log = log_fetch("huge size");
		check(r == -ENOMEM && log_has(log, LV_ERR, "Failed to allocate DMA memory"),
		      "allocation of %d bytes fails with ENOMEM, logged (%d)", huge_sizes[i], r);
	}

	for (i = 0; i < sizeof(sizes) / sizeof(sizes[0]); i++) {
		memset(&b, 0, sizeof(b));
		b.size = sizes[i].size;
		/* Markers in members that allocation doesn't use; they must come back as they were. */
		b.direction = 9;
		b.userAddr = 0x1111;
		b.busAddr = 0x2222;
		r = xioctl(fd, IOCTL_ALLOCDMABUF, &b);
		check(r == 0 && b.mappedSize == sizes[i].mapped && b.size == sizes[i].size && b.kernelAddr &&
		      b.physAddr && !(b.physAddr % PAGE) && b.direction == 9 && b.userAddr == 0x1111 &&
		      b.busAddr == 0x2222,
		      "allocation of %d bytes gives %d, page-aligned", sizes[i].size, b.mappedSize);
		check(free_buf(fd, &b) == 0, "and frees");
	}

	/* the largest buffer: it may not be there, but asking never warns */
	r = alloc_buf(fd, 4 << 20, &b);
	/* Whether 4 MB of contiguous memory is available depends on the guest, so both results pass
	   and only a kernel warning counts as a failure. */
	check(r == 0 || r == -ENOMEM, "4 MB allocation: %d", r);
	if (r == 0)
		free_buf(fd, &b);
	log_fetch("sizes");

	/* mmap: whole buffer, part of it, and ranges outside it */
	check(alloc_buf(fd, 8192, &b) == 0, "allocate 8192");
	p = map_buf(fd, b.physAddr, 8192);
	check(p != MAP_FAILED && all_bytes(p, 8192, 0), "mmap at physAddr; memory zeroed");
	/* Everything below writes through p. */
	if (p == MAP_FAILED)
		return;
	/* Different patterns in the two pages show whether a mapping at an offset begins at the right
	   page. */
	memset(p, 0x11, 4096);
	memset(p + 4096, 0x22, 4096);
	q = map_buf(fd, b.physAddr + 4096, 4096);
	check(q != MAP_FAILED && q[0] == 0x22 && q[4095] == 0x22, "mmap of the second page alone");
	if (q != MAP_FAILED)
		munmap(q, 4096);
	q = map_buf(fd, b.physAddr, 8192 + 4096);
	check(q == MAP_FAILED && errno == EINVAL, "mmap one page too many refused");
	q = map_buf(fd, b.physAddr + 4096, 8192);
	check(q == MAP_FAILED, "mmap running past the end refused");
	q = map_buf(fd, b.physAddr + 8192, 4096);
	check(q == MAP_FAILED, "mmap of the page after the buffer refused");
	q = map_buf(fd, 0, 4096);
	check(q == MAP_FAILED, "mmap at offset 0 refused");

	/* The low 32 bits of 2^40 are zero, so a length cut to an int would look like 0. */
	q = map_buf(fd, b.physAddr, (size_t)1 << 40);
	check(q == MAP_FAILED, "mmap of 1 TB refused");

	/* Freeing now would leave the process with access to pages given back to the kernel. */
	check(free_buf(fd, &b) == -EBUSY, "free while mapped into the process: EBUSY");
	/* a forked child shares the mapping and drops it again when it exits */
	{
		pid_t pid = fork();

		if (pid == 0)
			_exit(p[4096] == 0x22 ? 0 : 1);
		/* r is reused for the exit status. The child's exit must take away only its own share of
		   the mapping, so the free is still refused afterwards. */
		waitpid(pid, &r, 0);
		check(WIFEXITED(r) && WEXITSTATUS(r) == 0 && free_buf(fd, &b) == -EBUSY,
		      "still mapped after a forked child exits");
	}
	/* Unmapping half shrinks the area instead of removing it, and the remaining page must keep the
	   buffer alive. */
	munmap(p, 4096);
	check(free_buf(fd, &b) == -EBUSY, "still mapped while half of it is");
	munmap(p + 4096, 4096);

	/* device mapping */
	m = b;
	m.size = 0;
	check(xioctl(fd, IOCTL_DMAMAP, &m) == -EINVAL, "map size 0 refused");
	/* One byte more than the 8192 of the buffer. */
	m.size = 8193;
	check(xioctl(fd, IOCTL_DMAMAP, &m) == -EINVAL, "map beyond mappedSize refused");
	m.size = 4096;
	/* Lies inside the buffer but isn't its start: the buffer is looked up by its exact kernel
	   address. */
	m.kernelAddr = b.kernelAddr + 4096;
	check(xioctl(fd, IOCTL_DMAMAP, &m) == -EINVAL, "map of an unknown buffer refused");
	m = b;
	m.size = 8192;
	m.direction = 2;
	/* Cleared so that a nonzero value afterwards must come from the module. */
	m.busAddr = 0;
	r = xioctl(fd, IOCTL_DMAMAP, &m);
	check(r == 0 && m.busAddr && m.kernelAddr == b.kernelAddr &&
	      m.physAddr == b.physAddr && m.size == 8192 && m.direction == 2,
	      "map towards the device: busAddr 0x%llx", (unsigned long long)m.busAddr);
	/* A copy goes into the second attempt, so m keeps the bus address needed for the unmap. */
	c = m;
	check(xioctl(fd, IOCTL_DMAMAP, &c) == -EBUSY, "mapping twice refused");
	check(free_buf(fd, &b) == -EBUSY, "free while mapped for the device: EBUSY");
	check(xioctl(fd, IOCTL_DMAUNMAP, &m) == 0, "unmap");
	{
		/* a record that can be read but not written back: the mapping is undone */
		struct cmd_allocdmabuf *ro = mmap(NULL, PAGE, PROT_READ | PROT_WRITE,
						  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		*ro = b;
		ro->size = 4096;
		/* The record can still be copied in but not out, so the ioctl fails only after the mapping
		   was made. */
		mprotect(ro, PAGE, PROT_READ);
		check(xioctl(fd, IOCTL_DMAMAP, ro) == -EFAULT, "map with a read-only record: EFAULT");
		munmap(ro, PAGE);
	}
	/* Succeeds only if the failed call undid its mapping; a leftover one would give EBUSY as
	   above. */
	r = xioctl(fd, IOCTL_DMAMAP, &m);
	check(r == 0, "and no mapping left behind");
	c = m;
	c.busAddr = m.busAddr + 4096;
	check(xioctl(fd, IOCTL_DMAUNMAP, &c) == -EINVAL, "unmap of an unknown bus address refused");
	c = m;
	/* Wrong on purpose: the module unmaps by bus address with the values it recorded, not with
	   those of the caller. */
	c.size = 1;
	c.direction = 1;
	check(xioctl(fd, IOCTL_DMAUNMAP, &c) == 0, "unmap (with the recorded size and direction)");
	check(xioctl(fd, IOCTL_DMAUNMAP, &c) == -EINVAL, "unmap twice refused");
	for (i = 0; i < 3; i++) {
		/* Includes 0 and 7, so a direction outside the usual values is accepted as well. */
		const int dirs[] = { 1, 0, 7 };
		c = b;
		c.size = 4096;
		c.direction = dirs[i];
		r = xioctl(fd, IOCTL_DMAMAP, &c);
		check(r == 0 && xioctl(fd, IOCTL_DMAUNMAP, &c) == 0, "map and unmap, direction %d", dirs[i]);
	}
	/* The buffer can go only now that neither the process nor the device has it mapped. */
	check(free_buf(fd, &b) == 0, "free after unmapping");
	/* The buffer is no longer known, hence EINVAL rather than EBUSY. */
	check(free_buf(fd, &b) == -EINVAL, "free twice refused");

	/* fresh memory never shows old contents: dirty pages, free them, take pages again */
	{
		struct cmd_allocdmabuf set[16];
		uint64_t dirty[16];
		int n, k, reused = 0, zero = 1;

		for (n = 0; n < 16; n++) {
			if (alloc_buf(fd, 4096, &set[n]))
				break;
			/* Kept apart because the second round overwrites set[]. */
			dirty[n] = set[n].physAddr;
			p = map_buf(fd, set[n].physAddr, 4096);
			if (p != MAP_FAILED) {
				memset(p, 0xa5, 4096);
				munmap(p, 4096);
			}
		}
		for (k = 0; k < n; k++)
			free_buf(fd, &set[k]);
		for (k = 0; k < n; k++) {
			int j;

			if (alloc_buf(fd, 4096, &set[k]))
				break;
			/* Only reported, not required: the more pages come back, the more the zero check
			   proves, but which ones return is up to the kernel. */
			for (j = 0; j < n; j++)
				reused += set[k].physAddr == dirty[j];
			p = map_buf(fd, set[k].physAddr, 4096);
			zero = zero && p != MAP_FAILED && all_bytes(p, 4096, 0);
			if (p != MAP_FAILED)
				munmap(p, 4096);
		}
		/* Both rounds must get all 16 buffers, otherwise pages would go unchecked. */
		check(n == 16 && k == n && zero, "new buffers are zeroed (%d of %d pages used before)", reused, n);
		for (k = 0; k < n; k++)
			free_buf(fd, &set[k]);
	}
	log_fetch("buffers");
}

/* Buffers belong to their opener and go with its release. */
static void test_buffer_owner(void)
{
	struct cmd_allocdmabuf b, other;
	void *p;
	int fd, i, ok = 1;

	fd = open(NODE, O_RDWR);
	/* Left allocated on purpose, so that close() has to free it. */
	alloc_buf(fd, 4096, &b);
	close(fd);
	fd = open(NODE, O_RDWR);
	/* Uses the first opener's address: a known physical address gives no access to a buffer of
	   another open. */
	p = map_buf(fd, b.physAddr, 4096);
	check(p == MAP_FAILED, "next opener cannot map a released buffer");
	check(free_buf(fd, &b) == -EINVAL, "next opener cannot free it");
	close(fd);

	/* 24 x 2 MB left to the release: more than the DMA zone holds if they leaked */
	for (i = 0; i < 24 && ok; i++) {
		/* 24 rounds of 2 MB are 48 MB, while the DMA zone on x86 is 16 MB, so a leak would make an
		   allocation fail before the loop ends. */
		fd = open(NODE, O_RDWR);
		ok = fd >= 0 && alloc_buf(fd, 2 << 20, &other) == 0;
		if (fd >= 0)
			close(fd);
	}
	check(ok, "buffers freed at release (%d rounds of 2 MB)", i);
	log_fetch("owner");
}

/* Does nothing, but has to be installed: the default action of SIGALRM would end the process
   instead of interrupting the wait. */
static void on_alarm(int sig)
{
	(void)sig;
}

static void test_waits(int fd)
{
	struct sigaction sa;
	struct itimerval it;
	const char *log;
	double t;
	int r, q, err;

	/* Queues run from 0 to 7, so 8 and -1 are the nearest values outside. */
	check(waitintr(fd, 8) == -EINVAL, "wait on queue 8 refused");
	check(waitintr(fd, -1) == -EINVAL, "wait on queue -1 refused");
	check(xioctl(fd, IOCTL_WAITINTR, (void *)8) == -EFAULT, "wait with a bad pointer: EFAULT");

	t = now();
	q = 0;
	/* Called directly, as the check looks at the raw return value and errno. The module's -1
	   arrives as errno 1, which is EPERM. */
	r = ioctl(fd, IOCTL_WAITINTR, &q);
	err = errno;
	t = now() - t;
	log = log_fetch("wait timeout");
	check(r == -1 && err == EPERM, "time-out returns -1 (errno %d)", err);
	check(t > 0.9 && t < 5.0, "time-out after about one second (%.2f s)", t);
	check(log_has(log, LV_INFO, "zvo_pcie: Interrupt wait timeout at channel 0"), "time-out logged");

	/* Zero flags mean no SA_RESTART, so the interrupted ioctl returns EINTR instead of being
	   started again. */
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = on_alarm;
	sigaction(SIGALRM, &sa, NULL);
	memset(&it, 0, sizeof(it));
	/* 100 ms, well before the wait's own time-out of about a second. */
	it.it_value.tv_usec = 100000;
	setitimer(ITIMER_REAL, &it, NULL);
	t = now();
	r = waitintr(fd, 3);
	t = now() - t;
	log = log_fetch("wait signal");
	check(r == -EINTR && t < 0.9, "a signal ends the wait: EINTR after %.2f s", t);
	/* 512 is the kernel's internal ERESTARTSYS; the caller sees it as EINTR. */
	check(log_has(log, LV_INFO, "zvo_pcie: wait event error -512 channel 3"), "signal logged");
}

struct waiter {
	int fd, result;
	/* Written by the thread and polled by test_unbind_open(), so it must be read from memory every
	   time. */
	volatile int tid;
	double took;
};

static void *wait_thread(void *arg)
{
	struct waiter *w = arg;
	double t = now();

	/* Stored just before the ioctl; a nonzero value tells the main thread which /proc entry to
	   watch. */
	w->tid = (int)syscall(SYS_gettid);
	w->result = waitintr(w->fd, 5);
	w->took = now() - t;
	return NULL;
}

/* Whether the thread sleeps in an ioctl (syscall 16) right now. */
static int sleeps_in_ioctl(int tid)
{
	char path[64], buf[256], *state;

	snprintf(path, sizeof(path), "/proc/self/task/%d/stat", tid);
	read_file(path, buf, sizeof(buf));
	/* The program name in parentheses may itself contain spaces or brackets, so the state letter
	   is looked for after the last one. */
	state = strrchr(buf, ')');
	if (!state || state[1] != ' ' || state[2] != 'S')
		return 0;
	snprintf(path, sizeof(path), "/proc/self/task/%d/syscall", tid);
	read_file(path, buf, sizeof(buf));
	/* Sleeping alone could mean another system call. The space keeps numbers such as 160 from
	   matching 16. */
	return !strncmp(buf, "16 ", 3);
}

/* Occurrences of text in log. */
static int log_count(const char *log, const char *text)
{
	int n = 0;

	for (log = strstr(log, text); log; log = strstr(log + 1, text))
		n++;
	return n;
}

/* A page whose first touch blocks until the test resolves it (userfaultfd). */
struct slow_page {
	/* Reports accesses to the page; whoever touches it sleeps until slow_page_release() fills it. */
	int uffd;
	void *page;
};

static int slow_page_make(struct slow_page *sp)
{
	struct uffdio_api api = { .api = UFFD_API };
	struct uffdio_register reg;

	sp->page = MAP_FAILED;
	/* Without O_NONBLOCK, poll() on this descriptor reports an error instead of waiting for
	   events. */
	sp->uffd = (int)syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK);
	/* The version handshake has to come before other requests on the descriptor. */
	if (sp->uffd < 0 || ioctl(sp->uffd, UFFDIO_API, &api))
		return -1;
	sp->page = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (sp->page == MAP_FAILED)
		return -1;
	memset(&reg, 0, sizeof(reg));
	reg.range.start = (unsigned long)sp->page;
	reg.range.len = PAGE;
	/* Catches accesses to pages not yet present, so nothing here may touch the page after mmap(). */
	reg.mode = UFFDIO_REGISTER_MODE_MISSING;
	return ioctl(sp->uffd, UFFDIO_REGISTER, &reg);
}

/* Whether some access now waits on the page, within ms milliseconds. */
static int slow_page_touched(struct slow_page *sp, int ms)
{
	struct pollfd pfd = { .fd = sp->uffd, .events = POLLIN };
	struct uffd_msg msg;

	/* Reading takes the event from the queue but doesn't resolve the fault: the thread stays
	   blocked. */
	return poll(&pfd, 1, ms) == 1 && read(sp->uffd, &msg, sizeof(msg)) == sizeof(msg) &&
	       msg.event == UFFD_EVENT_PAGEFAULT;
}

static void slow_page_release(struct slow_page *sp)
{
	struct uffdio_zeropage zp;

	memset(&zp, 0, sizeof(zp));
	zp.range.start = (unsigned long)sp->page;
	zp.range.len = PAGE;
	/* Puts a zero page in place and wakes the waiting access. */
	ioctl(sp->uffd, UFFDIO_ZEROPAGE, &zp);
}

struct slow_writer {
	int fd, result;
	uint32_t *src;
};

static void *slow_write_thread(void *arg)
{
	struct slow_writer *sw = arg;

	/* Blocks inside the ioctl when the module copies the word from src, and ends only after the
	   page is released. */
	sw->result = memwrite(sw->fd, 0, 0x2800, 1, sw->src);
	return NULL;
}

struct unbinder {
	const char *bdf;
	int result;
	/* Set after the write has returned, that is, once unbinding is finished. */
	volatile int done;
};

static void *unbind_thread(void *arg)
{
	struct unbinder *u = arg;

	u->result = write_file(DRV_DIR "/unbind", u->bdf);
	u->done = 1;
	return NULL;
}

static void test_unbind_open(void)
{
	struct cmd_allocdmabuf b, m;
	/* result starts at 1, which waitintr() never returns, so a thread that didn't get that far
	   can't pass. */
	struct waiter w = { -1, 1, 0, 0 };
	struct slow_page sp;
	struct slow_writer sw;
	struct unbinder u = { e1000e[0], -1, 0 };
	pthread_t th, writer, unbinding;
	unsigned char *p;
	const char *log;
	uint32_t word;
	int fd, r, stale, i;

	fd = open(NODE, O_RDWR);
	check(fd >= 0, "open for unbind");
	alloc_buf(fd, 8192, &b);
	p = map_buf(fd, b.physAddr, 8192);
	m = b;
	m.size = 8192;
	m.direction = 1;
	/* Unbinding has to cope with a buffer that both the process and the device still have mapped. */
	check(p != MAP_FAILED && xioctl(fd, IOCTL_DMAMAP, &m) == 0, "buffer mapped both ways before unbind");
	log_fetch("before unbind");

	w.fd = fd;
	pthread_create(&th, NULL, wait_thread, &w);
	/* At most 400 * 5 ms = 2 s. Unbinding before the thread sleeps would test a refused wait
	   instead of a wake-up. */
	for (r = 0; r < 400 && !(w.tid && sleeps_in_ioctl(w.tid)); r++)
		usleep(5000);
	check(r < 400, "waiter asleep in the module");

	/* a register write whose source page blocks, as on a slow file system */
	check(slow_page_make(&sp) == 0, "userfaultfd page for a blocking source");
	sw.fd = fd;
	sw.result = 1;
	sw.src = sp.page;
	pthread_create(&writer, NULL, slow_write_thread, &sw);
	/* Confirms that the writer is stuck inside the module before the unbind starts. */
	check(slow_page_touched(&sp, 5000), "register write waits for its source page");
	/* In a thread of its own, so an unbind that hangs becomes a failed check instead of stopping
	   the test. */
	pthread_create(&unbinding, NULL, unbind_thread, &u);
	/* Up to 1000 * 10 ms = 10 s. The page is still blocked here, so the unbind must finish without
	   waiting for the writer. */
	for (i = 0; i < 1000 && !u.done; i++)
		usleep(10000);
	check(u.done, "unbind completes while a register ioctl waits for user memory");
	/* Must come before the joins, as the writer can't end until its page is there. */
	slow_page_release(&sp);
	pthread_join(writer, NULL);
	pthread_join(unbinding, NULL);
	pthread_join(th, NULL);
	check(sw.result == -ENODEV, "that register write then ends with ENODEV (%d)", sw.result);
	check(u.result == 0 && !dev_bound(e1000e[0]), "unbind while open");
	/* Less than the wait's time-out of about a second, so the thread was woken by the unbind and
	   didn't simply run out of time. */
	check(w.result == -ENODEV && w.took < 0.9, "sleeping waiter woken with ENODEV (%d after %.2f s)",
	      w.result, w.took);

	/* a caller looping on the stale descriptor: its error lines are limited */
	check(memread(fd, 0, 0, 1, &word) == -ENODEV, "ioctl on the open descriptor: ENODEV");
	check(waitintr(fd, 0) == -ENODEV, "wait on the open descriptor: ENODEV");
	/* Enough calls to fill the kernel log if each one printed a line; the remove messages, logged
	   earlier, must still be there. */
	for (i = 0, stale = 0; i < 8000; i++)
		stale += memread(fd, 0, 0, 1, &word) == -ENODEV;
	check(stale == 8000, "every looping ioctl refused with ENODEV");
	log = log_fetch("unbind");
	check(log_has(log, LV_ANY, "zvo_pcie: Unregistering char device driver.") &&
	      log_has(log, LV_INFO, "Relasing PCI regions and disabling device."),
	      "remove logged, and still in the log after the looping caller");
	check(log_has(log, LV_ERR, "Device not available, could not get driver data"), "no device logged");
	r = log_count(log, "Device not available, could not get driver data");
	/* At most 20 lines for more than 8000 refused calls. */
	check(r <= 20, "no device logged at a limited rate (%d lines)", r);
	munmap(sp.page, PAGE);
	close(sp.uffd);
	/* Checked while the descriptor is still open: the hardware side goes at unbind, not at the
	   last close. */
	check(!file_contains("/proc/interrupts", "zvo_pcie"), "no handler left after unbind");
	check(!file_contains("/proc/vmallocinfo", "[zvo_pcie]"), "BARs unmapped");
	check(!file_contains("/proc/iomem", "zvo_pcie") && !dev_enabled(e1000e[0]),
	      "regions released and device disabled");
	check(!exists(NODE) && !exists("/sys/class/zvo-dev"), "node and class removed");

	if (p != MAP_FAILED) {
		/* The buffer's memory, unlike the device, lasts until the opener lets go of it. */
		memset(p, 0x5c, 8192);
		check(all_bytes(p, 8192, 0x5c), "user mapping still usable");
	}
	/* An open descriptor holds a reference on the module; O_NONBLOCK makes the call fail at once. */
	check(syscall(SYS_delete_module, "zvo_pcie", O_NONBLOCK) != 0, "module stays while open");
	if (p != MAP_FAILED)
		munmap(p, 8192);
	close(fd);
	log = log_fetch("close after unbind");
	check(log_has(log, LV_ANY, "zvo_pcie_close") &&
	      log_has(log, LV_ERR, "zvo_pcie: Device not available, could not get driver data"),
	      "close after unbind logged");
	check(open(NODE, O_RDWR) < 0, "no node to open");
}

static void test_rebind_and_unload(void)
{
	const char *log;
	uint32_t w;
	int fd, r;

	/* The IDs given to new_id are still known to the driver, so the card refused in test_bind()
	   can be bound by name. */
	r = write_file(DRV_DIR "/bind", e1000e[1]);
	log = log_fetch("rebind");
	check(r == 0 && dev_bound(e1000e[1]) && exists(NODE), "second e1000e binds once the first is gone");
	fd = open(NODE, O_RDWR);
	check(fd >= 0 && cfgread(fd, 0, 1, &w) == 0 && w == 0x10d38086, "and serves config reads");
	if (fd >= 0)
		close(fd);
	(void)log;

	/* The card is still bound, so unloading has to remove it; only the open descriptor had to be
	   closed first. */
	r = (int)syscall(SYS_delete_module, "zvo_pcie", O_NONBLOCK);
	log = log_fetch("rmmod");
	check(r == 0, "module unloads (%s)", r ? strerror(errno) : "0");
	check(log_has(log, LV_INFO, "Relasing PCI regions and disabling device."), "unload removes the device");
	check(!exists("/sys/module/zvo_pcie") && !exists(NODE), "module and node gone");
	check(!file_contains("/proc/interrupts", "zvo_pcie") && !file_contains("/proc/iomem", "zvo_pcie") &&
	      !file_contains("/proc/vmallocinfo", "[zvo_pcie]"),
	      "no handler, region or mapping left");
}

/* The order is fixed: the failed probes need a driver without a device, test_bind() supplies the
   BAR lengths, the unbind takes the first e1000e away, and the last step binds the second and
   unloads the module. Only one open is allowed at a time, so the shared descriptor is closed
   before the tests that open their own. */
int main(int argc, char **argv)
{
	const char *module = argc > 1 ? argv[1] : "/zvo_pcie.ko";
	int fd;

	setvbuf(stdout, NULL, _IOLBF, 0);
	/* Drops the boot messages, so a warning from before the test isn't charged to its first step. */
	klogctl(5, NULL, 0);
	/* Later steps use these names without checking them, so a wrong guest ends here, still with
	   the summary line. */
	if (find_devices("0x8086", "0x10d3", e1000e, 2) != 2 || find_devices("0x8086", "0x100e", e1000, 1) != 1 ||
	    find_devices("0x1b36", "0x000d", xhci, 1) != 1) {
		check(0, "guest has two e1000e, one e1000 and one qemu-xhci");
		printf("%d passed, %d failed\n", n_pass, n_fail);
		return 1;
	}
	test_load(module);
	test_failed_probes();
	test_bind();
	test_open();
	fd = open(NODE, O_RDWR);
	check(fd >= 0, "open for the ioctl tests");
	if (fd >= 0) {
		test_registers(fd);
		test_buffers(fd);
		test_waits(fd);
		close(fd);
	}
	test_buffer_owner();
	test_unbind_open();
	test_rebind_and_unload();
	/* A last look for kernel faults, which may still add a failure to the counts below. */
	log_fetch("end");
	printf("%d passed, %d failed\n", n_pass, n_fail);
	return n_fail ? 1 : 0;
}
