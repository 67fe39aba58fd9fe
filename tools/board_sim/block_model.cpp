/*
 * Turns a text such as "counter:ADDR,RATE" into a model object that answers for a range of board
 * addresses. makeModel splits the text, finds the kind in the modelKinds table and calls that
 * row's maker, which checks its arguments with needArgs and the number parsers before it builds
 * the model. Bad input travels as std::invalid_argument, and makeModel puts the full text in front
 * of the message. The counter and the sine wave are implemented here and work out their value from
 * the time passed in, so they need no timer. The other rows hand their parsed arguments to models
 * from the included headers.
 */
#include "block_model.h"
#include "bus_master_model.h"
#include "ethtester_model.h"
#include "flash_model.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace boardsim {

uint64_t parseHex(const std::string& text, const char* what)
{
    std::string t = text;
    // The size test leaves a bare "0x" as it is, so it fails below on its 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    // Sixteen digits are the most that fit in 64 bits, so strtoull cannot overflow. The character
    // test also rejects what strtoull would accept by itself, such as leading blanks or a sign.
    if (t.empty() || t.size() > 16 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" is not a hexadecimal number");
    return std::strtoull(t.c_str(), nullptr, 16);
}

double parseDecimal(const std::string& text, const char* what)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A null at the stop position means strtod used the whole text; "10ms" stops at its 'm' and
    // fails. Empty text needs its own test because it stops at a null too. isfinite turns away
    // "inf", "nan" and overflow such as 1e999.
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" is not a decimal number");
    return v;
}

std::string okHex(uint64_t value)
{
    char buf[32];
    // The longest reply is "ok ", 16 digits and the null, 20 bytes in all. okHex(255) gives "ok
    // ff".
    std::snprintf(buf, sizeof buf, "ok %llx", static_cast<unsigned long long>(value));
    return buf;
}

namespace {

// Free-running counter: counts RATE per second from the word's value at
// start (or from the last value written to it), wrapping at 32 bits.
class CounterModel : public BlockModel
{
public:
    CounterModel(uint64_t addr, double ratePerSecond) : BlockModel(addr, 1), rate_(ratePerSecond) {}

    uint32_t onRead(uint64_t addr, Memory& mem, double nowMs) override { return value(addr, mem, nowMs); }

    void onWrite(uint64_t, uint32_t value, Memory&, double nowMs) override
    {
        // A write restarts the count from this value and moment. Setting started_ here keeps a
        // later read from loading the word in memory over it.
        start_ = value;
        t0_ = nowMs;
        started_ = true;
    }

private:
    uint32_t value(uint64_t addr, Memory& mem, double nowMs)
    {
        // The constructor has no access to the memory, so the start word is fetched at the first
        // read. t0_ is 0, not nowMs, so the time before that read is counted as well.
        if (!started_) {
            start_ = stored(mem, addr);
            t0_ = 0;
            started_ = true;
        }
        // Derived from the whole elapsed time instead of being added up per read, so frequent
        // reads do not pile up rounding errors.
        const double counts = std::floor((nowMs - t0_) * rate_ / 1000.0);
        // The sum is made in 64 bits and then cut to 32, which gives the wrap: a start of fffffffe
        // at 1000 counts per second reads 3 after 5 ms. Negative counts are held at 0 because
        // converting a negative double to an unsigned type is undefined.
        return uint32_t(start_ + uint64_t(counts > 0 ? counts : 0));
    }

    double rate_;
    uint32_t start_ = 0;
    // Time in ms at which the count stood at start_.
    double t0_ = 0;
    bool started_ = false;
};

// Slowly changing sensor value: OFFSET + AMPLITUDE * sin(2 pi t / PERIOD).
// Writes are ignored.
class SineModel : public BlockModel
{
public:
    SineModel(uint64_t addr, double offset, double amplitude, double periodMs)
        : BlockModel(addr, 1), offset_(offset), amplitude_(amplitude), period_(periodMs)
    {
    }

    uint32_t onRead(uint64_t, Memory&, double nowMs) override
    {
        const double v = offset_ + amplitude_ * std::sin(2.0 * M_PI * nowMs / period_);
        // Clamped to the 32-bit range before the conversion, since the offset and amplitude may
        // carry the wave outside it. With the defaults (2048, 2047, 10000 ms) the word is 4095 at
        // 2500 ms and 1 at 7500 ms.
        return v <= 0 ? 0 : v >= 4294967295.0 ? 0xffffffffu : uint32_t(std::lround(v));
    }

    void onWrite(uint64_t, uint32_t, Memory&, double) override {}

private:
    double offset_;
    double amplitude_;
    double period_;
};

} // namespace

// Both limits are inclusive. The makers call this before they index args, so their a[0] is known
// to exist.
void needArgs(const std::vector<std::string>& args, size_t min, size_t max, const char* usage)
{
    if (args.size() < min || args.size() > max)
        throw std::invalid_argument(std::string("expected ") + usage);
}

const std::vector<ModelKind>& modelKinds()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ModelKind> kinds = {
        {"counter", "counter:ADDR[,RATE]  free-running counter, RATE counts per second (decimal, default 1000)",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 1, 2, "counter:ADDR[,RATE]");
             const double rate = a.size() > 1 ? parseDecimal(a[1], "rate") : 1000.0;
             return std::make_unique<CounterModel>(parseHex(a[0], "address"), rate);
         }},
        {"sine", "sine:ADDR[,OFFSET,AMPLITUDE[,PERIOD_MS]]  OFFSET + AMPLITUDE*sin(2 pi t/PERIOD_MS) "
                 "(OFFSET, AMPLITUDE hex; PERIOD_MS decimal; defaults 800,7ff,10000)",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 1, 4, "sine:ADDR[,OFFSET,AMPLITUDE[,PERIOD_MS]]");
             // An offset without an amplitude is refused: the two are given together or not at
             // all, although the count 2 lies within the limits above.
             if (a.size() == 2)
                 throw std::invalid_argument("expected sine:ADDR[,OFFSET,AMPLITUDE[,PERIOD_MS]]");
             const double offset = a.size() > 1 ? double(parseHex(a[1], "offset")) : 0x800;
             const double amplitude = a.size() > 2 ? double(parseHex(a[2], "amplitude")) : 0x7ff;
             const double period = a.size() > 3 ? parseDecimal(a[3], "period") : 10000.0;
             // onRead divides by the period, so 0 must not get through.
             if (period <= 0)
                 throw std::invalid_argument("period must be above 0");
             return std::make_unique<SineModel>(parseHex(a[0], "address"), offset, amplitude, period);
         }},
        {"i2c", "i2c:BASE  I2C master block (words BASE..BASE+c) with memories at 50 and 51 on its bus",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 1, 1, "i2c:BASE");
             return makeI2CModel(parseHex(a[0], "base"));
         }},
        {"mdio", "mdio:BASE  MDIO master block (words BASE..BASE+c), clause 22 and 45 registers",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 1, 1, "mdio:BASE");
             return makeMdioModel(parseHex(a[0], "base"));
         }},
        {"drp", "drp:BASE  transceiver DRP block (words BASE..BASE+10), registers per quad, channel, address",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 1, 1, "drp:BASE");
             return makeDrpModel(parseHex(a[0], "base"));
         }},
        {"ethtester", "ethtester:BASE,PCS_LANES,MII_LANES  one Ethernet tester interface: RMON, PCS and tester "
                      "blocks from BASE (hex; lanes decimal, PCS 1 to 20, MII 1 to PCS_LANES)",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 3, 3, "ethtester:BASE,PCS_LANES,MII_LANES");
             const double pcs = parseDecimal(a[1], "PCS lane count");
             const double mii = parseDecimal(a[2], "MII lane count");
             if (pcs != int(pcs) || pcs < 1 || pcs > 20 || mii != int(mii) || mii < 1 || mii > pcs)
                 throw std::invalid_argument("lane counts must be whole, PCS 1 to 20, MII 1 to PCS_LANES");
             return std::make_unique<EthTesterModel>(parseHex(a[0], "base"), int(pcs), int(mii));
         }},
        {"flash", "flash:BASE[,BLOCKS[,BUSY_MS]]  flash-update block with a flash of BLOCKS 1 KiB blocks "
                  "(decimal, default 65536), ready 0 for BUSY_MS per request (decimal, default 0)",
         [](const std::vector<std::string>& a) -> std::unique_ptr<BlockModel> {
             needArgs(a, 1, 3, "flash:BASE[,BLOCKS[,BUSY_MS]]");
             const double blocks = a.size() > 1 ? parseDecimal(a[1], "blocks") : 65536.0;
             const double busy = a.size() > 2 ? parseDecimal(a[2], "busy time") : 0.0;
             // The limits are tested on the double, before the conversion to uint64_t, which then
             // cannot go out of range. A fraction is cut off there: 1.5 blocks become 1.
             if (blocks < 0 || blocks > 4294967296.0 || busy < 0)
                 throw std::invalid_argument("blocks must be 0 to 4294967296 and the busy time not negative");
             return std::make_unique<FlashModel>(parseHex(a[0], "base"), uint64_t(blocks), busy);
         }},
    };
    return kinds;
}

std::unique_ptr<BlockModel> makeModel(const std::string& spec)
{
    const size_t colon = spec.find(':');
    // Without a colon, npos makes this the whole text and args stays empty, so a kind that needs
    // an address fails in needArgs.
    const std::string kind = spec.substr(0, colon);
    std::vector<std::string> args;
    if (colon != std::string::npos) {
        std::string rest = spec.substr(colon + 1);
        size_t pos = 0;
        while (true) {
            const size_t comma = rest.find(',', pos);
            // Empty fields are kept: "counter:10," yields "10" and "", and the empty rate is then
            // rejected by parseDecimal instead of being taken as the default.
            args.push_back(rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
        }
    }
    for (const ModelKind& k : modelKinds()) {
        if (kind == k.name) {
            try {
                return k.make(args);
            } catch (const std::invalid_argument& e) {
                // Thrown again with the full text, because the makers' messages name just the
                // argument and not the model it belongs to.
                throw std::invalid_argument("model \"" + spec + "\": " + e.what());
            }
        }
    }
    throw std::invalid_argument("unknown model kind \"" + kind + "\"");
}

} // namespace boardsim
