/* Interposers of the libc calls that reach the device node. Every other path and
 * descriptor goes straight to the next definition (libc). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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
