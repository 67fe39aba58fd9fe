// SPDX-License-Identifier: GPL-2.0
/* zvo_pcie: open, release, ioctl and mmap of /dev/zvo_pcie. */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/mm.h>
#include <linux/uaccess.h>
#include <linux/jiffies.h>

#include "zvo_pcie_drv.h"

// Serves /dev/zvo_pcie for one opener at a time: register and configuration access, DMA buffers
// and waiting for interrupts. Open claims the bound device and its interrupt, ioctl and mmap work
// on the buffers listed in the per-open state, and release gives everything back. Device access
// takes io_lock for reading and checks gone, so it cannot overlap the unmapping done by remove.
// Where locks nest, the order is zvo_lock, io_lock, buf_lock. User memory is not copied under
// buf_lock, because a page fault may need the mmap lock, which is already held when zvo_pcie_mmap
// takes buf_lock.
const struct file_operations zvo_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = zvo_pcie_ioctl,
	.mmap = zvo_pcie_mmap,
	.open = zvo_pcie_open,
	.release = zvo_pcie_close,
};

// Claims the device for this file. The interrupt is requested here rather than in probe, so the
// handler is installed only while the device is open. On failure devbusy and the per-open state
// are rolled back.
int zvo_pcie_open(struct inode *inode, struct file *filp)
{
	struct zvo_pcie_file *zf;
	zvo_pcie_t *zdev;
	int ret, i;

	printk(KERN_DEFAULT "zvo_pcie_open\n");
	mutex_lock(&zvo_lock);
	zdev = zvo_pcie_bound;
	if (!zdev) {
		printk(KERN_ERR "zvo_pcie: Device not available, could not get driver data\n");
		ret = -ENODEV;
		goto out;
	}
	// A second open fails with -EBUSY until the first file is released.
	if (zdev->devbusy) {
		printk(KERN_ERR "zvo_pcie: Device busy. Can't open device\n");
		ret = -EBUSY;
		goto out;
	}
	zf = kzalloc(sizeof(*zf), GFP_KERNEL);
	if (!zf) {
		ret = -ENOMEM;
		goto out;
	}
	mutex_init(&zf->buf_lock);
	INIT_LIST_HEAD(&zf->bufs);

	// Must precede request_irq: the handler can run at once and reads devbusy. Counters and flags
	// are cleared here too, so an event left from the previous opener does not end a wait of this
	// one.
	zdev->devbusy = 1;
	intr_count = 0;
	unhandled_count = 0;
	for (i = 0; i < ZVO_PCIE_INTR_QUEUES; i++)
		zdev->intr_event_flags[i] = 0;

	// A shared interrupt needs a unique cookie; both free_irq calls pass the same pci_dev.
	ret = request_irq(zdev->dev->irq, zvo_pcie_irqhandler, IRQF_SHARED, DRV_NAME, zdev->dev);
	if (ret) {
		printk(KERN_ERR "zvo_pcie: Request for IRQ %d failed\n", zdev->dev->irq);
		zdev->devbusy = 0;
		kfree(zf);
		goto out;
	}
	zdev->irq_requested = 1;
	// The file's own reference keeps the record alive if the device is removed before the file is
	// closed.
	kref_get(&zdev->ref);
	zf->zdev = zdev;
	// Lets remove find this file's buffers and undo their device mappings.
	zdev->opener = zf;
	filp->private_data = zf;
	printk(KERN_INFO "zvo_pcie: IRQ %d registered.\n", zdev->dev->irq);
out:
	mutex_unlock(&zvo_lock);
	return ret;
}

// Returns the pages with the size they were allocated with, after clearing the reserved mark that
// allocation set on each. The buffer must already be off the list, or never have been on it.
static void zvo_pcie_free_buf(struct zvo_dmabuf *b)
{
	unsigned long off;

	for (off = 0; off < b->mapped_size; off += PAGE_SIZE)
		ClearPageReserved(virt_to_page(b->kaddr + off));
	free_pages_exact(b->kaddr, b->mapped_size);
	kfree(b);
}

/* Undoes a buffer's device mapping with its recorded size and direction. buf_lock held. */
static void zvo_pcie_unmap_buf(zvo_pcie_t *zdev, struct zvo_dmabuf *b)
{
	dma_unmap_single(&zdev->dev->dev, b->bus, b->map_size, b->map_dir);
	b->dev_mapped = 0;
}

// Buffers stay allocated and listed; ones without a device mapping are skipped, so calling it
// again is harmless.
void zvo_pcie_unmap_all(struct zvo_pcie_file *zf, zvo_pcie_t *zdev)
{
	struct zvo_dmabuf *b;

	mutex_lock(&zf->buf_lock);
	list_for_each_entry(b, &zf->bufs, node) {
		if (b->dev_mapped)
			zvo_pcie_unmap_buf(zdev, b);
	}
	mutex_unlock(&zf->buf_lock);
}

// Runs when the last reference to the open file goes away. If the device was removed first, remove
// has already undone the DMA mappings and freed the interrupt, so just the memory and the
// reference are left to release.
int zvo_pcie_close(struct inode *inode, struct file *filp)
{
	struct zvo_pcie_file *zf = filp->private_data;
	zvo_pcie_t *zdev = zf->zdev;
	struct zvo_dmabuf *b, *tmp;
	int ret = 0;

	printk(KERN_DEFAULT "zvo_pcie_close\n");
	mutex_lock(&zvo_lock);
	/* No mapping of this file is left (each holds the file), so every buffer can go. */
	if (!zdev->gone)
		zvo_pcie_unmap_all(zf, zdev);
	// The safe iterator is needed because each entry is freed inside the loop.
	list_for_each_entry_safe(b, tmp, &zf->bufs, node) {
		list_del(&b->node);
		zvo_pcie_free_buf(b);
	}
	// Remove must not follow this pointer once zf is freed; both sides use it under zvo_lock.
	if (zdev->opener == zf)
		zdev->opener = NULL;

	if (zdev->gone) {
		printk(KERN_ERR "zvo_pcie: Device not available, could not get driver data\n");
		ret = -ENODEV;
	} else if (!zdev->devbusy) {
		printk(KERN_ERR "zvo_pcie: Device already closed\n");
		ret = -EINVAL;
	} else {
		zdev->devbusy--;
		printk(KERN_INFO "zvo_pcie: Total interrupt count %d, unhandled count %d\n",
		       intr_count, unhandled_count);
		if (zdev->irq_requested) {
			free_irq(zdev->dev->irq, zdev->dev);
			zdev->irq_requested = 0;
		}
	}
	mutex_unlock(&zvo_lock);
	// May free the record, so it comes after the last use of zdev.
	zvo_pcie_put(zdev);
	kfree(zf);
	return ret;
}

/* Takes the device for an access to it; 0 when it is still there. */
static int zvo_pcie_get_io(zvo_pcie_t *zdev)
{
	// On success the read lock stays held and the caller must release it with up_read; on failure
	// it has already been dropped.
	down_read(&zdev->io_lock);
	if (zdev->gone) {
		up_read(&zdev->io_lock);
		return -ENODEV;
	}
	return 0;
}

/* Checks an access of count words from offset, which must lie inside a region of
 * len bytes (no overflow with 64 bits). Returns 1 when there are words to move,
 * 0 when there are none, else an error. */
static long zvo_pcie_check_words(int offset, int count, s64 len)
{
	// In a region of 4096 bytes, offset 4092 with count 1 ends at 4096 and passes, while count 2
	// ends at 4100 and is refused. The offset must be a multiple of 4. A zero or negative count
	// moves nothing and gives 0.
	if (offset < 0 || (offset & 3) || (s64)offset + 4 * (s64)count > len)
		return -EINVAL;
	return count > 0;
}

/* The same inside BAR 0 or 1. */
static long zvo_pcie_check_bar(zvo_pcie_t *zdev, int bar, int offset, int count)
{
	// Probe maps just these two BARs.
	if (bar != 0 && bar != 1)
		return -EINVAL;
	return zvo_pcie_check_words(offset, count, (s64)zdev->resource_len[bar]);
}

/* User words pass through a kernel buffer in chunks of this many, copied while
 * io_lock is not held: a user page whose fault blocks must not stall a remove. */
#define ZVO_PCIE_IO_CHUNK 64

/* Moves count words from the device to user memory, chunk by chunk; a fault
 * keeps the words stored before it. */
static long zvo_pcie_read_words(zvo_pcie_t *zdev, u32 __user *ubuf, int count,
				void (*read)(zvo_pcie_t *zdev, int index, int n, u32 *out, void *arg),
				void *arg)
{
	u32 words[ZVO_PCIE_IO_CHUNK];
	int done, n;

	// A count of 150 is moved as 64, 64 and 22 words. io_lock is taken anew for each chunk, so a
	// remove can get in between and the next chunk ends with -ENODEV.
	for (done = 0; done < count; done += n) {
		n = min(count - done, ZVO_PCIE_IO_CHUNK);
		if (zvo_pcie_get_io(zdev))
			return -ENODEV;
		read(zdev, done, n, words, arg);
		up_read(&zdev->io_lock);
		if (copy_to_user(ubuf + done, words, 4 * n))
			return -EFAULT;
	}
	return 0;
}

// arg points to the starting byte offset and index counts words: with offset 0, the second chunk
// has index 64 and starts at byte 256.
static void zvo_pcie_cfg_words(zvo_pcie_t *zdev, int index, int n, u32 *out, void *arg)
{
	int offset = *(int *)arg + 4 * index, i;

	for (i = 0; i < n; i++)
		pci_read_config_dword(zdev->dev, offset + 4 * i, &out[i]);
}

static void zvo_pcie_bar_words(zvo_pcie_t *zdev, int index, int n, u32 *out, void *arg)
{
	const struct cmd_memread32 *c = arg;
	// Worked out again for each chunk, while io_lock is held, so the address is never carried
	// across a remove.
	void __iomem *base = zdev->mmio_addr[c->bar] + c->offset + 4 * index;
	int i;

	for (i = 0; i < n; i++)
		out[i] = ioread32(base + 4 * i);
}

static long zvo_ioctl_cfgread(zvo_pcie_t *zdev, void __user *argp)
{
	struct cmd_cfgread32 c;
	long ret;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	ret = zvo_pcie_check_words(c.offset, c.count, ZVO_PCIE_CFG_SPACE_SIZE);
	// Ends here both for an error and for a request with no words, which succeeds without touching
	// the device.
	if (ret <= 0)
		return ret;
	return zvo_pcie_read_words(zdev, (u32 __user *)c.buf, c.count, zvo_pcie_cfg_words, &c.offset);
}

static long zvo_ioctl_memread(zvo_pcie_t *zdev, void __user *argp)
{
	struct cmd_memread32 c;
	long ret;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	ret = zvo_pcie_check_bar(zdev, c.bar, c.offset, c.count);
	if (ret <= 0)
		return ret;
	return zvo_pcie_read_words(zdev, (u32 __user *)c.buf, c.count, zvo_pcie_bar_words, &c);
}

// Mirrors the read path with the order reversed: a chunk is copied from the user without io_lock,
// then written to the BAR with it held. A fault or a removal leaves earlier chunks written.
static long zvo_ioctl_memwrite(zvo_pcie_t *zdev, void __user *argp)
{
	struct cmd_memwrite32 c;
	u32 words[ZVO_PCIE_IO_CHUNK];
	void __iomem *base;
	u32 __user *ubuf;
	unsigned long left;
	long ret;
	int done, n, copied, i;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	ret = zvo_pcie_check_bar(zdev, c.bar, c.offset, c.count);
	if (ret <= 0)
		return ret;
	ubuf = (u32 __user *)c.buf;
	for (done = 0; done < c.count; done += n) {
		n = min(c.count - done, ZVO_PCIE_IO_CHUNK);
		/* The words copied whole before a fault are still written. */
		left = copy_from_user(words, ubuf + done, 4 * n);
		// left is the number of bytes not copied. If 10 of 256 bytes are missing, 246 / 4 gives 61
		// whole words, which are written before -EFAULT is returned.
		copied = (4 * n - (int)left) / 4;
		if (copied > 0) {
			if (zvo_pcie_get_io(zdev))
				return -ENODEV;
			base = zdev->mmio_addr[c.bar] + c.offset + 4 * done;
			for (i = 0; i < copied; i++)
				iowrite32(words[i], base + 4 * i);
			up_read(&zdev->io_lock);
		}
		if (left)
			return -EFAULT;
	}
	return 0;
}

// The kernel address from user space serves purely as a key: it is compared with this file's
// buffers and not dereferenced. The caller holds buf_lock, and an unknown key gives NULL.
static struct zvo_dmabuf *zvo_pcie_find_buf(struct zvo_pcie_file *zf, uint64_t kaddr)
{
	struct zvo_dmabuf *b;

	list_for_each_entry(b, &zf->bufs, node)
		if ((uint64_t)(unsigned long)b->kaddr == kaddr)
			return b;
	return NULL;
}

// Allocates a buffer, reports its addresses and then links it to this file, which owns it until it
// is freed explicitly or the file is released.
static long zvo_ioctl_allocdmabuf(struct zvo_pcie_file *zf, void __user *argp)
{
	struct cmd_allocdmabuf c;
	struct zvo_dmabuf *b;
	size_t size;
	unsigned long off;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	if (c.size <= 0)
		return -EINVAL;
	// With 4096-byte pages a request of 5000 bytes becomes 8192. Whole pages are needed because
	// mmap hands them out page by page.
	size = PAGE_ALIGN((size_t)c.size);

	b = kzalloc(sizeof(*b), GFP_KERNEL);
	/* Whole zeroed pages: user space maps them at their physical address.
	 * Larger than the cap fails like any allocation the kernel cannot serve. */
	if (b && size <= ZVO_PCIE_MAX_DMABUF)
		b->kaddr = alloc_pages_exact(size, GFP_KERNEL | GFP_DMA | __GFP_ZERO | __GFP_NOWARN);
	// Covers a failed record, an oversized request and a failed page allocation alike; kfree
	// accepts NULL.
	if (!b || !b->kaddr) {
		kfree(b);
		printk(KERN_ERR "Failed to allocate DMA memory\n");
		return -ENOMEM;
	}
	b->mapped_size = size;
	b->phys = virt_to_phys(b->kaddr);
	for (off = 0; off < size; off += PAGE_SIZE)
		SetPageReserved(virt_to_page(b->kaddr + off));

	c.mappedSize = (int)size;
	c.kernelAddr = (uint64_t)(unsigned long)b->kaddr;
	c.physAddr = (uint64_t)b->phys;
	/* Handed out only once the caller has the record. */
	if (copy_to_user(argp, &c, sizeof(c))) {
		// The buffer is not on the list yet, so no other call can find it and no lock is needed.
		zvo_pcie_free_buf(b);
		return -EFAULT;
	}
	mutex_lock(&zf->buf_lock);
	list_add_tail(&b->node, &zf->bufs);
	mutex_unlock(&zf->buf_lock);
	return 0;
}

static long zvo_ioctl_freedmabuf(struct zvo_pcie_file *zf, void __user *argp)
{
	struct cmd_allocdmabuf c;
	struct zvo_dmabuf *b;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	mutex_lock(&zf->buf_lock);
	b = zvo_pcie_find_buf(zf, c.kernelAddr);
	if (!b) {
		mutex_unlock(&zf->buf_lock);
		return -EINVAL;
	}
	// Refused while the device or a user mapping can still reach the pages, which would otherwise
	// be reused underneath them.
	if (b->dev_mapped || b->user_maps) {
		mutex_unlock(&zf->buf_lock);
		return -EBUSY;
	}
	// Unlinking under the lock means that of two concurrent frees just one finds the buffer; the
	// other gets -EINVAL.
	list_del(&b->node);
	mutex_unlock(&zf->buf_lock);
	zvo_pcie_free_buf(b);
	return 0;
}

// Maps a buffer for the device and returns its bus address. io_lock is held across the mapping and
// its bookkeeping, so remove either comes first and the call fails, or comes later and finds the
// mapping recorded.
static long zvo_ioctl_dmamap(struct zvo_pcie_file *zf, zvo_pcie_t *zdev, void __user *argp)
{
	struct cmd_allocdmabuf c;
	struct zvo_dmabuf *b;
	enum dma_data_direction dir;
	dma_addr_t bus = 0;
	long ret = 0;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	if (c.size < 1)
		return -EINVAL;
	// Any direction other than ZVO_PCIE_DIR_TO_DEVICE is treated as from the device.
	dir = c.direction == ZVO_PCIE_DIR_TO_DEVICE ? DMA_TO_DEVICE : DMA_FROM_DEVICE;
	if (zvo_pcie_get_io(zdev))
		return -ENODEV;
	mutex_lock(&zf->buf_lock);
	b = zvo_pcie_find_buf(zf, c.kernelAddr);
	// The limit is the page-rounded size, so a buffer requested with 5000 bytes may be mapped with
	// up to 8192.
	if (!b || (size_t)c.size > b->mapped_size) {
		ret = -EINVAL;
		goto out;
	}
	// The record has room for one mapping; a second would overwrite the values needed to undo the
	// first.
	if (b->dev_mapped) {
		ret = -EBUSY;
		goto out;
	}
	bus = dma_map_single(&zdev->dev->dev, b->kaddr, c.size, dir);
	if (dma_mapping_error(&zdev->dev->dev, bus)) {
		ret = -ENOMEM;
		goto out;
	}
	b->dev_mapped = 1;
	b->bus = bus;
	b->map_size = c.size;
	b->map_dir = dir;
	c.busAddr = bus;
out:
	mutex_unlock(&zf->buf_lock);
	up_read(&zdev->io_lock);
	if (ret)
		return ret;

	if (copy_to_user(argp, &c, sizeof(c))) {
		/* The caller never learnt the mapping: take it back. */
		if (!zvo_pcie_get_io(zdev)) {
			// The locks were dropped for the copy, so another thread may have unmapped or freed
			// the buffer. It is looked up afresh and undone only if it still has this bus address.
			// If the device has gone, remove takes care of the mapping instead.
			mutex_lock(&zf->buf_lock);
			b = zvo_pcie_find_buf(zf, c.kernelAddr);
			if (b && b->dev_mapped && b->bus == bus)
				zvo_pcie_unmap_buf(zdev, b);
			mutex_unlock(&zf->buf_lock);
			up_read(&zdev->io_lock);
		}
		return -EFAULT;
	}
	return 0;
}

static long zvo_ioctl_dmaunmap(struct zvo_pcie_file *zf, zvo_pcie_t *zdev, void __user *argp)
{
	struct cmd_allocdmabuf c;
	struct zvo_dmabuf *b, *found = NULL;

	if (copy_from_user(&c, argp, sizeof(c)))
		return -EFAULT;
	if (zvo_pcie_get_io(zdev))
		return -ENODEV;
	mutex_lock(&zf->buf_lock);
	list_for_each_entry(b, &zf->bufs, node) {
		// Looked up by bus address, unlike the other calls. dev_mapped has to be tested as well,
		// because bus keeps its old value after an unmap.
		if (b->dev_mapped && (uint64_t)b->bus == c.busAddr) {
			found = b;
			break;
		}
	}
	/* The recorded size and direction, whatever the caller passes now. */
	if (found)
		zvo_pcie_unmap_buf(zdev, found);
	mutex_unlock(&zf->buf_lock);
	up_read(&zdev->io_lock);
	return found ? 0 : -EINVAL;
}

// Waits up to one second for an interrupt on queue q and consumes its flag. The flag does not
// count: three interrupts before the call satisfy one wait, and the next one sleeps.
static long zvo_pcie_wait_intr(zvo_pcie_t *zdev, int q)
{
	long ret;

	if (zdev->intr_event_flags[q]) {
		zdev->intr_event_flags[q] = 0;
		return 0;
	}
	// gone is part of the condition so that the wake-up from remove ends the sleep early.
	ret = wait_event_interruptible_timeout(zdev->intr_event_queues[q],
					       zdev->intr_event_flags[q] || READ_ONCE(zdev->gone),
					       msecs_to_jiffies(1000));
	// A negative result means that a signal interrupted the sleep; it is passed on unchanged.
	if (ret < 0) {
		printk(KERN_INFO "zvo_pcie: wait event error %ld channel %d\n", ret, q);
		return ret;
	}
	// The flag is tested before gone and the timeout, so an event that arrived in time is still
	// delivered.
	if (zdev->intr_event_flags[q]) {
		zdev->intr_event_flags[q] = 0;
		return 0;
	}
	if (READ_ONCE(zdev->gone))
		return -ENODEV;
	printk(KERN_INFO "zvo_pcie: Interrupt wait timeout at channel %d\n", q);
	return -1;
}

long zvo_pcie_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	struct zvo_pcie_file *zf = filp->private_data;
	zvo_pcie_t *zdev = zf ? zf->zdev : NULL;
	void __user *argp = (void __user *)arg;
	int q;

	// This is just an early exit, since the device can go right after it. The handlers that access
	// the device check again under io_lock.
	if (!zdev || READ_ONCE(zdev->gone)) {
		/* Limited: a caller looping here must not push the remove lines out of the log. */
		printk_ratelimited(KERN_ERR "Device not available, could not get driver data\n");
		return -ENODEV;
	}

	switch (cmd) {
	case IOCTL_CFGREAD32:
		return zvo_ioctl_cfgread(zdev, argp);
	case IOCTL_MEMREAD32:
		return zvo_ioctl_memread(zdev, argp);
	case IOCTL_MEMWRITE32:
		return zvo_ioctl_memwrite(zdev, argp);
	case IOCTL_ALLOCDMABUF:
		return zvo_ioctl_allocdmabuf(zf, argp);
	case IOCTL_FREEDMABUF:
		return zvo_ioctl_freedmabuf(zf, argp);
	case IOCTL_WAITINTR:
		if (get_user(q, (int __user *)argp))
			return -EFAULT;
		// The unsigned comparison also rejects negative queue numbers, which would index before
		// the arrays.
		if ((unsigned int)q >= ZVO_PCIE_INTR_QUEUES)
			return -EINVAL;
		return zvo_pcie_wait_intr(zdev, q);
	case IOCTL_DMAMAP:
		return zvo_ioctl_dmamap(zf, zdev, argp);
	case IOCTL_DMAUNMAP:
		return zvo_ioctl_dmaunmap(zf, zdev, argp);
	default:
		return -EINVAL;
	}
}

// The kernel calls this when an existing mapping is duplicated, for instance by fork or a split,
// but not for the first mapping, which zvo_pcie_mmap counts itself.
static void zvo_pcie_vm_open(struct vm_area_struct *vma)
{
	struct zvo_pcie_file *zf = vma->vm_file->private_data;
	struct zvo_dmabuf *b = vma->vm_private_data;

	mutex_lock(&zf->buf_lock);
	b->user_maps++;
	mutex_unlock(&zf->buf_lock);
}

// Once the count is back to 0, IOCTL_FREEDMABUF accepts the buffer again. zf is still valid here
// because the mapping holds a reference to the file.
static void zvo_pcie_vm_close(struct vm_area_struct *vma)
{
	struct zvo_pcie_file *zf = vma->vm_file->private_data;
	struct zvo_dmabuf *b = vma->vm_private_data;

	mutex_lock(&zf->buf_lock);
	b->user_maps--;
	mutex_unlock(&zf->buf_lock);
}

static const struct vm_operations_struct zvo_pcie_vm_ops = {
	.open = zvo_pcie_vm_open,
	.close = zvo_pcie_vm_close,
};

// Maps part or all of one of this file's buffers; the mmap offset is the physical address from
// IOCTL_ALLOCDMABUF. Addresses outside those buffers are refused, so the call gives no access to
// other memory.
int zvo_pcie_mmap(struct file *filp, struct vm_area_struct *vma)
{
	struct zvo_pcie_file *zf = filp->private_data;
	unsigned long len = vma->vm_end - vma->vm_start;
	unsigned long npages = len >> PAGE_SHIFT;
	unsigned long pgoff = vma->vm_pgoff;
	struct zvo_dmabuf *b, *found = NULL;
	int ret;

	/* Compared in pages, so no offset or length can wrap around. */
	mutex_lock(&zf->buf_lock);
	list_for_each_entry(b, &zf->bufs, node) {
		unsigned long first = PHYS_PFN(b->phys);
		unsigned long count = b->mapped_size >> PAGE_SHIFT;

		// For a buffer of 2 pages starting at page 4096, offset page 4097 with 1 page fits (1 <= 2
		// - 1), while 2 pages would run past the end and fail. The first test keeps the
		// subtraction from going below zero.
		if (pgoff >= first && pgoff - first < count && npages <= count - (pgoff - first)) {
			found = b;
			break;
		}
	}
	if (!found) {
		ret = -EINVAL;
		goto out;
	}
	// buf_lock stays held from the lookup to the count below, so the buffer cannot be freed in
	// between.
	ret = remap_pfn_range(vma, vma->vm_start, pgoff, len, vma->vm_page_prot);
	if (ret) {
		printk(KERN_ERR "remap_pfn_range failed\n");
		goto out;
	}
	// Set only after the mapping succeeded; a failed mmap must not lead to a vm_close that lowers
	// a count never raised.
	vma->vm_private_data = found;
	vma->vm_ops = &zvo_pcie_vm_ops;
	found->user_maps++;
out:
	mutex_unlock(&zf->buf_lock);
	return ret;
}
