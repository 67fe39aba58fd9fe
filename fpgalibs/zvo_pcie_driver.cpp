/*
 * Opens a character device and passes 32-bit register transfers to it as ioctls, turning a failed
 * open or transfer into a thrown FatalError. The constructor opens the node, and the descriptor,
 * -1 while closed, decides what open, close and the destructor do.
 */
#include "zvo_pcie_driver.h"

#include "FpgaLibsBase.h"
#include "zvo_pcie_internal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* text)
{
    throw FpgaLibs::FatalError(QString::fromLatin1(text), FpgaLibs::NoContext);
}

} // namespace

zvo_pcie_driver::zvo_pcie_driver(const QString& deviceName)
    : deviceName(deviceName)
{
    DriverOpen();
}

zvo_pcie_driver::~zvo_pcie_driver()
{
    if (fd >= 0)
        ::close(fd);
}

void zvo_pcie_driver::DriverOpen()
{
    // Opening an open driver does nothing; after DriverClose() it opens the node anew.
    if (fd >= 0)
        return;
    fd = ::open(deviceName.toUtf8().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fd = -1;
        fail("PCIe driver open failure");
    }
    // A plain file would open, and then fail every access.
    struct stat st {};
    // When the constructor makes this call, the throw below keeps the destructor from running, so
    // the descriptor is closed here.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        throw FpgaLibs::FatalError(
            QStringLiteral("PCIe driver open failure: \"%1\" is not a character device").arg(deviceName),
            FpgaLibs::NoContext);
    }
}

void zvo_pcie_driver::DriverClose()
{
    if (fd < 0)
        fail("PCIe driver close failure");
    ::close(fd);
    fd = -1;
}

void zvo_pcie_driver::MemRead32(unsigned bar, unsigned offset, unsigned* buf, unsigned count)
{
    cmd_memread32 cmd{};
    cmd.bar = static_cast<int>(bar);
    cmd.buf = buf;
    cmd.offset = static_cast<int>(offset);
    cmd.count = static_cast<int>(count);
    // On a closed driver fd is -1, so the ioctl fails and this throws.
    if (::ioctl(fd, IOCTL_MEMREAD32, &cmd) < 0)
        fail("PCIe driver read failure");
}

void zvo_pcie_driver::MemWrite32(unsigned bar, unsigned offset, unsigned* buf, unsigned count)
{
    cmd_memwrite32 cmd{};
    cmd.bar = static_cast<int>(bar);
    cmd.buf = buf;
    cmd.offset = static_cast<int>(offset);
    cmd.count = static_cast<int>(count);
    if (::ioctl(fd, IOCTL_MEMWRITE32, &cmd) < 0)
        fail("PCIe driver write failure");
}
