#include "FpgaLibsCore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScriptContext>
#include <QScriptEngine>
#include <QTextStream>

#include <optional>

namespace FpgaLibs {

Core* flCore = nullptr;
Host* flHost = nullptr;
Register* flRegister = nullptr;
I2C* flI2C = nullptr;
MDIO* flMDIO = nullptr;
XcvrDRP* flXcvrDRP = nullptr;
EthernetTester* flEthernetTester = nullptr;
FUP* flFUP = nullptr;

namespace {

Core::InformHandler& informHandler()
{
    static Core::InformHandler handler;
    return handler;
}

void showInformationBox(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text,
                    QMessageBox::NoButton);
    box.setWindowFlags(Qt::WindowStaysOnTopHint);
    box.exec();
}

// Directory of the innermost running script file, as a prefix: entries are joined,
// starting again at an absolute one.
QString scriptDirectory(const QList<QString>& dirs)
{
    QString joined;
    for (const QString& dir : dirs)
        joined = dir.startsWith(QLatin1Char('/')) ? dir : joined + dir;
    return joined;
}

QString errorObjectText(const QScriptValue& error)
{
    const QString name = error.property(QStringLiteral("name")).toString();
    const QString message = error.property(QStringLiteral("message")).toString();
    const QString line = QString::number(error.property(QStringLiteral("lineNumber")).toInt32());
    const QString file = error.property(QStringLiteral("fileName")).toString();
    if (name == QLatin1String("URIError"))
        return QStringLiteral("Error in ") + file + QStringLiteral(" (line ") + line + QStringLiteral("). ")
               + message;
    return name + QStringLiteral(" in ") + file + QStringLiteral(" (line ") + line + QStringLiteral(").")
           + message;
}

// A thrown value that is not an Error object (a string, a number, a plain
// object) carries no place of its own: the engine's backtrace gives it, its
// innermost entry reading "function(arguments) at file:line".
QString thrownValueText(const QScriptEngine& engine, const QScriptValue& value, const QString& fileName)
{
    QString file = fileName;
    QString line = QString::number(engine.uncaughtExceptionLineNumber());
    const QStringList backtrace = engine.uncaughtExceptionBacktrace();
    if (!backtrace.isEmpty()) {
        const QString& innermost = backtrace.first();
        const int at = innermost.lastIndexOf(QLatin1String(") at "));
        const int colon = innermost.lastIndexOf(QLatin1Char(':'));
        if (at >= 0 && colon > at) {
            file = innermost.mid(at + 5, colon - at - 5);
            line = innermost.mid(colon + 1);
        }
    }
    return QStringLiteral("Uncaught exception in ") + file + QStringLiteral(" (line ") + line
           + QStringLiteral("). ") + value.toString();
}

} // namespace

Core::Core(QScriptEngine* engine, int level, QObject* parent)
    : Base(engine, level, parent)
{}

// The records of the class-wide tables its objects filled go with them.
Core::~Core()
{
    clear();
    if (flCore == this)
        flCore = nullptr;
    qDeleteAll(messageQueue);
    messageQueue.clear();
}

Core* Core::setUp()
{
    if (flCore) {
        flCore->clear();
        return flCore;
    }
    Core* core = new Core(nullptr, 0, nullptr);
    core->createEngine();
    connect(core, &Core::newMessage, core, &Core::queueMessage);
    connect(core, &Core::newMessage, core, &Core::throwMessage);
    flCore = core;
    // The Core ends with the application (QCoreApplication's destructor).
    qAddPostRoutine([] { delete flCore; });
    return core;
}

void Core::createEngine()
{
    engine = new QScriptEngine(this);
    QScriptValue global = engine->globalObject();
    global.setProperty(QStringLiteral("sleep"), engine->newFunction(FpgaLibs::sleep, 0),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("exec"), engine->newFunction(FpgaLibs::exec, 0),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("BitMask"), engine->newFunction(FpgaLibs::BitMask, 0),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("inform"), engine->newFunction(FpgaLibs::inform, 0),
                       QScriptValue::KeepExistingFlags);
    global.setProperty(QStringLiteral("alert"), engine->newFunction(FpgaLibs::alert, 0),
                       QScriptValue::KeepExistingFlags);
}

QScriptContext* Core::callingScriptContext() const
{
    return engine && engine->isEvaluating() ? engine->currentContext() : nullptr;
}

void Core::evaluate(const QString& program, const QString& fileName, bool noDispatch)
{
    std::optional<MessageDispatcher> guard;
    // Console input is top-level input, also when it runs inside a script file's
    // operation: its exec calls resolve against the program's folder, and the
    // running file's directories are back when it ends.
    std::optional<QScopedValueRollback<QList<QString>>> topLevelDirs;
    if (!noDispatch) {
        guard.emplace(this);
        topLevelDirs.emplace(scriptDirs, QList<QString>());
    }
    const bool nested = engine->isEvaluating();
    const QScriptValue result = engine->evaluate(program, fileName, 1);
    // Only an uncaught exception fails; an Error object as the result is a value.
    if (!engine->hasUncaughtException())
        return;
    const QString text = result.isError() ? errorObjectText(result) : thrownValueText(*engine, result, fileName);
    // A nested failure is reported by the caller (exec) as its own script error.
    if (nested)
        engine->clearExceptions();
    throw ScriptError(text, contextFor("evaluate"));
}

void Core::exec(const QString& path)
{
    runOperation(this, "exec", nullptr, [&](Operation& op) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString dir = path.left(slash + 1);
        const QString fileName = path.mid(slash + 1);
        if (engine->isEvaluating() && engine->currentContext()->backtrace().size() == 2)
            scriptDirs.clear();
        scriptDirs.append(dir);
        // The entry leaves the stack on every path, errors included.
        struct PopDir {
            QList<QString>& dirs;
            ~PopDir() { if (!dirs.isEmpty()) dirs.removeLast(); }
        } popDir{scriptDirs};

        op.post<CommandInfo>(QStringLiteral("exec(\"") + path + QStringLiteral("\");"));

        QFile file(scriptDirectory(scriptDirs) + fileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            op.post<RuntimeError>(QStringLiteral("The given file could not be found"));
        QTextStream stream(&file);
        const QString program = stream.readAll();
        file.close();

        // The file's functions and variables land at global scope, as if included.
        if (engine->isEvaluating()) {
            QScriptContext* context = engine->currentContext();
            context->setActivationObject(engine->globalObject());
            context->setThisObject(engine->globalObject());
        }
        try {
            evaluate(program, fileName, true);
        } catch (const Message& failure) {
            op.post<ScriptError>(failure.text);
        }
    });
}

void Core::sleep(const QString& ms)
{
    runOperation(this, "sleep", nullptr, [&](Operation&) {
        report(CommandInfo(QStringLiteral("sleep(\"") + ms + QStringLiteral("\");"), NoContext));
        QElapsedTimer timer; // monotonic
        timer.start();
        while (timer.elapsed() < ms.toInt()) {
        }
    });
}

void Core::alert(const QString& text)
{
    runOperation(this, "alert", nullptr, [&](Operation& op) { op.post<RuntimeError>(text); });
}

QString Core::BitMask(const QString& a, const QString& b, const QString& mask)
{
    return runOperation(this, "BitMask", nullptr, [&](Operation&) {
        // Hexadecimal text to a 32-bit signed value; 2^31 and more count as 0.
        auto toWord = [](const QString& text) {
            return QString::number(text.toLongLong(nullptr, 16)).toInt();
        };
        const int va = toWord(a), vb = toWord(b), vm = toWord(mask);
        const qlonglong merged = QString::number((vb & vm) | (va & ~vm)).toLongLong();
        QString hex = merged < 0 ? QLatin1Char('-') + QString::number(-merged, 16)
                                 : QString::number(merged, 16);
        if (hex.size() % 2)
            hex.prepend(QLatin1Char('0'));
        return hex;
    });
}

void Core::setInformHandler(InformHandler handler)
{
    informHandler() = std::move(handler);
}

void Core::inform(const QString& text)
{
    if (informHandler())
        informHandler()(text);
    else
        showInformationBox(text);
}

void Core::adopt(Base* object)
{
    connect(object, &Base::newMessage, this, &Core::queueMessage);
    connect(object, &Base::newMessage, this, &Core::throwMessage);
    // Whatever deletes the object, its global pointer must not outlive it.
    connect(object, &QObject::destroyed, this, [this, object] { forgetGlobalPointer(object); });
}

void Core::clear()
{
    QList<Base*> objects;
    for (QObject* child : children())
        if (Base* object = qobject_cast<Base*>(child))
            objects.append(object);
    for (Base* object : objects)
        retire(object);
    // Each deletion resets its global pointer (see adopt).
    qDeleteAll(objects);
}

void Core::clearObject(Base* object)
{
    if (!object || object->parent() != this)
        return;
    retire(object);
    delete object;
}

void Core::publish(Base* object)
{
    engine->globalObject().setProperty(object->componentName(),
                                       engine->newQObject(object, QScriptEngine::QtOwnership,
                                                          QScriptEngine::ExcludeDeleteLater),
                                       QScriptValue::KeepExistingFlags);
}

// Empties the object's stores and removes its script global.
void Core::retire(Base* object)
{
    try {
        object->clear();
    } catch (const Message&) {
        // Already queued; the object goes all the same.
    }
    if (engine)
        engine->globalObject().setProperty(object->componentName(), QScriptValue(),
                                           QScriptValue::KeepExistingFlags);
}

void Core::forgetGlobalPointer(const Base* object)
{
    if (flCore != this)
        return;
    // The library classes derive from Base alone, so the addresses compare equal.
    const void* address = object;
    auto forget = [address](auto*& pointer) {
        if (static_cast<const void*>(pointer) == address)
            pointer = nullptr;
    };
    forget(flHost);
    forget(flRegister);
    forget(flI2C);
    forget(flMDIO);
    forget(flXcvrDRP);
    forget(flEthernetTester);
    forget(flFUP);
}

void Core::throwMessage(const Message& msg)
{
    msg.throwMessage();
}

void Core::queueMessage(const Message& msg)
{
    messageQueue.append(msg.newMessage());
    if (dynamic_cast<const AppInfo*>(&msg) || dynamic_cast<const AppError*>(&msg))
        dispatchMessage();
}

void Core::dispatchMessage()
{
    if (messageQueue.isEmpty())
        return;
    // Taken out first: a dispatch nested in the readers' event processing sees only newer records.
    QList<Message*> batch;
    batch.swap(messageQueue);
    struct DeleteBatch {
        QList<Message*>& records;
        ~DeleteBatch() { qDeleteAll(records); }
    } deleteBatch{batch};
    const QScopedValueRollback<QScriptContext*> interrupted(
        dispatchContext, engine && engine->isEvaluating() ? engine->currentContext() : nullptr);
    emit getMessage(batch);
}

QScriptValue sleep(QScriptContext* context, QScriptEngine*)
{
    if (flCore)
        flCore->sleep(context->argument(0).toString());
    return QScriptValue(0);
}

QScriptValue exec(QScriptContext* context, QScriptEngine*)
{
    if (flCore)
        flCore->exec(context->argument(0).toString());
    return QScriptValue(0);
}

QScriptValue BitMask(QScriptContext* context, QScriptEngine*)
{
    if (!flCore)
        return QScriptValue();
    return QScriptValue(flCore->BitMask(context->argument(0).toString(),
                                        context->argument(1).toString(),
                                        context->argument(2).toString()));
}

QScriptValue inform(QScriptContext* context, QScriptEngine*)
{
    Core::inform(context->argument(0).toString());
    return QScriptValue(0);
}

QScriptValue alert(QScriptContext* context, QScriptEngine*)
{
    if (flCore)
        flCore->alert(context->argument(0).toString());
    return QScriptValue(0);
}

} // namespace FpgaLibs
