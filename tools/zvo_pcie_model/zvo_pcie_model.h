/* User-space model of the zvo_pcie device node: in-process inspection API.
 * The library serves open/close/ioctl/mmap/munmap on the configured node path
 * (LD_PRELOAD it, or link it into a test). See README.md for the settings. */
#ifndef ZVO_PCIE_MODEL_H
#define ZVO_PCIE_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One logged register access: kind 'W' (write) or 'R' (read, when reads are logged). */
struct zvo_model_access {
	int kind;
	int bar;
	uint32_t offset;
	uint32_t value;
};

/* Ioctl commands counted by the model, in this order. */
enum {
	ZVO_MODEL_CMD_CFGREAD,
	ZVO_MODEL_CMD_MEMREAD,
	ZVO_MODEL_CMD_MEMWRITE,
	ZVO_MODEL_CMD_ALLOC,
	ZVO_MODEL_CMD_FREE,
	ZVO_MODEL_CMD_WAIT,
	ZVO_MODEL_CMD_MAP,
	ZVO_MODEL_CMD_UNMAP,
	ZVO_MODEL_CMD_OTHER,
	ZVO_MODEL_CMD_COUNT
};

struct zvo_model_stats {
	uint64_t opens;            /* successful opens */
	uint64_t open_refusals;    /* EBUSY, ENODEV or injected open failures */
	uint64_t ioctls;           /* every ioctl on the node, refused ones included */
	uint64_t by_cmd[ZVO_MODEL_CMD_COUNT];
	uint64_t mmaps;            /* successful mmaps of buffers */
	uint64_t munmaps;          /* munmaps of buffer mappings */
	uint64_t buffers_live;     /* allocated and not freed */
	uint64_t device_maps_live; /* buffers mapped for the device now */
	uint64_t user_maps_live;   /* buffer mappings in the process now */
	uint64_t c2s_started, s2c_started;
	uint64_t completed;        /* transfers whose interrupt was raised */
	uint64_t dropped;          /* completions whose buffer mapping was gone */
	uint64_t s2c_mismatches;   /* system-to-card transfers whose data was not the pattern */
	uint64_t wait_timeouts;
	uint64_t violations;       /* accesses outside mapped buffers, frees of mapped buffers, ... */
	uint64_t intr_count;       /* interrupts served since the last open */
	uint64_t unhandled_count;
	uint64_t engine_ns;        /* time spent moving and checking buffer data */
};

/* Reads or writes one BAR word (bar 0 or 1) with no side effects and no log entry.
 * Peek returns 0xFFFFFFFF for an offset outside the BAR; poke returns -1 then. */
uint32_t zvo_model_peek(int bar, uint32_t offset);
int zvo_model_poke(int bar, uint32_t offset, uint32_t value);

/* Copies up to max logged accesses (oldest first) and returns how many are logged. */
size_t zvo_model_log(struct zvo_model_access *out, size_t max);
void zvo_model_log_clear(void);

void zvo_model_get_stats(struct zvo_model_stats *out);

/* Forgets all state (BARs, buffers, log, counters, engine) and rebuilds it from the
 * environment. Fails with -1 while the node is open. */
int zvo_model_reset(void);

#ifdef __cplusplus
}
#endif

#endif
