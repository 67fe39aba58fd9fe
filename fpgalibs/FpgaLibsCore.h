// The Core: script engine and global script functions, message queue,
// factory of the library objects and the global pointers to them.
#pragma once

#include "FpgaLibsBase.h"

#include <QList>
#include <QPointer>
#include <QScriptValue>
#include <QStringList>

#include <functional>

class QScriptContext;

namespace FpgaLibs {

class Core;
class Host;
class Register;
class I2C;
class MDIO;
class XcvrDRP;
class EthernetTester;
class FUP;

extern Core* flCore;
extern Host* flHost;
extern Register* flRegister;
extern I2C* flI2C;
extern MDIO* flMDIO;
extern XcvrDRP* flXcvrDRP;
extern EthernetTester* flEthernetTester;
extern FUP* flFUP;

// Sets the global pointer of a library class (the classes may still be incomplete here);
// other classes have none.
template <class T>
void setGlobalPointer(T*) {}
inline void setGlobalPointer(Host* object) { flHost = object; }
inline void setGlobalPointer(Register* object) { flRegister = object; }
inline void setGlobalPointer(I2C* object) { flI2C = object; }
inline void setGlobalPointer(MDIO* object) { flMDIO = object; }
inline void setGlobalPointer(XcvrDRP* object) { flXcvrDRP = object; }
inline void setGlobalPointer(EthernetTester* object) { flEthernetTester = object; }
inline void setGlobalPointer(FUP* object) { flFUP = object; }

class Core : public Base
{
    Q_OBJECT
public:
    Core(QScriptEngine* engine, int level, QObject* parent);
    ~Core() override;

    QList<QString> scriptDirs;
    QList<Message*> messageQueue;

    // The one Core: built with its engine and its own signal connected to its queue
    // on first use, cleared of its library objects afterwards, deleted when the
    // application object is. Sets flCore.
    static Core* setUp();

    void createEngine();

    // Runs script text; throws ScriptError when it fails.
    void evaluate(const QString& program, const QString& fileName, bool noDispatch = false);

    // Operations behind the global script functions.
    void exec(const QString& path);
    void sleep(const QString& ms);
    void alert(const QString& text);
    QString BitMask(const QString& a, const QString& b, const QString& mask);

    // Makes the level-0 object of class T; false when the Core already holds one.
    template <class T>
    bool create();

    // Clears and deletes the library objects, removes their script globals and
    // resets their global pointers.
    void clear() override;
    // The same for one library object of this Core (a folder that failed to load).
    void clearObject(Base* object);
    // Makes a library object a script global under its class name ("Register").
    void publish(Base* object);

    // How inform() shows its text; tests replace the message box.
    using InformHandler = std::function<void(const QString&)>;
    static void setInformHandler(InformHandler handler);
    static void inform(const QString& text);

    QScriptContext* callingScriptContext() const override;

    // Work of any library operation is under way (a reload must wait for it).
    bool operationRunning() const { return operationDepth > 0; }

    // Counts work made of several operations, with events processed between them
    // (the register table's Read and Write), as one running operation.
    class RunningOperation
    {
    public:
        explicit RunningOperation(Core* core) : core(core)
        {
            if (core)
                ++core->operationDepth;
        }
        ~RunningOperation()
        {
            if (core)
                --core->operationDepth;
        }
        RunningOperation(const RunningOperation&) = delete;
        RunningOperation& operator=(const RunningOperation&) = delete;

    private:
        QPointer<Core> core;
    };

    // The script context that was current when the dispatch under way began:
    // a call made from the readers' event processing (a page's click) finds it
    // still current, though no script made that call.
    QScriptContext* dispatchedFromContext() const { return dispatchContext; }

signals:
    void getMessage(QList<FpgaLibs::Message*> logger);

public slots:
    void throwMessage(const FpgaLibs::Message& msg);
    void queueMessage(const FpgaLibs::Message& msg);
    void dispatchMessage();

private:
    friend class MessageDispatcher;
    void adopt(Base* object);
    void retire(Base* object);
    void forgetGlobalPointer(const Base* object);
    int operationDepth = 0;
    QScriptContext* dispatchContext = nullptr;
};

// The Core's script functions, as the engine calls them.
QScriptValue sleep(QScriptContext* context, QScriptEngine* engine);
QScriptValue exec(QScriptContext* context, QScriptEngine* engine);
QScriptValue BitMask(QScriptContext* context, QScriptEngine* engine);
QScriptValue inform(QScriptContext* context, QScriptEngine* engine);
QScriptValue alert(QScriptContext* context, QScriptEngine* engine);

template <class T>
bool Core::create()
{
    static_assert(std::is_base_of_v<Base, T>, "library classes derive from FpgaLibs::Base");
    // The object is always built first, so its constructor runs even when refused.
    T* object = new T(engine, 0, this);
    const QMetaObject* super = T::staticMetaObject.superClass();
    const bool held = findChildren<T*>(QString(), Qt::FindDirectChildrenOnly).size() > 1;
    if (held || !super || qstrcmp(super->className(), "FpgaLibs::Base") != 0
        || qstrcmp(T::staticMetaObject.className(), "FpgaLibs::Core") == 0) {
        delete object;
        return false;
    }
    adopt(object);
    if (flCore == this)
        setGlobalPointer(object);
    return true;
}

} // namespace FpgaLibs
