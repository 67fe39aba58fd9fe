/*
 * Turns each I2C write or read into a list of short hex instructions and feeds them to a master
 * block through its register fields. A call finds the block's path by interface name, checks its
 * operands, waits until the master is ready, writes the instructions one by one, then requests the
 * transfer and tests its status. A read finally collects the received bytes. The interface table
 * and the mutex belong to the class, so a whole transaction runs under one lock shared by every
 * I2C object.
 */
#include "FpgaLibsI2C.h"
#include "FpgaLibsRegister.h"

namespace FpgaLibs {

QMutex I2C::mutex;
InterfaceTable<I2CInfo> I2C::infoStore;

namespace {

// Instructions of the master: opcode digit, then the operand.
const QString AddressOpcode = QStringLiteral("0");
const QString WriteByteOpcode = QStringLiteral("2");
const QString ReadBytesOpcode = QStringLiteral("3");

// Two lowercase hex digits at least.
QString operandText(quint32 value)
{
    // Two digits are a minimum width: 5 becomes "05" and 160 becomes "a0". The largest operand
    // built here is 255 (0x7f * 2 + 1, or the byte count limit), which is "ff" and still fits two
    // digits.
    return QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

// The fields of one master block.
struct Fields {
    explicit Fields(const QString& path)
        : ready(path + QStringLiteral(":I2C_RDY")), instr(path + QStringLiteral(":I2C_INSTR")),
          request(path + QStringLiteral(":I2C_XFER_REQ")), busLost(path + QStringLiteral(":I2C_BUS_LOST")),
          byteNack(path + QStringLiteral(":I2C_BYTE_NACK")), rdata(path + QStringLiteral(":I2C_RDATA"))
    {}
    QString ready, instr, request, busLost, byteNack, rdata;
};

// One write instruction per byte of padded hex text, first byte first.
QStringList byteInstructions(const QString& padded)
{
    // The text "1234" gives "212" and "234"; empty text gives no instruction. An odd digit count
    // would leave one digit in the last instruction, hence the PadByte calls before this.
    QStringList instructions;
    for (int i = 0; i < padded.size(); i += 2)
        instructions.append(WriteByteOpcode + padded.mid(i, 2));
    return instructions;
}

// Every instruction fits I2C_INSTR before the first access; then they go to
// the master one write each, in order.
void writeInstructions(Register* reg, const Fields& f, const QStringList& instructions)
{
    for (const QString& instruction : instructions)
        reg->write(f.instr, instruction);
}

// Request the transfer of the instructions written, wait for it to be taken
// and done, and test the status ("write" or "read" in the texts).
void transfer(const Operation& op, Register* reg, const Fields& f, const QString& kind)
{
    // The instructions must already be written, because this starts the transfer. The request
    // field reading 0 again shows that the request was taken. Ready is polled only after that, as
    // an earlier look could still see the idle state from before the request.
    reg->write(f.request, QStringLiteral("1"));
    pollOrReport(op, reg, f.request, QStringLiteral("0"),
                 CriticalError(QStringLiteral("Failed to recieve acknowledgement before I2C %1 request").arg(kind),
                               op.context));
    waitReady(op, reg, f.ready, ReadyWait::After);
    // The status flags are tested once the master is ready again. An error record throws, so when
    // both flags are set the bus loss is the one reported.
    if (reg->read(f.busLost) == QLatin1String("1"))
        op.post<CriticalError>(QStringLiteral("I2C bus control was lost during I2C %1 operation").arg(kind));
    if (reg->read(f.byteNack) == QLatin1String("1"))
        op.post<CriticalError>(QStringLiteral("Failed to recieve acknowledgement after I2C %1 request").arg(kind));
}

} // namespace

// The register object is a child of this one, so Qt deletes it with its parent. Its messages are
// passed on as this object's own.
I2C::I2C(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    connect(reg, &Base::newMessage, this, &Base::newMessage);
}

void I2C::populate(QString text)
{
    // The minimum of 2 fields is what makes at(0) and at(1) valid in the row handler.
    populateInterfaces(this, QStringLiteral("I2C/TREE.csv"), text, 2,
                       [this](const QStringList& fields) { insert(fields.at(0), fields.at(1)); });
}

void I2C::insert(QString IntfName, QString I2CPath)
{
    // The lock flag is kept per object while the table is class-wide, so lock() on one I2C object
    // does not stop another from changing the table.
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        insertInterface(op, infoStoreLocked, infoStore, I2CInfo{IntfName, I2CPath});
    });
}

void I2C::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

void I2C::clear()
{
    runOperation(this, "clear", &mutex, [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

void I2C::write(QString intf_name, QString dev_addr, QString reg_addr, QString reg_data)
{
    runOperation(this, "write", &mutex, [&](Operation& op) {
        op.post<CommandInfo>(scriptCallText(QStringLiteral("I2C.write"), {intf_name, dev_addr, reg_addr, reg_data}));
        const Fields f(interfaceOf(op, infoStore, intf_name).I2CPath);
        // Every operand is checked before the master gets an instruction.
        const quint32 device = hexArgument(op, dev_addr, 0x7f);
        hexDigitsArgument(op, reg_addr, true);
        hexDigitsArgument(op, reg_data, true);
        const QString address = PadByte(reg_addr);
        const QString data = PadByte(reg_data);
        // Device 50 with address "10" and data "ab" gives "0a0", "210", "2ab": the 7-bit device
        // address is shifted left by one, and the low bit 0 marks a write.
        const QStringList instructions = QStringList{AddressOpcode + operandText(device * 2)}
                                         + byteInstructions(address) + byteInstructions(data);
        fieldValuesArgument(op, reg, f.instr, instructions);

        waitReady(op, reg, f.ready, ReadyWait::Before);
        writeInstructions(reg, f, instructions);
        transfer(op, reg, f, QStringLiteral("write"));
        op.post<DecodeInfo>(QStringLiteral("I2C.write Name=") + intf_name + QStringLiteral(" DevAddr=") + dev_addr
                            + QStringLiteral(" RegAddr=") + address + QStringLiteral(" Data= ") + data);
    });
}

QString I2C::read(QString intf_name, QString dev_addr, QString reg_addr, QString reg_byte_cnt)
{
    // Set as the last step of the operation, so that success is judged by having got there and not
    // by the returned text.
    bool done = false;
    const QString result = runOperation(this, "read", &mutex, [&](Operation& op) {
        op.post<CommandInfo>(scriptCallText(QStringLiteral("I2C.read"), {intf_name, dev_addr, reg_addr, reg_byte_cnt}));
        const Fields f(interfaceOf(op, infoStore, intf_name).I2CPath);
        const quint32 device = hexArgument(op, dev_addr, 0x7f);
        hexDigitsArgument(op, reg_addr, true);
        const int count = decimalArgument(op, reg_byte_cnt, 255);
        const QString address = PadByte(reg_addr);
        QStringList instructions;
        // With an empty address the write phase is left out and the transfer starts directly with
        // the read.
        if (!address.isEmpty())
            instructions = QStringList{AddressOpcode + operandText(device * 2)} + byteInstructions(address);
        // The device is addressed again with the low bit set for reading. For device 50 and 4
        // bytes this appends "0a1" and "304"; the count goes from decimal to hex.
        instructions << AddressOpcode + operandText(device * 2 + 1) << ReadBytesOpcode + operandText(quint32(count));
        fieldValuesArgument(op, reg, f.instr, instructions);

        waitReady(op, reg, f.ready, ReadyWait::Before);
        writeInstructions(reg, f, instructions);
        transfer(op, reg, f, QStringLiteral("read"));

        // Each read of the same field supplies one byte, joined in order. Padding keeps two digits
        // per byte: "a", "5", "ff" become "0a05ff".
        QString bytes;
        for (int i = 0; i < count; ++i)
            bytes += reg->read(f.rdata).rightJustified(2, QLatin1Char('0'));
        op.post<DecodeInfo>(QStringLiteral("I2C.read Name=") + intf_name + QStringLiteral(" DevAddr=") + dev_addr
                            + QStringLiteral(" RegAddr=") + address + QStringLiteral(" DataByteCnt=")
                            + reg_byte_cnt + QStringLiteral(" Data= ") + bytes);
        done = true;
        return bytes;
    });
    // A failure that became a script error: the engine does not use the value.
    return done ? result : QStringLiteral("SUCCESS");
}

} // namespace FpgaLibs
