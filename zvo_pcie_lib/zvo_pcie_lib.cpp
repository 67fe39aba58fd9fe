// User-space library over the zvo_pcie device node.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zvo_pcie_api.h"
#include "zvo_pcie_internal.h"
#include "zvo_pcie_queue.h"

// Opens the device node and offers register access, DMA buffers and transfers on top of it.
// Zvo_Init has to succeed first: it fills the shared driverfd, max_channels and intf_width, then
// starts the queue workers. Register and buffer calls issue ioctls on driverfd directly, while
// Zvo_ReadDMA and Zvo_WriteDMA only queue a descriptor and leave the transfer to a worker.
// Zvo_Close undoes this in reverse order.
int driverfd = -1;
int max_channels = 0;
int intf_width = 0;

namespace {

bool initialized = false;

// MEMREAD32 and MEMWRITE32 take records with the same fields.
template <class Cmd> int barAccess(unsigned long request, int bar, uint32_t *buf, int offset, int count)
{
	if ((bar != 0 && bar != 1) || !buf || offset < 0 || offset % 4)
		return ZVO_ERR_INVAL;
	Cmd cmd{};
	cmd.bar = bar;
	cmd.buf = buf;
	cmd.offset = offset;
	cmd.count = count;
	return ioctl(driverfd, request, &cmd) ? ZVO_ERR_IOCTL : ZVO_SUCCESS;
}

// HW_INFO, or -1 when it cannot be read.
int64_t hwInfo()
{
	uint32_t value = 0;
	if (Zvo_MemRead32(0, &value, HW_INFO, 1) != ZVO_SUCCESS)
		return -1;
	// Widened from unsigned 32 bits, so a register value of 0xFFFFFFFF stays positive and distinct
	// from -1.
	return value;
}

} // namespace

int Zvo_Init(void)
{
	if (initialized)
		return ZVO_ERR_DRIVER;
	int fd = open(ZVO_PCIE_DEVICE_NODE, O_RDWR);
	if (fd < 0)
		return ZVO_ERR_DRIVER;
	// Set before the two getters below, since their register reads go through driverfd.
	driverfd = fd;
	max_channels = Zvo_GetChannelCount();
	intf_width = Zvo_GetIntfWidth();
	// Without HW_INFO the queue numbers and windows would be guesses.
	if (max_channels < 0 || intf_width < 0) {
		close(fd);
		driverfd = -1;
		return ZVO_ERR_IOCTL;
	}
	if (zvo_pcie_queue_init() != 0) {
		close(fd);
		driverfd = -1;
		return ZVO_ERR_NOMEM;
	}
	initialized = true;
	return ZVO_SUCCESS;
}

// Must not be called from a DMA callback: callbacks run on the worker threads that are joined
// here.
void Zvo_Close(void)
{
	if (!initialized)
		return;
	// Workers finish queued transfers through driverfd, so they must end before it is closed.
	zvo_pcie_queue_stop();
	close(driverfd);
	driverfd = -1;
	initialized = false;
}

int Zvo_MemRead32(int bar, uint32_t *buf, int offset, int count)
{
	return barAccess<cmd_memread32>(IOCTL_MEMREAD32, bar, buf, offset, count);
}

int Zvo_MemWrite32(int bar, uint32_t *buf, int offset, int count)
{
	return barAccess<cmd_memwrite32>(IOCTL_MEMWRITE32, bar, buf, offset, count);
}

int Zvo_CfgRead32(uint32_t *buf, int offset, int count)
{
	if (!buf || offset < 0 || offset % 4)
		return ZVO_ERR_INVAL;
	cmd_cfgread32 cmd{};
	cmd.buf = buf;
	cmd.offset = offset;
	cmd.count = count;
	return ioctl(driverfd, IOCTL_CFGREAD32, &cmd) ? ZVO_ERR_IOCTL : ZVO_SUCCESS;
}

Zvo_DMABuf *Zvo_AllocDMABuf(int size)
{
	if (size <= 0)
		return nullptr;
	auto *buf = static_cast<Zvo_DMABuf *>(calloc(1, sizeof(Zvo_DMABuf)));
	if (!buf)
		return nullptr;
	cmd_allocdmabuf cmd{};
	cmd.size = size;
	if (ioctl(driverfd, IOCTL_ALLOCDMABUF, &cmd) != 0) {
		printf("Memory allocation Failed\n");
		free(buf);
		return nullptr;
	}
	buf->size = size;
	buf->mappedSize = cmd.mappedSize;
	buf->kernelAddr = cmd.kernelAddr;
	// The driver's physAddr serves as the mmap offset, and mappedSize, not the requested size, is
	// the length that munmap needs later.
	void *user = mmap(nullptr, (size_t)cmd.mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, driverfd,
	                  (off_t)cmd.physAddr);
	if (user == MAP_FAILED) {
		printf("Memory map Failed\n");
		ioctl(driverfd, IOCTL_FREEDMABUF, &cmd);
		free(buf);
		return nullptr;
	}
	buf->userAddr = reinterpret_cast<uint64_t>(user);
	return buf;
}

// Call only when no queued transfer still uses the buffer, because descriptors hold just the
// pointer.
void Zvo_FreeDMABuf(Zvo_DMABuf *dmabuf)
{
	if (!dmabuf)
		return;
	munmap(reinterpret_cast<void *>(dmabuf->userAddr), (size_t)dmabuf->mappedSize);
	cmd_allocdmabuf cmd{};
	cmd.size = dmabuf->mappedSize;
	cmd.kernelAddr = dmabuf->kernelAddr;
	ioctl(driverfd, IOCTL_FREEDMABUF, &cmd);
	free(dmabuf);
}

int Zvo_Reset(void)
{
	uint32_t value = 1;
	Zvo_MemWrite32(0, &value, RESET_CTRL, 1);
	usleep(1000);
	value = 2;
	return Zvo_MemWrite32(0, &value, RESET_CTRL, 1);
}

int Zvo_GetChannelCount(void)
{
	int64_t value = hwInfo();
	return value < 0 ? -1 : (int)(value & 0xFF);
}

// Bits 16 and up hold the width in bits, returned in bytes: 0x01000004 gives 256 / 8 = 32 here and
// 4 channels above.
int Zvo_GetIntfWidth(void)
{
	int64_t value = hwInfo();
	return value < 0 ? -1 : (int)(value >> 16) / 8;
}

int Zvo_ReadDMA(int channel, Zvo_DMABuf *buf, Zvo_DMACallback callback)
{
	return zvo_pcie_dma_enqueue(buf, channel, DMA_DIR_RD, callback);
}

int Zvo_WriteDMA(int channel, Zvo_DMABuf *buf, Zvo_DMACallback callback)
{
	return zvo_pcie_dma_enqueue(buf, channel, DMA_DIR_WR, callback);
}
