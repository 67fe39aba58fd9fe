/*
 * Turns calls on an Ethernet interface into reads and writes of named register fields,
 * "path:FIELD", which an inner Register object carries out. The paths come from a record per
 * interface in a class-wide table, so insert() or populate() must have supplied the record before
 * another operation can name that interface. The set, insert-error, count, check and get
 * operations run through operate(), which echoes the call, finds the record under the shared mutex
 * and hands a Session to the work. The work builds its field names, checks names and values, and
 * only then touches the board, so that a bad argument shows up before any register has changed.
 * Values go out as hexadecimal text; many replies are turned into decimal for the script.
 */
#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsBus.h"
#include "FpgaLibsRegister.h"

#include <QSet>
#include <QVector>

namespace FpgaLibs {

// The position is the type number a script passes, so 1 reads "Consecutive" and the order must
// stay. The register gets the number; the text appears only in the summary.
const QStringList AMErrorTypeStrings = {QStringLiteral("Alternate"), QStringLiteral("Consecutive"),
                                        QStringLiteral("Single")};
// Also ordered by type number. ins_sh_error compares the name with "Fixed" to decide whether the
// error count is written, so moving or renaming that entry changes what reaches the registers.
const QStringList SHErrorTypeStrings = {QStringLiteral("Blocksync"), QStringLiteral("BER"),
                                        QStringLiteral("Fixed")};
// Indexed by the value read from BER_STATUS: 0 gives the first text, 1 the second.
const QStringList BERStatusStrings = {QStringLiteral("Good BER"), QStringLiteral("High BER")};

// Static, hence shared by every EthernetTester object. The functions here that use it pass the
// mutex below to runOperation, and new ones must do the same.
InterfaceTable<EthernetTesterInfo> EthernetTester::infoStore;
QMutex EthernetTester::mutex;

// The inner Register is parented to this object and so is deleted with it. It gets the level one
// above the tester's own.
EthernetTester::EthernetTester(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    // Core::adopt connects only to the objects the Core itself created. Without this forwarding,
    // messages of the inner Register would reach neither the Core's queue nor its throwing slot.
    connect(reg, &Base::newMessage, this, &Base::newMessage);
}

void EthernetTester::populate(QString text)
{
    // Rows go through insert(), so a loaded record takes the same route as one a script adds. The
    // 7 matches the fields taken by index in the lambda; another column means changing both.
    populateInterfaces(this, QStringLiteral("ETHERNET_TESTER/TREE.csv"), text, 7,
                       [this](const QStringList& f) {
                           insert(f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(5), f.at(6));
                       });
}

void EthernetTester::insert(QString IntfName, QString MACPath, QString RMONPath, QString PCSPath,
                            QString TesterPath, QString XCVRPath, QString ClientPath)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        // The braces fill the record by position, so this order has to match the order of the
        // members in EthernetTesterInfo.
        insertInterface(
            op, infoStoreLocked, infoStore,
            EthernetTesterInfo{IntfName, MACPath, RMONPath, PCSPath, TesterPath, XCVRPath, ClientPath});
    });
}

void EthernetTester::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

// Core::retire calls this before it deletes the object. The table is static, so deleting the
// object would not by itself empty it.
void EthernetTester::clear()
{
    runOperation(this, "clear", &mutex,
                 [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

// The pointer to member picks the path to return, which lets the getters below share one lookup.
// The lambda returns a QString by value, so the caller's text stays valid when the record is
// removed later.
QString EthernetTester::path(const char* function, const QString& intf_name,
                             QString EthernetTesterInfo::*field)
{
    return runOperation(this, function, &mutex,
                        [&](Operation& op) { return interfaceOf(op, infoStore, intf_name).*field; });
}

QString EthernetTester::mac_path(QString intf_name)
{
    return path("mac_path", intf_name, &EthernetTesterInfo::MACPath);
}
QString EthernetTester::rmon_path(QString intf_name)
{
    return path("rmon_path", intf_name, &EthernetTesterInfo::RMONPath);
}
QString EthernetTester::pcs_path(QString intf_name)
{
    return path("pcs_path", intf_name, &EthernetTesterInfo::PCSPath);
}
QString EthernetTester::xcvr_path(QString intf_name)
{
    return path("xcvr_path", intf_name, &EthernetTesterInfo::XCVRPath);
}
QString EthernetTester::tester_path(QString intf_name)
{
    return path("tester_path", intf_name, &EthernetTesterInfo::TesterPath);
}
QString EthernetTester::client_path(QString intf_name)
{
    return path("client_path", intf_name, &EthernetTesterInfo::ClientPath);
}

namespace {

// The result is never an empty list, because empty parts are kept: "" gives one empty entry and "0
// 1", with two spaces, gives three. An empty entry makes a field name without a lane number, which
// then goes to the register checks like any other name.
QStringList lanesOf(const QString& list)
{
    return list.split(QLatin1Char(' '));
}

// Register value (hexadecimal) to a decimal count; the write-only marker stays.
QString decimalOf(const QString& value)
{
    // A reply of "1f" becomes "31". Text that does not parse as hexadecimal, an empty string
    // included, counts as "0".
    if (value == RegisterWriteOnlyMarker)
        return value;
    bool ok = false;
    const quint64 v = value.toULongLong(&ok, 16);
    return ok ? QString::number(v) : QStringLiteral("0");
}

// " 0" n times.
QString zeros(int n)
{
    // The leading space lets the result be appended straight to a reply: "1" plus zeros(2) is "1 0
    // 0".
    return QString(QStringLiteral(" 0")).repeated(n);
}

// A list of n copies of value.
QStringList filled(int n, const QString& value)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(value);
    return list;
}

// Lane count of an interface's interrupt word, from its name.
int interruptLanes(const QString& name)
{
    // The first match wins. "100G" does not contain "10G", so a 100G name passes this test and
    // reaches its own. A name with none of the three speeds is treated as having 4 lanes.
    if (name.contains(QLatin1String("10G")))
        return 1;
    if (name.contains(QLatin1String("40G")))
        return 4;
    if (name.contains(QLatin1String("100G")))
        return 20;
    return 4;
}

// Type name of a type index ("Unknown" outside the list).
QString typeName(const QStringList& names, const QString& index)
{
    // toInt() gives 0 for text that is not a number, which would pick the first name. Both callers
    // also pass the same text to hexFor, which reports such input before anything is written.
    const int i = index.toInt();
    return i >= 0 && i < names.size() ? names.at(i) : QStringLiteral("Unknown");
}

// One operation on one interface: the register names, argument checks,
// register calls and summary, in the operation's context.
class Session
{
public:
    // Holds references to the operation and the record and owns neither, so a Session must not be
    // kept beyond the operate() call that made it.
    Session(EthernetTester* tester, const Operation& op, const char* function, const EthernetTesterInfo& info)
        : tester(tester), op(op), function(function), info(info)
    {}

    EthernetTester* const tester;
    const Operation& op;
    const char* const function;
    const EthernetTesterInfo& info;

    // path ":" prefix lane suffix, for each lane.
    static QStringList laneNames(const QString& path, const QString& prefix, const QStringList& lanes,
                                 const QString& suffix)
    {
        // With path "T", prefix "PCS_VL", lane "3" and suffix "_BIT_SKEW" the name is
        // "T:PCS_VL3_BIT_SKEW". The names keep the order of the lanes, which callers rely on to
        // pair them with values by index.
        QStringList names;
        for (const QString& lane : lanes)
            names.append(path + QLatin1Char(':') + prefix + lane + suffix);
        return names;
    }

    // A setting, count, tag or type for one field: a decimal integer as
    // toLongLong reads it (blanks around it, a leading "+"), not negative and
    // within the field's bits; as the register data, lowercase hexadecimal.
    QString hexFor(const QString& field, const QString& decimal) const
    {
        // The limit comes from the field itself, so it follows the register definition. With a
        // limit of 255, "200" becomes "c8", while "300", "-1" and "abc" are reported.
        const quint32 max = fieldMax(tester->reg, field);
        bool ok = false;
        const qint64 value = decimal.toLongLong(&ok, 10);
        if (!ok || value < 0 || quint64(value) > max)
            op.report(IllegalArgumentError(decimal, QStringLiteral("decimal integers from 0 to %1").arg(max),
                                           op.context));
        return QString::number(value, 16);
    }

    // The Register's own checks, before the operation's first board access.
    void checkWrite(const QStringList& names, const QStringList& values) const
    {
        // The Register takes names and values as two space-separated lists, matched by position,
        // so both lists need the same length and no entry may contain a space.
        tester->reg->checkWrite(names.join(QLatin1Char(' ')), values.join(QLatin1Char(' ')));
    }
    void checkRead(const QStringList& names) const { tester->reg->checkRead(names.join(QLatin1Char(' '))); }

    void write(const QStringList& names, const QStringList& values) const
    {
        tester->reg->write(names.join(QLatin1Char(' ')), values.join(QLatin1Char(' ')));
    }
    QString read(const QStringList& names) const { return tester->reg->read(names.join(QLatin1Char(' '))); }

    // The values of a reply for count names; a shorter reply is an error.
    QStringList values(const QString& reply, int count) const
    {
        // A longer reply passes and is returned whole, so a caller that must stay in step with its
        // names has to trim it. Callers index up to count without a test of their own and rely on
        // the error to end the operation.
        const QStringList parts = reply.split(QLatin1Char(' '));
        if (parts.size() < count)
            op.post<RuntimeError>(
                QStringLiteral("The register read of %1 fields returned \"%2\"").arg(count).arg(reply));
        return parts;
    }

    void summary(const QString& tail) const
    {
        // The tail is joined directly to the interface name, so it must begin with a space, as in
        // " PCS Lanes=0 1".
        op.post<DecodeInfo>(QStringLiteral("EthernetTester.") + QLatin1String(function)
                            + QStringLiteral(" Name=") + info.IntfName + tail);
    }

    // Single-name writes of values that hexFor has checked against their fields.
    void writeEach(const QStringList& names, const QStringList& values) const
    {
        // Each field gets a register write of its own, in list order. The loop runs over the
        // names, so values must hold at least as many entries.
        for (int i = 0; i < names.size(); ++i)
            write({names.at(i)}, {values.at(i)});
    }
};

// The operation frame: echo, lookup, then the work on the interface's record.
template <class Work>
void operate(EthernetTester* tester, const char* function, const QStringList& args, Work&& work)
{
    runOperation(tester, function, &EthernetTester::mutex, [&](Operation& op) {
        // The echo comes before the lookup, so a call naming an unknown interface is still
        // recorded ahead of its error.
        op.post<CommandInfo>(scriptCallText(QStringLiteral("EthernetTester.") + QLatin1String(function), args));
        // args.first() must be the interface name: the same list serves the echo and the lookup,
        // so callers keep the script's argument order.
        work(Session(tester, op, function, interfaceOf(op, EthernetTester::infoStore, args.first())));
    });
}

// Per-lane settings: one write of one field per lane, the same value for each.
void setPerLane(EthernetTester* tester, const char* function, const QString& intf_name,
                const QString& pcs_lanes, const QString& value, const QString& suffix, const QString& label)
{
    operate(tester, function, {intf_name, pcs_lanes, value}, [&](const Session& s) {
        const QStringList names =
            Session::laneNames(s.info.TesterPath, QStringLiteral("PCS_VL"), lanesOf(pcs_lanes), suffix);
        // The value is checked against every lane's field before the first write, so a lane that
        // refuses it cannot leave earlier lanes already changed. For lanes "0 1" and value "10",
        // both fields receive "a", while the summary repeats the decimal "10".
        QStringList data;
        for (const QString& name : names)
            data.append(s.hexFor(name, value));
        s.writeEach(names, data);
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + label + value);
    });
}

// Error insertion: the common fields one write each, then every lane's
// insertion field set to 1 with one write. The common values were checked
// against their fields (hexFor), the lane fields are checked here.
void insertErrors(const Session& s, const QStringList& commonNames, const QStringList& commonValues,
                  const QString& pcs_lanes, const QString& suffix)
{
    const QStringList lanes = lanesOf(pcs_lanes);
    const QStringList laneNames =
        Session::laneNames(s.info.TesterPath, QStringLiteral("PCS_VL"), lanes, suffix);
    const QStringList ones = filled(lanes.size(), QStringLiteral("1"));
    // Checked ahead of the common writes: a wrong lane would otherwise be found only after the
    // error type or count had been changed.
    s.checkWrite(laneNames, ones);
    // The common fields go first, so that type, count or mask are in place when the lanes'
    // insertion fields are set to 1.
    for (int i = 0; i < commonNames.size(); ++i)
        s.write({commonNames.at(i)}, {commonValues.at(i)});
    s.write(laneNames, ones);
}

// Per-lane counters: one read per lane, counts in decimal.
QString countPerLane(EthernetTester* tester, const char* function, const QString& intf_name,
                     const QString& lanesText, QString EthernetTesterInfo::*path, const QString& prefix,
                     const QString& suffix, const QString& lanesLabel, const QString& label)
{
    QString result;
    operate(tester, function, {intf_name, lanesText}, [&](const Session& s) {
        const QStringList names = Session::laneNames(s.info.*path, prefix, lanesOf(lanesText), suffix);
        // A separate pass, so that a bad lane at the end of the list is found before any counter
        // has been read.
        for (const QString& name : names)
            s.checkRead({name});
        QStringList counts;
        for (const QString& name : names) {
            // Holds the raw hexadecimal reply only for this pass; the joined decimal counts
            // replace it after the loop.
            result = s.read({name});
            counts.append(decimalOf(s.values(result, 1).first()));
        }
        result = counts.join(QLatin1Char(' '));
        s.summary(lanesLabel + lanesText + label + result);
    });
    return result;
}

// Grouped counters: the lanes of one group of size G share a word and are read
// together, at the first requested lane of the group.
QString countGrouped(EthernetTester* tester, const char* function, const QString& intf_name,
                     const QString& pcs_lanes, int G, const QString& suffix, const QString& label)
{
    QString result;
    operate(tester, function, {intf_name, pcs_lanes}, [&](const Session& s) {
        const QStringList lanes = lanesOf(pcs_lanes);
        const QString prefix = QStringLiteral("PCS_VL");
        // Every requested lane names a field, so each lane is read by its own group.
        for (const QString& lane : lanes)
            s.checkRead(Session::laneNames(s.info.TesterPath, prefix, {lane}, suffix));
        QVector<QStringList> groups;
        QSet<QString> grouped;
        for (const QString& lane : lanes) {
            // The lane was already taken into the group of an earlier one. This keeps a group from
            // being read twice, also when the script repeats a lane.
            if (grouped.contains(lane))
                continue;
            // Integer division finds the group's first lane. With G = 4 and lanes "5 1 4", lane 5
            // gives 5 / 4 * 4 = 4 and the members 4 and 5; lane 1 gives 0 and the member 1; lane 4
            // is skipped. Two reads result, {4, 5} and then {1}.
            const int first = lane.toInt() / G * G;
            QStringList members;
            // Only requested lanes become members, in ascending order and once each, whatever the
            // order in the request.
            for (int j = first; j < first + G; ++j)
                if (lanes.contains(QString::number(j)))
                    members.append(QString::number(j));
            groups.append(members);
            for (const QString& member : members)
                grouped.insert(member);
        }
        // The lanes were checked one at a time above; this checks the combined requests exactly as
        // they will be read.
        for (const QStringList& members : groups)
            s.checkRead(Session::laneNames(s.info.TesterPath, prefix, members, suffix));

        // Replies arrive by group, but the script expects its own lane order, so the values are
        // kept by lane until all groups are read.
        QHash<QString, QString> cache;
        for (const QStringList& members : groups) {
            result = s.read(Session::laneNames(s.info.TesterPath, prefix, members, suffix));
            const QStringList values = s.values(result, members.size());
            for (int k = 0; k < members.size(); ++k) // the groups share no lane
                cache.insert(members.at(k), values.at(k));
        }
        QStringList counts;
        // Walks the request again: "5 1 4" gets its counts in that order, and a repeated lane gets
        // its count repeated.
        for (const QString& lane : lanes)
            counts.append(decimalOf(cache.value(lane)));
        result = counts.join(QLatin1Char(' '));
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + label + result);
    });
    return result;
}

// Value for a write-back of a flag read: the write-only marker writes 0.
QString flagValue(const QString& value)
{
    return value == RegisterWriteOnlyMarker ? QStringLiteral("0") : value;
}

} // namespace

void EthernetTester::set_ifg_in_bytes(QString intf_name, QString ifg_value)
{
    operate(this, "set_ifg_in_bytes", {intf_name, ifg_value}, [&](const Session& s) {
        const QString name = s.info.TesterPath + QStringLiteral(":MAC_IFG_CTRL");
        // hexFor runs while the arguments are being built, so the value is checked before the
        // write begins. An ifg_value of "12" is written as "c".
        s.writeEach({name}, {s.hexFor(name, ifg_value)});
        s.summary(QStringLiteral(" IFG Value=") + ifg_value);
    });
}

void EthernetTester::ins_crc_error(QString intf_name, QString crc_error_count)
{
    operate(this, "ins_crc_error", {intf_name, crc_error_count}, [&](const Session& s) {
        const QString name = s.info.TesterPath + QStringLiteral(":MAC_INS_CRC_ERR_COUNT");
        s.writeEach({name}, {s.hexFor(name, crc_error_count)});
        s.summary(QStringLiteral(" CRC Error Count=") + crc_error_count);
    });
}

QString EthernetTester::cnt_crc_error(QString intf_name)
{
    QString result;
    operate(this, "cnt_crc_error", {intf_name}, [&](const Session& s) {
        // Read from the RMON path, not from the tester path where the errors are inserted.
        const QStringList name = {s.info.RMONPath + QStringLiteral(":RX_CRC_ERROR_COUNT")};
        s.checkRead(name);
        // The reply is returned as the Register gives it, without decimalOf, so a count of 31
        // reaches the script as "1f".
        result = s.read(name);
        s.summary(QStringLiteral(" CRC Error Count=") + result);
    });
    return result;
}

void EthernetTester::set_lane_order(QString intf_name, QString pcs_lanes, QString pcs_lane_tags)
{
    operate(this, "set_lane_order", {intf_name, pcs_lanes, pcs_lane_tags}, [&](const Session& s) {
        const QStringList lanes = lanesOf(pcs_lanes);
        const QStringList tags = lanesOf(pcs_lane_tags);
        // Keeps tags.at(i) within range below. Surplus tags are ignored, since the loop runs over
        // the lanes.
        if (tags.size() < lanes.size())
            s.op.report(IllegalArgumentError(
                pcs_lane_tags, QStringLiteral("one decimal tag for each of the lanes %1").arg(pcs_lanes),
                s.op.context));
        const QStringList names =
            Session::laneNames(s.info.TesterPath, QStringLiteral("PCS_VL"), lanes, QStringLiteral("_LANE_ORDER"));
        QStringList values;
        // Lanes and tags pair by position: lanes "0 1" with tags "1 0" give lane 0 the tag 1 and
        // lane 1 the tag 0. Each tag is checked against its own lane's field, all before the first
        // write.
        for (int i = 0; i < lanes.size(); ++i)
            values.append(s.hexFor(names.at(i), tags.at(i)));
        s.writeEach(names, values);
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + QStringLiteral(" PCS Lane Tags=")
                  + pcs_lane_tags);
    });
}

void EthernetTester::set_word_skew(QString intf_name, QString pcs_lanes, QString word_skew)
{
    setPerLane(this, "set_word_skew", intf_name, pcs_lanes, word_skew, QStringLiteral("_WORD_SKEW"),
               QStringLiteral(" Word Skews="));
}

void EthernetTester::set_bit_skew(QString intf_name, QString pcs_lanes, QString bit_skew)
{
    setPerLane(this, "set_bit_skew", intf_name, pcs_lanes, bit_skew, QStringLiteral("_BIT_SKEW"),
               QStringLiteral(" Bit Skew="));
}

void EthernetTester::ins_am_error(QString intf_name, QString pcs_lanes, QString am_error_type)
{
    operate(this, "ins_am_error", {intf_name, pcs_lanes, am_error_type}, [&](const Session& s) {
        const QString type = s.info.TesterPath + QStringLiteral(":PCS_COMMON_INS_AM_ERR_TYPE");
        // The type's check happens while the arguments are built, so a type outside the field is
        // reported before insertErrors starts.
        insertErrors(s, {type}, {s.hexFor(type, am_error_type)}, pcs_lanes, QStringLiteral("_INS_AM_ERR"));
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + QStringLiteral(" AM Error Type=")
                  + typeName(AMErrorTypeStrings, am_error_type));
    });
}

void EthernetTester::ins_bip8_error(QString intf_name, QString pcs_lanes, QString bip8_error_count,
                                    QString bip8_error_mask)
{
    operate(this, "ins_bip8_error", {intf_name, pcs_lanes, bip8_error_count, bip8_error_mask},
            [&](const Session& s) {
                const QString countName = s.info.TesterPath + QStringLiteral(":PCS_COMMON_INS_BIP8_ERR_COUNT");
                const QString maskName = s.info.TesterPath + QStringLiteral(":PCS_COMMON_INS_BIP8_ERR_MASK");
                const QString count = s.hexFor(countName, bip8_error_count);
                // Unlike the count, the mask is not converted from decimal. It is checked against
                // its field and then written as the script gave it.
                fieldValueArgument(s.op, reg, maskName, bip8_error_mask);
                insertErrors(s, {countName, maskName}, {count, bip8_error_mask}, pcs_lanes,
                             QStringLiteral("_INS_BIP8_ERR"));
            });
}

void EthernetTester::ins_sh_error(QString intf_name, QString pcs_lanes, QString sh_error_type,
                                  QString sh_error_count)
{
    operate(this, "ins_sh_error", {intf_name, pcs_lanes, sh_error_type, sh_error_count},
            [&](const Session& s) {
                const QString name = typeName(SHErrorTypeStrings, sh_error_type);
                // Only the "Fixed" type, number 2, uses sh_error_count. For the other types the
                // count is neither checked, written nor shown in the summary.
                const bool fixed = name == QLatin1String("Fixed");
                QStringList names = {s.info.TesterPath + QStringLiteral(":PCS_COMMON_INS_SH_ERR_TYPE")};
                // names.last() is the field just added, so its value is checked against that same
                // field. Both lists must grow together, because insertErrors pairs them by index.
                QStringList values = {s.hexFor(names.last(), sh_error_type)};
                if (fixed) {
                    names.append(s.info.TesterPath + QStringLiteral(":PCS_COMMON_INS_SH_ERR_COUNT"));
                    values.append(s.hexFor(names.last(), sh_error_count));
                }
                insertErrors(s, names, values, pcs_lanes, QStringLiteral("_INS_SH_ERR"));
                s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + QStringLiteral(" SH Error Type=") + name
                          + (fixed ? QStringLiteral(" SH Error Count=") + sh_error_count : QString()));
            });
}

QString EthernetTester::cnt_dec_error(QString intf_name, QString mii_lanes)
{
    return countPerLane(this, "cnt_dec_error", intf_name, mii_lanes, &EthernetTesterInfo::TesterPath,
                        QStringLiteral("PCS_ML"), QStringLiteral("_DEC_ERR_CNTR"),
                        QStringLiteral(" MII Lanes="), QStringLiteral(" Decode Error Counts="));
}

QString EthernetTester::cnt_bip8_perc_error(QString intf_name, QString pcs_lanes)
{
    // Four lanes share a word here: lanes 0 to 3 take one read, and lane 4 starts the next group.
    return countGrouped(this, "cnt_bip8_perc_error", intf_name, pcs_lanes, 4,
                        QStringLiteral("_BIP8_PERC_ERR_CNTR"),
                        QStringLiteral(" BIP8 Percentage Error Counts="));
}

QString EthernetTester::cnt_bip8_error(QString intf_name, QString pcs_lanes)
{
    // This counter lies under the PCS path, where lanes are prefixed "VL" and not "PCS_VL".
    return countPerLane(this, "cnt_bip8_error", intf_name, pcs_lanes, &EthernetTesterInfo::PCSPath,
                        QStringLiteral("VL"), QStringLiteral("_BIP-8_ERROR_COUNT"),
                        QStringLiteral(" PCS Lanes="), QStringLiteral(" BIP8 Error Counts="));
}

QString EthernetTester::cnt_sh_error(QString intf_name, QString pcs_lanes)
{
    return countPerLane(this, "cnt_sh_error", intf_name, pcs_lanes, &EthernetTesterInfo::TesterPath,
                        QStringLiteral("PCS_VL"), QStringLiteral("_SH_ERR_CNTR"),
                        QStringLiteral(" PCS Lanes="), QStringLiteral(" SH Error Counts="));
}

QString EthernetTester::cnt_am_error(QString intf_name, QString pcs_lanes)
{
    // Two lanes share a word, so "0 1 2" takes two reads: lanes 0 and 1 together, then lane 2.
    return countGrouped(this, "cnt_am_error", intf_name, pcs_lanes, 2, QStringLiteral("_AM_ERR_CNTR"),
                        QStringLiteral(" AM Error Counts="));
}

QString EthernetTester::chk_blk_unsync(QString intf_name, QString pcs_lanes)
{
    QString result;
    operate(this, "chk_blk_unsync", {intf_name, pcs_lanes}, [&](const Session& s) {
        const int n = interruptLanes(intf_name);
        const QStringList lanes = lanesOf(pcs_lanes);
        const QString prefix = QStringLiteral("PCS_VL");
        const QString suffix = QStringLiteral("_BLOCK_UNSYNC_INTR");
        const QStringList readNames = Session::laneNames(s.info.TesterPath, prefix, lanes, suffix);
        // The requested lanes come first, so the values read can be written back by position; the
        // fields added below get 0. For a 40G name and lanes "0 2", the order is lanes 0, 2, 1, 3
        // and then the AM unlock flag, with added = 3.
        QStringList writeNames = readNames;
        int added = 0;
        for (int k = 0; k < n; ++k) {
            if (!lanes.contains(QString::number(k))) {
                writeNames += Session::laneNames(s.info.TesterPath, prefix, {QString::number(k)}, suffix);
                ++added;
            }
        }
        // For a 10G name the AM unlock flag is left out of the write, so added counts only lanes.
        if (!intf_name.contains(QLatin1String("10G"))) {
            writeNames.append(s.info.TesterPath + QStringLiteral(":PCS_COMMON_AM_UNLOCK_INTR"));
            ++added;
        }
        s.checkRead(readNames);
        // The real data is not known until the read, so zeros stand in for it. This way a bad
        // write name is found before the flags are read.
        s.checkWrite(writeNames, filled(writeNames.size(), QStringLiteral("0")));

        const QString read = s.read(readNames);
        result = read;
        QStringList data;
        // mid() drops any surplus values of a longer reply, which would shift the zeros away from
        // their fields. A write-only marker is written as 0 but stays visible in the returned
        // text.
        for (const QString& value : s.values(read, readNames.size()).mid(0, readNames.size()))
            data.append(flagValue(value));
        data += filled(added, QStringLiteral("0"));
        // The script gets one value for each field written, in write order. In the 40G example a
        // read of "1 0" returns "1 0 0 0 0", while the summary shows only "1 0".
        result += zeros(added);
        s.write(writeNames, data);
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + QStringLiteral(" Block Unsync Interrupt=")
                  + read);
    });
    return result;
}

QString EthernetTester::chk_am_unlock(QString intf_name)
{
    QString result;
    operate(this, "chk_am_unlock", {intf_name}, [&](const Session& s) {
        const int n = interruptLanes(intf_name);
        const QStringList readNames = {s.info.TesterPath + QStringLiteral(":PCS_COMMON_AM_UNLOCK_INTR")};
        // Despite the name, these are lane numbers from 0 to n - 1, from which the block unsync
        // field names are built.
        QStringList laneFlags;
        for (int k = 0; k < n; ++k)
            laneFlags.append(QString::number(k));
        // The counterpart of chk_blk_unsync: here the AM unlock flag gets back the value read, and
        // the block unsync flags of all n lanes get 0. The flag comes first because the data below
        // is built in that order.
        const QStringList writeNames = readNames
                                       + Session::laneNames(s.info.TesterPath, QStringLiteral("PCS_VL"),
                                                            laneFlags, QStringLiteral("_BLOCK_UNSYNC_INTR"));
        s.checkRead(readNames);
        s.checkWrite(writeNames, filled(writeNames.size(), QStringLiteral("0")));

        const QString read = s.read(readNames);
        result = read;
        const QString flag = flagValue(s.values(read, 1).first());
        // One zero per lane flag: for a 10G name a flag read as "1" returns "1 0", for a 40G name
        // "1 0 0 0 0".
        result += zeros(n);
        s.write(writeNames, QStringList(flag) + filled(n, QStringLiteral("0")));
        s.summary(QStringLiteral(" AM Unlock Interrupt=") + read);
    });
    return result;
}

QString EthernetTester::get_blk_sync_status(QString intf_name, QString pcs_lanes)
{
    QString result;
    operate(this, "get_blk_sync_status", {intf_name, pcs_lanes}, [&](const Session& s) {
        const QStringList lanes = lanesOf(pcs_lanes);
        const QStringList names = Session::laneNames(s.info.PCSPath, QStringLiteral("VL"), lanes,
                                                     QStringLiteral("_BLOCKSYNC_STATUS"));
        s.checkRead(names);
        // All lanes go into one read, and the reply is returned unconverted, with one value per
        // lane in the order requested.
        result = s.read(names);
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + QStringLiteral(" Block Sync Status=") + result);
    });
    return result;
}

QString EthernetTester::get_am_lock_status(QString intf_name)
{
    QString result;
    operate(this, "get_am_lock_status", {intf_name}, [&](const Session& s) {
        const QStringList name = {s.info.PCSPath + QStringLiteral(":AM_LOCK_STATUS")};
        s.checkRead(name);
        result = s.read(name);
        s.summary(QStringLiteral(" AM Lock Status=") + result);
    });
    return result;
}

QString EthernetTester::get_lane_order(QString intf_name, QString pcs_lanes)
{
    // Shares the counter helper because tags are converted the same way: a reply of "a" returns
    // "10", the decimal form set_lane_order takes.
    return countPerLane(this, "get_lane_order", intf_name, pcs_lanes, &EthernetTesterInfo::PCSPath,
                        QStringLiteral("VL"), QStringLiteral("_LANE_TAG"), QStringLiteral(" PCS Lanes="),
                        QStringLiteral(" PCS Lane Tags="));
}

QString EthernetTester::get_word_skew(QString intf_name, QString pcs_lanes)
{
    QString result;
    operate(this, "get_word_skew", {intf_name, pcs_lanes}, [&](const Session& s) {
        const QStringList lanes = lanesOf(pcs_lanes);
        QVector<QStringList> pairs;
        for (const QString& lane : lanes) {
            const QString vl = s.info.PCSPath + QStringLiteral(":VL") + lane;
            // Direction and count are asked for together, direction first, so the sign and the
            // size of a skew come from the same read.
            pairs.append({vl + QStringLiteral("_SKEW_DIR"), vl + QStringLiteral("_SKEW_COUNT")});
        }
        for (const QStringList& pair : pairs)
            s.checkRead(pair);
        QStringList skews;
        for (const QStringList& pair : pairs) {
            result = s.read(pair);
            const QStringList values = s.values(result, 2);
            const QString& direction = values.at(0);
            const QString& count = values.at(1);
            // Without both parts there is no signed number, so the marker alone stands for the
            // lane. Otherwise direction "0" gives a plus sign and anything else a minus: "1" with
            // count "a" becomes "-10", and "0" with "3" becomes "+3".
            if (direction == RegisterWriteOnlyMarker || count == RegisterWriteOnlyMarker)
                skews.append(RegisterWriteOnlyMarker);
            else
                skews.append((direction == QLatin1String("0") ? QLatin1Char('+') : QLatin1Char('-'))
                             + decimalOf(count));
        }
        result = skews.join(QLatin1Char(' '));
        s.summary(QStringLiteral(" PCS Lanes=") + pcs_lanes + QStringLiteral(" PCS Word Skew=") + result);
    });
    return result;
}

QString EthernetTester::get_ber_status(QString intf_name)
{
    QString result;
    operate(this, "get_ber_status", {intf_name}, [&](const Session& s) {
        const QStringList name = {s.info.PCSPath + QStringLiteral(":BER_STATUS")};
        s.checkRead(name);
        const QString text = s.read(name);
        // The Register gives hexadecimal text; the write-only marker is no state.
        bool ok = false;
        const quint64 value = text.toULongLong(&ok, 16);
        // The range test comes before the cast to int, so a large value cannot wrap into a valid
        // index. "0" and "1" give the two texts; "2" or text that does not parse gives "Unknown".
        result = ok && value < quint64(BERStatusStrings.size()) ? BERStatusStrings.at(int(value))
                                                                : QStringLiteral("Unknown");
        // The summary shows the raw register text, while the script receives the words, so an
        // "Unknown" can be traced to the value read.
        s.summary(QStringLiteral(" BER Status=") + text);
    });
    return result;
}

} // namespace FpgaLibs
