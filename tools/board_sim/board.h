#ifndef BOARD_SIM_BOARD_H
#define BOARD_SIM_BOARD_H

#include "block_model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

// What the board does after a frame.
struct Reply
{
    std::string bytes;   // bytes to send back; empty: no reply
    std::string ahead;   // sent at once, before bytes: a line nobody asked for
    double delayMs = 0;  // send them this much later
    double stallMs = 0;  // stop reading the line this long, then send
};

// The board's UART command responder: register memory, block models and
// fault injection. No I/O here; the caller moves the bytes.
class Board
{
public:
    Board(int dataWidth, bool upperCase);

    // Models are asked in the order they were added.
    void addModel(std::unique_ptr<BlockModel> model);
    // "ADDR VALUE" lines (hexadecimal), "#" comments, blank lines.
    // Throws std::runtime_error naming the file and line.
    void loadMemory(const std::string& path);

    // One received frame, without its line end.
    Reply handleFrame(const std::string& frame, double nowMs);

    uint32_t get(uint64_t addr, double nowMs);
    void set(uint64_t addr, uint32_t value, double nowMs);

    // Whether a model serves addr.
    bool modelled(uint64_t addr) { return modelAt(addr) != nullptr; }
    // A control command for the model that serves addr; see BlockModel::control.
    std::string modelControl(uint64_t addr, const std::vector<std::string>& args, double nowMs);

    // "KIND [ARG...] [addr=HEX] [nth=N] [times=N] [once]"; see README.md.
    // Throws std::invalid_argument.
    void setFault(const std::string& spec);

    // A word as the board sends it: zero-padded to the data width.
    std::string formatWord(uint32_t value) const;

private:
    enum class Kind { None, Err, Silent, Empty, Partial, NonHex, Reply, Late, Stall, Stray };
    struct Fault
    {
        Kind kind = Kind::None;
        std::string text;
        bool hasText = false;
        double ms = 0;
        std::optional<uint64_t> addr;
        int nth = 0;     // only the n-th matching read (1-based); 0: not limited
        int times = -1;  // matching reads left; -1: unlimited
        int seen = 0;    // matching reads so far
    };

    BlockModel* modelAt(uint64_t addr);
    uint32_t readWord(uint64_t addr, double nowMs);
    std::optional<Fault> takeFault(uint64_t addr);
    Reply readReply(uint64_t addr, double nowMs);

    Memory memory_;
    std::vector<std::unique_ptr<BlockModel>> models_;
    std::vector<Fault> faults_;  // at most one per address, and one for every address
    int digits_;
    bool upper_;
};

// "\r", "\n", "\t", "\\" and "\xHH" in a control text -> bytes.
std::string unescape(const std::string& text);
// Bytes -> printable ASCII: "\\", "\r", "\n", "\xHH" for the rest.
std::string escape(const std::string& bytes);

} // namespace boardsim

#endif
