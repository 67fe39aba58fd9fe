/*
 * Turns the text of a regression file into TestLine records and holds the names known for its
 * first two fields. parseTestFile() cuts each line into fields, looks up the two names and hands
 * the value fields to parseRange(). Nothing is rejected: a name not in the list gives index -1,
 * and a number that does not convert gives 0.
 */
#include "ethernetregressionfile.h"

namespace EthernetRegression {

const QStringList& loopbackNames()
{
    static const QStringList names{QStringLiteral("MAC"), QStringLiteral("PCS"), QStringLiteral("PHY")};
    return names;
}

const QStringList& payloadModeNames()
{
    // The order counts: parseTestFile() takes index 1 as Random.
    static const QStringList names{QStringLiteral("Fixed"), QStringLiteral("Random")};
    return names;
}

RangeValue parseRange(const QString& field)
{
    const QStringList parts = field.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    const auto number = [&parts](int i) { return parts.at(i).toInt(nullptr, 10); };
    RangeValue value;
    switch (parts.size()) {
    case 1:
        value.low = number(0);
        break;
    case 2:
        value.mode = LowHigh;
        value.low = number(0);
        value.high = number(1);
        break;
    case 3:
        // 100:10:200 gives low 100, inc 10 and high 200: the step stands in the middle.
        value.mode = LowIncHigh;
        value.low = number(0);
        value.inc = number(1);
        value.high = number(2);
        break;
    default:
        break;
    }
    return value;
}

QList<TestLine> parseTestFile(const QString& text)
{
    QList<TestLine> lines;
    const QStringList rows = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    lines.reserve(rows.size());
    for (const QString& row : rows) {
        if (row.isEmpty())
            continue;
        TestLine line;
        // MAC,Fixed,64 becomes five fields, the last two empty, so the at() calls below stay in
        // range.
        line.fields = row.split(QLatin1Char(','), Qt::KeepEmptyParts).mid(0, FieldCount);
        while (line.fields.size() < FieldCount)
            line.fields.append(QString());
        line.loopbackIndex = loopbackNames().indexOf(line.fields.at(LoopbackField));
        line.payloadModeIndex = payloadModeNames().indexOf(line.fields.at(PayloadModeField));
        if (line.payloadModeIndex == 1)
            line.payload.mode = RandomPayload;
        else
            line.payload = parseRange(line.fields.at(PayloadLengthField));
        line.waitCycles = parseRange(line.fields.at(WaitCyclesField));
        line.testDuration = line.fields.at(TestDurationField).toUInt(nullptr, 10);
        lines.append(line);
    }
    return lines;
}

} // namespace EthernetRegression
