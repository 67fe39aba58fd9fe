// MDIO master block: clause 22 registers per port, clause 45 registers per
// port and device. A start with REG_ADDR written since the last start is a
// clause 45 access, otherwise clause 22 with DEVICE_ADDR as the register.
#include "bus_master_model.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace boardsim {

namespace {

// Word offsets of the block.
const uint64_t Ready = 0x0;    // bit 0 MDIO_READY
const uint64_t RegAddr = 0x4;  // REG_ADDR, bits 15:0
const uint64_t RegData = 0x8;  // REG_DATA, bits 15:0
const uint64_t Start = 0xc;    // DEVICE_ADDR 4:0, PORT_ADDR 12:8, MDIO_OPCODE 16 (1 write, 0 read)

class MdioModel : public BusMasterModel
{
public:
    explicit MdioModel(uint64_t base) : BusMasterModel(base, 0x10) {}

    uint32_t onRead(uint64_t addr, Memory&, double nowMs) override
    {
        switch (addr - base()) {
        case Ready: return ready(nowMs) ? 1 : 0;
        case RegAddr: return regAddr_;
        case RegData: return regData_;
        case Start: return start_;
        default: return 0;
        }
    }

    void onWrite(uint64_t addr, uint32_t value, Memory&, double nowMs) override
    {
        switch (addr - base()) {
        case RegAddr:
            regAddr_ = value & 0xffff;
            clause45_ = true;
            break;
        case RegData: regData_ = value & 0xffff; break;
        case Start:
            start_ = value & 0x11f1f;
            if (this->start(nowMs))
                access();
            clause45_ = false;
            break;
        default: break;
        }
    }

protected:
    std::string command(const std::vector<std::string>& args) override
    {
        const std::string& word = args[0];
        if (word == "c22") {  // c22 PORT REG [VALUE]
            needArgs(args, 3, 4, "c22 PORT REG [VALUE]");
            uint16_t& r = registers_[{0, parseHex(args[1], "port"), 0, parseHex(args[2], "register")}];
            if (args.size() == 4)
                r = uint16_t(parseHex(args[3], "value"));
            return okHex(r);
        }
        if (word == "c45") {  // c45 PORT DEV REG [VALUE]
            needArgs(args, 4, 5, "c45 PORT DEV REG [VALUE]");
            uint16_t& r = registers_[{1, parseHex(args[1], "port"), parseHex(args[2], "device"),
                                      parseHex(args[3], "register")}];
            if (args.size() == 5)
                r = uint16_t(parseHex(args[4], "value"));
            return okHex(r);
        }
        if (word == "last" && args.size() == 1)
            return "ok" + last_;
        return "error unknown mdio command \"" + word + "\"";
    }

private:
    // (clause 45, port, device, register); clause 22 keys have device 0.
    using Key = std::tuple<int, uint64_t, uint64_t, uint64_t>;

    void access()
    {
        const uint32_t device = start_ & 0x1f;
        const uint32_t port = (start_ >> 8) & 0x1f;
        const bool write = (start_ >> 16) & 1;
        const Key key = clause45_ ? Key{1, port, device, regAddr_} : Key{0, port, 0, device};
        if (write)
            registers_[key] = uint16_t(regData_);
        else
            regData_ = registers_.count(key) ? registers_[key] : 0;
        char buf[64];
        if (clause45_)
            std::snprintf(buf, sizeof buf, " c45 %c %x %x %x %x", write ? 'w' : 'r', port, device, regAddr_, regData_);
        else
            std::snprintf(buf, sizeof buf, " c22 %c %x %x %x", write ? 'w' : 'r', port, device, regData_);
        last_ = buf;
    }

    std::map<Key, uint16_t> registers_;
    uint32_t regAddr_ = 0, regData_ = 0, start_ = 0;
    bool clause45_ = false;  // REG_ADDR written since the last start
    std::string last_;       // the last access: clause, r/w, port, [device,] register, data
};

} // namespace

std::unique_ptr<BlockModel> makeMdioModel(uint64_t base)
{
    return std::make_unique<MdioModel>(base);
}

} // namespace boardsim
