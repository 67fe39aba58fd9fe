/*
 * Answers the board's text commands: a frame "w ADDR DATA" stores a word, and "r ADDR" returns one
 * as hexadecimal digits with a line end. Each access goes to the first model that contains the
 * address, or to plain memory if there is none. A read frame passes through takeFault first, and
 * the fault chosen there decides whether readReply sends the true word, another text or nothing,
 * and with what delay. get, set and modelControl reach the same memory and models without touching
 * the faults. The time is handed in by the caller, so nothing here waits; delays are just reported
 * in the Reply.
 */
#include "board.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace boardsim {

namespace {

// isxdigit is undefined for negative values, which a plain char above 7f can have.
unsigned char uchar(char c)
{
    return static_cast<unsigned char>(c);
}

bool isHex(const std::string& s)
{
    // The limit of 16 digits keeps std::stoull from throwing on overflow in handleFrame. A "0x"
    // prefix is not accepted in frames, unlike in parseHex.
    return !s.empty() && s.size() <= 16 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

int parseCount(const std::string& value, const char* what)
{
    // Nine digits fit in an int, so the length test must come before std::stoi, which would throw
    // std::out_of_range on a longer number.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos
        || std::stoi(value) < 1)
        throw std::invalid_argument(std::string(what) + " must be a whole number above 0");
    return std::stoi(value);
}

} // namespace

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() && std::isxdigit(uchar(text[i + 1])) && std::isxdigit(uchar(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

// unescape turns the result back into the same bytes. A tab has no short form here and comes out
// as "\x09".
std::string escape(const std::string& bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = uchar(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            // c has to be unsigned: a negative char would be widened and printed as ffffff80
            // instead of 80.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += char(c);
    }
    return out;
}

// One hexadecimal digit stands for 4 bits, so a data width of 32 gives words of 8 digits.
Board::Board(int dataWidth, bool upperCase) : digits_(dataWidth / 4), upper_(upperCase) {}

void Board::addModel(std::unique_ptr<BlockModel> model)
{
    models_.push_back(std::move(model));
}

// Words go straight into memory_ without calling a model's onWrite, so a model finds them as
// stored contents. A repeated address keeps the last value. When a line fails, the lines before it
// stay loaded.
void Board::loadMemory(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path + ": cannot open");
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::string a, v, extra;
        if (!(fields >> a))
            continue;
        try {
            // The second test succeeds when a third field exists, which makes the line an error
            // just like a missing value.
            if (!(fields >> v) || (fields >> extra))
                throw std::invalid_argument("expected \"ADDR VALUE\"");
            const uint64_t value = parseHex(v, "value");
            if (value > 0xffffffffu)
                throw std::invalid_argument("value \"" + v + "\" is wider than 32 bits");
            memory_[parseHex(a, "address")] = uint32_t(value);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
}

// Where ranges overlap, the model added first wins. The pointer is still owned by models_; null
// means plain memory.
BlockModel* Board::modelAt(uint64_t addr)
{
    for (auto& m : models_)
        if (m->contains(addr))
            return m.get();
    return nullptr;
}

uint32_t Board::readWord(uint64_t addr, double nowMs)
{
    if (BlockModel* m = modelAt(addr))
        return m->onRead(addr, memory_, nowMs);
    return stored(memory_, addr);
}

uint32_t Board::get(uint64_t addr, double nowMs)
{
    // peek instead of onRead, so that looking at a word from the control side can leave the
    // model's state alone.
    if (BlockModel* m = modelAt(addr))
        return m->peek(addr, memory_, nowMs);
    return stored(memory_, addr);
}

void Board::set(uint64_t addr, uint32_t value, double nowMs)
{
    // For a modelled address memory_ is not written here; whether the word is stored is up to the
    // model.
    if (BlockModel* m = modelAt(addr))
        m->onWrite(addr, value, memory_, nowMs);
    else
        memory_[addr] = value;
}

std::string Board::modelControl(uint64_t addr, const std::vector<std::string>& args, double nowMs)
{
    BlockModel* m = modelAt(addr);
    if (!m)
        return "error no model at that address";
    return m->control(args, memory_, nowMs);
}

std::string Board::formatWord(uint32_t value) const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, upper_ ? "%X" : "%x", value);
    std::string s = buf;
    // Short words are padded but long ones are not cut: with 4 digits, 1a becomes 001a while 12345
    // keeps its five digits.
    if (int(s.size()) < digits_)
        s.insert(0, size_t(digits_) - s.size(), '0');
    return s;
}

// Options may stand anywhere after the kind; the remaining words form the text. faults_ is changed
// only after every check has passed, so a rejected text leaves the active rules as they were.
void Board::setFault(const std::string& spec)
{
    std::istringstream in(spec);
    std::string kindText, tok;
    if (!(in >> kindText))
        throw std::invalid_argument("fault: kind missing");
    Fault f;
    std::vector<std::string> words;
    while (in >> tok) {
        if (tok.rfind("addr=", 0) == 0)
            f.addr = parseHex(tok.substr(5), "address");
        else if (tok.rfind("nth=", 0) == 0)
            f.nth = parseCount(tok.substr(4), "nth");
        else if (tok.rfind("times=", 0) == 0)
            f.times = parseCount(tok.substr(6), "times");
        else if (tok == "once")
            f.times = 1;
        else
            words.push_back(tok);
    }
    std::string text;
    // Words are joined by single blanks, so a run of blanks shrinks to one. Unescaping comes
    // later, which lets "\x20" keep extra blanks.
    for (const auto& w : words)
        text += (text.empty() ? "" : " ") + w;

    static const struct { const char* name; Kind kind; bool takesText; bool needsMs; } kinds[] = {
        {"stray", Kind::Stray, true, true},
        {"none", Kind::None, false, false},    {"err", Kind::Err, true, false},
        {"silent", Kind::Silent, false, false}, {"empty", Kind::Empty, false, false},
        {"partial", Kind::Partial, true, false}, {"nonhex", Kind::NonHex, true, false},
        {"reply", Kind::Reply, true, false},   {"late", Kind::Late, false, true},
        {"stall", Kind::Stall, false, true},
    };
    bool known = false;
    for (const auto& k : kinds) {
        if (kindText != k.name)
            continue;
        known = true;
        f.kind = k.kind;
        if (k.needsMs) {
            // With a text at least two words are needed, the time and one word of text; without a
            // text, exactly the time.
            if (k.takesText ? words.size() < 2 : words.size() != 1)
                throw std::invalid_argument("fault " + kindText + (k.takesText ? ": expected a time in ms and a text"
                                                                                : ": expected a time in ms"));
            f.ms = parseDecimal(words[0], "time");
            if (f.ms < 0)
                throw std::invalid_argument("fault " + kindText + ": time must not be negative");
            if (k.takesText) {
                f.hasText = true;
                // Skips the time and the blank after it: "stray 5 hello there" has the text "5
                // hello there", and from position 2 on that is "hello there".
                f.text = unescape(text.substr(words[0].size() + 1));
            }
        } else if (k.takesText) {
            // A missing text is allowed here and remembered, because readReply has defaults for
            // it. A reply fault has no default and is checked below.
            f.hasText = !text.empty();
            f.text = unescape(text);
        } else if (!words.empty())
            throw std::invalid_argument("fault " + kindText + ": unexpected \"" + text + "\"");
    }
    if (!known)
        throw std::invalid_argument("unknown fault \"" + kindText + "\"");
    if (f.kind == Kind::Reply && !f.hasText)
        throw std::invalid_argument("fault reply: text missing");
    // nth picks a single read and times a number of reads from now on. The value -1 shows that
    // neither times nor once was given.
    if (f.nth && f.times != -1)
        throw std::invalid_argument("fault: nth and times/once exclude each other");

    // "none" is never stored as a rule. With an address it removes that address's rule; without
    // one it removes all rules, including those for single addresses.
    if (f.kind == Kind::None) {
        if (f.addr) {
            for (auto it = faults_.begin(); it != faults_.end(); ++it)
                if (it->addr == f.addr) {
                    faults_.erase(it);
                    break;
                }
        } else
            faults_.clear();
        return;
    }
    // A new rule replaces the one of the same scope and starts counting from 0 again. Two empty
    // addresses compare equal, so the rule for every address is replaced too. takeFault stops at
    // the first match and relies on this uniqueness.
    for (auto& old : faults_)
        if (old.addr == f.addr) {
            old = f;
            return;
        }
    faults_.push_back(f);
}

std::optional<Board::Fault> Board::takeFault(uint64_t addr)
{
    std::optional<Fault> chosen;
    // The rule of this address is asked first, then the rule for every
    // address; each counts the reads of its scope.
    auto visit = [&](bool forAddress) {
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (forAddress ? it->addr != addr : bool(it->addr))
                continue;
            ++it->seen;
            const bool due = it->nth ? it->seen == it->nth : true;
            if (due && !chosen) {
                // Copied before the rule is counted down or erased, so the caller's fault does not
                // depend on faults_.
                chosen = *it;
                // Just the chosen rule uses up one of its times; a rule for every address that
                // loses to an address rule keeps its count. Unlimited rules stay at -1.
                if (it->times > 0)
                    --it->times;
            }
            // With nth=3 two reads pass normally, the third gets the fault and the rule is gone
            // for the fourth. Erasing invalidates the iterator, so the loop must be left right
            // after it.
            if ((it->nth && it->seen >= it->nth) || it->times == 0)
                faults_.erase(it);
            return;
        }
    };
    visit(true);
    visit(false);
    return chosen;
}

Reply Board::readReply(uint64_t addr, double nowMs)
{
    Reply r;
    const std::optional<Fault> f = takeFault(addr);
    const Kind kind = f ? f->kind : Kind::None;
    // Cases that do not call readWord leave the model untouched, so a read with side effects does
    // not happen for them.
    switch (kind) {
    case Kind::Err:
        r.bytes = (f->hasText ? f->text : std::string("ERR")) + "\r\n";
        break;
    case Kind::Silent:
        break;
    case Kind::Empty:
        r.bytes = "\r\n";
        break;
    case Kind::Partial:
        // No line end is added, so the receiver sees a line that is never finished.
        r.bytes = f->hasText ? f->text : formatWord(readWord(addr, nowMs));
        break;
    case Kind::NonHex:
        // At least one 'z' is sent even with 0 digits, as the line would otherwise be empty.
        r.bytes = (f->hasText ? f->text : std::string(size_t(digits_ > 0 ? digits_ : 1), 'z')) + "\r\n";
        break;
    case Kind::Reply:
        // Sent exactly as given; a line end has to be part of the text, as "\r\n".
        r.bytes = f->text;
        break;
    case Kind::Late:
        // The word is read now and just sent later, so it shows the value at the time of the
        // request.
        r.bytes = formatWord(readWord(addr, nowMs)) + "\r\n";
        r.delayMs = f->ms;
        break;
    case Kind::Stray:
        r.ahead = f->text;
        r.bytes = formatWord(readWord(addr, nowMs)) + "\r\n";
        r.delayMs = f->ms;
        break;
    case Kind::Stall:
        // The word is read as of the end of the stall: a counter at 1000 per second with a stall
        // of 200 ms answers 200 more than it would now.
        r.bytes = formatWord(readWord(addr, nowMs + f->ms)) + "\r\n";
        r.stallMs = f->ms;
        break;
    case Kind::None:
        r.bytes = formatWord(readWord(addr, nowMs)) + "\r\n";
        break;
    }
    return r;
}

Reply Board::handleFrame(const std::string& frame, double nowMs)
{
    if (frame.size() > 2 && frame[0] == 'w' && frame[1] == ' ') {
        const size_t sp = frame.find(' ', 2);
        if (sp == std::string::npos)
            return {};
        // The data is all that follows the second blank, so "w 10 ff 1" gives "ff 1", fails isHex
        // and is dropped without a reply.
        const std::string a = frame.substr(2, sp - 2), d = frame.substr(sp + 1);
        if (isHex(a) && isHex(d))
            set(std::stoull(a, nullptr, 16), uint32_t(std::stoull(d, nullptr, 16)), nowMs);
        return {};  // writes are never answered
    }
    if (frame.size() >= 2 && frame[0] == 'r' && frame[1] == ' ') {
        const std::string a = frame.substr(2);
        // A bad address is answered before readReply, so it does not count as a read for the fault
        // rules. "r " with nothing after it ends here as well.
        if (!isHex(a)) {
            Reply r;
            r.bytes = "ERR\r\n";
            return r;
        }
        return readReply(std::stoull(a, nullptr, 16), nowMs);
    }
    return {};
}

} // namespace boardsim
