/*
 * Reads and writes transceiver registers by driving a DRP block through its register fields, and
 * keeps the table of interfaces that such accesses name. An access looks up the interface, picks a
 * lane from its list and builds a Target, which splits the lane into quad and channel and composes
 * the DRP address. With the arguments checked, it waits for the block, sets address and data,
 * starts the operation, waits again and posts what was done. The table and the mutex are static,
 * so all XcvrDRP objects share them, while the lock flag for the table belongs to one object.
 */
#include "FpgaLibsXcvrDrp.h"
#include "FpgaLibsHexText.h"
#include "FpgaLibsRegister.h"

namespace FpgaLibs {

// One access takes several register writes, so read() and write() of all objects pass this one
// mutex and their steps do not mix.
QMutex XcvrDRP::mutex;
InterfaceTable<XcvrDRPInfo> XcvrDRP::infoStore;

namespace {

// The lane list entry that lane_number indexes; an index that is not a decimal
// number or names no entry is refused.
QString laneEntry(const Operation& op, const XcvrDRPInfo& intf, const QString& lane_number)
{
    // Two blanks in a row make an empty entry that takes up an index. An empty list still gives
    // one empty entry, so the highest index passed below is never negative.
    const QStringList lanes = intf.XcvrLane.split(QLatin1Char(' '));
    return lanes.at(decimalArgument(op, lane_number, lanes.size() - 1));
}

// An entry that is not a decimal number counts as lane 0.
int laneNumber(const QString& entry)
{
    // toInt() clears ok for digits too large for an int, so such an entry gives lane 0 as well.
    bool ok = isDecimalDigits(entry);
    const int lane = ok ? entry.toInt(&ok) : 0;
    return ok ? lane : 0;
}

// The register address stays whole, so with the channel digit in front it can
// be too wide for DRP_ADDR; the refusal quotes the address as typed.
void checkDrpAddress(const Operation& op, Register* reg, const QString& field, const QString& reg_addr, int channel,
                     const QString& drpAddress)
{
    // With reg_addr 1abc on channel 2 the address is 21abc, which a field with the highest value
    // ffff refuses. Text that does not convert to a word is refused too.
    const quint32 max = fieldMax(reg, field);
    quint32 value = 0;
    if (HexText::toWord(drpAddress, &value) && value <= max)
        return;
    IllegalArgumentError refusal(reg_addr, hexRangeForm(max), op.context);
    refusal.text = QStringLiteral("Input argument \"") + reg_addr + QStringLiteral("\" on channel ")
                   + QString::number(channel) + QStringLiteral(" gives DRP address \"") + drpAddress
                   + QStringLiteral("\"; legal values are ") + refusal.legalValues + QLatin1Char('.');
    op.report(refusal);
}

// Quad, channel and DRP address of one access; the register address stays
// whole and keeps its case. The DRP address and the quad are checked against
// their fields before the first access.
struct Target {
    Target(const Operation& op, Register* reg, const XcvrDRPInfo& intf, const QString& lane_number,
           const QString& reg_addr)
    {
        // Lane 6 is channel 2 of quad 1, and with reg_addr 7c its DRP address is 207c: padding to
        // three digits keeps the channel in the fourth.
        const int lane = laneNumber(laneEntry(op, intf, lane_number));
        hexDigitsArgument(op, reg_addr, false);
        quad = lane / 4;
        drpAddress = QString::number(lane % 4) + reg_addr.rightJustified(3, QLatin1Char('0'));
        const QString& path = intf.XcvrDRPPath;
        done = path + QStringLiteral(":DRP_OPDONE");
        address = path + QStringLiteral(":DRP_ADDR");
        writeData = path + QStringLiteral(":DRP_WR_DATA");
        readData = path + QStringLiteral(":DRP_RD_DATA");
        const QString quadField = path + QStringLiteral(":DRP_QUAD");
        // One write to these three fields sets the quad and the operation and raises the request;
        // startValues() must give its values in the same order.
        start = quadField + QLatin1Char(' ') + path + QStringLiteral(":DRP_OPCODE ") + path
                + QStringLiteral(":DRP_OP_REQ");
        checkDrpAddress(op, reg, address, reg_addr, lane % 4, drpAddress);
        fieldValueArgument(op, reg, quadField, quadValue());
    }
    // The quad goes to the register map in hexadecimal.
    QString quadValue() const { return QString::number(quad, 16); }
    QString startValues(const char* opcode) const
    {
        return quadValue() + QLatin1Char(' ') + QLatin1String(opcode) + QStringLiteral(" 1");
    }
    QString decodeText(const QString& function, const QString& intf_name, const QString& data) const
    {
        return QStringLiteral("XcvrDRP.") + function + QStringLiteral(" Name=") + intf_name
               + QStringLiteral(" QuadNo=") + QString::number(quad) + QStringLiteral(" RegAddr=") + drpAddress
               + QStringLiteral(" Data= ") + data;
    }

    int quad = 0;
    QString drpAddress;
    QString done, address, writeData, readData, start;
};

} // namespace

XcvrDRP::XcvrDRP(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    connect(reg, &Base::newMessage, this, &Base::newMessage);
}

void XcvrDRP::populate(QString text)
{
    populateInterfaces(this, QStringLiteral("XCVR_DRP/TREE.csv"), text, 3, [this](const QStringList& fields) {
        // insert() takes the mutex for each row, so populate() must not hold it.
        insert(fields.at(0), fields.at(1), fields.at(2));
    });
}

void XcvrDRP::insert(QString IntfName, QString XcvrDRPPath, QString XcvrLane)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        insertInterface(op, infoStoreLocked, infoStore, XcvrDRPInfo{IntfName, XcvrDRPPath, XcvrLane});
    });
}

void XcvrDRP::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

void XcvrDRP::clear()
{
    runOperation(this, "clear", &mutex, [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

void XcvrDRP::write(QString intf_name, QString lane_number, QString reg_addr, QString reg_data)
{
    runOperation(this, "write", &mutex, [&](Operation& op) {
        const Target t(op, reg, interfaceOf(op, infoStore, intf_name), lane_number, reg_addr);
        fieldValueArgument(op, reg, t.writeData, reg_data);
        op.post<CommandInfo>(scriptCallText(QStringLiteral("XcvrDRP.write"),
                                            {intf_name, QString::number(t.quad), t.drpAddress, reg_data}));
        waitReady(op, reg, t.done, ReadyWait::Before);
        reg->write(t.address, t.drpAddress);
        reg->write(t.writeData, reg_data);
        // The start comes last, as the block needs its address and data in place when the request
        // is raised.
        reg->write(t.start, t.startValues("1"));
        waitReady(op, reg, t.done, ReadyWait::After);
        op.post<DecodeInfo>(t.decodeText(QStringLiteral("write"), intf_name, reg_data));
    });
}

QString XcvrDRP::read(QString intf_name, QString lane_number, QString reg_data)
{
    return runOperation(this, "read", &mutex, [&](Operation& op) {
        const Target t(op, reg, interfaceOf(op, infoStore, intf_name), lane_number, reg_data);
        op.post<CommandInfo>(
            scriptCallText(QStringLiteral("XcvrDRP.read"), {intf_name, QString::number(t.quad), t.drpAddress}));
        waitReady(op, reg, t.done, ReadyWait::Before);
        reg->write(t.address, t.drpAddress);
        reg->write(t.start, t.startValues("0"));
        waitReady(op, reg, t.done, ReadyWait::After);
        // The data field is read only after the second wait, when the operation has put its result
        // there.
        const QString data = reg->read(t.readData);
        op.post<DecodeInfo>(t.decodeText(QStringLiteral("read"), intf_name, data));
        return data;
    });
}

QString XcvrDRP::xcvr_lane(QString intf_name, QString lane_number)
{
    // No class lock: write and read resolve their lane while they hold it.
    return runOperation(this, "xcvr_lane", nullptr, [&](Operation& op) {
        // Gives the entry as it stands in the list, even one that laneNumber() would count as lane
        // 0.
        return laneEntry(op, interfaceOf(op, infoStore, intf_name), lane_number);
    });
}

} // namespace FpgaLibs
