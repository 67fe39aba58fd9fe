/* User-space library of the zvo_pcie device: registers, DMA buffers and transfers. */
#ifndef ZVO_PCIE_API_H
#define ZVO_PCIE_API_H

#include <stdint.h>

#include "zvo_pcie_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dma_direction {
	DMA_DIR_RD = 1, /* card to system: the device writes the buffer */
	DMA_DIR_WR = 2  /* system to card: the device reads the buffer */
} dma_direction;

typedef enum Zvo_DMAStatus {
	DMA_STATUS_OK = 1,
	DMA_STATUS_TIMEOUT = 2
} Zvo_DMAStatus;

typedef struct Zvo_DMABuf {
	int size;             /* requested size in bytes */
	int mappedSize;       /* size rounded up to whole pages */
	int direction;        /* direction of the transfer that last mapped it */
	uint32_t packetCount; /* packets per transfer, set by the caller */
	uint64_t kernelAddr;
	uint64_t userAddr;    /* the buffer in this process */
	uint64_t busAddr;     /* the buffer for the device while mapped */
} Zvo_DMABuf;

/* Runs on the worker thread of the transfer's queue; status is a Zvo_DMAStatus. */
typedef void (*Zvo_DMACallback)(Zvo_DMABuf *dmabuf, int channel, int status);

/* DMA engine registers (byte offsets): BAR0 */
#define RESET_CTRL 0x04
#define INTR_STATUS 0x10
#define INTR_ENABLE 0x20
#define HW_INFO 0x38
#define Q_ADDR_LO(q) (0x40 + 0x20 * (q))
#define Q_ADDR_HI(q) (0x44 + 0x20 * (q))
#define Q_SIZE(q) (0x48 + 0x20 * (q))
#define Q_CTRL(q) (0x4C + 0x20 * (q))
#define Q_PKT_COUNT(q) (0x50 + 0x20 * (q))
/* BAR1 */
#define UL_SIZE(ch) (0x800 + 0x40 * (ch))
#define UL_ADDR_LO(ch) (0x804 + 0x40 * (ch))
#define UL_ADDR_HI(ch) (0x808 + 0x40 * (ch))
#define UL_CTRL(ch) (0x80C + 0x40 * (ch))
#define UL_GEN_PKT_CNT(ch) (0x810 + 0x40 * (ch))
#define UL_CHK_PKT_CNT(ch) (0x814 + 0x40 * (ch))
#define UL_ERR_PKT_CNT(ch) (0x818 + 0x40 * (ch))
#define UL_TPUT_WINDOW(ch) (0x824 + 0x40 * (ch))
#define UL_C2S_BUSY(ch) (0x828 + 0x40 * (ch))
#define UL_S2C_BUSY(ch) (0x834 + 0x40 * (ch))

/* Process-wide state, set by Zvo_Init (intf_width also by the tool after its reset). */
extern int driverfd;
extern int max_channels;
extern int intf_width;

int Zvo_Init(void);
/* Finishes the queued transfers, stops and joins the worker threads, closes the node. */
void Zvo_Close(void);

int Zvo_MemRead32(int bar, uint32_t *buf, int offset, int count);
int Zvo_MemWrite32(int bar, uint32_t *buf, int offset, int count);
int Zvo_CfgRead32(uint32_t *buf, int offset, int count);

Zvo_DMABuf *Zvo_AllocDMABuf(int size);
void Zvo_FreeDMABuf(Zvo_DMABuf *dmabuf);

int Zvo_Reset(void);
int Zvo_GetChannelCount(void);
int Zvo_GetIntfWidth(void);

int Zvo_ReadDMA(int channel, Zvo_DMABuf *buf, Zvo_DMACallback callback);
int Zvo_WriteDMA(int channel, Zvo_DMABuf *buf, Zvo_DMACallback callback);

#ifdef __cplusplus
}
#endif

#endif /* ZVO_PCIE_API_H */
