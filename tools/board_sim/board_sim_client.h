#ifndef BOARD_SIM_CLIENT_H
#define BOARD_SIM_CLIENT_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

// Runs board_sim as a child process for a test:
//
//   BoardSim sim({"--memory", memoryFile});
//   host.openUART(sim.portPath(), "115200");
//   sim.setWord(0x1a0, 0xabcd);
//   sim.control("fault err addr=1a0 once");
//   QCOMPARE(sim.frames(), QStringList{"r 000001a0"});
//
// Errors (board_sim not starting, "error ..." replies to control commands)
// throw std::runtime_error. board_sim ends with the thread that started it
// (--exit-with-parent), so start it on a thread that outlives its use.
class BoardSim
{
public:
    // Starts board_sim with the given arguments. Adds --exit-with-parent and,
    // unless the arguments name them, a --transcript and a --control in a
    // private temporary folder. program: the board_sim binary (default: the
    // one built with this client).
    explicit BoardSim(const QStringList& arguments = QStringList(), const QString& program = QString());
    ~BoardSim();  // stop()
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    static QString defaultProgram();

    QString portPath() const { return port_; }  // slave side of the pty, e.g. "/dev/pts/7"
    pid_t pid() const { return pid_; }

    // One control command (see tools/board_sim/README.md); returns the text
    // after "ok", e.g. "0000abcd" for "get 1a0", "" for "set 1a0 5".
    QString control(const QString& command);

    quint32 word(quint64 address);                 // control "get"
    void setWord(quint64 address, quint32 value);  // control "set"

    // Waits until board_sim has received nothing for quietMs, handled every
    // frame and sent every reply (late replies included).
    void sync(int quietMs = 20);

    // sync(), then the frames received since start or since clearFrames(),
    // each as it stands in the transcript: the bytes without "\r\n".
    QStringList frames();
    void clearFrames();  // sync(); later frames() leave out what came so far

    void stop();  // SIGTERM, wait; harmless when already stopped

private:
    QStringList transcriptLines() const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString transcript_;
    QString port_;
    pid_t pid_ = -1;
    int out_ = -1;      // board_sim's standard output
    int control_ = -1;  // control socket
    int mark_ = 0;      // transcript lines left out by frames()
    QByteArray replyBuffer_;
};

#endif
