// board_sim: a simulated FPGA board behind a pseudo-terminal. It answers the
// workbench's UART text protocol from a sparse register memory; see README.md.

#include "block_model.h"
#include "board.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace boardsim;

namespace {

// The defaults stand for options not given. A baud of 0 means no pacing, which the command line
// cannot ask for itself because parseOptions refuses rates of 0 or less.
struct Options
{
    std::string link, transcript, control;
    std::vector<std::string> memoryFiles, models, faults;
    int dataWidth = 32;
    bool upper = false;
    double baud = 0;
    bool exitWithParent = false;
};

// Read end and write end. onSignal writes a byte and run() polls the read end, so a signal ends
// the main loop at a known point, where cleanup can still run.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler may interrupt code that is about to look at errno, so the value is put back
    // after write(). The pipe is non-blocking, so a full pipe cannot hang the handler.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

// Milliseconds on a clock that setting the system time does not move, so due times and quiet
// periods stay valid.
double monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

[[noreturn]] void die(const std::string& text)
{
    std::fprintf(stderr, "board_sim: %s\n", text.c_str());
    std::exit(1);
}

std::string sysError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Owns the terminal, the control socket and the timing of the line. Bytes go from readPty to in_,
// by whole frames through handleFrame to the board, then as timed replies through queue_ to out_
// and writeOutput. Call setup() once before run(). It is single-threaded: the steps of one round
// share the time t taken at its top, and a later time is taken after the poll for control
// commands.
class Sim
{
public:
    Sim(const Options& opt, Board& board) : opt_(opt), board_(board)
    {
        // Ten bit times per byte, in milliseconds: at 10000 baud a byte takes 1 ms. Without a rate
        // byteMs_ stays 0, which the rest of the class reads as no pacing.
        if (opt.baud > 0)
            byteMs_ = 10000.0 / opt.baud;
    }

    ~Sim() { cleanup(); }

    void setup();
    int run();

private:
    // One control connection. While syncing is set no further command of this client is run; its
    // later lines wait in the buffer until finishSyncs has answered.
    struct Client
    {
        int fd;
        std::string in;
        bool syncing = false;
        // Time at which the sync was asked for, and the length of quiet it wants, in ms. Quiet is
        // counted from syncFrom or from the last read of the line, whichever is later.
        double syncFrom = 0;
        double syncQuiet = 0;
    };

    double now() const { return monotonicMs() - t0_; }
    void readPty(double t);
    bool completeFramePending() const;
    void processFrames(double t);
    void handleFrame(const std::string& frame, double t);
    void queueOutput(double t);
    void queueStream(double t);
    void writeOutput();
    void acceptClient();
    bool readClient(Client& c, double t);
    void runCommands(Client& c, double t);
    std::string command(Client& c, const std::string& line, double t);
    bool idleSince(double from, double quiet, double t) const;
    void finishSyncs(double t);
    static void sendLine(int fd, const std::string& line);
    void cleanup();
    // die() ends in std::exit, which does not run the destructors of local objects such as the Sim
    // in main. The link and socket therefore have to be removed here first.
    [[noreturn]] void fail(const std::string& text)
    {
        cleanup();
        die(text);
    }

    // Both are references, so the options and the board must outlive the Sim.
    const Options& opt_;
    Board& board_;
    double t0_ = monotonicMs();
    double byteMs_ = 0;

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    FILE* transcript_ = nullptr;
    unsigned long frames_ = 0;
    int listen_ = -1;
    bool socketMade_ = false;
    bool linkMade_ = false;
    std::vector<Client> clients_;

    std::string in_;             // bytes received, not yet handled
    // Kept the same length as in_: whatever adds to or erases from one must do the same to the
    // other.
    std::vector<double> inTime_; // arrival time of each byte of in_
    double rxLast_ = 0;          // the line is busy receiving until then (pacing)
    double txLast_ = 0;          // the line is busy sending until then (pacing)
    double lastRx_ = -1e18;      // time of the last read from the line
    double busyUntil_ = 0;       // the responder handles no frame before then
    double stallUntil_ = 0;      // the line is not read before then
    // Times never decrease from front to back, because a frame is handled no earlier than
    // busyUntil_, which covers the previous reply. queueOutput relies on this when it looks at the
    // front alone.
    std::deque<std::pair<double, std::string>> queue_;  // replies due at a time
    std::string out_;            // bytes being written
    bool quit_ = false;

    // Lines nobody asked for (control "stream"): none while streamRate_ is 0.
    std::string streamText_;
    double streamRate_ = 0;      // lines per second; infinite: as fast as the line takes them
    double streamNext_ = 0;      // when the next line is due
};

void Sim::setup()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        fail(sysError("pseudo-terminal"));
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0)
        fail(sysError("ptsname"));
    slavePath_ = name;
    // Keeping the slave open means the line stays up while no client has it open.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        fail(sysError(slavePath_));
    termios tio;
    if (tcgetattr(slave_, &tio) != 0)
        fail(sysError("tcgetattr"));
    // Raw mode turns off echo and line-end translation. Otherwise the terminal would send replies
    // back to the master as if they were requests, and change the "\r\n" of the frames.
    cfmakeraw(&tio);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0)
        fail(sysError("tcsetattr"));
    // readPty and writeOutput loop until the call would block; on a blocking descriptor they would
    // hang the whole simulator there.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    if (!opt_.transcript.empty()) {
        transcript_ = std::fopen(opt_.transcript.c_str(), "we");
        if (!transcript_)
            fail(sysError(opt_.transcript));
    }

    if (!opt_.control.empty()) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // A path as long as sun_path is refused too, since the strcpy below also needs room for
        // the terminating zero.
        if (opt_.control.size() >= sizeof sa.sun_path)
            fail(opt_.control + ": path too long for a socket");
        std::strcpy(sa.sun_path, opt_.control.c_str());
        struct stat st;
        if (lstat(opt_.control.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                fail(opt_.control + ": exists and is not a socket");
            // A socket file outlives a program that was killed, so its presence proves nothing. If
            // a connection succeeds, someone is listening and the path is left alone; otherwise
            // the file is removed, as bind() fails on an existing path.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            if (probe >= 0)
                ::close(probe);
            if (live)
                fail(opt_.control + ": in use by another program");
            ::unlink(opt_.control.c_str());
        }
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_ < 0)
            fail(sysError("socket"));
        const mode_t old = ::umask(077);  // the control channel is the owner's only
        const int rc = ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::umask(old);
        if (rc != 0)
            fail(sysError(opt_.control));
        // Set after bind() has succeeded and not before, so that a failure up to here does not
        // make cleanup() delete a file this run did not create.
        socketMade_ = true;
        if (::listen(listen_, 8) != 0)
            fail(sysError("listen"));
    }

    if (!opt_.link.empty()) {
        struct stat st;
        if (lstat(opt_.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                fail(opt_.link + ": exists and is not a symbolic link");
            ::unlink(opt_.link.c_str());  // a stale link of an earlier run
        }
        if (::symlink(slavePath_.c_str(), opt_.link.c_str()) != 0)
            fail(sysError(opt_.link));
        linkMade_ = true;
    }

    // Printed last: whoever reads the path can count on the link and the control socket being
    // there. The flush is needed because stdout is buffered in full when it is a pipe.
    std::printf("%s\n", slavePath_.c_str());
    std::fflush(stdout);
}

// May run more than once, for instance at the end of run() and again in the destructor; each part
// resets its flag or pointer so that the second call does nothing.
void Sim::cleanup()
{
    if (linkMade_) {
        char target[512];
        // Another run may have pointed the link at its own terminal meanwhile, so it is removed
        // only if it still leads to ours. readlink adds no terminating zero, hence the explicit
        // length.
        const ssize_t n = ::readlink(opt_.link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, size_t(n)) == slavePath_)
            ::unlink(opt_.link.c_str());
        linkMade_ = false;
    }
    if (socketMade_) {
        ::unlink(opt_.control.c_str());
        socketMade_ = false;
    }
    if (transcript_) {
        std::fclose(transcript_);
        transcript_ = nullptr;
    }
}

// Takes all waiting bytes and stamps each with its arrival time. Without pacing that is t.
void Sim::readPty(double t)
{
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return;  // EAGAIN: all read; EIO cannot happen while slave_ is open
        lastRx_ = t;
        for (ssize_t i = 0; i < n; ++i) {
            double at = t;
            if (byteMs_ > 0) {
                // With pacing, bytes follow one another at line speed however they were written.
                // At 1 ms per byte, three bytes read at 100 on an idle line arrive at 101, 102 and
                // 103; one more read at 102 arrives at 104.
                at = std::max(t, rxLast_) + byteMs_;
                rxLast_ = at;
            }
            in_ += buf[i];
            inTime_.push_back(at);
        }
    }
}

bool Sim::completeFramePending() const
{
    return in_.find('\n') != std::string::npos;
}

// Handles the complete frames that have arrived by t, until the responder becomes busy. A frame
// without its newline stays in in_ for a later round.
void Sim::processFrames(double t)
{
    // The handled frames leave in_ at once at the end: erasing each one on its
    // own would move the rest of a long burst once per frame.
    size_t from = 0;
    while (t >= busyUntil_) {
        const size_t nl = in_.find('\n', from);
        // The newline is the last byte of the frame and so has its latest arrival time; once it is
        // in, the whole frame is.
        if (nl == std::string::npos || inTime_[nl] > t)
            break;
        handleFrame(in_.substr(from, nl + 1 - from), t);
        from = nl + 1;
    }
    in_.erase(0, from);
    inTime_.erase(inTime_.begin(), inTime_.begin() + long(from));
}

// Passes one frame, newline included, to the board and schedules the reply. The frame is written
// to the transcript before the board acts on it.
void Sim::handleFrame(const std::string& frame, double t)
{
    // Transcript: the bytes without "\r\n"; a bare "\n" shows as "\n".
    const bool crlf = frame.size() >= 2 && frame[frame.size() - 2] == '\r';
    const std::string body = frame.substr(0, frame.size() - (crlf ? 2 : 1));
    ++frames_;
    if (transcript_) {
        const std::string line = escape(crlf ? body : frame) + "\n";
        std::fwrite(line.data(), 1, line.size(), transcript_);
    }

    const Reply r = board_.handleFrame(body, t);
    double at = t;
    // Due at once: these bytes go out ahead of the reply and are not subject to its stall, delay
    // or pacing.
    if (!r.ahead.empty())
        queue_.emplace_back(t, r.ahead);
    if (r.stallMs > 0) {
        // The later end wins, so a short stall cannot cut a longer one that is already running.
        // The reply below waits for this stall as well.
        stallUntil_ = std::max(stallUntil_, t + r.stallMs);
        at = t + r.stallMs;
    }
    at += r.delayMs;
    if (!r.bytes.empty()) {
        if (byteMs_ > 0) {
            // A reply is released as a whole when its last byte would have been sent. With t 200,
            // a delay of 5, 1 ms per byte and the line free since 190, ten bytes fall due at 215,
            // and the next frame is handled no earlier than that.
            at = std::max(at, txLast_) + double(r.bytes.size()) * byteMs_;
            txLast_ = at;
        }
        queue_.emplace_back(at, r.bytes);
    }
    busyUntil_ = std::max(busyUntil_, at);
}

void Sim::queueOutput(double t)
{
    while (!queue_.empty() && queue_.front().first <= t) {
        out_ += queue_.front().second;
        queue_.pop_front();
    }
}

// A stream never holds more than this unsent: what the line cannot take is lost,
// as on a real UART nobody reads.
const size_t StreamBacklogBytes = 64 * 1024;

// Adds unrequested lines straight to out_, behind replies already moved there. The backlog limit
// is tested before a whole line is added, so out_ can pass it by part of a line.
void Sim::queueStream(double t)
{
    if (streamRate_ <= 0)
        return;
    if (std::isinf(streamRate_)) {
        while (out_.size() < StreamBacklogBytes)
            out_ += streamText_;
        return;
    }
    // Catches up on lines that fell due since the last round: at 50 lines per second, one per 20
    // ms. On return streamNext_ is later than t, which run() uses as the next wake-up time.
    while (streamNext_ <= t) {
        if (out_.size() < StreamBacklogBytes)
            out_ += streamText_;
        else
            streamNext_ = t;  // the lines due meanwhile are lost
        streamNext_ += 1000.0 / streamRate_;
    }
}

void Sim::writeOutput()
{
    while (!out_.empty()) {
        const ssize_t n = ::write(master_, out_.data(), out_.size());
        if (n <= 0)
            return;  // EAGAIN: the client's input is full; wait for POLLOUT
        // A write may take just part of the data; the rest stays at the front and keeps POLLOUT
        // requested in run().
        out_.erase(0, size_t(n));
    }
}

// Sends the whole line even though client sockets are non-blocking, waiting in steps of up to a
// second when the socket is full. The simulator does nothing else during that wait. Any other
// error gives up quietly; a client that has gone is noticed by readClient.
void Sim::sendLine(int fd, const std::string& line)
{
    const std::string s = line + "\n";
    size_t done = 0;
    while (done < s.size()) {
        pollfd p{fd, POLLOUT, 0};
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EAGAIN)
            ::poll(&p, 1, 1000);
        else
            return;
    }
}

void Sim::acceptClient()
{
    while (true) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        clients_.push_back(Client{fd, std::string()});
    }
}

// False when the client has gone.
bool Sim::readClient(Client& c, double t)
{
    char buf[4096];
    bool open = true;
    while (true) {
        const ssize_t n = ::read(c.fd, buf, sizeof buf);
        if (n == 0)
            open = false;
        if (n <= 0)
            break;
        c.in.append(buf, size_t(n));
    }
    runCommands(c, t);  // also the commands of a client that has just closed its side
    return open;
}

// Runs the complete lines in order and keeps a partial line for the next read. A sync stops the
// loop, so commands sent behind it take effect after the line has gone quiet; quit stops it for
// good.
void Sim::runCommands(Client& c, double t)
{
    while (!c.syncing && !quit_) {
        const size_t nl = c.in.find('\n');
        if (nl == std::string::npos)
            return;
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string reply = command(c, line, t);
        if (!c.syncing)
            sendLine(c.fd, reply);
    }
}

// Returns the reply without its newline. Exceptions thrown while a command is carried out become
// an "error" reply, so a mistyped command does not end the simulator.
std::string Sim::command(Client& c, const std::string& line, double t)
{
    const size_t sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    std::vector<std::string> args;
    {
        size_t pos = 0;
        while (pos < rest.size()) {
            const size_t b = rest.find_first_not_of(' ', pos);
            if (b == std::string::npos)
                break;
            const size_t e = rest.find(' ', b);
            args.push_back(rest.substr(b, e == std::string::npos ? std::string::npos : e - b));
            pos = e == std::string::npos ? rest.size() : e;
        }
    }
    try {
        if (cmd == "ping" && args.empty())
            return "ok";
        if (cmd == "get" && args.size() == 1) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "ok %08x", board_.get(parseHex(args[0], "address"), t));
            return buf;
        }
        if (cmd == "set" && args.size() == 2) {
            // The width is checked before the narrowing cast; 100000000 would otherwise be stored
            // as 0.
            const uint64_t v = parseHex(args[1], "value");
            if (v > 0xffffffffu)
                return "error value wider than 32 bits";
            board_.set(parseHex(args[0], "address"), uint32_t(v), t);
            return "ok";
        }
        if (cmd == "modelled" && args.size() == 1)
            return board_.modelled(parseHex(args[0], "address")) ? "ok 1" : "ok 0";
        if (cmd == "model" && args.size() >= 2)
            return board_.modelControl(parseHex(args[0], "address"),
                                       std::vector<std::string>(args.begin() + 1, args.end()), t);
        if (cmd == "fault") {
            board_.setFault(rest);
            return "ok";
        }
        if (cmd == "stall" && args.size() == 1) {
            const double ms = parseDecimal(args[0], "time");
            stallUntil_ = std::max(stallUntil_, t + std::max(0.0, ms));
            return "ok";
        }
        if (cmd == "stream" && !args.empty()) {
            const double rate = args[0] == "full" ? INFINITY : parseDecimal(args[0], "rate");
            if (rate < 0)
                return "error stream: rate must not be negative";
            // The text is cut from rest, not joined from args, so that spaces inside it survive:
            // "stream 5 a  b" sends "a  b" with both spaces.
            const size_t at = rest.find_first_not_of(' ', rest.find(args[0]) + args[0].size());
            streamText_ = at == std::string::npos ? std::string("deadbeef\r\n") : unescape(rest.substr(at));
            streamRate_ = rate;
            // The first line comes one interval from now, at rate 50 after 20 ms. A rate of 0
            // stops the stream, and "full" does not use this time.
            streamNext_ = t + (std::isinf(rate) || rate == 0 ? 0 : 1000.0 / rate);
            return "ok";
        }
        if (cmd == "frames" && args.empty())
            return "ok " + std::to_string(frames_);
        if (cmd == "sync" && args.size() <= 1) {
            c.syncing = true;
            c.syncFrom = t;
            c.syncQuiet = args.empty() ? 20 : std::max(0.0, parseDecimal(args[0], "time"));
            // Not sent: runCommands sees syncing set and stays silent, and finishSyncs sends the
            // "ok" once the line is idle.
            return std::string();
        }
        if (cmd == "quit" && args.empty()) {
            quit_ = true;
            return "ok";
        }
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
    return "error unknown command \"" + escape(line) + "\"";
}

// Nothing received for `quiet` ms after `from`, every received frame handled
// and every reply sent.
bool Sim::idleSince(double from, double quiet, double t) const
{
    // For a sync asked at 100 with 20 ms of quiet, bytes read at 110 move the earliest answer to
    // 130. An unfinished frame does not hold it up, but unsent stream output does, since it sits
    // in out_.
    return t - std::max(from, lastRx_) >= quiet && t >= busyUntil_ && t >= stallUntil_ && !completeFramePending()
        && queue_.empty() && out_.empty();
}

void Sim::finishSyncs(double t)
{
    for (Client& c : clients_) {
        if (c.syncing && idleSince(c.syncFrom, c.syncQuiet, t)) {
            c.syncing = false;
            sendLine(c.fd, "ok");
            // Continues with the lines held back by the sync. This neither adds nor removes
            // clients, so the loop over clients_ stays valid.
            runCommands(c, t);
        }
    }
}

// Each round does all that is due, works out when the next thing is due, and sleeps in ppoll until
// then or until a descriptor is ready. Returns after a signal or the quit command.
int Sim::run()
{
    while (!quit_) {
        double t = now();
        if (t >= stallUntil_)
            readPty(t);
        processFrames(t);
        // Once per batch of frames, before any reply or control command is handled.
        if (transcript_)
            std::fflush(transcript_);
        queueOutput(t);
        queueStream(t);
        writeOutput();
        finishSyncs(t);
        if (quit_)
            break;

        // Next moment something is due.
        double next = INFINITY;
        if (!queue_.empty())
            next = std::min(next, queue_.front().first);
        const size_t nl = in_.find('\n');
        // A waiting frame is due when its newline has arrived and the responder is free, the same
        // two conditions processFrames tests.
        if (nl != std::string::npos)
            next = std::min(next, std::max(busyUntil_, inTime_[nl]));
        if (stallUntil_ > t)
            next = std::min(next, stallUntil_);
        if (streamRate_ > 0)
            next = std::min(next, std::isinf(streamRate_) ? (out_.empty() ? t : INFINITY) : streamNext_);
        for (const Client& c : clients_)
            if (c.syncing)
                next = std::min(next, std::max(c.syncFrom, lastRx_) + c.syncQuiet);

        std::vector<pollfd> fds;
        // The order matters below: the signal pipe is entry 0, the terminal entry 1, the listening
        // socket entry 2 if there is one, and the clients follow from firstClient in the order of
        // clients_.
        fds.push_back({signalPipe[0], POLLIN, 0});
        // During a stall the terminal's unread input would make ppoll return at once, over and
        // over, so POLLIN is left out until the stall ends.
        const bool reading = t >= stallUntil_;
        fds.push_back({master_, short((reading ? POLLIN : 0) | (out_.empty() ? 0 : POLLOUT)), 0});
        if (listen_ >= 0)
            fds.push_back({listen_, POLLIN, 0});
        const size_t firstClient = fds.size();
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});

        timespec ts;
        timespec* timeout = nullptr;
        // With nothing due the timeout stays null and the wait is unlimited. A wait of 1500.25 ms
        // splits into 1 s and 500250000 ns.
        if (next < INFINITY) {
            const double wait = std::max(0.0, next - t);
            ts.tv_sec = time_t(wait / 1000);
            ts.tv_nsec = long(std::fmod(wait, 1000.0) * 1e6);
            timeout = &ts;
        }
        // An interrupted wait is no failure: the handler has put its byte in the pipe and the next
        // round finds it.
        if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR)
            fail(sysError("poll"));

        t = now();
        if (fds[0].revents & POLLIN)
            break;  // SIGTERM, SIGINT or SIGHUP
        if (listen_ >= 0 && (fds[2].revents & POLLIN))
            acceptClient();
        // Clients accepted just now are not in fds yet.
        for (size_t i = firstClient; i < fds.size(); ++i) {
            const size_t k = i - firstClient;
            // New clients were appended at the end, so entry i still belongs to client k. Those
            // that have gone are just marked with fd -1 here; erasing them inside the loop would
            // shift the ones behind.
            if (fds[i].revents && !readClient(clients_[k], t)) {
                ::close(clients_[k].fd);
                clients_[k].fd = -1;
            }
        }
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd < 0; }),
                       clients_.end());
    }
    for (Client& c : clients_)
        ::close(c.fd);
    clients_.clear();
    cleanup();
    return 0;
}

void usage(FILE* to)
{
    std::fputs(
        "usage: board_sim [options]\n"
        "Simulated FPGA board on a pseudo-terminal; prints the terminal's path first.\n"
        "  --link PATH          also make PATH a symbolic link to the terminal\n"
        "  --transcript FILE    write every received frame to FILE, one line each\n"
        "  --control PATH       control commands on a Unix socket at PATH (see README.md)\n"
        "  --memory FILE        initial memory, \"ADDR VALUE\" lines in hexadecimal (repeatable)\n"
        "  --model KIND:ARGS    per-address behaviour (repeatable):\n",
        to);
    for (const ModelKind& k : modelKinds())
        std::fprintf(to, "                         %s\n", k.usage);
    std::fputs(
        "  --data-width N       reply width in bits, padded to N/4 digits (default 32)\n"
        "  --upper              reply in upper-case hexadecimal\n"
        "  --baud N             pace the line: every byte costs 10/N s\n"
        "  --fault SPEC         fault rule, as the control command \"fault SPEC\" (repeatable)\n"
        "  --exit-with-parent   exit when the parent process ends\n",
        to);
}

Options parseOptions(int argc, char** argv)
{
    // Values start above the range of characters so that no long option can be mistaken for 'h' or
    // for the '?' that getopt_long returns on an error.
    enum { Link = 1000, Transcript, Control, MemoryOpt, Model, DataWidth, Upper, Baud, Fault, ExitWithParent, Help };
    static const option longOpts[] = {
        {"link", required_argument, nullptr, Link},
        {"transcript", required_argument, nullptr, Transcript},
        {"control", required_argument, nullptr, Control},
        {"memory", required_argument, nullptr, MemoryOpt},
        {"model", required_argument, nullptr, Model},
        {"data-width", required_argument, nullptr, DataWidth},
        {"upper", no_argument, nullptr, Upper},
        {"baud", required_argument, nullptr, Baud},
        {"fault", required_argument, nullptr, Fault},
        {"exit-with-parent", no_argument, nullptr, ExitWithParent},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    int c;
    while ((c = getopt_long(argc, argv, "h", longOpts, nullptr)) != -1) {
        try {
            switch (c) {
            case Link: o.link = optarg; break;
            case Transcript: o.transcript = optarg; break;
            case Control: o.control = optarg; break;
            case MemoryOpt: o.memoryFiles.push_back(optarg); break;
            case Model: o.models.push_back(optarg); break;
            case DataWidth: {
                const double w = parseDecimal(optarg, "data width");
                if (w < 0 || w > 64 || w != std::floor(w))
                    die("--data-width: expected a whole number from 0 to 64");
                o.dataWidth = int(w);
                break;
            }
            case Upper: o.upper = true; break;
            case Baud:
                o.baud = parseDecimal(optarg, "baud rate");
                if (o.baud <= 0)
                    die("--baud: expected a rate above 0");
                break;
            case Fault: o.faults.push_back(optarg); break;
            case ExitWithParent: o.exitWithParent = true; break;
            case Help:
            case 'h': usage(stdout); std::exit(0);
            // Wrong usage ends with status 2 and help on stderr, as do stray arguments below;
            // die() ends with 1 and --help with 0.
            default: usage(stderr); std::exit(2);
            }
        } catch (const std::invalid_argument& e) {
            die(e.what());
        }
    }
    if (optind != argc) {
        usage(stderr);
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options opt = parseOptions(argc, argv);

    if (opt.exitWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before prctl took effect, and then no signal would ever come.
        // A changed parent id reveals this.
        if (getppid() != parent)
            return 0;
    }

    Board board(opt.dataWidth, opt.upper);
    try {
        for (const auto& f : opt.memoryFiles)
            board.loadMemory(f);
        for (const auto& m : opt.models)
            board.addModel(makeModel(m));
        for (const auto& f : opt.faults)
            board.setFault(f);
    } catch (const std::exception& e) {
        // Faulty files, models or fault rules end the program here, before a terminal, link or
        // socket has been made.
        die(e.what());
    }

    // The pipe must exist before the handlers are installed, because onSignal writes to it. Both
    // ends are non-blocking and are not inherited across exec.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        die(sysError("pipe"));
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Writing to a closed pipe then returns an error instead of killing the process, which would
    // leave the link and the socket behind.
    signal(SIGPIPE, SIG_IGN);

    Sim sim(opt, board);
    sim.setup();
    return sim.run();
}
