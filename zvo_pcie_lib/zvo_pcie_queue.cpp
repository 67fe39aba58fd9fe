// Eight DMA descriptor queues, each served in order by its own worker thread.
#include <sys/ioctl.h>

#include <cstdlib>

#include "zvo_pcie_queue.h"

// Runs DMA transfers asynchronously. zvo_pcie_dma_enqueue appends a descriptor to the queue chosen
// by direction and channel; that queue's worker programs the registers, waits for the interrupt
// through an ioctl, unmaps the buffer, runs the callback and only then removes the descriptor.
// Each queue's mutex guards its list, count and running flag, and is released during the transfer
// so callers can keep appending.
dma_queue dma_queues[ZVO_PCIE_NUM_QUEUES];
pthread_t wait_tids[ZVO_PCIE_NUM_QUEUES];

namespace {
int started = 0; // worker threads running
bool synced = false; // mutexes and conditions made; kept for late callers after a close
}

int zvo_pcie_queue_init(void)
{
	for (dma_queue &q : dma_queues) {
		if (!synced) {
			pthread_mutex_init(&q.mutex, nullptr);
			pthread_cond_init(&q.cond, nullptr);
		}
		pthread_mutex_lock(&q.mutex);
		q.count = 0;
		q.head = q.tail = nullptr;
		q.running = 1;
		pthread_mutex_unlock(&q.mutex);
	}
	synced = true;
	// The counter stops at the first failed creation, so zvo_pcie_queue_stop joins exactly the
	// threads that exist.
	for (started = 0; started < ZVO_PCIE_NUM_QUEUES; ++started)
		if (pthread_create(&wait_tids[started], nullptr, zvo_pcie_dma_wait, &dma_queues[started]) != 0)
			break;
	if (started == ZVO_PCIE_NUM_QUEUES)
		return 0;
	zvo_pcie_queue_stop();
	return -1;
}

void zvo_pcie_queue_stop(void)
{
	// All queues are told to stop before the first join, so they drain in parallel. The broadcast
	// reaches idle workers as well as callers blocked on a full queue.
	for (dma_queue &q : dma_queues) {
		pthread_mutex_lock(&q.mutex);
		q.running = 0;
		pthread_cond_broadcast(&q.cond);
		pthread_mutex_unlock(&q.mutex);
	}
	for (int i = 0; i < started; ++i)
		pthread_join(wait_tids[i], nullptr);
	started = 0;
}

// With max_channels 8, a read on channel 2 maps to queue 2 and a write on channel 2 to 4 + 2 = 6.
int zvo_pcie_desc_to_queue(const dma_descriptor *desc)
{
	if (desc->dma_direction == DMA_DIR_WR)
		return max_channels / 2 + desc->dma_channel;
	return desc->dma_channel;
}

int zvo_pcie_dma_enqueue(Zvo_DMABuf *buf, int channel, int dir, Zvo_DMACallback callback)
{
	// A channel out of range would land in a queue of the other direction.
	if (!buf || channel < 0 || channel >= max_channels)
		return ZVO_ERR_INVAL;
	auto *desc = static_cast<dma_descriptor *>(calloc(1, sizeof(dma_descriptor)));
	if (!desc)
		return ZVO_ERR_NOMEM;
	desc->dma_channel = channel;
	desc->dma_direction = dir;
	desc->dma_buf = buf;
	desc->dma_callback = callback;
	desc->dma_channel_hw = zvo_pcie_desc_to_queue(desc);
	if (desc->dma_channel_hw < 0 || desc->dma_channel_hw >= ZVO_PCIE_NUM_QUEUES) {
		free(desc);
		return ZVO_ERR_INVAL;
	}
	dma_queue &q = dma_queues[desc->dma_channel_hw];
	pthread_mutex_lock(&q.mutex);
	// A full queue blocks the caller until the worker removes a descriptor; testing running as
	// well lets a stop release it.
	while (q.running && q.count >= ZVO_PCIE_QUEUE_DEPTH)
		pthread_cond_wait(&q.cond, &q.mutex);
	if (!q.running) { // library not open, or closing
		pthread_mutex_unlock(&q.mutex);
		free(desc);
		return ZVO_ERR_INVAL;
	}
	// An active transfer still counts, so a count of 0 means the list is empty and tail must not
	// be followed.
	if (q.count == 0)
		q.head = desc;
	else
		q.tail->next = desc;
	q.tail = desc;
	desc->next = nullptr;
	q.count++;
	pthread_cond_signal(&q.cond);
	pthread_mutex_unlock(&q.mutex);
	return ZVO_SUCCESS;
}

void *zvo_pcie_dma_wait(void *arg)
{
	dma_queue &q = *static_cast<dma_queue *>(arg);
	pthread_mutex_lock(&q.mutex);
	for (;;) {
		// Head is tested before running, so descriptors queued before a stop are still carried
		// out.
		while (!q.head && q.running)
			pthread_cond_wait(&q.cond, &q.mutex);
		if (!q.head)
			break; // closing, and nothing left to do
		// The descriptor stays at the head while the lock is released, so new ones link behind it.
		dma_descriptor *desc = q.head;
		pthread_mutex_unlock(&q.mutex);

		int rc = desc->dma_direction == DMA_DIR_WR ? zvo_pcie_s2c_start(desc) : zvo_pcie_c2s_start(desc);
		// Any failure of the wait is reported as DMA_STATUS_TIMEOUT, whatever its cause.
		desc->dma_status = ioctl(driverfd, IOCTL_WAITINTR, &desc->dma_channel_hw) < 0 ? DMA_STATUS_TIMEOUT
		                                                                              : DMA_STATUS_OK;
		// The start functions return nonzero only when mapping failed, and then there is nothing
		// to unmap.
		if (rc == 0)
			zvo_pcie_dma_unmap(desc);
		// Runs without the mutex held, so it may enqueue again; the next descriptor of this queue
		// waits until it returns.
		if (desc->dma_callback)
			desc->dma_callback(desc->dma_buf, desc->dma_channel, desc->dma_status);

		pthread_mutex_lock(&q.mutex);
		// Read only under the lock, because a caller may have linked a successor during the
		// transfer.
		q.head = desc->next;
		if (!q.head)
			q.tail = nullptr;
		q.count--;
		pthread_cond_signal(&q.cond);
		free(desc);
	}
	pthread_mutex_unlock(&q.mutex);
	return nullptr;
}

int zvo_pcie_dma_map(dma_descriptor *desc)
{
	Zvo_DMABuf *buf = desc->dma_buf;
	// Kept in the buffer so that zvo_pcie_dma_unmap passes the same direction as the mapping.
	buf->direction = desc->dma_direction;
	cmd_allocdmabuf cmd{};
	cmd.kernelAddr = buf->kernelAddr;
	cmd.size = buf->mappedSize;
	cmd.direction = buf->direction;
	int rc = ioctl(driverfd, IOCTL_DMAMAP, &cmd);
	if (rc < 0)
		return rc;
	buf->busAddr = cmd.busAddr;
	return 0;
}

int zvo_pcie_dma_unmap(dma_descriptor *desc)
{
	Zvo_DMABuf *buf = desc->dma_buf;
	cmd_allocdmabuf cmd{};
	cmd.busAddr = buf->busAddr;
	cmd.size = buf->mappedSize;
	cmd.direction = buf->direction;
	int rc = ioctl(driverfd, IOCTL_DMAUNMAP, &cmd);
	return rc < 0 ? rc : 0;
}

namespace {

void writeReg(int bar, int offset, uint32_t value) { Zvo_MemWrite32(bar, &value, offset, 1); }

// Interface cycles of one transfer; 0 when the width is unknown.
uint32_t window(const Zvo_DMABuf *buf)
{
	if (intf_width <= 0)
		return 0;
	// For example, 4 packets of 4096 bytes on a 32-byte interface give 512 cycles.
	return buf->packetCount * (uint32_t)buf->size / (uint32_t)intf_width;
}

} // namespace

int zvo_pcie_c2s_start(dma_descriptor *desc)
{
	int rc = zvo_pcie_dma_map(desc);
	if (rc < 0)
		return rc;
	const Zvo_DMABuf *buf = desc->dma_buf;
	int q = desc->dma_channel_hw, ch = desc->dma_channel;
	writeReg(0, Q_PKT_COUNT(q), buf->packetCount);
	// The 64-bit bus address goes out in two halves: 0x123456000 becomes low 0x23456000 and high
	// 0x1.
	writeReg(1, UL_ADDR_LO(ch), (uint32_t)buf->busAddr);
	writeReg(1, UL_ADDR_HI(ch), (uint32_t)(buf->busAddr >> 32));
	writeReg(1, UL_SIZE(ch), (uint32_t)buf->size);
	writeReg(1, UL_TPUT_WINDOW(ch), window(buf));
	// Written last, after address, size and window are set; 4 packets give 0x00040001.
	writeReg(1, UL_CTRL(ch), (buf->packetCount << 16) | 1);
	return 0;
}

// Unlike the other direction, address and size go to BAR 0 registers indexed by hardware queue,
// while the BAR 1 registers are still indexed by channel.
int zvo_pcie_s2c_start(dma_descriptor *desc)
{
	int rc = zvo_pcie_dma_map(desc);
	if (rc < 0)
		return rc;
	const Zvo_DMABuf *buf = desc->dma_buf;
	int q = desc->dma_channel_hw, ch = desc->dma_channel;
	writeReg(0, Q_PKT_COUNT(q), buf->packetCount);
	writeReg(0, Q_ADDR_LO(q), (uint32_t)buf->busAddr);
	writeReg(0, Q_ADDR_HI(q), (uint32_t)(buf->busAddr >> 32));
	writeReg(0, Q_SIZE(q), (uint32_t)buf->size);
	writeReg(1, UL_SIZE(ch), (uint32_t)buf->size);
	writeReg(1, UL_TPUT_WINDOW(ch), window(buf));
	writeReg(1, UL_CTRL(ch), 2);
	// Clearing first makes the register change even when the packet count equals that of the
	// previous transfer.
	writeReg(0, Q_CTRL(q), 0);
	writeReg(0, Q_CTRL(q), (buf->packetCount << 16) | 1);
	return 0;
}
