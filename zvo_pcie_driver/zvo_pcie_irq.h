/* Interrupt decision of the zvo_pcie module: what to do for one read of the
 * DMA engine's interrupt status register. Plain C without kernel headers so
 * that user-space tests can include it too. */
#ifndef ZVO_PCIE_IRQ_H
#define ZVO_PCIE_IRQ_H

/* Interrupt status register on BAR0: bit i is queue i's completion, write 1 to clear. */
#define ZVO_PCIE_INTR_STATUS 0x10
#define ZVO_PCIE_INTR_QUEUES 8
/* What a read returns once the device has dropped off the bus. */
#define ZVO_PCIE_STATUS_GONE 0xFFFFFFFFu

struct zvo_pcie_irq_action {
	int handled;            /* claim the interrupt (IRQ_HANDLED) */
	int write;              /* write clear to the status register, then read it back */
	unsigned int clear;
	int queue;              /* queue to flag and wake, -1 for none */
	int unhandled;          /* count the interrupt as unhandled */
};

/* status: the value read from the status register; busy: the node is open. */
static inline struct zvo_pcie_irq_action zvo_pcie_irq_decide(unsigned int status, int busy)
{
	struct zvo_pcie_irq_action a = { 0, 0, 0u, -1, 0 };
	int i;

	if (status == ZVO_PCIE_STATUS_GONE) {
		/* Device gone: not ours, and nothing to write to. */
		a.unhandled = busy ? 1 : 0;
		return a;
	}
	if (!busy) {
		/* Nobody waits: clear whatever is pending. */
		a.write = 1;
		a.clear = status;
		return a;
	}
	for (i = 0; i < ZVO_PCIE_INTR_QUEUES; i++) {
		if (status & (1u << i)) {
			a.handled = 1;
			a.write = 1;
			a.clear = 1u << i;
			a.queue = i;
			return a;
		}
	}
	a.unhandled = 1;
	return a;
}

#endif /* ZVO_PCIE_IRQ_H */
