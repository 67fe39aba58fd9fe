// Cost of zvo_pcie_app per transfer against the device model with zero completion latency:
// wall time per transfer (a run of N transfers less a run of none) and ioctls per transfer,
// beside their targets; exits 1 when a target is missed (BENCH_IMPOSSIBLE_TARGETS=1 makes
// every target impossible).
#include "../bench_targets.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zvo_model_run.h"

namespace {

std::string statsPath;
bool checkedCopies = false;

// Runs the tool quietly; returns its wall time in seconds, or a negative value on failure.
double runTool(const std::vector<std::string> &args)
{
	const std::vector<std::string> env{"ZVO_MODEL_STATS=" + statsPath, "ZVO_MODEL_MAX_ALLOC=16777216",
	                                   checkedCopies ? "ZVO_MODEL_CHECKED_COPIES=1" : "ZVO_MODEL_CHECKED_COPIES=0"};
	auto t0 = std::chrono::steady_clock::now();
	int status = zvoReap(zvoSpawnWithModel(ZVO_APP_PATH, "zvo_pcie_app", ZVO_MODEL_PATH, args, env, "/dev/null"));
	double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	return status == 0 ? s : -1;
}

std::map<std::string, double> readStats()
{
	std::map<std::string, double> m;
	std::ifstream in(statsPath);
	std::string key;
	double v;
	while (in >> key >> v)
		m[key] = v;
	return m;
}

struct Figures {
	double wall = 1e9, engine = 0;
	std::map<std::string, double> ioctls;
};

// Best of three runs of n transfers, less the best of three runs of none.
Figures measure(const char *dir, int size, int n)
{
	auto args = [&](int it) {
		return std::vector<std::string>{dir, "-s", std::to_string(size), "-i", std::to_string(it)};
	};
	// One run of it transfers; keeps its time and the model's figures when it is the fastest yet.
	auto keepBest = [&](int it, double &best, std::map<std::string, double> &stats) {
		double t = runTool(args(it));
		if (t < 0) {
			fprintf(stderr, "zvo_pcie_app failed\n");
			exit(1);
		}
		if (t < best) {
			best = t;
			stats = readStats();
		}
	};
	double base = 1e9, full = 1e9;
	std::map<std::string, double> s0, s1;
	for (int rep = 0; rep < 3; ++rep) {
		keepBest(0, base, s0);
		keepBest(n, full, s1);
	}
	Figures f;
	f.wall = (full - base) / n * 1e6;
	f.engine = (s1["engine_ns"] - s0["engine_ns"]) / n / 1e3;
	for (const char *k : {"ioctls", "ioctl_memwrite", "ioctl_memread", "ioctl_map", "ioctl_wait", "ioctl_unmap"})
		f.ioctls[k] = (s1[k] - s0[k]) / n;
	return f;
}

} // namespace

int main(int argc, char **argv)
{
	int n4k = argc > 1 ? atoi(argv[1]) : 20000;
	int n1m = argc > 2 ? atoi(argv[2]) : 1000;
	char tmpl[] = "/tmp/zvo_dma_bench_XXXXXX";
	int fd = mkstemp(tmpl);
	if (fd < 0)
		return 1;
	close(fd);
	statsPath = tmpl;

	bench::Targets targets;
	double mostExtraIoctls = 0, slowestTool = 0;
	for (int pass = 0; pass < 2; ++pass) {
	checkedCopies = pass == 1;
	printf("\nzvo_pcie_app against the device model, completion latency 0, one channel, one packet;\n"
	       "the model copies ioctl records %s\n",
	       checkedCopies ? "through process_vm_readv/writev (EFAULT checks, slow)"
	                     : "with plain memcpy (like the kernel's copy_from_user)");
	printf("%-8s %-4s %9s %14s %14s %14s %16s %s\n", "size", "dir", "transfers", "wall/transfer", "model data",
	       "tool/transfer", "ioctls/transfer", "minimum (map+writes+wait+unmap)");
	struct Row {
		int size;
		const char *opt, *name;
		int n, minimum;
	} rows[] = {
	    {4096, "-r", "C2S", n4k, 1 + 6 + 1 + 1},
	    {4096, "-t", "S2C", n4k, 1 + 9 + 1 + 1},
	    {1 << 20, "-r", "C2S", n1m, 1 + 6 + 1 + 1},
	    {1 << 20, "-t", "S2C", n1m, 1 + 9 + 1 + 1},
	};
	for (const Row &r : rows) {
		Figures f = measure(r.opt, r.size, r.n);
		printf("%-8d %-4s %9d %11.2f us %11.2f us %11.2f us %16.2f %d\n", r.size, r.name, r.n, f.wall, f.engine,
		       f.wall - f.engine, f.ioctls["ioctls"], r.minimum);
		printf("%44s ioctls by kind: memwrite %.2f, memread %.2f, map %.2f, wait %.2f, unmap %.2f\n", "",
		       f.ioctls["ioctl_memwrite"], f.ioctls["ioctl_memread"], f.ioctls["ioctl_map"], f.ioctls["ioctl_wait"],
		       f.ioctls["ioctl_unmap"]);
		if (f.ioctls["ioctls"] - r.minimum > mostExtraIoctls)
			mostExtraIoctls = f.ioctls["ioctls"] - r.minimum;
		if (f.wall - f.engine > slowestTool)
			slowestTool = f.wall - f.engine;
	}
	}
	printf("\nmodel data: the model's own time writing or checking the buffer (what the board does);\n"
	       "tool/transfer: wall time less that, i.e. the library, the tool and the emulated ioctls.\n");
	unlink(tmpl);
	printf("\n");
	targets.atMost("ioctls per transfer above the minimum, most", mostExtraIoctls, 0.01, "");
	targets.atMost("tool/transfer, slowest row", slowestTool, 100, "us");
	return targets.finish();
}
