// What the console would be handed: the Core's dispatched batches, each record
// as its class, context and text.
#pragma once

#include "FpgaLibsCore.h"

#include <QDebug>
#include <QList>
#include <QObject>

#include <cxxabi.h>
#include <cstdlib>
#include <functional>
#include <typeinfo>

namespace testsupport {

// The record's own class without the namespace ("FatalError").
inline QString recordClass(const FpgaLibs::Message& msg)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(msg).name(), nullptr, nullptr, &status);
    QString text = QString::fromLatin1(status == 0 ? name : typeid(msg).name());
    std::free(name);
    return text.startsWith(QLatin1String("FpgaLibs::")) ? text.mid(10) : text;
}

struct Seen {
    QString cls, context, text;
    bool operator==(const Seen& o) const
    {
        return cls == o.cls && context == o.context && text == o.text;
    }
};

inline Seen seen(const FpgaLibs::Message& msg)
{
    return {recordClass(msg), msg.context, msg.text};
}

// Runs f and returns the record it throws (empty when none).
inline Seen thrownBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FpgaLibs::Message& msg) {
        return seen(msg);
    }
    return {};
}

class RecordLog : public QObject
{
public:
    QList<QList<Seen>> batches;
    std::function<void(const Seen&)> onRecord; // runs as each record is dispatched

    explicit RecordLog(FpgaLibs::Core* core = FpgaLibs::flCore)
    {
        connect(core, &FpgaLibs::Core::getMessage, this,
                [this](QList<FpgaLibs::Message*> records) {
                    QList<Seen> batch;
                    for (const FpgaLibs::Message* m : records) {
                        batch.append(seen(*m));
                        if (onRecord)
                            onRecord(batch.last());
                    }
                    batches.append(batch);
                });
    }
    // Every record of every batch, in order.
    QList<Seen> all() const
    {
        QList<Seen> out;
        for (const QList<Seen>& b : batches)
            out += b;
        return out;
    }
    void clear() { batches.clear(); }
};

} // namespace testsupport

inline QDebug operator<<(QDebug d, const testsupport::Seen& s)
{
    return d << s.cls << s.context << s.text;
}
