// What the I2C, MDIO and transceiver DRP items share: the heading, the
// interface name, grey input hints in their empty line edits and the checks
// of their fields.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QEvent;
class QLabel;
class QLineEdit;

// One field check: a case-insensitive exact match of the edit's text as typed.
struct FieldCheck
{
    const char* pattern;
    const char* message;
};

// Checks shared by the MDIO and transceiver DRP items.
namespace BusChecks {
inline constexpr FieldCheck registerAddress16{
    "^0*[0-9A-F]{1,4}$", "Register Address is not a valid hex number between 0 and FFFF"};
inline constexpr FieldCheck registerData16{
    "^0*[0-9A-F]{1,4}$", "Register Data is not a valid hex number between 0 and FFFF"};
} // namespace BusChecks

class BusPageItem : public QWidget
{
    Q_OBJECT
public:
    void set_heading(QString name);
    void create_intf(QString name, QString path);

    QString interface_name;

protected:
    explicit BusPageItem(QWidget* parent);

    // Installs the item as event filter on each edit, in the given order, then
    // hands each one a FocusOut so that it starts with its grey hint.
    void watch(QLabel* headingLabel, const QList<QPair<QLineEdit*, QString>>& editHints);
    // Hand a synthetic focus event for a watched edit to the filter only.
    void focusIn(QLineEdit* edit);
    void focusOut(QLineEdit* edit);
    // Posts the check's message as an error, which ends the action, unless
    // the edit's text matches.
    static void check(const QLineEdit* edit, const FieldCheck& rule);

protected slots:
    // FocusIn clears a grey hint, FocusOut shows the hint in an empty edit.
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    QLabel* heading = nullptr;
    QList<QPair<QLineEdit*, QString>> hints;
};
