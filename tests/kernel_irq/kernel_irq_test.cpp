// The decisions the zvo_pcie module takes from register values, tested without a kernel.
#include <gtest/gtest.h>

#include <cstring>

#include "zvo_pcie_caps.h"
#include "zvo_pcie_irq.h"

namespace {

struct IrqCase {
    const char *what;
    unsigned int status;
    int busy;
    int handled, write;
    unsigned int clear;
    int queue, unhandled;
};

const IrqCase kIrqCases[] = {
    // open: the lowest queue bit is served and cleared alone
    {"queue 0", 0x01, 1, 1, 1, 0x01, 0, 0},
    {"queue 7", 0x80, 1, 1, 1, 0x80, 7, 0},
    {"0x05 serves queue 0 first", 0x05, 1, 1, 1, 0x01, 0, 0},
    {"0x04 then queue 2", 0x04, 1, 1, 1, 0x04, 2, 0},
    {"upper bits beside queue 3", 0xFF00FF08u, 1, 1, 1, 0x08, 3, 0},
    {"0xFE: queue 1", 0xFE, 1, 1, 1, 0x02, 1, 0},
    // open, no queue bit: not ours, nothing written
    {"nothing pending", 0x0, 1, 0, 0, 0, -1, 1},
    {"bit 8 only", 0x100, 1, 0, 0, 0, -1, 1},
    {"high bits only", 0x80000000u, 1, 0, 0, 0, -1, 1},
    // device gone: never claimed, never written
    {"all ones while open", 0xFFFFFFFFu, 1, 0, 0, 0, -1, 1},
    {"all ones while closed", 0xFFFFFFFFu, 0, 0, 0, 0, -1, 0},
    // closed: whatever is pending is cleared, and the interrupt is not ours
    {"closed, 0x05", 0x05, 0, 0, 1, 0x05, -1, 0},
    {"closed, 0x300", 0x300, 0, 0, 1, 0x300, -1, 0},
    {"closed, nothing", 0x0, 0, 0, 1, 0x0, -1, 0},
};

TEST(KernelIrq, DecisionTable)
{
    for (const IrqCase &c : kIrqCases) {
        SCOPED_TRACE(c.what);
        const zvo_pcie_irq_action a = zvo_pcie_irq_decide(c.status, c.busy);
        EXPECT_EQ(a.handled, c.handled);
        EXPECT_EQ(a.write, c.write);
        if (c.write) {
            EXPECT_EQ(a.clear, c.clear);
        }
        EXPECT_EQ(a.queue, c.queue);
        EXPECT_EQ(a.unhandled, c.unhandled);
    }
}

// The register as the device keeps it: write 1 to clear; the line stays up while a bit is set.
TEST(KernelIrq, PendingBitsAreServedOneCallEach)
{
    unsigned int status = 0x85;
    int served[8] = {};
    int calls = 0;
    while (status && calls < 20) {
        const zvo_pcie_irq_action a = zvo_pcie_irq_decide(status, 1);
        ASSERT_EQ(a.handled, 1);
        ASSERT_TRUE(a.write);
        status &= ~a.clear;
        served[a.queue]++;
        calls++;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(served[0], 1);
    EXPECT_EQ(served[2], 1);
    EXPECT_EQ(served[7], 1);
}

TEST(KernelCaps, PayloadAndReadRequestCodes)
{
    // Device Capabilities bits 2:0; higher bits of the byte are other fields
    EXPECT_EQ(zvo_pcie_payload_bytes(0x00), 128);
    EXPECT_EQ(zvo_pcie_payload_bytes(0x05), 4096);
    EXPECT_EQ(zvo_pcie_payload_bytes(0xF9), 256);
    EXPECT_EQ(zvo_pcie_payload_bytes(0x06), -1);
    EXPECT_EQ(zvo_pcie_payload_bytes(0x07), -1);
    // Device Control bits 14:12 are bits 6:4 of its upper byte
    EXPECT_EQ(zvo_pcie_mrrs_bytes(0x20), 512);
    EXPECT_EQ(zvo_pcie_mrrs_bytes(0x5F), 4096);
    EXPECT_EQ(zvo_pcie_mrrs_bytes(0x8F), 128);
    EXPECT_EQ(zvo_pcie_mrrs_bytes(0x60), -1);
    EXPECT_EQ(zvo_pcie_mrrs_bytes(0x70), -1);
}

TEST(KernelCaps, LinkSpeedCodes)
{
    EXPECT_STREQ(zvo_pcie_link_speed(0x0011), "2.5 GT/s");
    EXPECT_STREQ(zvo_pcie_link_speed(0x0002), "5.0 GT/s");
    EXPECT_STREQ(zvo_pcie_link_speed(0x0083), "8.0 GT/s");
    for (unsigned int code : {0u, 4u, 5u, 15u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(zvo_pcie_link_speed(0x0010 | code), nullptr);
    }
}

} // namespace
