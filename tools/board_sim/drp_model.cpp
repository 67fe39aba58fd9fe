// Transceiver DRP block: registers per quad, channel and address. DRP_ADDR
// holds the channel in bits 15:12 and the register address in bits 11:0.
#include "bus_master_model.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace boardsim {

namespace {

// Word offsets of the block.
const uint64_t OpDone = 0x0;  // bit 0 DRP_OPDONE
const uint64_t Addr = 0x4;    // DRP_ADDR, bits 15:0
const uint64_t WrData = 0x8;  // DRP_WR_DATA, bits 15:0
const uint64_t Start = 0xc;   // DRP_QUAD 7:0, DRP_OPCODE 8 (1 write, 0 read), DRP_OP_REQ 9 (self-clearing)
const uint64_t RdData = 0x10; // DRP_RD_DATA, bits 15:0
const uint32_t OpReq = 1u << 9;

class DrpModel : public BusMasterModel
{
public:
    explicit DrpModel(uint64_t base) : BusMasterModel(base, 0x14) {}

    uint32_t onRead(uint64_t addr, Memory&, double nowMs) override
    {
        switch (addr - base()) {
        case OpDone: return ready(nowMs) ? 1 : 0;
        case Addr: return addr_;
        case WrData: return wrData_;
        case Start: return start_;
        case RdData: return rdData_;
        default: return 0;
        }
    }

    void onWrite(uint64_t addr, uint32_t value, Memory&, double nowMs) override
    {
        switch (addr - base()) {
        case Addr: addr_ = value & 0xffff; break;
        case WrData: wrData_ = value & 0xffff; break;
        case Start:
            start_ = value & 0x3ff;
            if (start_ & OpReq) {
                if (start(nowMs)) {
                    access();
                    start_ &= ~OpReq;
                }
            }
            break;
        default: break;
        }
    }

protected:
    std::string command(const std::vector<std::string>& args) override
    {
        const std::string& word = args[0];
        if (word == "reg") {  // reg QUAD CHANNEL ADDR [VALUE]
            needArgs(args, 4, 5, "reg QUAD CHANNEL ADDR [VALUE]");
            uint16_t& r = registers_[{parseHex(args[1], "quad"), parseHex(args[2], "channel"),
                                      parseHex(args[3], "address")}];
            if (args.size() == 5)
                r = uint16_t(parseHex(args[4], "value"));
            return okHex(r);
        }
        if (word == "last" && args.size() == 1)
            return "ok" + last_;
        return "error unknown drp command \"" + word + "\"";
    }

private:
    void access()
    {
        const uint32_t quad = start_ & 0xff;
        const bool write = start_ & (1u << 8);
        const uint32_t channel = addr_ >> 12;
        const uint32_t reg = addr_ & 0xfff;
        auto& r = registers_[{quad, channel, reg}];
        if (write)
            r = uint16_t(wrData_);
        else
            rdData_ = r;
        char buf[64];
        std::snprintf(buf, sizeof buf, " %c %x %x %x %x", write ? 'w' : 'r', quad, channel, reg, write ? wrData_ : rdData_);
        last_ = buf;
    }

    std::map<std::tuple<uint64_t, uint64_t, uint64_t>, uint16_t> registers_;  // quad, channel, address
    uint32_t addr_ = 0, wrData_ = 0, start_ = 0, rdData_ = 0;
    std::string last_;  // the last access: r/w, quad, channel, address, data
};

} // namespace

std::unique_ptr<BlockModel> makeDrpModel(uint64_t base)
{
    return std::make_unique<DrpModel>(base);
}

} // namespace boardsim
