// I2C master block: instruction list, transfer request, status and received
// bytes, against two memories on the bus.
#include "bus_master_model.h"

#include <deque>
#include <map>

namespace boardsim {

namespace {

// Word offsets of the block.
const uint64_t Status = 0x0;  // bit 0 I2C_RDY, bit 1 I2C_BUS_LOST, bit 2 I2C_BYTE_NACK
const uint64_t Instr = 0x4;   // I2C_INSTR, bits 11:0: opcode digit and operand byte
const uint64_t Request = 0x8; // I2C_XFER_REQ, bit 0; reads 0 once the request is taken
const uint64_t RData = 0xc;   // I2C_RDATA, bits 7:0: the next received byte

// A memory on the bus: its register pointer is pointerBytes wide and
// auto-increments; unwritten bytes read ff.
struct Slave
{
    explicit Slave(int pointerBytes) : pointerBytes(pointerBytes) {}
    int pointerBytes;
    uint32_t pointer = 0;
    std::map<uint32_t, uint8_t> bytes;

    uint32_t mask() const { return pointerBytes == 1 ? 0xffu : 0xffffu; }
    uint8_t at(uint32_t p) const
    {
        auto it = bytes.find(p & mask());
        return it == bytes.end() ? 0xff : it->second;
    }
};

class I2CModel : public BusMasterModel
{
public:
    explicit I2CModel(uint64_t base) : BusMasterModel(base, 0x10)
    {
        slaves_.emplace(0x50, Slave(1));
        slaves_.emplace(0x51, Slave(2));
    }

    uint32_t onRead(uint64_t addr, Memory& mem, double nowMs) override
    {
        if (addr - base() == RData) {
            const uint32_t value = peek(addr, mem, nowMs);
            if (!rdata_.empty())
                rdata_.pop_front();
            return value;
        }
        return peek(addr, mem, nowMs);
    }

    uint32_t peek(uint64_t addr, Memory&, double nowMs) override
    {
        switch (addr - base()) {
        case Status: return (ready(nowMs) ? 1u : 0u) | (busLost_ ? 2u : 0u) | (nack_ ? 4u : 0u);
        case Request: return requestPending_ ? 1 : 0;
        case RData: return rdata_.empty() ? 0 : rdata_.front();
        default: return 0;
        }
    }

    void onWrite(uint64_t addr, uint32_t value, Memory&, double nowMs) override
    {
        if (addr - base() == Instr)
            instructions_.push_back(value & 0xfff);
        else if (addr - base() == Request && (value & 1)) {
            requestPending_ = !start(nowMs);
            if (!requestPending_) {
                run();
                last_ = instructions_;
                instructions_.clear();
            }
        }
    }

protected:
    std::string command(const std::vector<std::string>& args) override
    {
        const std::string& word = args[0];
        if (word == "nack" || word == "buslost") {
            needArgs(args, 1, 1, word.c_str());
            (word == "nack" ? nackMode_ : busLostMode_) = true;
            return "ok";
        }
        if (word == "last")  // the instructions of the last transfer taken
            return okHexList(last_, 3);
        if (word == "slave") {  // slave DEV POINTER [BYTE]: a byte of a memory
            needArgs(args, 3, 4, "slave DEV POINTER [BYTE]");
            auto it = slaves_.find(uint32_t(parseHex(args[1], "device")));
            if (it == slaves_.end())
                return "error no device at that address";
            const uint32_t p = uint32_t(parseHex(args[2], "pointer")) & it->second.mask();
            if (args.size() == 4)
                it->second.bytes[p] = uint8_t(parseHex(args[3], "byte"));
            return okHex(it->second.at(p));
        }
        return "error unknown i2c command \"" + word + "\"";
    }

    void clearFaults() override { nackMode_ = busLostMode_ = false; }

private:
    // Runs the instructions of one transfer: address (0), write byte (2), read
    // count bytes (3). A device that is not there does not acknowledge.
    void run()
    {
        nack_ = nackMode_;
        busLost_ = busLostMode_;
        rdata_.clear();
        if (nack_ || busLost_)
            return;
        Slave* slave = nullptr;
        bool reading = false;
        int pointerBytes = 0;  // bytes of the pointer received since the address
        for (uint32_t ins : instructions_) {
            const uint32_t opcode = ins >> 8;
            const uint32_t operand = ins & 0xff;
            if (opcode == 0) {
                auto it = slaves_.find(operand >> 1);
                if (it == slaves_.end()) {
                    nack_ = true;
                    return;
                }
                slave = &it->second;
                reading = operand & 1;
                pointerBytes = 0;
            } else if (opcode == 2 && slave && !reading) {
                if (pointerBytes < slave->pointerBytes) {
                    slave->pointer = pointerBytes == 0 ? operand : ((slave->pointer << 8) | operand) & slave->mask();
                    ++pointerBytes;
                } else {
                    slave->bytes[slave->pointer] = uint8_t(operand);
                    slave->pointer = (slave->pointer + 1) & slave->mask();
                }
            } else if (opcode == 3 && slave && reading) {
                for (uint32_t n = 0; n < operand; ++n) {
                    rdata_.push_back(slave->at(slave->pointer));
                    slave->pointer = (slave->pointer + 1) & slave->mask();
                }
            }
        }
    }

    std::map<uint32_t, Slave> slaves_;
    std::vector<uint32_t> instructions_;  // written since the last transfer
    std::vector<uint32_t> last_;
    std::deque<uint8_t> rdata_;
    bool requestPending_ = false;
    bool nack_ = false, busLost_ = false;
    bool nackMode_ = false, busLostMode_ = false;
};

} // namespace

std::unique_ptr<BlockModel> makeI2CModel(uint64_t base)
{
    return std::make_unique<I2CModel>(base);
}

} // namespace boardsim
