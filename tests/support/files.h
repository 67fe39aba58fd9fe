// Image files of the flash tests: seeded bytes, written and read back whole.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <random>

namespace testsupport {

// n bytes from a Mersenne Twister seeded with seed: the same seed, the same image.
inline QByteArray imageBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray out(n, '\0');
    for (char& c : out)
        c = char(gen() & 0xff);
    return out;
}

// Writes bytes to path, replacing the file; one that cannot be written ends the test.
inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The file's bytes; "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace testsupport
