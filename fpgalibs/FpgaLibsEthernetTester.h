// The Ethernet tester object: per-interface register paths and the operations
// that insert errors, set lane order, skew and inter-frame gap, and read error
// counters, lock, sync and BER status through named register fields.
#pragma once

#include "FpgaLibsBase.h"
#include "FpgaLibsInterfaceStore.h"

#include <QMutex>
#include <QString>
#include <QStringList>

namespace FpgaLibs {

class Register;

// The register paths of one Ethernet interface (a row of "ETHERNET_TESTER/TREE.csv").
struct EthernetTesterInfo {
    QString IntfName;
    QString MACPath;
    QString RMONPath;
    QString PCSPath;
    QString TesterPath;
    QString XCVRPath;
    QString ClientPath;
};

// Type names by index: AM error types, SH error types, BER states.
extern const QStringList AMErrorTypeStrings;
extern const QStringList SHErrorTypeStrings;
extern const QStringList BERStatusStrings;

class EthernetTester : public Base
{
    Q_OBJECT
public:
    EthernetTester(QScriptEngine* engine, int level, QObject* parent);

    Register* reg;
    bool infoStoreLocked = false;

    // Interface name -> record, shared by every EthernetTester; owns the records.
    static InterfaceTable<EthernetTesterInfo> infoStore;
    static QMutex mutex;

    // Loads the table from the text of "ETHERNET_TESTER/TREE.csv".
    void populate(QString text);

    void lock() { infoStoreLocked = true; }
    void unlock() { infoStoreLocked = false; }

public slots:
    void insert(QString IntfName, QString MACPath, QString RMONPath, QString PCSPath,
                QString TesterPath, QString XCVRPath, QString ClientPath);
    void remove(QString IntfName);
    void clear() override;

    void set_ifg_in_bytes(QString intf_name, QString ifg_value);
    void ins_crc_error(QString intf_name, QString crc_error_count);
    QString cnt_crc_error(QString intf_name);
    void set_lane_order(QString intf_name, QString pcs_lanes, QString pcs_lane_tags);
    void set_word_skew(QString intf_name, QString pcs_lanes, QString word_skew);
    void set_bit_skew(QString intf_name, QString pcs_lanes, QString bit_skew);
    void ins_am_error(QString intf_name, QString pcs_lanes, QString am_error_type);
    void ins_bip8_error(QString intf_name, QString pcs_lanes, QString bip8_error_count,
                        QString bip8_error_mask);
    void ins_sh_error(QString intf_name, QString pcs_lanes, QString sh_error_type,
                      QString sh_error_count);
    QString cnt_dec_error(QString intf_name, QString mii_lanes);
    QString cnt_bip8_perc_error(QString intf_name, QString pcs_lanes);
    QString cnt_bip8_error(QString intf_name, QString pcs_lanes);
    QString cnt_sh_error(QString intf_name, QString pcs_lanes);
    QString cnt_am_error(QString intf_name, QString pcs_lanes);
    QString chk_blk_unsync(QString intf_name, QString pcs_lanes);
    QString chk_am_unlock(QString intf_name);
    QString get_blk_sync_status(QString intf_name, QString pcs_lanes);
    QString get_am_lock_status(QString intf_name);
    QString get_lane_order(QString intf_name, QString pcs_lanes);
    QString get_word_skew(QString intf_name, QString pcs_lanes);
    QString get_ber_status(QString intf_name);

    QString mac_path(QString intf_name);
    QString rmon_path(QString intf_name);
    QString pcs_path(QString intf_name);
    QString xcvr_path(QString intf_name);
    QString tester_path(QString intf_name);
    QString client_path(QString intf_name);

private:
    QString path(const char* function, const QString& intf_name, QString EthernetTesterInfo::*field);
};

} // namespace FpgaLibs
