// Hexadecimal text as the board link and the register map read it.
#pragma once

#include <QString>

namespace FpgaLibs::HexText {

// Value of one hexadecimal digit, -1 for any other character.
inline int digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Non-empty and hexadecimal digits only.
inline bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (digit(c) < 0)
            return false;
    return true;
}

// The text without a leading "0x" or "0X".
inline QString withoutPrefix(const QString& text)
{
    return text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2) : text;
}

// Hexadecimal digits (no prefix) of a value of at most 32 bits; leading zeros allowed.
inline bool toWord(const QString& digits, quint32* value)
{
    if (digits.isEmpty())
        return false;
    quint64 v = 0;
    for (const QChar c : digits) {
        const int d = digit(c);
        if (d < 0)
            return false;
        v = v * 16 + quint64(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *value = quint32(v);
    return true;
}

} // namespace FpgaLibs::HexText
