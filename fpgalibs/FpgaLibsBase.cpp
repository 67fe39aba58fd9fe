/*
 * Composes the texts of the error records and implements what surrounds an operation: report emits
 * a record and then lets it throw, the guard counts running operations on the Core and has its
 * records dispatched, and raiseInCallingScript turns a caught record into a script error.
 * runOperation creates the guard before taking the class lock, so the lock is already released
 * when the guard's destructor dispatches, and the script error is raised after that.
 */
#include "FpgaLibsBase.h"
#include "FpgaLibsCore.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QDebug>

namespace FpgaLibs {

Message::Message(const QString& text, const QString& context)
    : context(context), text(text)
{
    // The context "0:Register:poll" gives level "0", component "Register" and function "poll";
    // value() leaves a part empty when the context has too few colons.
    const QStringList parts = context.split(QLatin1Char(':'));
    level = parts.value(0);
    component = parts.value(1);
    function = parts.value(2);
}

MissingKeyError::MissingKeyError(const QString& key, const QString& context)
    : MessageClass(QStringLiteral("Input Key \"") + key
                       + QStringLiteral("\" could not be found. Valid key should be entered."),
                   context),
      key(key)
{}

InfoStoreKeyExistError::InfoStoreKeyExistError(const QString& key, const QString& context)
    : MessageClass(QStringLiteral("Input Key \"") + key
                       + QStringLiteral("\" already exists and cannot be entered again."),
                   context),
      key(key)
{}

InfoStoreLockError::InfoStoreLockError(const QString& context)
    : MessageClass(QString(), context)
{
    // Composed in the body because component is filled only once the Message constructor has split
    // the context.
    text = component + QStringLiteral(" database is locked. ");
}

TimedOutPreOpReadyError::TimedOutPreOpReadyError(const QString& context)
    : MessageClass(QString(), context)
{
    text = component + QStringLiteral(" device is not ready before ") + function + QStringLiteral(" operation.");
}

TimedOutPostOpReadyError::TimedOutPostOpReadyError(const QString& context)
    : MessageClass(QString(), context)
{
    text = component + QStringLiteral(" device is not ready after ") + function + QStringLiteral(" operation.");
}

IllegalArgumentError::IllegalArgumentError(const QString& value, const QString& legalValues,
                                           const QString& context)
    : MessageClass(QStringLiteral("Input argument \"") + value
                       + QStringLiteral("\" has illegal value. Legal values are \"") + legalValues
                       + QStringLiteral("\"."),
                   context),
      value(value), legalValues(legalValues)
{}

Base::Base(QScriptEngine* engine, int level, QObject* parent)
    : QObject(parent), engine(engine), level(level)
{}

QString Base::componentName() const
{
    // The meta-object names the most derived class that has Q_OBJECT, namespace included, hence
    // the prefix of 10 characters to remove.
    QString name = QString::fromLatin1(metaObject()->className());
    if (name.startsWith(QLatin1String("FpgaLibs::")))
        name.remove(0, 10);
    return name;
}

QString Base::contextFor(const char* function) const
{
    return QString::number(level) + QLatin1Char(':') + componentName() + QLatin1Char(':')
           + QLatin1String(function);
}

void Base::report(const Message& msg)
{
    emit newMessage(msg);
    // Connected objects have thrown by now; an unconnected one still must not go on.
    msg.throwMessage();
}

QScriptContext* Base::callingScriptContext() const
{
    // Set only while a script is calling one of this object's slots.
    if (!QScriptable::engine())
        return nullptr;
    QScriptContext* context = QScriptable::context();
    // Called again from C++ while that script call shows its records: not the script's call.
    const Core* core = qobject_cast<const Core*>(parent());
    if (core && context == core->dispatchedFromContext())
        return nullptr;
    return context;
}

bool raiseInCallingScript(Base* object, const Message& msg)
{
    // Objects of another level keep the C++ exception, so the operation that called them can still
    // catch it.
    if (object->level != 0)
        return false;
    QScriptContext* context = object->callingScriptContext();
    if (!context)
        return false;
    // throwError marks the script context and returns normally; runOperation then returns a
    // default-constructed result.
    context->throwError(QScriptContext::URIError,
                        QLatin1Char('[') + msg.context + QStringLiteral("] ") + msg.text);
    return true;
}

MessageDispatcher::MessageDispatcher(Base* object)
{
    // The object is either the Core or its direct child; otherwise core stays null and the guard
    // does nothing.
    core = qobject_cast<Core*>(object);
    if (!core)
        core = qobject_cast<Core*>(object->parent());
    if (core) {
        calledFromScript = object->callingScriptContext() != nullptr;
        ++core->operationDepth;
    }
}

MessageDispatcher::~MessageDispatcher()
{
    if (!core)
        return;
    // Runs during unwinding too: nothing may leave a destructor.
    try {
        QScriptEngine* engine = core->engine;
        bool dispatch = true;
        // A call from a script dispatches only when the backtrace has a single entry; a call from
        // C++ dispatches even inside another operation.
        if (engine && engine->isEvaluating() && calledFromScript)
            dispatch = engine->currentContext()->backtrace().size() == 1;
        if (dispatch)
            core->dispatchMessage();
    } catch (const Message& msg) {
        qWarning() << "error while dispatching messages:" << msg.text;
    } catch (...) {
        qWarning() << "unknown error while dispatching messages";
    }
    // Lowered after the try block, so the count includes this operation during dispatch and is
    // restored even when dispatching throws.
    --core->operationDepth;
}

} // namespace FpgaLibs
