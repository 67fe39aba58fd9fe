/* Calls from the libc interposers into the model core. */
#ifndef ZVO_PCIE_MODEL_INTERNAL_H
#define ZVO_PCIE_MODEL_INTERNAL_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int zvo_model_i_is_node(const char *path);
int zvo_model_i_is_fd(int fd);
/* Returns a descriptor or -1 with errno set. */
int zvo_model_i_open(int flags);
/* Releases the node; the caller then closes fd for real. */
void zvo_model_i_release(int fd);
int zvo_model_i_ioctl(int fd, unsigned long request, void *arg);
void *zvo_model_i_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
/* Forgets a buffer mapping that lies in [addr, addr + len); cheap when there is none. */
void zvo_model_i_munmap(void *addr, size_t len);

#ifdef __cplusplus
}
#endif

#endif
