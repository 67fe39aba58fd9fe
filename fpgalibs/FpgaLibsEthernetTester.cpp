#include "FpgaLibsEthernetTester.h"
#include "FpgaLibsRegister.h"

namespace FpgaLibs {

const QStringList AMErrorTypeStrings = {QStringLiteral("Alternate"), QStringLiteral("Consecutive"),
                                        QStringLiteral("Single")};
const QStringList SHErrorTypeStrings = {QStringLiteral("Blocksync"), QStringLiteral("BER"),
                                        QStringLiteral("Fixed")};
const QStringList BERStatusStrings = {QStringLiteral("Good BER"), QStringLiteral("High BER")};

InterfaceTable<EthernetTesterInfo> EthernetTester::infoStore;
QMutex EthernetTester::mutex;

EthernetTester::EthernetTester(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent), reg(new Register(engine, level + 1, this))
{
    connect(reg, &Base::newMessage, this, &Base::newMessage);
}

void EthernetTester::populate(QString text)
{
    populateInterfaces(this, QStringLiteral("ETHERNET_TESTER/TREE.csv"), text, 7, [this](const QStringList& f) {
        insert(f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(5), f.at(6));
    });
}

void EthernetTester::insert(QString IntfName, QString MACPath, QString RMONPath, QString PCSPath,
                            QString TesterPath, QString XCVRPath, QString ClientPath)
{
    runOperation(this, "insert", &mutex, [&](Operation& op) {
        insertInterface(op, infoStoreLocked, infoStore,
                        EthernetTesterInfo{IntfName, MACPath, RMONPath, PCSPath, TesterPath, XCVRPath,
                                           ClientPath});
    });
}

void EthernetTester::remove(QString IntfName)
{
    runOperation(this, "remove", &mutex,
                 [&](Operation& op) { removeInterface(op, infoStoreLocked, infoStore, IntfName); });
}

void EthernetTester::clear()
{
    runOperation(this, "clear", &mutex, [&](Operation& op) { clearInterfaces(op, infoStoreLocked, infoStore); });
}

QString EthernetTester::path(const char* function, const QString& intf_name,
                             QString EthernetTesterInfo::*field)
{
    QString result;
    runOperation(this, function, &mutex, [&](Operation& op) {
        const EthernetTesterInfo* info = infoStore.value(intf_name);
        if (!info)
            op.report(MissingKeyError(intf_name, op.context));
        result = info->*field;
    });
    return result;
}

QString EthernetTester::mac_path(QString intf_name) { return path("mac_path", intf_name, &EthernetTesterInfo::MACPath); }
QString EthernetTester::rmon_path(QString intf_name) { return path("rmon_path", intf_name, &EthernetTesterInfo::RMONPath); }
QString EthernetTester::pcs_path(QString intf_name) { return path("pcs_path", intf_name, &EthernetTesterInfo::PCSPath); }
QString EthernetTester::xcvr_path(QString intf_name) { return path("xcvr_path", intf_name, &EthernetTesterInfo::XCVRPath); }
QString EthernetTester::tester_path(QString intf_name) { return path("tester_path", intf_name, &EthernetTesterInfo::TesterPath); }
QString EthernetTester::client_path(QString intf_name) { return path("client_path", intf_name, &EthernetTesterInfo::ClientPath); }

// Operations: bodies follow.
void EthernetTester::set_ifg_in_bytes(QString, QString) {}
void EthernetTester::ins_crc_error(QString, QString) {}
QString EthernetTester::cnt_crc_error(QString) { return QString(); }
void EthernetTester::set_lane_order(QString, QString, QString) {}
void EthernetTester::set_word_skew(QString, QString, QString) {}
void EthernetTester::set_bit_skew(QString, QString, QString) {}
void EthernetTester::ins_am_error(QString, QString, QString) {}
void EthernetTester::ins_bip8_error(QString, QString, QString, QString) {}
void EthernetTester::ins_sh_error(QString, QString, QString, QString) {}
QString EthernetTester::cnt_dec_error(QString, QString) { return QString(); }
QString EthernetTester::cnt_bip8_perc_error(QString, QString) { return QString(); }
QString EthernetTester::cnt_bip8_error(QString, QString) { return QString(); }
QString EthernetTester::cnt_sh_error(QString, QString) { return QString(); }
QString EthernetTester::cnt_am_error(QString, QString) { return QString(); }
QString EthernetTester::chk_blk_unsync(QString, QString) { return QString(); }
QString EthernetTester::chk_am_unlock(QString) { return QString(); }
QString EthernetTester::get_blk_sync_status(QString, QString) { return QString(); }
QString EthernetTester::get_am_lock_status(QString) { return QString(); }
QString EthernetTester::get_lane_order(QString, QString) { return QString(); }
QString EthernetTester::get_word_skew(QString, QString) { return QString(); }
QString EthernetTester::get_ber_status(QString) { return QString(); }

} // namespace FpgaLibs
