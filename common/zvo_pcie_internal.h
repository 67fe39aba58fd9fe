/* Ioctl commands and records of the zvo_pcie character device.
 * Shared by the kernel module, the workbench's PCIe link and the DMA library;
 * plain C so that all three can include it. */
#ifndef ZVO_PCIE_INTERNAL_H
#define ZVO_PCIE_INTERNAL_H

#ifdef __KERNEL__
#include <linux/types.h>
#include <linux/stddef.h>
#include <linux/build_bug.h>
#define ZVO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#include <stdint.h>
#include <stddef.h>
#ifdef __cplusplus
#define ZVO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZVO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#endif

#define ZVO_PCIE_MODULE_NAME "zvo_pcie"
#define ZVO_PCIE_DEVICE_NODE "/dev/zvo_pcie"
#define ZVO_PCIE_CLASS_NAME "zvo-dev"
#define ZVO_PCIE_VENDOR_ID 0x10EE

/* Command values are the plain numbers: no direction or size bits. */
#define IOCTL_CFGREAD32   0x6703
#define IOCTL_MEMREAD32   0x6704
#define IOCTL_MEMWRITE32  0x6705
#define IOCTL_ALLOCDMABUF 0x6706
#define IOCTL_FREEDMABUF  0x670C
#define IOCTL_WAITINTR    0x670D
#define IOCTL_DMAMAP      0x670E
#define IOCTL_DMAUNMAP    0x670F

#define ZVO_PCIE_NUM_QUEUES 8
#define ZVO_PCIE_CFG_SPACE_SIZE 4096
#define ZVO_PCIE_PAGE_SIZE 4096

/* IOCTL_DMAMAP / IOCTL_DMAUNMAP: 2 is system to card, anything else card to system. */
#define ZVO_PCIE_DIR_TO_DEVICE 2

struct cmd_cfgread32 {
	unsigned int *buf;   /* receives count words */
	int offset;          /* byte offset in configuration space */
	int count;
	int error;           /* never read or written by the module */
};

struct cmd_memread32 {
	int bar;             /* 0 or 1 */
	unsigned int *buf;   /* receives count words */
	int offset;          /* byte offset into the BAR */
	int count;
	int error;
};

struct cmd_memwrite32 {
	int bar;
	unsigned int *buf;   /* count words to write */
	int offset;
	int count;
	int error;
};

struct cmd_allocdmabuf {
	int size;            /* requested (alloc) or buffer length (free, map, unmap) */
	int mappedSize;      /* size rounded up to whole pages, set by alloc */
	int direction;       /* map/unmap: 2 to device, else from device */
	uint64_t kernelAddr; /* set by alloc; names the buffer afterwards */
	uint64_t physAddr;   /* set by alloc; mmap offset of the buffer */
	uint64_t userAddr;   /* not used by the module */
	uint64_t busAddr;    /* set by map; input of unmap */
};

#if defined(__x86_64__) || defined(__aarch64__)
ZVO_STATIC_ASSERT(sizeof(struct cmd_cfgread32) == 24, "cmd_cfgread32 size");
ZVO_STATIC_ASSERT(offsetof(struct cmd_cfgread32, buf) == 0, "cfgread32.buf");
ZVO_STATIC_ASSERT(offsetof(struct cmd_cfgread32, offset) == 8, "cfgread32.offset");
ZVO_STATIC_ASSERT(offsetof(struct cmd_cfgread32, count) == 12, "cfgread32.count");
ZVO_STATIC_ASSERT(offsetof(struct cmd_cfgread32, error) == 16, "cfgread32.error");

ZVO_STATIC_ASSERT(sizeof(struct cmd_memread32) == 32, "cmd_memread32 size");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memread32, bar) == 0, "memread32.bar");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memread32, buf) == 8, "memread32.buf");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memread32, offset) == 16, "memread32.offset");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memread32, count) == 20, "memread32.count");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memread32, error) == 24, "memread32.error");

ZVO_STATIC_ASSERT(sizeof(struct cmd_memwrite32) == 32, "cmd_memwrite32 size");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memwrite32, buf) == 8, "memwrite32.buf");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memwrite32, offset) == 16, "memwrite32.offset");
ZVO_STATIC_ASSERT(offsetof(struct cmd_memwrite32, count) == 20, "memwrite32.count");

ZVO_STATIC_ASSERT(sizeof(struct cmd_allocdmabuf) == 48, "cmd_allocdmabuf size");
ZVO_STATIC_ASSERT(offsetof(struct cmd_allocdmabuf, mappedSize) == 4, "allocdmabuf.mappedSize");
ZVO_STATIC_ASSERT(offsetof(struct cmd_allocdmabuf, direction) == 8, "allocdmabuf.direction");
ZVO_STATIC_ASSERT(offsetof(struct cmd_allocdmabuf, kernelAddr) == 16, "allocdmabuf.kernelAddr");
ZVO_STATIC_ASSERT(offsetof(struct cmd_allocdmabuf, physAddr) == 24, "allocdmabuf.physAddr");
ZVO_STATIC_ASSERT(offsetof(struct cmd_allocdmabuf, userAddr) == 32, "allocdmabuf.userAddr");
ZVO_STATIC_ASSERT(offsetof(struct cmd_allocdmabuf, busAddr) == 40, "allocdmabuf.busAddr");
#endif

#endif /* ZVO_PCIE_INTERNAL_H */
