/*
 * Simulates one Ethernet interface by turning register writes into the counter and status changes
 * that real errors would cause. Reads return the stored words, so the work happens in onWrite(),
 * which sends insertion requests and flag clears to helpers and stores the rest. An insertion
 * takes its type and count from words stored earlier, so those must be written before the request.
 */
#include "ethtester_model.h"

#include <algorithm>

namespace boardsim {

EthTesterModel::EthTesterModel(uint64_t base, int pcsLanes, int miiLanes)
    : BlockModel(base, Size), pcsLanes_(pcsLanes), miiLanes_(miiLanes)
{
}

uint32_t EthTesterModel::onRead(uint64_t addr, Memory& mem, double)
{
    return stored(mem, addr);
}

void EthTesterModel::count(Memory& mem, uint64_t offset, int lsb, int width, uint64_t n, uint64_t max)
{
    uint32_t& w = word(mem, offset);
    const uint64_t mask = (uint64_t(1) << width) - 1;
    const uint64_t now = (w >> lsb) & mask;
    // Saturates instead of wrapping, so a neighbouring field in the word is never disturbed:
    // 0xfffe plus 5 in 16 bits stops at 0xffff.
    const uint64_t next = std::min(now + n, std::min(max, mask));
    w = uint32_t((w & ~(mask << lsb)) | (next << lsb));
}

void EthTesterModel::insertAm(Memory& mem, uint32_t lanes)
{
    if (!lanes)
        return; // no lane's markers changed: the lock holds
    // Two lanes share a word: lane 5 counts in bits 31..16 of the word at AmCount + 8.
    for (int k = 0; k < pcsLanes_; ++k)
        if (lanes & (1u << k))
            count(mem, AmCount + 4 * (k / 2), 16 * (k % 2), 16, 1, 0xffff);
    word(mem, PcsAmLock) = 0;
    word(mem, Interrupts) |= AmUnlockFlag;
}

void EthTesterModel::insertBip8(Memory& mem, uint32_t lanes)
{
    // A stored count of 0 still inserts one error.
    const uint64_t n = std::max<uint32_t>(word(mem, InsBip8Count) & 0xffff, 1);
    for (int k = 0; k < pcsLanes_; ++k) {
        if (!(lanes & (1u << k)))
            continue;
        count(mem, PcsBip8Count + 4 * k, 0, 16, n, 0xffff);
        // Four lanes share a word and each byte stops at 100, so 300 errors add 300 to the lane's
        // own counter but bring this one to 100.
        count(mem, Bip8PercCount + 4 * (k / 4), 8 * (k % 4), 8, n, 100);
    }
}

void EthTesterModel::insertSh(Memory& mem, uint32_t lanes)
{
    const uint32_t type = word(mem, InsShType) & 0xf;
    const uint64_t n = type == 2 ? std::max<uint32_t>(word(mem, InsShCount) & 0xffff, 1) : 1;
    for (int k = 0; k < pcsLanes_; ++k) {
        if (!(lanes & (1u << k)))
            continue;
        count(mem, ShCount + 4 * k, 0, 16, n, 0xffff);
        // Spreads the PCS lanes evenly over the MII lanes: with 20 and 8 of them, lane 2 counts in
        // word 0, lane 3 in word 1 and lane 19 in word 7.
        count(mem, DecodeCount + 4 * (k * miiLanes_ / pcsLanes_), 0, 16, n, 0xffff);
        if (type == 0 || type == 1) { // Blocksync, BER
            word(mem, PcsBlockSync) &= ~(1u << k);
            word(mem, Interrupts) |= 1u << k;
            if (type == 1)
                word(mem, PcsBerStatus) = 1;
        }
    }
}

void EthTesterModel::clearFlags(Memory& mem, uint32_t ones)
{
    uint32_t& flags = word(mem, Interrupts);
    // Only flags that were set count as cleared, so writing 1 to a clear flag does not restore
    // that lane's block sync.
    const uint32_t cleared = flags & ones;
    flags &= ~cleared;
    word(mem, PcsBlockSync) |= cleared & laneMask();
    if (cleared & AmUnlockFlag)
        word(mem, PcsAmLock) = 1;
    // BER status is shared by the lanes and recovers once no lane has its flag left.
    if (!(flags & laneMask()))
        word(mem, PcsBerStatus) = 0;
}

std::string EthTesterModel::control(const std::vector<std::string>& args, Memory& mem, double)
{
    if (args.size() != 3 || args[0] != "store")
        return "error expected: store ADDR VALUE";
    const uint64_t addr = parseHex(args[1], "address");
    const uint64_t value = parseHex(args[2], "value");
    if (!contains(addr) || value > 0xffffffffu)
        return "error the address or the value lies outside this interface's words";
    mem[addr] = uint32_t(value);
    return "ok";
}

void EthTesterModel::onWrite(uint64_t addr, uint32_t value, Memory& mem, double)
{
    const uint64_t offset = addr - base();
    const uint32_t lanes = value & laneMask();
    switch (offset) {
    case InsCrcCount:
        count(mem, RmonCrcErrors, 0, 32, value & 0xffff, 0xffffffffu);
        return;
    case InsAm:
        insertAm(mem, lanes);
        return;
    case InsBip8:
        insertBip8(mem, lanes);
        return;
    case InsSh:
        insertSh(mem, lanes);
        return;
    case Interrupts:
        clearFlags(mem, value);
        return;
    default:
        break;
    }
    // The cases above return before this store, which is why insertion requests leave nothing
    // behind to read back.
    mem[addr] = value;
    const uint64_t lanesEnd = uint64_t(pcsLanes_) * 4;
    if (offset >= LaneOrder && offset < LaneOrder + lanesEnd) {
        uint32_t& pcs = word(mem, PcsLane + (offset - LaneOrder));
        pcs = (pcs & ~0x1fu) | (value & 0x1f);
    } else if (offset >= WordSkew && offset < WordSkew + lanesEnd) {
        uint32_t& pcs = word(mem, PcsLane + (offset - WordSkew));
        // Moves the direction from bit 7 to bit 8 and the count to bits 22..16: 0x85 becomes
        // 0x050100.
        pcs = (pcs & ~0x7f0100u) | ((value >> 7 & 1) << 8) | ((value & 0x7f) << 16);
    }
}

} // namespace boardsim
