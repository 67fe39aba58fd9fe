/* Interposers of the libc calls that reach the device node. Every other path and
 * descriptor goes straight to the next definition (libc). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "model_internal.h"

#define NEXT(type, name)                                                       \
	static type next_fn;                                                   \
	if (!next_fn)                                                          \
		next_fn = (type)dlsym(RTLD_NEXT, name);

typedef int (*open_t)(const char *, int, ...);
typedef int (*openat_t)(int, const char *, int, ...);
typedef int (*open2_t)(const char *, int);
typedef int (*openat2_t)(int, const char *, int);
typedef int (*close_t)(int);
typedef int (*ioctl_t)(int, unsigned long, ...);
typedef void *(*mmap_t)(void *, size_t, int, int, int, off_t);
typedef int (*munmap_t)(void *, size_t);
typedef int (*statx_t)(int, const char *, int, unsigned int, struct statx *);

static int wants_mode(int flags)
{
	return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

/* Declares mode: the optional last argument of an open variant, read only when
 * flags say it was passed. For use in the variadic function itself. */
#define MODE_ARG(flags)                                                        \
	int mode = 0;                                                          \
	if (wants_mode(flags)) {                                               \
		va_list ap;                                                    \
		va_start(ap, flags);                                           \
		mode = va_arg(ap, int);                                        \
		va_end(ap);                                                    \
	}

static int at_node(int dirfd, const char *path)
{
	if (!path)
		return 0;
	if (path[0] != '/' && dirfd != AT_FDCWD)
		return 0;
	return zvo_model_i_is_node(path);
}

int open(const char *path, int flags, ...)
{
	MODE_ARG(flags);
	if (at_node(AT_FDCWD, path))
		return zvo_model_i_open(flags);
	NEXT(open_t, "open");
	return next_fn(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
	MODE_ARG(flags);
	if (at_node(AT_FDCWD, path))
		return zvo_model_i_open(flags);
	NEXT(open_t, "open64");
	return next_fn(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
	MODE_ARG(flags);
	if (at_node(dirfd, path))
		return zvo_model_i_open(flags);
	NEXT(openat_t, "openat");
	return next_fn(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
	MODE_ARG(flags);
	if (at_node(dirfd, path))
		return zvo_model_i_open(flags);
	NEXT(openat_t, "openat64");
	return next_fn(dirfd, path, flags, mode);
}

int __open_2(const char *path, int flags)
{
	if (at_node(AT_FDCWD, path))
		return zvo_model_i_open(flags);
	NEXT(open2_t, "__open_2");
	return next_fn(path, flags);
}

int __open64_2(const char *path, int flags)
{
	if (at_node(AT_FDCWD, path))
		return zvo_model_i_open(flags);
	NEXT(open2_t, "__open64_2");
	return next_fn(path, flags);
}

int __openat_2(int dirfd, const char *path, int flags)
{
	if (at_node(dirfd, path))
		return zvo_model_i_open(flags);
	NEXT(openat2_t, "__openat_2");
	return next_fn(dirfd, path, flags);
}

int close(int fd)
{
	NEXT(close_t, "close");
	if (zvo_model_i_is_fd(fd))
		zvo_model_i_release(fd);
	return next_fn(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	if (zvo_model_i_is_fd(fd))
		return zvo_model_i_ioctl(fd, request, arg);
	NEXT(ioctl_t, "ioctl");
	return next_fn(fd, request, arg);
}

void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
	if (fd >= 0 && zvo_model_i_is_fd(fd))
		return zvo_model_i_mmap(addr, len, prot, flags, fd, offset);
	NEXT(mmap_t, "mmap");
	return next_fn(addr, len, prot, flags, fd, offset);
}

void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
	if (fd >= 0 && zvo_model_i_is_fd(fd))
		return zvo_model_i_mmap(addr, len, prot, flags, fd, offset);
	NEXT(mmap_t, "mmap64");
	return next_fn(addr, len, prot, flags, fd, offset);
}

int munmap(void *addr, size_t len)
{
	NEXT(munmap_t, "munmap");
	zvo_model_i_munmap(addr, len);
	return next_fn(addr, len);
}

/* The stat family: the node, by path or by its open descriptor (a memfd here),
 * is the module's character device, so a caller that checks the file type
 * finds what it would on a real board. The major is one of the range that a
 * dynamically registered driver gets. */
#define NODE_MAJOR 240
#define NODE_MODE (S_IFCHR | 0600)

#define FILL_NODE_STAT(st)                                                     \
	do {                                                                   \
		memset((st), 0, sizeof *(st));                                 \
		(st)->st_dev = makedev(0, 5);                                  \
		(st)->st_ino = 1;                                              \
		(st)->st_mode = NODE_MODE;                                     \
		(st)->st_nlink = 1;                                            \
		(st)->st_rdev = makedev(NODE_MAJOR, 0);                        \
		(st)->st_blksize = 4096;                                       \
	} while (0)

/* A path, or with AT_EMPTY_PATH an empty path and the descriptor dirfd. */
static int at_node_or_fd(int dirfd, const char *path, int flags)
{
	if ((flags & AT_EMPTY_PATH) && path && !*path)
		return zvo_model_i_is_fd(dirfd);
	return at_node(dirfd, path);
}

/* One wrapper for each stat call: the node is served, anything else goes on. */
#define FD_STAT(name, type)                                                    \
	int name(int fd, type *st)                                             \
	{                                                                      \
		if (zvo_model_i_is_fd(fd)) {                                   \
			FILL_NODE_STAT(st);                                    \
			return 0;                                              \
		}                                                              \
		typedef int (*next_t)(int, type *);                            \
		NEXT(next_t, #name);                                           \
		return next_fn(fd, st);                                        \
	}
#define PATH_STAT(name, type)                                                  \
	int name(const char *path, type *st)                                   \
	{                                                                      \
		if (at_node(AT_FDCWD, path)) {                                 \
			FILL_NODE_STAT(st);                                    \
			return 0;                                              \
		}                                                              \
		typedef int (*next_t)(const char *, type *);                   \
		NEXT(next_t, #name);                                           \
		return next_fn(path, st);                                      \
	}
#define AT_STAT(name, type)                                                    \
	int name(int dirfd, const char *path, type *st, int flags)             \
	{                                                                      \
		if (at_node_or_fd(dirfd, path, flags)) {                       \
			FILL_NODE_STAT(st);                                    \
			return 0;                                              \
		}                                                              \
		typedef int (*next_t)(int, const char *, type *, int);         \
		NEXT(next_t, #name);                                           \
		return next_fn(dirfd, path, st, flags);                        \
	}

FD_STAT(fstat, struct stat)
FD_STAT(fstat64, struct stat64)
PATH_STAT(stat, struct stat)
PATH_STAT(stat64, struct stat64)
PATH_STAT(lstat, struct stat)
PATH_STAT(lstat64, struct stat64)
AT_STAT(fstatat, struct stat)
AT_STAT(fstatat64, struct stat64)

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *stx)
{
	if (at_node_or_fd(dirfd, path, flags)) {
		memset(stx, 0, sizeof *stx);
		stx->stx_mask = STATX_BASIC_STATS;
		stx->stx_blksize = 4096;
		stx->stx_nlink = 1;
		stx->stx_mode = NODE_MODE;
		stx->stx_ino = 1;
		stx->stx_rdev_major = NODE_MAJOR;
		stx->stx_dev_minor = 5;
		return 0;
	}
	NEXT(statx_t, "statx");
	return next_fn(dirfd, path, flags, mask, stx);
}
