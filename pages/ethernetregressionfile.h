// Regression test files of the folder ETHERNET_REGRESSION: one test per line,
// five comma-separated fields (loopback, payload mode, payload length, wait
// cycles, test duration). Widget-free, so the table and its tests share it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace EthernetRegression {

// Value modes of a payload length or wait cycles field.
enum ValueMode { SingleValue = 0, LowHigh = 1, LowIncHigh = 2, RandomPayload = 3 };

// A payload length or wait cycles value: v, low:high or low:inc:high.
struct RangeValue
{
    int mode = SingleValue;
    int low = 0;
    int high = 0;
    int inc = 0;
};

// One line of a regression file.
struct TestLine
{
    QStringList fields;        // always five, missing ones empty
    int loopbackIndex = -1;    // in loopbackNames(), -1 when not there
    int payloadModeIndex = -1; // in payloadModeNames(), 1 for "Random"
    RangeValue payload;        // mode RandomPayload and zeros for a random line
    RangeValue waitCycles;
    unsigned int testDuration = 0;
};

enum Field { LoopbackField, PayloadModeField, PayloadLengthField, WaitCyclesField, TestDurationField,
             FieldCount };

const QStringList& loopbackNames();    // "MAC", "PCS", "PHY"
const QStringList& payloadModeNames(); // "Fixed", "Random"

// A value field by its form; parts that do not convert count as 0, and a field of
// four or more parts gives mode 0 and zeros.
RangeValue parseRange(const QString& field);

// Every line that holds at least one character, in file order; short lines are
// completed with empty fields, fields after the fifth are ignored.
QList<TestLine> parseTestFile(const QString& text);

} // namespace EthernetRegression
