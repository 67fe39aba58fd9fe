// What the I2C, MDIO and transceiver DRP transactions share: the ready
// handshake, the look-up of an interface, the echo text and the checks of
// number arguments. The flash and Ethernet tester objects take the look-up,
// the echo or the poll from here too.
#pragma once

#include "FpgaLibsInterfaceStore.h"

#include <QString>
#include <QStringList>

namespace FpgaLibs {

class Register;

// The text left-padded with "0" to an even length (whole bytes of hex digits).
QString PadByte(QString text);

// The echo of a bus operation: callee, then each argument in double quotes,
// separated by "," without a blank, then ");".
QString scriptCallText(const QString& callee, const QStringList& args);

// The record of name in the table; a MissingKeyError in the operation's
// context when the table does not hold it.
template <class Info>
const Info& interfaceOf(const Operation& op, const InterfaceTable<Info>& table, const QString& name)
{
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        op.report(MissingKeyError(name, op.context));
    return *it.value();
}

// Polls field for value through reg with the bus time-out of 1000 ms. A
// TimeoutError of the poll is replaced by instead (thrown through op); every
// other error passes unchanged.
void pollOrReport(const Operation& op, Register* reg, const QString& field, const QString& value,
                  const Message& instead);

// The ready handshake: the ready field polled for "1"; a time-out becomes
// TimedOutPreOpReadyError (before the first write) or TimedOutPostOpReadyError
// (after the write that starts the bus operation).
enum class ReadyWait { Before, After };
void waitReady(const Operation& op, Register* reg, const QString& readyField, ReadyWait when);

// Non-empty and decimal digits only (no sign, no blank).
bool isDecimalDigits(const QString& text);

// The legal values of a field of max as refusals name them ("hexadecimal 0 to FFFF").
QString hexRangeForm(quint32 max);

// Argument checks. Each refuses the text with an IllegalArgumentError (the
// value and its legal form) in the operation's context and returns its value.
// Hexadecimal digits only, at most max.
quint32 hexArgument(const Operation& op, const QString& text, quint32 max);
// Hexadecimal digits only, of any length; empty allowed when emptyOk.
void hexDigitsArgument(const Operation& op, const QString& text, bool emptyOk);
// Decimal digits only, at most max.
int decimalArgument(const Operation& op, const QString& text, int max);

// The largest value a field of the register map holds. A name the map lacks,
// or a bad bit range, raises the Register's own error through reg, before any
// board access.
quint32 fieldMax(Register* reg, const QString& field);
// A value for a field of the register map: one hexadecimal number (an optional
// "0x", as the Register takes it) that fits the field; refused as given.
void fieldValueArgument(const Operation& op, Register* reg, const QString& field, const QString& value);
// The same for several values of one field, in order.
void fieldValuesArgument(const Operation& op, Register* reg, const QString& field, const QStringList& values);

} // namespace FpgaLibs
