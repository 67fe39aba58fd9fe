/*
 * Moves data between files and flash through the register fields of a flash-update block, and
 * keeps the table that maps interface names to those blocks. Program, read and erase share one
 * path: check the arguments, look up the interface's register path, check that the whole run of
 * block addresses fits, require the ready field to read 1, then handle one block at a time. Each
 * block gets its address and a request, and ready must return before the next one starts. The
 * checks count on an error report ending the operation, as later steps use the values without
 * testing them again.
 */
#include "FpgaLibsFUP.h"
#include "FpgaLibsBus.h"
#include "FpgaLibsHexText.h"
#include "FpgaLibsRegister.h"
#include "FpgaLibsWriteTarget.h"

#include <QFile>
#include <QStringList>

namespace FpgaLibs {

bool FUP::infoStoreLocked = false;
QMutex FUP::mutex;
// One table serves all FUP objects, so an interface inserted through one can be used through
// another.
InterfaceTable<FUPInfo> FUP::infoStore;

namespace {

const QString DeviceType = QStringLiteral("G18");
const int BlockBytes = 1024;
const int BlockWords = 256;
// Addresses count blocks of 1024 bytes, so one erase step covers 256 * 1024 bytes, or 256 KiB.
const quint64 EraseStep = 0x100; // an erase block spans 256 blocks
const quint64 LastBlockAddress = 0xFFFFFFFFull;
const QString HexLegalForm = QStringLiteral("a hexadecimal number from 0 to %1");
const QString DecimalLegalForm = QStringLiteral("a decimal number from 0 to 4294967295");

// Field names of one flash-update block.
struct FlashFields {
    // In the initialiser list "path" is the parameter, not the member, so it does not matter that
    // the member of that name is initialised last.
    explicit FlashFields(const QString& path)
        : ready(path + QStringLiteral(":FLASH_RDY")), address(path + QStringLiteral(":FLASH_BASE_ADDR")),
          path(path)
    {}
    // Gives the names of one block's 256 data words in word order, prefix0 to prefix255. Callers
    // build the list once, before their block loop, because every block goes through the same
    // fields.
    QStringList data(const QString& prefix) const
    {
        QStringList names;
        names.reserve(BlockWords);
        for (int j = 0; j < BlockWords; ++j)
            names.append(path + QLatin1Char(':') + prefix + QString::number(j));
        return names;
    }
    QString field(const char* name) const { return path + QLatin1Char(':') + QLatin1String(name); }

    const QString ready;
    const QString address;
    const QString path;
};

// An argument that must be an unsigned 32-bit number; anything else is refused
// rather than taken as 0, so a typo never reaches block 0.
quint32 numberArgument(const Operation& op, const QString& text, int base)
{
    bool ok = false;
    // The base decides the value: "100" is 256 as a block address (base 16) but 100 as a size or
    // count (base 10). Empty text, a minus sign, stray letters or a value above 32 bits clear ok.
    const quint32 value = text.toUInt(&ok, base);
    if (!ok)
        op.report(IllegalArgumentError(
            text, base == 16 ? HexLegalForm.arg(QStringLiteral("FFFFFFFF")) : DecimalLegalForm, op.context));
    return value;
}

// The device type is refused in the context of no operation.
void checkDeviceType(const Operation& op, const QString& dev_type)
{
    // The match is exact, case included: "g18" is refused.
    if (dev_type != DeviceType)
        op.report(IllegalArgumentError(dev_type, DeviceType, NoContext));
}

// Block addresses of a run stay at or below last: no wrap to block 0.
void checkRun(const Operation& op, quint32 start, quint64 count, quint64 step, quint64 last = LastBlockAddress)
{
    // An empty run passes; without the count test, count - 1 would wrap to a huge number. The sum
    // is done in 64 bits, so it can exceed the limit instead of wrapping: start FFFFFF00 with 2
    // blocks at step 100 (hex) gives 100000000, above FFFFFFFF, and is refused, while 1 block
    // passes.
    if (count > 0 && start + (count - 1) * step > last)
        op.post<RuntimeError>(QStringLiteral("The run of %1 blocks from block address %2 goes beyond block address %3")
                                  .arg(count)
                                  .arg(start, 0, 16)
                                  .arg(last, 0, 16));
}

// Every block address of the run fits FLASH_BASE_ADDR of the register map,
// checked before the first board access.
void checkBlockAddresses(const Operation& op, Register* reg, const QString& field, const QString& blk_addr,
                         quint32 start, quint64 count, quint64 step)
{
    const quint32 last = fieldMax(reg, field);
    // Tested apart from the run because checkRun lets an empty run through whatever its start. It
    // also names the argument as the culprit, where checkRun reports the run.
    if (start > last)
        op.report(IllegalArgumentError(blk_addr, HexLegalForm.arg(QString::number(last, 16).toUpper()), op.context));
    checkRun(op, start, count, step, last);
}

void progress(const Operation& op, const QString& text)
{
    op.report(AppInfo(text, NoContext));
}

// The index shown counts from 1, and the address is hexadecimal without leading zeros.
QString progressText(const char* verb, quint64 index, quint64 count, quint64 address)
{
    return QStringLiteral("%1 Block#%2/%3 @0x%4")
        .arg(QLatin1String(verb))
        .arg(index)
        .arg(count)
        .arg(address, 0, 16);
}

// Needed once, before the first request; after that the wait following each request establishes
// ready for the next block. Any text other than "1" counts as not ready.
void checkReady(const Operation& op, Register* reg, const FlashFields& f)
{
    if (reg->read(f.ready) != QLatin1String("1"))
        op.post<CriticalError>(QStringLiteral("Flash is not ready!!"));
}

// The poll's own TimeoutError stays queued ahead of the operation's record.
// Ready is the block's only answer: a request it never took reads 1 just like
// one already done (a fast block is back before the first poll), so the two
// cannot be told apart here.
void waitForRequest(const Operation& op, Register* reg, const FlashFields& f, const QString& timeoutText)
{
    pollOrReport(op, reg, f.ready, QStringLiteral("1"), CriticalError(timeoutText, op.context));
}

} // namespace

FUP::FUP(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    // Messages raised by the register object are passed on as this object's own, so a listener
    // needs to connect only to the FUP.
    connect(reg, &Base::newMessage, this, &Base::newMessage);
    infoStoreLocked = false;
}

void FUP::populate(QString text)
{
    // Each row goes through insert, which hands the mutex to its own operation, so the mutex is
    // taken row by row and not held for the whole table.
    populateInterfaces(this, QStringLiteral("FUP/TREE.csv"), text, 2, [this](const QStringList& fields) {
        insert(fields.at(0), fields.at(1));
    });
}

void FUP::insert(QString IntfName, QString IntPath)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        insertInterface(op, infoStoreLocked, infoStore, FUPInfo{IntfName, IntPath});
    });
}

void FUP::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

void FUP::clear()
{
    runOperation(this, "clear", &mutex,
                 [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

void FUP::program(QString intf_name, QString dev_type, QString file_path, QString blk_addr)
{
    runOperation(this, "program", nullptr, [&](Operation& op) {
        op.post<CommandInfo>(QStringLiteral("FUP.program(\"%1\", \"%2\", \"%3\", \"%4\");")
                                 .arg(intf_name, dev_type, file_path, blk_addr));
        checkDeviceType(op, dev_type);
        const quint32 start = numberArgument(op, blk_addr, 16);

        QFile image(file_path);
        if (!image.open(QIODevice::ReadOnly))
            op.post<CriticalError>(QStringLiteral("Unable to write to file ") + file_path + QStringLiteral(" !!"));
        // The field names are copies built from the path, so the block loop does not go back to
        // the interface table.
        const FlashFields f(interfaceOf(op, infoStore, intf_name).IntPath);

        const qint64 length = image.size();
        if (length > qint64(0xFFFFFFFFll))
            op.post<RuntimeError>(QStringLiteral("The image file %1 is 4 GiB or larger").arg(file_path));
        // Rounds up to whole blocks: 1025 bytes make 2 blocks, 1024 make 1, and an empty image
        // makes 0, so nothing is written.
        const quint64 blocks = (quint64(length) + BlockBytes - 1) / BlockBytes;
        checkRun(op, start, blocks, 1);
        checkBlockAddresses(op, reg, f.address, blk_addr, start, blocks, 1);

        checkReady(op, reg, f);
        const QStringList data = f.data(QStringLiteral("FLASH_WDATA_"));
        const QString request = f.field("FLASH_BPROG_INIT");
        const QString timeoutText = QStringLiteral("Failed to recieve acknowledgement for FUP PROG request");
        // A failure part way ends the run here; blocks already requested are not undone.
        for (quint64 b = 0; b < blocks; ++b) {
            const quint64 address = start + b;
            // Reports blocks 1, 101, 201 and so on, to keep the message count low on long runs.
            if (b % 100 == 0)
                progress(op, progressText("Writing", b + 1, blocks, address));
            // The block is read whole before it goes to the board.
            const qint64 want = std::min<qint64>(BlockBytes, length - qint64(b) * BlockBytes);
            const QByteArray chunk = image.read(want);
            // A short read, for example of a file cut after its size was taken, stops before this
            // block's address or data is written.
            if (chunk.size() != want)
                op.post<CriticalError>(
                    QStringLiteral("Unable to read the image file %1 at byte %2 !!")
                        .arg(file_path, QString::number(qint64(b) * BlockBytes + std::max(0, chunk.size()))));
            reg->write(f.address, QString::number(address, 16));
            // A last word the image does not fill is padded with ff bytes, and the
            // rest of a last partial block is written erased, not left as it was.
            for (int j = 0; j < BlockWords; ++j) {
                quint32 word = 0;
                // The first byte of the file ends up in the lowest bits: bytes 01 02 03 04 become
                // 04030201. If only one byte aa is left, the word is ffffffaa.
                for (int k = 3; k >= 0; --k) {
                    const int at = j * 4 + k;
                    word = (word << 8) | (at < chunk.size() ? quint8(chunk.at(at)) : 0xffu);
                }
                reg->write(data.at(j), QString::number(word, 16));
            }
            // The request comes last, once the address and all 256 words are in place.
            reg->write(request, QStringLiteral("1"));
            // The next block reuses the same address and data fields, so they must not be
            // overwritten before ready is back.
            waitForRequest(op, reg, f, timeoutText);
        }
        image.close();
        progress(op, QStringLiteral("Program Operation Completed"));
    });
}

void FUP::read(QString intf_name, QString dev_type, QString file_path, QString blk_addr, QString rd_size)
{
    runOperation(this, "read", nullptr, [&](Operation& op) {
        op.post<CommandInfo>(QStringLiteral("FUP.read(\"%1\", \"%2\", \"%3\", \"%4\", \"%5\");")
                                 .arg(intf_name, dev_type, file_path, blk_addr, rd_size));
        checkDeviceType(op, dev_type);
        const quint32 start = numberArgument(op, blk_addr, 16);
        const quint32 size = numberArgument(op, rd_size, 10);
        // The size is rounded up and whole blocks are dumped: a size of 1 gives a 1024-byte file,
        // and 0 gives no blocks.
        const quint64 blocks = (quint64(size) + BlockBytes - 1) / BlockBytes;
        checkRun(op, start, blocks, 1);

        // A failed read leaves a regular file alone; a FIFO or device node is written in place.
        TargetFile dump(file_path);
        if (!dump.open())
            op.post<CriticalError>(QStringLiteral("Unable to read from file ") + file_path + QStringLiteral(" !!"));
        const FlashFields f(interfaceOf(op, infoStore, intf_name).IntPath);
        checkBlockAddresses(op, reg, f.address, blk_addr, start, blocks, 1);

        checkReady(op, reg, f);
        const QStringList data = f.data(QStringLiteral("FLASH_RDATA_"));
        const QString request = f.field("FLASH_READ_INIT");
        const QString timeoutText = QStringLiteral("Failed to recieve acknowledgement for FUP read request");
        // One buffer serves the whole run; the loops below replace all 1024 bytes before each
        // write, so nothing of the previous block remains.
        QByteArray bytes(BlockBytes, '\0');
        for (quint64 b = 0; b < blocks; ++b) {
            const quint64 address = start + b;
            if (b % 100 == 0)
                progress(op, progressText("Reading", b + 1, blocks, address));
            reg->write(f.address, QString::number(address, 16));
            reg->write(request, QStringLiteral("1"));
            // The data fields hold this block only once the request is done, so they are read
            // after the wait.
            waitForRequest(op, reg, f, timeoutText);
            for (int j = 0; j < BlockWords; ++j) {
                const QString value = reg->read(data.at(j));
                quint32 word = 0;
                // Refuses empty text, a "0x" prefix and values above 32 bits, so a bad reply is
                // not dumped as zero.
                if (!HexText::toWord(value, &word))
                    op.post<RuntimeError>(QStringLiteral("The value \"%1\" read from %2 is not a hexadecimal number")
                                              .arg(value, data.at(j)));
                // The reverse of the packing in program: 04030201 is stored as bytes 01 02 03 04,
                // so a programmed image reads back in file order.
                for (int k = 0; k < 4; ++k)
                    bytes[j * 4 + k] = char((word >> (8 * k)) & 0xff);
            }
            if (!dump.write(bytes))
                op.post<CriticalError>(QStringLiteral("Unable to write the dump file %1: %2 !!")
                                           .arg(file_path, dump.errorString()));
        }
        // Reached only after every block was written; its failure is reported before the
        // completion message can appear.
        if (!dump.finish())
            op.post<CriticalError>(QStringLiteral("Unable to write the dump file %1: %2 !!")
                                       .arg(file_path, dump.errorString()));
        progress(op, QStringLiteral("Read Operation Completed"));
    });
}

void FUP::erase(QString intf_name, QString dev_type, QString blk_addr, QString block_count)
{
    runOperation(this, "erase", nullptr, [&](Operation& op) {
        op.post<CommandInfo>(QStringLiteral("FUP.erase(\"%1\", \"%2\", \"%3\", \"%4\");")
                                 .arg(intf_name, dev_type, blk_addr, block_count));
        checkDeviceType(op, dev_type);
        const FlashFields f(interfaceOf(op, infoStore, intf_name).IntPath);
        const quint32 start = numberArgument(op, blk_addr, 16);
        const quint32 count = numberArgument(op, block_count, 10);
        // The count is in erase steps, not 1024-byte blocks: start 200 with count 3 erases at 200,
        // 300 and 400 (hex).
        checkRun(op, start, count, EraseStep);
        checkBlockAddresses(op, reg, f.address, blk_addr, start, count, EraseStep);

        checkReady(op, reg, f);
        const QString request = f.field("FLASH_ERASE_INIT");
        // Held in 64 bits because the loop adds a step after the last block too: from FFFFFF00 it
        // becomes 100000000, which is never written.
        quint64 address = start;
        for (quint64 i = 1; i <= count; ++i, address += EraseStep) {
            progress(op, progressText("Erasing", i, count, address));
            reg->write(f.address, QString::number(address, 16));
            reg->write(request, QStringLiteral("1"));
            waitForRequest(op, reg, f, QStringLiteral("Flash timed out!!"));
        }
        progress(op, QStringLiteral("Erase Operation Completed"));
    });
}

} // namespace FpgaLibs
