// The yardstick of the link benchmarks: a child process echoes every byte back
// on the master side of a new pty; the caller works on the slave side with
// plain read and write calls.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace benchsupport {

[[noreturn]] inline void die(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(errno));
    std::exit(1);
}

struct BareEcho
{
    const char* program;
    pid_t child = -1;
    int slave = -1;

    explicit BareEcho(const char* program) : program(program)
    {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            die(program, "posix_openpt");
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            die(program, "open slave");
        termios tio;
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        child = fork();
        if (child < 0)
            die(program, "fork");
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(slave);
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    _exit(0);
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(master, buf + done, size_t(n - done));
                    if (w <= 0)
                        _exit(0);
                    done += w;
                }
            }
        }
        ::close(master);
    }

    ~BareEcho()
    {
        ::close(slave);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }

    BareEcho(const BareEcho&) = delete;
    BareEcho& operator=(const BareEcho&) = delete;

    // One frame out, its echo back to the line end.
    void roundTrip(const char* frame, size_t size)
    {
        if (::write(slave, frame, size) != ssize_t(size))
            die(program, "write");
        char buf[64];
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(slave, buf + got, sizeof buf - got);
            if (n <= 0)
                die(program, "read");
            got += size_t(n);
        }
    }
};

} // namespace benchsupport
