/*
 * Simulates a flash device behind a block of request registers. The host sets an address, fills
 * the write window if it is programming, and writes 1 to a request word; request() then changes
 * the contents at once, and the busy time merely delays ready. Blocks live in a sparse map where a
 * missing entry means erased. The control commands set faults and timing and reach the contents
 * directly, without a request.
 */
#include "flash_model.h"

#include <algorithm>
#include <stdexcept>

namespace boardsim {

namespace {

const uint32_t Erased = 0xffffffffu;

} // namespace

FlashModel::FlashModel(uint64_t base, uint64_t capacityBlocks, double busyMs)
    : BlockModel(base, Span), capacity_(capacityBlocks), initialBusyMs_(busyMs), busyMs_(busyMs)
{
}

FlashModel::Block FlashModel::contents(uint32_t block) const
{
    const auto it = blocks_.find(block);
    // Returns a copy and adds no entry for an erased block, so looking at one does not make it
    // appear in "blocks".
    if (it != blocks_.end())
        return it->second;
    Block erased;
    erased.fill(Erased);
    return erased;
}

uint32_t FlashModel::onRead(uint64_t addr, Memory& mem, double nowMs)
{
    const uint64_t off = addr - base();
    // The not-ready fault changes only this reading; request() does not look at it.
    if (off == Ready)
        return fault_ == Fault::NotReady || busy(nowMs) ? 0 : 1;
    if (off == BlockAddress)
        return address_;
    if (off == ProgramRequest || off == ReadRequest || off == EraseRequest)
        return 0;
    if (off >= WriteWindow && off < WriteWindow + 0x400 && off % 4 == 0)
        return write_[(off - WriteWindow) / 4];
    if (off >= ReadWindow && off < ReadWindow + 0x400 && off % 4 == 0)
        return read_[(off - ReadWindow) / 4];
    return stored(mem, addr);
}

void FlashModel::onWrite(uint64_t addr, uint32_t value, Memory& mem, double nowMs)
{
    const uint64_t off = addr - base();
    // Ready and the read window ignore writes, while offsets that have no role here are kept as
    // plain words in the board memory.
    if (off == BlockAddress)
        address_ = value;
    else if (off == ProgramRequest || off == ReadRequest || off == EraseRequest) {
        if (value & 1)
            request(off, nowMs);
    } else if (off >= WriteWindow && off < WriteWindow + 0x400 && off % 4 == 0)
        write_[(off - WriteWindow) / 4] = value;
    else if (off != Ready && !(off >= ReadWindow && off < ReadWindow + 0x400))
        mem[addr] = value;
}

void FlashModel::request(uint64_t offset, double nowMs)
{
    // A request while busy is not taken, as the block is not ready for it.
    if (fault_ == Fault::NotTaken || busy(nowMs))
        return;
    // A hang makes busy() true for good, so later requests are dropped as well until "reset" or
    // "fault none".
    if (fault_ == Fault::NeverDone || (address_ >= capacity_ && fault_ == Fault::StuckPastEnd)) {
        hung_ = true;
        return;
    }
    // The capacity is a number of blocks, so the last valid address is one below it. A refusal
    // leaves the contents and the read window as they were.
    refused_ = address_ >= capacity_;
    if (refused_) {
        busyUntil_ = nowMs + RefusalMs;
        return;
    }
    // With a busy time of 0 the block is ready again at the same instant, since busy() needs a
    // time strictly before this one.
    busyUntil_ = nowMs + busyMs_;
    if (offset == ProgramRequest) {
        // A new entry starts as zeros, and ANDing into zeros would lose the data, so it is first
        // filled with the erased value. Programming can only clear bits: 0xf0 over 0x3c leaves
        // 0x30.
        auto [it, erased] = blocks_.try_emplace(address_);
        if (erased)
            it->second.fill(Erased);
        for (size_t j = 0; j < it->second.size(); ++j)
            it->second[j] &= write_[j];
    } else if (offset == ReadRequest) {
        read_ = contents(address_);
    } else {
        // Address 0x1234 erases blocks 0x1200 to 0x12ff. The 64-bit type lets the loop end for the
        // topmost erase block, whose end is 0x100000000.
        const uint64_t first = address_ & ~uint64_t(0xff);
        for (uint64_t blk = first; blk < first + 0x100; ++blk)
            blocks_.erase(uint32_t(blk));
    }
}

std::string FlashModel::control(const std::vector<std::string>& args, Memory&, double nowMs)
{
    const std::string word = args.empty() ? std::string() : args[0];
    try {
        if (word == "reset" && args.size() == 1) {
            blocks_.clear();
            write_.fill(0);
            read_.fill(0);
            address_ = 0;
            busyMs_ = initialBusyMs_;
            busyUntil_ = 0;
            hung_ = false;
            refused_ = false;
            fault_ = Fault::None;
            return "ok";
        }
        if (word == "fault" && args.size() == 2) {
            const std::string& mode = args[1];
            if (mode == "none") {
                fault_ = Fault::None;
                // Choosing another fault does not release a block that already hangs; only this
                // mode and "reset" do.
                hung_ = false;
            } else if (mode == "not-ready")
                fault_ = Fault::NotReady;
            else if (mode == "not-taken")
                fault_ = Fault::NotTaken;
            else if (mode == "never-done")
                fault_ = Fault::NeverDone;
            else if (mode == "stuck-past-end")
                fault_ = Fault::StuckPastEnd;
            else
                return "error unknown fault \"" + mode + "\" (none, not-ready, not-taken, never-done, stuck-past-end)";
            return "ok";
        }
        if (word == "busy" && args.size() == 2) {
            const double ms = parseDecimal(args[1], "busy time");
            if (ms < 0)
                return "error the busy time must not be negative";
            // Applies from the next request on; one already running keeps its end time.
            busyMs_ = ms;
            return "ok";
        }
        if (word == "block" && args.size() == 2)
            return okHexList(contents(uint32_t(parseHex(args[1], "block"))), 8);
        if (word == "load" && args.size() >= 3 && args.size() <= 2 + 256) {
            const uint64_t block = parseHex(args[1], "block");
            if (block > 0xffffffffu)
                return "error block \"" + args[1] + "\" is beyond 32 bits";
            // Starting from the present contents keeps the words that the command does not name.
            // Unlike programming, loading replaces words, so it can also set bits.
            Block b = contents(uint32_t(block));
            for (size_t j = 2; j < args.size(); ++j) {
                const uint64_t v = parseHex(args[j], "word");
                if (v > 0xffffffffu)
                    return "error word \"" + args[j] + "\" is wider than 32 bits";
                b[j - 2] = uint32_t(v);
            }
            blocks_[uint32_t(block)] = b;
            return "ok";
        }
        if (word == "blocks" && args.size() == 1) {
            std::vector<uint32_t> list;
            for (const auto& kv : blocks_)
                list.push_back(kv.first);
            // The map has no fixed order, so sorting makes the answer repeatable.
            std::sort(list.begin(), list.end());
            return okHexList(list);
        }
        // A hang is reported first because busy() is true for it too; a refusal shows only until
        // its time is over, then the state is idle.
        if (word == "state" && args.size() == 1)
            return std::string("ok ") + (hung_ ? "hung" : !busy(nowMs) ? "idle" : refused_ ? "refused" : "busy");
    } catch (const std::invalid_argument& e) {
        return std::string("error ") + e.what();
    }
    return "error expected reset, fault MODE, busy MS, block B, load B WORD..., blocks or state";
}

} // namespace boardsim
