// Descriptor queues of the DMA engine, one worker thread each.
#ifndef ZVO_PCIE_QUEUE_H
#define ZVO_PCIE_QUEUE_H

#include <pthread.h>

#include "zvo_pcie_api.h"
#include "zvo_pcie_internal.h"

#define ZVO_PCIE_QUEUE_DEPTH 1024

typedef struct dma_descriptor {
	int dma_direction;
	int dma_channel;
	int dma_channel_hw;
	int dma_status;
	Zvo_DMABuf *dma_buf;
	Zvo_DMACallback dma_callback;
	struct dma_descriptor *next;
} dma_descriptor;

typedef struct dma_queue {
	int count; // queued, the one in progress included
	dma_descriptor *head;
	dma_descriptor *tail;
	pthread_mutex_t mutex;
	pthread_cond_t cond;
	int running; // accepts descriptors; cleared when the library closes
} dma_queue;

extern dma_queue dma_queues[ZVO_PCIE_NUM_QUEUES];
extern pthread_t wait_tids[ZVO_PCIE_NUM_QUEUES];

// Returns 0, or -1 when a thread could not be created (nothing left running).
int zvo_pcie_queue_init(void);
// Lets each worker finish its queue, then joins it.
void zvo_pcie_queue_stop(void);
int zvo_pcie_desc_to_queue(const dma_descriptor *desc);
int zvo_pcie_dma_enqueue(Zvo_DMABuf *buf, int channel, int dir, Zvo_DMACallback callback);
void *zvo_pcie_dma_wait(void *arg);
int zvo_pcie_c2s_start(dma_descriptor *desc);
int zvo_pcie_s2c_start(dma_descriptor *desc);
int zvo_pcie_dma_map(dma_descriptor *desc);
int zvo_pcie_dma_unmap(dma_descriptor *desc);

#endif
