#ifndef BOARD_SIM_BLOCK_MODEL_H
#define BOARD_SIM_BLOCK_MODEL_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace boardsim {

// Sparse register memory of the board: address -> 32-bit word (0 when unset).
using Memory = std::unordered_map<uint64_t, uint32_t>;

// The word of mem at addr (0 when unset).
inline uint32_t stored(const Memory& mem, uint64_t addr)
{
    const auto it = mem.find(addr);
    return it == mem.end() ? 0 : it->second;
}

// Behaviour of a range of addresses [base, base + size). The board asks the
// first model that contains an address instead of its plain memory. Models may
// keep their state in the shared memory (for example a status word that a
// write to a command word changes). Times are milliseconds since start.
class BlockModel
{
public:
    BlockModel(uint64_t base, uint64_t size) : base_(base), size_(size) {}
    virtual ~BlockModel() = default;

    uint64_t base() const { return base_; }
    uint64_t size() const { return size_; }
    bool contains(uint64_t addr) const { return addr >= base_ && addr - base_ < size_; }

    // A read frame for addr; returns the word to answer.
    virtual uint32_t onRead(uint64_t addr, Memory& mem, double nowMs) = 0;
    // A write frame for addr.
    virtual void onWrite(uint64_t addr, uint32_t value, Memory& mem, double nowMs) = 0;
    // The word shown by the control command "get": like onRead, without side effects.
    virtual uint32_t peek(uint64_t addr, Memory& mem, double nowMs) { return onRead(addr, mem, nowMs); }
    // The control command "model ADDR WORD [ARG...]" for the model that holds ADDR
    // (fault modes, contents): args starts at WORD. Returns the reply line ("ok",
    // "ok VALUE" or "error TEXT").
    virtual std::string control(const std::vector<std::string>& args, Memory& mem, double nowMs)
    {
        (void)args, (void)mem, (void)nowMs;
        return "error this model takes no commands";
    }

private:
    uint64_t base_;
    uint64_t size_;
};

// A kind of model selectable with --model KIND:ARG,ARG,...
struct ModelKind
{
    const char* name;
    const char* usage;  // "counter:ADDR[,RATE]" and a short explanation
    std::function<std::unique_ptr<BlockModel>(const std::vector<std::string>& args)> make;
};

// Every known kind. New models are added to this table in block_model.cpp.
const std::vector<ModelKind>& modelKinds();

// Builds the model of a "KIND:ARG,ARG,..." text; throws std::invalid_argument
// with a readable message.
std::unique_ptr<BlockModel> makeModel(const std::string& spec);

// Number parsing shared by the options: hexadecimal with an optional "0x"
// prefix, and decimal (integer or fraction). Throw std::invalid_argument.
uint64_t parseHex(const std::string& text, const char* what);
double parseDecimal(const std::string& text, const char* what);
// Throws std::invalid_argument "expected " + usage unless min <= args <= max.
void needArgs(const std::vector<std::string>& args, size_t min, size_t max, const char* usage);

// Replies of the models' control commands: "ok" and a value, or "ok" and a
// list of values, in lower-case hexadecimal (list items padded to digits).
std::string okHex(uint64_t value);
template <class Words>
std::string okHexList(const Words& words, int digits = 0)
{
    std::string out = "ok";
    for (const uint32_t w : words) {
        char buf[12];
        std::snprintf(buf, sizeof buf, " %0*x", digits, w);
        out += buf;
    }
    return out;
}

} // namespace boardsim

#endif
