// Message records, the library object base and the operation frame.
#pragma once

#include <QMutex>
#include <QObject>
#include <QScriptable>
#include <QString>

#include <mutex>
#include <type_traits>
#include <utility>

class QScriptEngine;
class QScriptContext;

namespace FpgaLibs {

// ---------------------------------------------------------------------------
// Records. A record is a plain value; error records throw a copy of
// themselves as their own class.

class Message
{
public:
    Message(const QString& text, const QString& context);

    // Informational records and warnings do nothing; error classes throw a copy.
    virtual void throwMessage() const {}
    // Heap copy of the record's own class; the caller owns it.
    virtual Message* newMessage() const { return new Message(*this); }
    virtual ~Message() = default;

    QString context;
    QString level;
    QString component;
    QString function;
    QString text;
};

// Adds the two virtuals to each class of the family, so a class is one line.
template <class Self, class Parent, bool Throws>
class MessageClass : public Parent
{
public:
    using Parent::Parent;
    void throwMessage() const override
    {
        if constexpr (Throws)
            throw static_cast<const Self&>(*this);
    }
    Message* newMessage() const override { return new Self(static_cast<const Self&>(*this)); }
};

#define FPGALIBS_RECORD(Name, Parent, Throws)                                                      \
    class Name : public MessageClass<Name, Parent, Throws>                                         \
    {                                                                                              \
    public:                                                                                        \
        using MessageClass<Name, Parent, Throws>::MessageClass;                                    \
    };

FPGALIBS_RECORD(Info, Message, false)
FPGALIBS_RECORD(CommandInfo, Info, false)
FPGALIBS_RECORD(DecodeInfo, Info, false)
FPGALIBS_RECORD(AppInfo, Info, false)
FPGALIBS_RECORD(Warning, Message, false)
FPGALIBS_RECORD(Error, Message, true)
FPGALIBS_RECORD(FatalError, Error, true)
FPGALIBS_RECORD(CriticalError, Error, true)
FPGALIBS_RECORD(TimeoutError, CriticalError, true)
FPGALIBS_RECORD(RuntimeError, Error, true)
FPGALIBS_RECORD(ScriptError, Error, true)
FPGALIBS_RECORD(AppError, Error, true)

#undef FPGALIBS_RECORD

class MissingKeyError : public MessageClass<MissingKeyError, RuntimeError, true>
{
public:
    MissingKeyError(const QString& key, const QString& context);
    QString key;
};

class InfoStoreKeyExistError : public MessageClass<InfoStoreKeyExistError, RuntimeError, true>
{
public:
    InfoStoreKeyExistError(const QString& key, const QString& context);
    QString key;
};

class InfoStoreLockError : public MessageClass<InfoStoreLockError, RuntimeError, true>
{
public:
    explicit InfoStoreLockError(const QString& context);
};

class IllegalArgumentError : public MessageClass<IllegalArgumentError, RuntimeError, true>
{
public:
    IllegalArgumentError(const QString& value, const QString& legalValues, const QString& context);
    QString value;
    QString legalValues;
};

// A bus master whose ready field did not reach its ready value before, or after,
// a transaction; the text is composed from the context.
class TimedOutPreOpReadyError : public MessageClass<TimedOutPreOpReadyError, CriticalError, true>
{
public:
    explicit TimedOutPreOpReadyError(const QString& context);
};

class TimedOutPostOpReadyError : public MessageClass<TimedOutPostOpReadyError, CriticalError, true>
{
public:
    explicit TimedOutPostOpReadyError(const QString& context);
};

// Context of records that no library operation emits.
inline const QString NoContext = QStringLiteral("-:-:-");

// ---------------------------------------------------------------------------
// Base of every script-callable library object.

class Base : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    Base(QScriptEngine* engine, int level, QObject* parent);

    QScriptEngine* engine;
    int level;

    virtual void clear() {}

    // Class name without the namespace ("Register").
    QString componentName() const;
    // "level:Component:function", the context of an operation's records.
    QString contextFor(const char* function) const;

    // Emits a record; an error record always ends in an exception, also when the
    // signal has no connection that throws it.
    void report(const Message& msg);

    // The script context of the current call when a script called this object,
    // null for a call from C++ (even one made while an unrelated script runs).
    virtual QScriptContext* callingScriptContext() const;

signals:
    void newMessage(const FpgaLibs::Message& msg);
};

// ---------------------------------------------------------------------------
// Dispatch guard: when the operation ends, lets the object's Core hand the
// queued records on (never for inner objects).

class Core;

class MessageDispatcher
{
public:
    explicit MessageDispatcher(Base* object);
    ~MessageDispatcher();
    MessageDispatcher(const MessageDispatcher&) = delete;
    MessageDispatcher& operator=(const MessageDispatcher&) = delete;

private:
    Core* core = nullptr;
    bool calledFromScript = false;
};

// ---------------------------------------------------------------------------
// The operation frame: guard, class lock, context, then the work; a record that
// ends the work is rethrown to a C++ caller or an inner owner, and becomes a
// script error when a script called a top-level object.

class Operation
{
public:
    Operation(Base* object, const char* function)
        : object(object), context(object->contextFor(function))
    {}

    Base* const object;
    const QString context;

    void report(const Message& msg) const { object->report(msg); }
    template <class Record>
    void post(const QString& text) const { object->report(Record(text, context)); }
};

// Turns a caught record into a script error of the calling script; false when
// the record must go back to the caller as an exception.
bool raiseInCallingScript(Base* object, const Message& msg);

template <class Work>
auto runOperation(Base* object, const char* function, QMutex* mutex, Work&& work)
    -> decltype(work(std::declval<Operation&>()))
{
    using Result = decltype(work(std::declval<Operation&>()));
    try {
        MessageDispatcher guard(object);
        std::unique_lock<QMutex> lock;
        if (mutex)
            lock = std::unique_lock<QMutex>(*mutex);
        Operation op(object, function);
        return work(op);
    } catch (const Message& msg) {
        if (!raiseInCallingScript(object, msg))
            throw;
        if constexpr (!std::is_void_v<Result>)
            return Result();
    }
}

} // namespace FpgaLibs
