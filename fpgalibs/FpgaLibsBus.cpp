/*
 * Checks the text arguments of bus operations and waits for ready fields through a Register.
 * Refusals go through op.report with an error record, which throws, so the statements after a
 * failed check are not reached. Field limits come from the register map, where checkWrite has to
 * accept the field before its record is used.
 */
#include "FpgaLibsBus.h"
#include "FpgaLibsHexText.h"
#include "FpgaLibsRegister.h"

namespace FpgaLibs {

namespace {

const QString BusTimeout = QStringLiteral("1000");
const QString HexDigitsForm = QStringLiteral("hexadecimal digits");

} // namespace

QString hexRangeForm(quint32 max)
{
    return QStringLiteral("hexadecimal 0 to %1").arg(QString::number(max, 16).toUpper());
}

bool isDecimalDigits(const QString& text)
{
    // The loop would accept an empty text, so it is refused first.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return true;
}

QString PadByte(QString text)
{
    // "ABC" has 3 digits and becomes "0ABC"; "AB" and an empty text stay as they are.
    return text.rightJustified(text.size() + text.size() % 2, QLatin1Char('0'));
}

QString scriptCallText(const QString& callee, const QStringList& args)
{
    QString text = callee + QLatin1Char('(');
    for (int i = 0; i < args.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QLatin1Char('"') + args.at(i) + QLatin1Char('"');
    }
    return text + QStringLiteral(");");
}

void pollOrReport(const Operation& op, Register* reg, const QString& field, const QString& value,
                  const Message& instead)
{
    try {
        reg->poll(field, value, BusTimeout);
    } catch (const TimeoutError&) {
        // The virtual throwMessage throws the replacement as its own class, so the caller does not
        // see the TimeoutError.
        op.report(instead);
    }
}

void waitReady(const Operation& op, Register* reg, const QString& readyField, ReadyWait when)
{
    if (when == ReadyWait::Before)
        pollOrReport(op, reg, readyField, QStringLiteral("1"), TimedOutPreOpReadyError(op.context));
    else
        pollOrReport(op, reg, readyField, QStringLiteral("1"), TimedOutPostOpReadyError(op.context));
}

quint32 hexArgument(const Operation& op, const QString& text, quint32 max)
{
    quint32 value = 0;
    // The range is compared only after the conversion has succeeded.
    if (!HexText::toWord(text, &value) || value > max)
        op.report(IllegalArgumentError(text, hexRangeForm(max), op.context));
    return value;
}

void hexDigitsArgument(const Operation& op, const QString& text, bool emptyOk)
{
    if (!(HexText::isDigits(text) || (emptyOk && text.isEmpty())))
        op.report(IllegalArgumentError(text, emptyOk ? HexDigitsForm + QStringLiteral(" or nothing") : HexDigitsForm,
                                       op.context));
}

int decimalArgument(const Operation& op, const QString& text, int max)
{
    bool ok = isDecimalDigits(text);
    // toInt clears ok when the digits overflow an int, as "3000000000" does. Signs were refused
    // above, so only the upper limit is left to check.
    const int value = ok ? text.toInt(&ok) : 0;
    if (!ok || value > max)
        op.report(IllegalArgumentError(text, QStringLiteral("decimal 0 to ") + QString::number(max), op.context));
    return value;
}

quint32 fieldMax(Register* reg, const QString& field)
{
    // Must come before the look-up: value() gives a null pointer for an unknown name, and info is
    // used unchecked.
    reg->checkWrite(field, QStringLiteral("0"));
    const RegisterInfo* info = Register::infoStoreByName.value(field);
    const int width = info->msb - info->lsb + 1;
    if (width <= 0)
        return 0;
    // Bits 15 to 8 give width 8 and a maximum of 0xFF. Width 32 is handled apart because shifting
    // a quint32 by 32 is undefined.
    return width >= 32 ? 0xFFFFFFFFu : (quint32(1) << width) - 1;
}

void fieldValueArgument(const Operation& op, Register* reg, const QString& field, const QString& value)
{
    fieldValuesArgument(op, reg, field, {value});
}

void fieldValuesArgument(const Operation& op, Register* reg, const QString& field, const QStringList& values)
{
    // Read once and before the loop, so a bad field is refused even when the list is empty.
    const quint32 max = fieldMax(reg, field);
    for (const QString& value : values) {
        quint32 number = 0;
        if (!HexText::toWord(HexText::withoutPrefix(value), &number) || number > max)
            op.report(IllegalArgumentError(value, hexRangeForm(max), op.context));
    }
}

} // namespace FpgaLibs
