// SPDX-License-Identifier: GPL-2.0
/* zvo_pcie: probe, remove, interrupt handler, module init and exit. */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/slab.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/version.h>

#include "zvo_pcie_drv.h"
#include "zvo_pcie_caps.h"

// Binds one PCI device to the driver and publishes it as a character device. Probe builds the
// record, maps BAR 0 and 1 and creates the device node, and sets zvo_pcie_bound last so that open
// finds a complete device. The interrupt handler turns the status register into per-queue flags
// and wake-ups for the waiting ioctl. Remove dismantles this in an order that lets a still open
// file keep the reference-counted record without reaching the hardware. zvo_lock serialises probe
// and remove with open and release.
DEFINE_MUTEX(zvo_lock);
// The record that open uses; NULL while no device is bound. Read and written under zvo_lock.
zvo_pcie_t *zvo_pcie_bound;
// Both counters are reset by open, raised by the interrupt handler and logged by release.
int intr_count;
int unhandled_count;

// One set of these objects is enough because probe refuses a second device while one is bound.
static int major;
static struct class *zvo_pcie_class;
static struct cdev *zvo_cdev;
static struct device *zvo_pcie_dev;

// Matches any device ID of the vendor; the zero entry ends the table.
static const struct pci_device_id zvo_ids[] = {
	{ PCI_DEVICE(ZVO_PCIE_VENDOR_ID, PCI_ANY_ID) },
	{ 0, }
};
MODULE_DEVICE_TABLE(pci, zvo_ids);

static void zvo_pcie_free_rec(struct kref *ref)
{
	kfree(container_of(ref, zvo_pcie_t, ref));
}

// Remove and release each drop a reference here, and whichever comes last frees the record. The
// caller must not touch zdev afterwards.
void zvo_pcie_put(zvo_pcie_t *zdev)
{
	kref_put(&zdev->ref, zvo_pcie_free_rec);
}

// The line is requested as shared, so the handler may run for another device's interrupt.
// zvo_pcie_irq_decide settles from the status and the open state what to clear, which queue to
// wake and whether to claim the interrupt.
irqreturn_t zvo_pcie_irqhandler(int irq, void *dev)
{
	struct pci_dev *pdev = dev;
	zvo_pcie_t *zdev = pci_get_drvdata(pdev);
	struct zvo_pcie_irq_action a;
	void __iomem *status_reg;

	if (!zdev)
		return IRQ_NONE;
	status_reg = zdev->mmio_addr[0] + ZVO_PCIE_INTR_STATUS;
	a = zvo_pcie_irq_decide(ioread32(status_reg), READ_ONCE(zdev->devbusy));
	if (a.write) {
		iowrite32(a.clear, status_reg);
		// Reading back pushes the posted write out to the device, so the status is cleared before
		// the handler returns.
		ioread32(status_reg);
	}
	if (a.queue >= 0) {
		// The flag is set before the wake-up, because the woken waiter tests it and would go back
		// to sleep if it were still 0. A negative queue means nobody is to be woken.
		zdev->intr_event_flags[a.queue] = 1;
		wake_up_interruptible(&zdev->intr_event_queues[a.queue]);
		intr_count++;
	}
	if (a.unhandled)
		unhandled_count++;
	return a.handled ? IRQ_HANDLED : IRQ_NONE;
}

/* Link parameters; codes outside the tables are reported, never used as indices. */
static void zvo_pcie_log_caps(struct pci_dev *pdev, int cap)
{
	u8 devcap = 0, devctl_hi = 0;
	u16 lnksta = 0;
	const char *speed;
	int bytes;

	// Offsets within the PCIe capability: 4 is the low byte of Device Capabilities, 9 the high
	// byte of Device Control and 0x12 Link Status. A high byte of 0x20, for example, holds code 2,
	// which is logged as 512 bytes.
	pci_read_config_byte(pdev, cap + 4, &devcap);
	pci_read_config_byte(pdev, cap + 9, &devctl_hi);
	pci_read_config_word(pdev, cap + 0x12, &lnksta);

	bytes = zvo_pcie_payload_bytes(devcap);
	if (bytes > 0)
		printk(KERN_INFO "zvo_pcie: Max payload size: %d bytes\n", bytes);
	else
		printk(KERN_INFO "zvo_pcie: Max payload size: unknown (code %d)\n", devcap & 0x7);

	bytes = zvo_pcie_mrrs_bytes(devctl_hi);
	if (bytes > 0)
		printk(KERN_INFO "zvo_pcie: Max MRRS is %d bytes\n", bytes);
	else
		printk(KERN_INFO "zvo_pcie: Max MRRS is unknown (code %d)\n", (devctl_hi >> 4) & 0x7);

	speed = zvo_pcie_link_speed(lnksta);
	if (speed)
		printk(KERN_INFO "zvo_pcie: Current link speed is %s\n", speed);
	else
		printk(KERN_INFO "zvo_pcie: Current link speed is unknown (code %d)\n", lnksta & 0xf);
}

// Records start and length and maps the BAR; the ioctls later check their offsets against
// resource_len. On failure mmio_addr stays NULL, so zvo_pcie_unmap_bars skips this BAR.
static int zvo_pcie_map_bar(zvo_pcie_t *zdev, struct pci_dev *pdev, int i)
{
	zdev->resource_addr[i] = pci_resource_start(pdev, i);
	if (!zdev->resource_addr[i]) {
		printk(KERN_ERR "zvo_pcie: Invalid resource address at BAR %d\n", i);
		return -ENODEV;
	}
	zdev->resource_len[i] = pci_resource_len(pdev, i);
	if (!zdev->resource_len[i]) {
		printk(KERN_ERR "zvo_pcie: Invalid resource len at BAR %d\n", i);
		return -ENODEV;
	}
	if (!(pci_resource_flags(pdev, i) & IORESOURCE_MEM)) {
		printk(KERN_ERR "zvo_pcie: BAR %d not mapped to I/O memory\n", i);
		return -ENODEV;
	}
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 6, 0)
	// ioremap_nocache was removed in 5.6; plain ioremap gives an uncached mapping as well.
	zdev->mmio_addr[i] = ioremap_nocache(zdev->resource_addr[i], zdev->resource_len[i]);
#else
	zdev->mmio_addr[i] = ioremap(zdev->resource_addr[i], zdev->resource_len[i]);
#endif
	if (!zdev->mmio_addr[i]) {
		printk(KERN_ERR "zvo_pcie: Failed to map BAR %d resource to kernel virtual address\n", i);
		return -1;
	}
	return 0;
}

// Copes with a half-finished probe: the record is allocated zeroed, so a BAR that was never mapped
// is NULL here.
static void zvo_pcie_unmap_bars(zvo_pcie_t *zdev)
{
	int i;

	for (i = 0; i < 2; i++) {
		if (zdev->mmio_addr[i])
			iounmap(zdev->mmio_addr[i]);
		zdev->mmio_addr[i] = NULL;
	}
}

// The node has to go before its class. Clearing both pointers makes a repeated call do nothing.
static void zvo_pcie_destroy_class(void)
{
	if (zvo_pcie_class) {
		if (zvo_pcie_dev)
			device_destroy(zvo_pcie_class, MKDEV(major, 0));
		class_destroy(zvo_pcie_class);
	}
	zvo_pcie_class = NULL;
	zvo_pcie_dev = NULL;
}

// Runs under zvo_lock from start to end, so an open that arrives once the char device is live
// waits until probe has finished. Each failure jumps to the label that undoes the steps completed
// so far, in reverse order.
static int zvo_pcie_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	zvo_pcie_t *zdev;
	dev_t devno;
	int cap, bits, ret, i;

	printk(KERN_DEFAULT "zvo_pcie_probe\n");
	mutex_lock(&zvo_lock);
	if (zvo_pcie_bound) {
		printk(KERN_INFO "zvo_pcie: Device %s refused, another device is bound.\n",
		       pci_name(pdev));
		ret = -EBUSY;
		goto out;
	}

	cap = pci_find_capability(pdev, PCI_CAP_ID_EXP);
	if (!cap) {
		printk(KERN_ERR "zvo_pcie: Can't get PCIe capability offset.\n");
		ret = -EINVAL;
		goto out;
	}
	zvo_pcie_log_caps(pdev, cap);

	ret = pci_enable_device(pdev);
	if (ret) {
		printk(KERN_ERR "zvo_pcie: Failed to enable PCIe device.\n");
		goto out;
	}
	// Without bus mastering the device could not start DMA of its own.
	pci_set_master(pdev);

	bits = 64;
	// Prefers 64-bit DMA addresses and falls back to 32 bits when the platform refuses them.
	ret = dma_set_mask_and_coherent(&pdev->dev, DMA_BIT_MASK(64));
	if (ret) {
		bits = 32;
		ret = dma_set_mask_and_coherent(&pdev->dev, DMA_BIT_MASK(32));
	}
	if (ret) {
		printk(KERN_ERR "zvo_pcie: Failed to set PCIe DMA mask.\n");
		goto err_disable;
	}
	printk(KERN_INFO "zvo_pcie: Supported PCIe DMA range is %d bits\n", bits);

	// Zeroed memory matters: devbusy, gone, irq_requested, opener and the BAR pointers all rely on
	// starting at 0.
	zdev = kzalloc(sizeof(*zdev), GFP_KERNEL);
	if (!zdev) {
		printk(KERN_ERR "zvo_pcie: Unable to allocate driver private structure.\n");
		ret = -ENOMEM;
		goto err_disable;
	}
	// The count starts at 1; this is probe's own reference, which remove drops.
	kref_init(&zdev->ref);
	init_rwsem(&zdev->io_lock);

	ret = pci_request_regions(pdev, DRV_NAME);
	if (ret) {
		printk(KERN_ERR "zvo_pcie: PCI request regions failed.\n");
		goto err_free;
	}

	for (i = 0; i < 2; i++) {
		ret = zvo_pcie_map_bar(zdev, pdev, i);
		if (ret)
			goto err_bars;
	}

	zdev->dev = pdev;
	pci_set_drvdata(pdev, zdev);

#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 4, 0)
	zvo_pcie_class = class_create(THIS_MODULE, "zvo-dev");
#else
	zvo_pcie_class = class_create("zvo-dev");
#endif
	if (IS_ERR(zvo_pcie_class)) {
		zvo_pcie_class = NULL;
		ret = -EBUSY;
		goto err_drvdata;
	}

	ret = alloc_chrdev_region(&devno, 0, 1, DRV_NAME);
	if (ret)
		goto err_class;
	// Kept because remove and zvo_pcie_destroy_class rebuild the device number from the major and
	// minor 0.
	major = MAJOR(devno);

	for (i = 0; i < ZVO_PCIE_INTR_QUEUES; i++)
		init_waitqueue_head(&zdev->intr_event_queues[i]);

	zvo_cdev = cdev_alloc();
	if (!zvo_cdev) {
		printk(KERN_ERR "zvo_pcie: Failed to allocate char device.\n");
		ret = -ENOMEM;
		goto err_region;
	}
	zvo_cdev->owner = THIS_MODULE;
	zvo_cdev->ops = &zvo_fops;
	zvo_cdev->dev = devno;
	ret = cdev_add(zvo_cdev, devno, 1);
	if (ret) {
		printk(KERN_ERR "zvo_pcie: Failed to add char device.\n");
		goto err_cdev;
	}

	zvo_pcie_dev = device_create(zvo_pcie_class, NULL, MKDEV(major, 0), NULL, DRV_NAME);
	if (IS_ERR(zvo_pcie_dev)) {
		printk(KERN_ERR "zvo_pcie: Failed to create device node.\n");
		ret = PTR_ERR(zvo_pcie_dev);
		// Stops zvo_pcie_destroy_class from destroying a node that was not created.
		zvo_pcie_dev = NULL;
		goto err_cdev;
	}

	zvo_pcie_bound = zdev;
	mutex_unlock(&zvo_lock);
	return 0;

err_cdev:
	/* cdev_del also drops a cdev that was never added */
	cdev_del(zvo_cdev);
	zvo_cdev = NULL;
err_region:
	unregister_chrdev_region(devno, 1);
err_class:
	zvo_pcie_destroy_class();
err_drvdata:
	pci_set_drvdata(pdev, NULL);
err_bars:
	zvo_pcie_unmap_bars(zdev);
	pci_release_regions(pdev);
err_free:
	// Freed directly rather than through zvo_pcie_put: the record was never published, so no file
	// can hold a reference.
	kfree(zdev);
err_disable:
	pci_disable_device(pdev);
out:
	mutex_unlock(&zvo_lock);
	return ret;
}

// The order matters: stop new opens, silence the interrupt, mark the device gone, wake sleepers,
// undo DMA mappings, and only then unmap the BARs and disable the device.
static void zvo_pcie_remove(struct pci_dev *pdev)
{
	zvo_pcie_t *zdev;
	int i;

	mutex_lock(&zvo_lock);
	zdev = pci_get_drvdata(pdev);
	if (zvo_pcie_bound && zvo_pcie_bound == zdev)
		zvo_pcie_bound = NULL;

	zvo_pcie_destroy_class();
	if (zvo_cdev) {
		printk(KERN_DEFAULT "zvo_pcie: Unregistering char device driver.\n");
		// Files that are already open can still call into zvo_fops after this, which is why the
		// gone flag is needed.
		cdev_del(zvo_cdev);
		unregister_chrdev_region(MKDEV(major, 0), 1);
		zvo_cdev = NULL;
	}

	if (!zdev)
		goto out;

	/* An open file keeps the record; leave it nothing that touches the device. */
	if (zdev->irq_requested) {
		// free_irq waits for a running handler, so none can touch the BARs once they are unmapped.
		// Clearing irq_requested keeps release from freeing the interrupt a second time.
		free_irq(pdev->irq, pdev);
		zdev->irq_requested = 0;
	}
	// Waits for accesses in progress to finish; later ones find gone set and return -ENODEV.
	down_write(&zdev->io_lock);
	zdev->gone = 1;
	up_write(&zdev->io_lock);
	for (i = 0; i < ZVO_PCIE_INTR_QUEUES; i++)
		wake_up_interruptible_all(&zdev->intr_event_queues[i]);
	// The opener cannot vanish meanwhile, since release needs zvo_lock. Its buffers stay allocated
	// until the file is closed.
	if (zdev->opener)
		zvo_pcie_unmap_all(zdev->opener, zdev);

	zvo_pcie_unmap_bars(zdev);
	printk(KERN_INFO "Relasing PCI regions and disabling device.\n");
	pci_release_regions(pdev);
	pci_disable_device(pdev);
	pci_set_drvdata(pdev, NULL);
	// Frees the record now if no file is open, otherwise when release drops the last reference.
	zvo_pcie_put(zdev);
out:
	mutex_unlock(&zvo_lock);
}

static struct pci_driver zvo_pcie_driver = {
	.name = DRV_NAME,
	.id_table = zvo_ids,
	.probe = zvo_pcie_probe,
	.remove = zvo_pcie_remove,
};

static int __init pci_zvo_init(void)
{
	return pci_register_driver(&zvo_pcie_driver);
}

static void __exit pci_zvo_exit(void)
{
	// Unregistering calls zvo_pcie_remove for a device that is still bound.
	pci_unregister_driver(&zvo_pcie_driver);
}

module_init(pci_zvo_init);
module_exit(pci_zvo_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("PCIe driver for the FPGA board: registers, DMA buffers and interrupts");
