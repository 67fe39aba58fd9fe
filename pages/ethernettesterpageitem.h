// Item of the Ethernet tester page: drives one Ethernet interface of the
// board's tester through the library's Ethernet tester object, with per-lane
// lists and per-lane result boxes sized by the interface's rate.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QEvent;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Ui {
class EthernetTesterPageItem;
}

class EthernetTesterPageItem : public QWidget
{
    Q_OBJECT
public:
    explicit EthernetTesterPageItem(QWidget* parent = nullptr);
    ~EthernetTesterPageItem() override;

    void set_heading(QString name);
    // Columns 1 to 6 of the tree row: interface name and the MAC, RMON, PCS,
    // tester and transceiver paths (only the name is kept).
    void create_intf(QString intf_name, QString mac_path, QString rmon_path, QString pcs_path,
                     QString tester_path, QString xcvr_path);

    // "Lane", k padded with blanks to the digits of the last lane, ":" and the value.
    static QString laneLabel(int lane, int laneCount, const QString& value);
    // Relabels every entry of a result box: the value at the position of its lane
    // among the lanes read, ":x" for lanes not read or without a value.
    static void showLaneValues(QComboBox* box, int laneCount, const QStringList& lanes,
                               const QStringList& values);

    Ui::EthernetTesterPageItem* ui;
    QString interface_name;
    int pcs_lane_count = 0;
    int mii_lane_count = 0;

private slots:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void on_buttonSetIFGInBytes_clicked();
    void on_buttonInsCRCError_clicked();
    void on_buttonCntCRCError_clicked();
    void on_buttonSetLaneOrder_clicked();
    void on_buttonSetWordSkew_clicked();
    void on_buttonSetBitSkew_clicked();
    void on_buttonInsAMError_clicked();
    void on_buttonInsBIP8Error_clicked();
    void on_buttonInsSHError_clicked();
    void on_textInsSHErrorType_currentIndexChanged(QString text);
    void on_buttonCntDecError_clicked();
    void on_buttonCntBIP8PercError_clicked();
    void on_buttonCntBIP8Error_clicked();
    void on_buttonCntSHError_clicked();
    void on_buttonCntAMError_clicked();
    void on_buttonChkBlkUnsync_clicked();
    void on_buttonChkAMUnlock_clicked();
    void on_buttonGetBlkSyncStatus_clicked();
    void on_buttonGetAMLockStatus_clicked();
    void on_buttonGetLaneOrder_clicked();
    void on_buttonGetWordSkew_clicked();
    void on_buttonGetBERStatus_clicked();
    void on_buttonReadStats_clicked();
    void on_buttonPCSTXEnable_toggled(bool checked);
    void on_buttonPCSRXEnable_toggled(bool checked);
    void on_buttonPCSLPBKEnable_toggled(bool checked);
    void on_buttonXCVRLPBKEnable_toggled(bool checked);

private:
    using LaneOperation = std::function<QString(const QString& lanes)>;

    bool isOneLane() const;
    // Every PCS lane, "0 1 ... n-1".
    QString allPcsLanes() const;
    // Runs one library call; false when it threw (the console already shows why)
    // or when there is no Ethernet tester object.
    bool call(const std::function<void()>& operation) const;
    // A lane write: nothing happens without a selected lane.
    void writeLanes(QListWidget* list, const std::function<void(const QString& lanes)>& operation) const;
    // A lane read into a result box; errTest: a result containing "ERR" changes nothing.
    void readLanes(QListWidget* list, QComboBox* box, const LaneOperation& operation, bool errTest = false) const;
    // A read of the whole interface into an edit, which a failed read leaves as it was.
    void readValue(QLineEdit* edit, const std::function<QString()>& operation) const;
    // Writes an enable field: the path of the interface, the field, "1" or "0". A
    // failed write sets the button back.
    void writeToggle(QPushButton* button, bool checked, bool transceiver, const char* field);
};
