#ifndef PACKAGEFORMAT_H
#define PACKAGEFORMAT_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Configuration package (".dat") format: UTF-8 text enciphered with a
// repeating-key XOR, holding named files separated by "EndofFile" lines.
// The workbench reads packages and package_tool writes them with these same
// functions, so reader and builder follow one set of rules.
class PackageFormat
{
public:
    using File = QPair<QString, QString>;  // name, text
    using FileList = QList<File>;

    static const char* const marker;       // "EndofFile"
    static const char* const keyVariable;  // "FPGA_WORKBENCH_PACKAGE_KEY"
    static const char* const defaultKey;   // "mopaRUN584"

    // The program's package key: the environment variable keyVariable when it
    // is set and not empty, otherwise defaultKey. Read once per process.
    static QByteArray packageKey();

    // Byte i of data XOR byte (i mod key length) of key; an empty key
    // returns data unchanged.
    static QByteArray cipher(const QByteArray& data, const QByteArray& key);

    // Deciphered bytes before the first zero byte, decoded as UTF-8.
    static QString plainText(const QByteArray& deciphered);

    // File table of a deciphered text (name -> text). A later file of the
    // same name replaces an earlier one.
    static QHash<QString, QString> split(const QString& plain);

    // Whole read of a package file's bytes: cipher, plainText, split.
    static QHash<QString, QString> read(const QByteArray& packageBytes, const QByteArray& key);

    // Deciphered text holding the files in the given order; split() gives
    // them back unchanged when check() accepts them.
    static QString join(const FileList& files);

    // Enciphered package bytes of the files (join, UTF-8, cipher).
    static QByteArray write(const FileList& files, const QByteArray& key);

    // Empty when one file reads back unchanged, otherwise the reason why not.
    static QString check(const QString& name, const QString& text);

    // check() of every file, duplicate names, and a full read-back of join().
    static QString check(const FileList& files);
};

#endif // PACKAGEFORMAT_H
