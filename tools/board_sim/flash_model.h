#ifndef BOARD_SIM_FLASH_MODEL_H
#define BOARD_SIM_FLASH_MODEL_H

#include "block_model.h"

#include <array>

namespace boardsim {

// Flash-update block in front of a flash device of 1 KiB blocks. Word offsets
// from the base: 0 ready (1 when idle), 4 block address, 8 program request,
// c read request, 10 erase request, 400 + 4j write window word j, 800 + 4j
// read window word j (j 0..255). Requests take a write of 1, start at once and
// the request word reads 0 again; ready reads 0 for the busy time of each
// request. Program ANDs the write window into the block (erased reads
// ffffffff), read fills the read window, erase erases the 256-block erase
// block holding the address. A request for a block beyond the capacity is
// refused: nothing changes and ready reads 0 for RefusalMs, longer than the
// workbench waits for a request, then the block is idle again. The fault
// "stuck-past-end" makes such a request hang the block instead (until "reset",
// which also restores the busy time, or "fault none").
class FlashModel : public BlockModel
{
public:
    static constexpr uint64_t Span = 0xc00;
    static constexpr double RefusalMs = 1500;
    enum Offset : uint64_t {
        Ready = 0x0, BlockAddress = 0x4, ProgramRequest = 0x8, ReadRequest = 0xc, EraseRequest = 0x10,
        WriteWindow = 0x400, ReadWindow = 0x800
    };
    using Block = std::array<uint32_t, 256>;

    FlashModel(uint64_t base, uint64_t capacityBlocks, double busyMs);

    uint32_t onRead(uint64_t addr, Memory& mem, double nowMs) override;
    void onWrite(uint64_t addr, uint32_t value, Memory& mem, double nowMs) override;
    std::string control(const std::vector<std::string>& args, Memory& mem, double nowMs) override;

private:
    enum class Fault { None, NotReady, NotTaken, NeverDone, StuckPastEnd };

    Block contents(uint32_t block) const;
    void request(uint64_t offset, double nowMs);
    bool busy(double nowMs) const { return hung_ || nowMs < busyUntil_; }

    uint64_t capacity_;
    double initialBusyMs_;
    double busyMs_;
    std::unordered_map<uint32_t, Block> blocks_;  // programmed blocks; absent = erased
    Block write_{};
    Block read_{};
    uint32_t address_ = 0;
    double busyUntil_ = 0;
    bool hung_ = false;
    bool refused_ = false;  // the last request was past the end
    Fault fault_ = Fault::None;
};

} // namespace boardsim

#endif
