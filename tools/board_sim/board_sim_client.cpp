/*
 * Starts a board_sim process, learns its port from the first line it prints, then drives it
 * through a Unix socket, one text command and one reply line at a time. The constructor returns
 * once the child is running and the socket is connected, or throws after cleaning up. Word access
 * and sync are thin wrappers over control(), while received frames come from the transcript file.
 * Reading frames therefore syncs first, so that the file has caught up with the traffic.
 */
#include "board_sim_client.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(("BoardSim: " + text).toStdString());
}

double nowMs()
{
    // The monotonic clock keeps deadlines right when the wall clock is set during a wait.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Reads from fd into buffer until it holds a line feed; returns the line
// without it. Empty optional-like result signalled by ok = false.
QByteArray readLine(int fd, QByteArray& buffer, int timeoutMs, bool& ok)
{
    const double end = nowMs() + timeoutMs;
    ok = false;
    while (true) {
        // The buffer is searched before polling, because an earlier read may have brought in more
        // than one line. Bytes after the line feed stay in it for the next call, so a caller
        // reading several lines must pass the same buffer each time.
        const int nl = buffer.indexOf('\n');
        if (nl >= 0) {
            const QByteArray line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            ok = true;
            return line;
        }
        const double left = end - nowMs();
        if (left <= 0)
            return QByteArray();
        pollfd p{fd, POLLIN, 0};
        // Rounding up keeps the last fraction of a millisecond from becoming a zero timeout and a
        // busy loop: 0.4 ms left polls for 1 ms.
        const int rc = ::poll(&p, 1, int(left) + 1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return QByteArray();
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the other end has closed; an unfinished line stays in the buffer and the call
        // fails without waiting for the deadline.
        if (n <= 0)
            return QByteArray();
        buffer.append(buf, int(n));
    }
}

QString optionValue(const QStringList& args, const QString& name)
{
    // Accepts both "--control PATH" and "--control=PATH"; the first match wins. A name standing
    // last without a value gives an empty result, which the constructor treats as not given.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size())
            return args[i + 1];
        if (args[i].startsWith(name + "="))
            return args[i].mid(name.size() + 1);
    }
    return QString();
}

} // namespace

QString BoardSim::defaultProgram()
{
    return QStringLiteral(BOARD_SIM_PROGRAM);
}

BoardSim::BoardSim(const QStringList& arguments, const QString& program)
{
    QStringList args = arguments;
    transcript_ = optionValue(args, QStringLiteral("--transcript"));
    QString control = optionValue(args, QStringLiteral("--control"));
    if (transcript_.isEmpty() || control.isEmpty()) {
        dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/board_sim-XXXXXX"));
        if (!dir_->isValid())
            fail(QStringLiteral("cannot make a temporary folder"));
        if (transcript_.isEmpty()) {
            transcript_ = dir_->filePath(QStringLiteral("transcript"));
            args << QStringLiteral("--transcript") << transcript_;
        }
        if (control.isEmpty()) {
            control = dir_->filePath(QStringLiteral("control"));
            args << QStringLiteral("--control") << control;
        }
    }
    args << QStringLiteral("--exit-with-parent");

    const QString prog = program.isEmpty() ? defaultProgram() : program;
    std::vector<QByteArray> store;
    // posix_spawn does no PATH search, so this must be a path to the binary.
    store.push_back(QFile::encodeName(prog));
    for (const QString& a : args)
        store.push_back(a.toLocal8Bit());
    // The pointers refer into store, so it must be complete before they are taken and stay alive
    // until the spawn.
    std::vector<char*> argv;
    for (QByteArray& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes as
    // its standard output. With the parent's write end closed after the spawn, a child that dies
    // early shows up as end of file instead of a 10 s wait.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail(QStringLiteral("pipe: %1").arg(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    // posix_spawn returns the error number itself rather than setting errno, and leaves the pid
    // unspecified on failure.
    if (rc != 0) {
        pid_ = -1;
        ::close(out_);
        out_ = -1;
        fail(QStringLiteral("cannot start %1: %2").arg(prog, QString::fromLocal8Bit(std::strerror(rc))));
    }

    QByteArray buffer;
    bool ok = false;
    const QByteArray line = readLine(out_, buffer, 10000, ok);
    if (!ok || line.isEmpty()) {
        // A constructor that throws gets no destructor call, so from here on each failure has to
        // stop the child itself.
        stop();
        fail(QStringLiteral("%1 did not start (see its error output)").arg(prog));
    }
    port_ = QString::fromLocal8Bit(line);

    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(control);
    // A path as long as the field is refused too, as the zeroed structure must keep at least one
    // byte as the terminator.
    if (size_t(path.size()) >= sizeof sa.sun_path) {
        stop();
        fail(QStringLiteral("control path too long: %1").arg(control));
    }
    std::memcpy(sa.sun_path, path.constData(), size_t(path.size()));
    control_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control_ < 0 || ::connect(control_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // The text is taken before stop(), whose system calls may overwrite errno.
        const QString err = QString::fromLocal8Bit(std::strerror(errno));
        stop();
        fail(QStringLiteral("cannot connect to %1: %2").arg(control, err));
    }
}

BoardSim::~BoardSim()
{
    // The body runs before the members are destroyed, so the child has ended by the time dir_
    // removes the folder with its transcript and socket.
    stop();
}

QString BoardSim::control(const QString& command)
{
    if (control_ < 0)
        fail(QStringLiteral("not running"));
    const QByteArray msg = command.toLocal8Bit() + '\n';
    qint64 done = 0;
    while (done < msg.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // test process.
        const ssize_t n = ::send(control_, msg.constData() + done, size_t(msg.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("control \"%1\": board_sim has gone").arg(command));
        done += n;
    }
    bool ok = false;
    // Generous: "sync" waits for late replies and stalls to end.
    const QByteArray reply = readLine(control_, replyBuffer_, 60000, ok);
    if (!ok)
        fail(QStringLiteral("control \"%1\": no answer").arg(command));
    if (reply == "ok")
        return QString();
    // "ok 0000abcd" gives "0000abcd"; a reply that is neither "ok" nor starts with "ok " is thrown
    // as an error.
    if (reply.startsWith("ok "))
        return QString::fromLocal8Bit(reply.mid(3));
    fail(QStringLiteral("control \"%1\": %2").arg(command, QString::fromLocal8Bit(reply)));
}

quint32 BoardSim::word(quint64 address)
{
    // Addresses and values travel as hex without a prefix: 0x1a0 is sent as "get 1a0".
    const QString v = control(QStringLiteral("get %1").arg(address, 0, 16));
    bool ok = false;
    const quint32 w = v.toUInt(&ok, 16);
    if (!ok)
        fail(QStringLiteral("get: unexpected answer \"%1\"").arg(v));
    return w;
}

void BoardSim::setWord(quint64 address, quint32 value)
{
    control(QStringLiteral("set %1 %2").arg(address, 0, 16).arg(value, 0, 16));
}

void BoardSim::sync(int quietMs)
{
    control(QStringLiteral("sync %1").arg(quietMs));
}

QStringList BoardSim::transcriptLines() const
{
    QFile f(transcript_);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: %2").arg(transcript_, f.errorString()));
    QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" gives "a", "b" and an empty string. An empty file gives one empty string,
    // so there is always an element to remove.
    lines.removeLast();  // after the last line feed
    return lines;
}

QStringList BoardSim::frames()
{
    sync();
    return transcriptLines().mid(mark_);
}

void BoardSim::clearFrames()
{
    sync();
    // The transcript itself is not cut; frames() just skips this many lines.
    mark_ = transcriptLines().size();
}

void BoardSim::stop()
{
    if (control_ >= 0) {
        ::close(control_);
        control_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const double end = nowMs() + 5000;
        int status = 0;
        pid_t r = 0;
        // Polls every 2 ms for up to 5 s, then kills. Either way the child is waited for, so no
        // zombie remains, and the reset fields make a second call do nothing.
        while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && nowMs() < end) {
            const timespec pause{0, 2000000};
            ::nanosleep(&pause, nullptr);
        }
        if (r == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}
