/*
 * Performs MDIO register accesses through a master block: operands go into address and data
 * fields, and one combined write of device, port and opcode starts the access. A call finds the
 * block's path by interface name, checks its operands, waits for ready, sets up the fields, starts
 * the access and waits for ready again; a read then fetches the data field. The table and the
 * mutex are class-wide, so the field setup of one call cannot mix with that of another MDIO
 * object.
 */
#include "FpgaLibsMdio.h"
#include "FpgaLibsRegister.h"

namespace FpgaLibs {

QMutex MDIO::mutex;
InterfaceTable<MDIOInfo> MDIO::infoStore;

namespace {

// Register names of one master block. For a path P, start is the blank-separated list
// "P:DEVICE_ADDR P:PORT_ADDR P:MDIO_OPCODE", so one write sets the three fields, with values given
// in that same order.
struct Fields {
    explicit Fields(const QString& path)
        : ready(path + QStringLiteral(":MDIO_READY")), regAddr(path + QStringLiteral(":REG_ADDR")),
          regData(path + QStringLiteral(":REG_DATA")), device(path + QStringLiteral(":DEVICE_ADDR")),
          port(path + QStringLiteral(":PORT_ADDR")),
          start(device + QLatin1Char(' ') + port + QLatin1Char(' ') + path + QStringLiteral(":MDIO_OPCODE"))
    {}
    // The declaration order matters: members are initialised in this order, and start is built
    // from device and port, which must come before it.
    QString ready, regAddr, regData, device, port, start;
};

// Port and device go into the start word as one blank-separated value list, so
// they must be plain hex digits. Every operand fits its field before the first
// access, so a call refused for its operands leaves no REG_ADDR behind.
void checkArguments(const Operation& op, Register* reg, const Fields& f, const QString& port_addr,
                    const QString& dev_addr, const QString& reg_addr, const QString* reg_data = nullptr)
{
    // A blank inside either operand would add a value to the start list and shift those after it,
    // so the digit test comes before the field width tests.
    hexDigitsArgument(op, port_addr, false);
    hexDigitsArgument(op, dev_addr, false);
    fieldValueArgument(op, reg, f.port, port_addr);
    fieldValueArgument(op, reg, f.device, dev_addr);
    // An empty register address is accepted and means that REG_ADDR is not written for this
    // access.
    if (!reg_addr.isEmpty())
        fieldValueArgument(op, reg, f.regAddr, reg_addr);
    // Null for a read, which has no data to check.
    if (reg_data)
        fieldValueArgument(op, reg, f.regData, *reg_data);
}

QString decodeText(const QString& function, const QString& intf_name, const QString& port_addr,
                   const QString& dev_addr, const QString& reg_addr, const QString& data)
{
    return QStringLiteral("MDIO.") + function + QStringLiteral(" Name=") + intf_name + QStringLiteral(" PortAddr=")
           + port_addr + QStringLiteral(" DevAddr=") + dev_addr + QStringLiteral(" RegAddr=") + reg_addr
           + QStringLiteral(" Data= ") + data;
}

} // namespace

// The register object is owned through the Qt parent link, and its messages are passed on as this
// object's own.
MDIO::MDIO(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    connect(reg, &Base::newMessage, this, &Base::newMessage);
}

void MDIO::populate(QString text)
{
    // Each row is stored through insert, which takes the class mutex for that row alone, so the
    // table is not locked for the whole load.
    populateInterfaces(this, QStringLiteral("MDIO/TREE.csv"), text, 2,
                       [this](const QStringList& fields) { insert(fields.at(0), fields.at(1)); });
}

void MDIO::insert(QString IntfName, QString MDIOPath)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        insertInterface(op, infoStoreLocked, infoStore, MDIOInfo{IntfName, MDIOPath});
    });
}

void MDIO::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

void MDIO::clear()
{
    runOperation(this, "clear", &mutex, [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

void MDIO::write(QString intf_name, QString port_addr, QString dev_addr, QString reg_addr, QString reg_data)
{
    runOperation(this, "write", &mutex, [&](Operation& op) {
        op.post<CommandInfo>(
            scriptCallText(QStringLiteral("MDIO.write"), {intf_name, port_addr, dev_addr, reg_addr, reg_data}));
        const Fields f(interfaceOf(op, infoStore, intf_name).MDIOPath);
        checkArguments(op, reg, f, port_addr, dev_addr, reg_addr, &reg_data);

        // The master must have finished any earlier access before its address and data fields are
        // changed.
        waitReady(op, reg, f.ready, ReadyWait::Before);
        if (!reg_addr.isEmpty())
            reg->write(f.regAddr, reg_addr);
        reg->write(f.regData, reg_data);
        // Address and data are in place by now, since this write starts the access. Device "1" and
        // port "3" give "1 3 1", the final 1 selecting a write.
        reg->write(f.start, dev_addr + QLatin1Char(' ') + port_addr + QStringLiteral(" 1"));
        waitReady(op, reg, f.ready, ReadyWait::After);
        op.post<DecodeInfo>(decodeText(QStringLiteral("write"), intf_name, port_addr, dev_addr, reg_addr, reg_data));
    });
}

QString MDIO::read(QString intf_name, QString port_addr, QString dev_addr, QString reg_addr)
{
    bool done = false;
    const QString result = runOperation(this, "read", &mutex, [&](Operation& op) {
        op.post<CommandInfo>(scriptCallText(QStringLiteral("MDIO.read"), {intf_name, port_addr, dev_addr, reg_addr}));
        const Fields f(interfaceOf(op, infoStore, intf_name).MDIOPath);
        checkArguments(op, reg, f, port_addr, dev_addr, reg_addr);

        waitReady(op, reg, f.ready, ReadyWait::Before);
        if (!reg_addr.isEmpty())
            reg->write(f.regAddr, reg_addr);
        // The same start word as for a write, but with opcode 0, which selects a read.
        reg->write(f.start, dev_addr + QLatin1Char(' ') + port_addr + QStringLiteral(" 0"));
        // REG_DATA is read only after the master reports ready, because until then the result of
        // this access may not be there.
        waitReady(op, reg, f.ready, ReadyWait::After);
        const QString data = reg->read(f.regData);
        op.post<DecodeInfo>(decodeText(QStringLiteral("read"), intf_name, port_addr, dev_addr, reg_addr, data));
        // Reached only when no step has thrown; otherwise the fixed text below is returned.
        done = true;
        return data;
    });
    // A failure that became a script error: the engine does not use the value.
    return done ? result : QStringLiteral("SUCCESS");
}

} // namespace FpgaLibs
