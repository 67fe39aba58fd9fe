// User-space handle on the zvo_pcie device node: 32-bit BAR register reads and
// writes through the module's ioctls.
#pragma once

#include <QString>

// Failures throw FpgaLibs::FatalError with the context "-:-:-".
class zvo_pcie_driver
{
public:
    // Stores the node path and opens it at once.
    explicit zvo_pcie_driver(const QString& deviceName);
    // Closes the node if it is still open.
    ~zvo_pcie_driver();

    zvo_pcie_driver(const zvo_pcie_driver&) = delete;
    zvo_pcie_driver& operator=(const zvo_pcie_driver&) = delete;

    void DriverOpen();
    // Closes the node and forgets the descriptor.
    void DriverClose();

    // One ioctl each: count words at offset + 4 * i of the BAR.
    void MemRead32(unsigned bar, unsigned offset, unsigned* buf, unsigned count);
    void MemWrite32(unsigned bar, unsigned offset, unsigned* buf, unsigned count);

    int fd = -1;
    QString deviceName;
};
