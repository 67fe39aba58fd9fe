#ifndef BOARD_SIM_ETHTESTER_MODEL_H
#define BOARD_SIM_ETHTESTER_MODEL_H

#include "block_model.h"

namespace boardsim {

// One Ethernet interface of the tester: its RMON, PCS and tester blocks from
// BASE (RMON at +0, PCS at +0x100, tester at +0x400; 0x800 bytes in all).
// Words are kept in the board memory. Settings are plain words; insertion
// fields self-clear and raise counters; sticky interrupt flags clear when 1 is
// written to them and then restore block sync, AM lock and BER status. The
// layout is the one of the demo package (demo/board/REGFILE/eth_*.csv).
class EthTesterModel : public BlockModel
{
public:
    EthTesterModel(uint64_t base, int pcsLanes, int miiLanes);

    uint32_t onRead(uint64_t addr, Memory& mem, double nowMs) override;
    void onWrite(uint64_t addr, uint32_t value, Memory& mem, double nowMs) override;
    // "store ADDR VALUE": puts a word in place as it is, without the side
    // effects of a write (flags, counters and status words for a test).
    std::string control(const std::vector<std::string>& args, Memory& mem, double nowMs) override;

    // Offsets from BASE.
    enum : uint64_t {
        RmonCrcErrors = 0x000,
        Pcs = 0x100,
        PcsAmLock = Pcs + 0x04,
        PcsBerStatus = Pcs + 0x08,
        PcsBlockSync = Pcs + 0x0c,
        PcsLane = Pcs + 0x40,       // + 4k: tag 4..0, skew direction 8, skew count 22..16
        PcsBip8Count = Pcs + 0x100, // + 4k
        Tester = 0x400,
        InsCrcCount = Tester + 0x04,
        InsBip8Count = Tester + 0x0c,
        InsShType = Tester + 0x14,
        InsShCount = Tester + 0x18,
        InsAm = Tester + 0x1c,
        InsBip8 = Tester + 0x20,
        InsSh = Tester + 0x24,
        Interrupts = Tester + 0x28,     // lane k's block-unsync flag at bit k, AM unlock at bit 31
        LaneOrder = Tester + 0x40,      // + 4k
        WordSkew = Tester + 0x90,       // + 4k: bit 7 direction, 6..0 count
        DecodeCount = Tester + 0x140,   // + 4m
        ShCount = Tester + 0x160,       // + 4k
        Bip8PercCount = Tester + 0x1c0, // + 4(k/4), 8 bits per lane
        AmCount = Tester + 0x1e0,       // + 4(k/2), 16 bits per lane
        Size = 0x800,
    };
    static constexpr uint32_t AmUnlockFlag = 0x80000000u;

private:
    uint32_t& word(Memory& mem, uint64_t offset) { return mem[base() + offset]; }
    // Adds n to the field of width bits at lsb of a word, stopping at max.
    void count(Memory& mem, uint64_t offset, int lsb, int width, uint64_t n, uint64_t max);
    void insertAm(Memory& mem, uint32_t lanes);
    void insertBip8(Memory& mem, uint32_t lanes);
    void insertSh(Memory& mem, uint32_t lanes);
    void clearFlags(Memory& mem, uint32_t ones);
    uint32_t laneMask() const { return pcsLanes_ >= 32 ? ~0u : (1u << pcsLanes_) - 1; }

    int pcsLanes_;
    int miiLanes_;
};

} // namespace boardsim

#endif
