/* zvo_pcie: PCI driver for the FPGA board's PCIe endpoint. */
#ifndef ZVO_PCIE_DRV_H
#define ZVO_PCIE_DRV_H

#include <linux/types.h>
#include <linux/pci.h>
#include <linux/wait.h>
#include <linux/mutex.h>
#include <linux/rwsem.h>
#include <linux/kref.h>
#include <linux/list.h>
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/dma-mapping.h>
#include <linux/fs.h>

#include <linux/version.h>

#include "zvo_pcie_internal.h"
#include "zvo_pcie_irq.h"

/* Older kernels (3.10) */
#ifndef READ_ONCE
#define READ_ONCE(x) ACCESS_ONCE(x)
#endif
#ifndef PHYS_PFN
#define PHYS_PFN(x) ((unsigned long)((x) >> PAGE_SHIFT))
#endif
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 13, 0)
static inline int dma_set_mask_and_coherent(struct device *dev, u64 mask)
{
	int ret = dma_set_mask(dev, mask);

	return ret ? ret : dma_set_coherent_mask(dev, mask);
}
#endif

#define DRV_NAME "zvo_pcie"
#define ZVO_PCIE_BARS 6

/* Largest DMA buffer: one order-10 block of the page allocator. */
#define ZVO_PCIE_MAX_DMABUF (4UL << 20)

struct zvo_pcie_file;

/* One bound device. Probe holds one reference, each open file another. */
typedef struct zvo_pcie {
	struct pci_dev *dev;
	uint64_t resource_addr[ZVO_PCIE_BARS];
	uint64_t resource_len[ZVO_PCIE_BARS];
	void __iomem *mmio_addr[ZVO_PCIE_BARS];
	wait_queue_head_t intr_event_queues[ZVO_PCIE_INTR_QUEUES];
	volatile int intr_event_flags[ZVO_PCIE_INTR_QUEUES];
	int devbusy;

	struct kref ref;
	/* Readers touch BARs, configuration space or DMA mappings; remove takes it
	 * for writing to mark the device gone before it unmaps the BARs. */
	struct rw_semaphore io_lock;
	int gone;
	int irq_requested;
	struct zvo_pcie_file *opener;   /* the open file, under zvo_lock */
} zvo_pcie_t;

/* One DMA buffer, owned by the file that allocated it. */
struct zvo_dmabuf {
	struct list_head node;
	void *kaddr;
	phys_addr_t phys;
	size_t mapped_size;
	/* device mapping, while dev_mapped */
	int dev_mapped;
	dma_addr_t bus;
	size_t map_size;
	enum dma_data_direction map_dir;
	int user_maps;                  /* live user-space mappings */
};

/* Per-open state: the device and this opener's buffers. */
struct zvo_pcie_file {
	zvo_pcie_t *zdev;
	struct mutex buf_lock;          /* guards bufs and their mapping state */
	struct list_head bufs;
};

/* Serialises probe, remove, open and release. */
extern struct mutex zvo_lock;
extern zvo_pcie_t *zvo_pcie_bound;
extern int intr_count;
extern int unhandled_count;
extern const struct file_operations zvo_fops;

irqreturn_t zvo_pcie_irqhandler(int irq, void *dev);
void zvo_pcie_put(zvo_pcie_t *zdev);

/* Undo every device mapping of the file's buffers (device going away). */
void zvo_pcie_unmap_all(struct zvo_pcie_file *zf, zvo_pcie_t *zdev);

int zvo_pcie_open(struct inode *inode, struct file *filp);
int zvo_pcie_close(struct inode *inode, struct file *filp);
long zvo_pcie_ioctl(struct file *filp, unsigned int cmd, unsigned long arg);
int zvo_pcie_mmap(struct file *filp, struct vm_area_struct *vma);

#endif /* ZVO_PCIE_DRV_H */
