// PackageFormat (the package reader's rules, the builder's join and checks)
// and the package_tool program on real folders and files.

#include "demo_board.h"
#include "packageformat.h"
#include "smalldisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using Table = QHash<QString, QString>;

// GoogleTest finds PrintTo by the namespace of the argument's type, so it has to stand in the one
// QString lives in. The macro opens that namespace when Qt was built with one and is empty
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

std::string show(const Table& t)
{
    // QHash has no fixed order; sorting the keys keeps failure messages comparable between runs.
    QStringList keys = t.keys();
    keys.sort();
    std::string out = "{";
    for (const QString& k : keys) {
        // A copy, because replace() changes the string it is called on and the table is const.
        // Line ends are spelled out so that a stray carriage return can be seen.
        QString v = t.value(k);
        out += " [" + QString(k).replace("\r", "\\r").replace("\n", "\\n").toStdString() + "]=["
            + v.replace("\r", "\\r").replace("\n", "\\n").toStdString() + "]";
    }
    return out + " }";
}

// What one run of the program leaves for the checks.
struct ToolRun
{
    // The exit code, or -1 if the program crashed, could not be started or ran out of time, so -1
    // matches none of the codes the tests expect.
    int code;
    QString out;
    QString err;
    // Kept beside `out` because a package is not text, and decoding it could change its bytes.
    QByteArray outBytes;  // standard output as it came through its pipe
};

// The tool run as the user nobody, without root's groups.
const uid_t Nobody = 65534;
// Meant to be put in front of the program's own path: setpriv changes the ids and then runs the
// command that follows its options.
const QStringList AsNobody = {"setpriv", QString("--reuid=%1").arg(Nobody), QString("--regid=%1").arg(Nobody),
                               "--clear-groups"};

// runAs: a command that runs the given tool as another user, or empty.
ToolRun packageTool(const QStringList& args, const QString& key = QString(), const QStringList& runAs = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for each run, even when empty, so a key in the tester's own environment cannot change
    // the result.
    env.insert(PackageFormat::keyVariable, key);  // empty: the default key
    p.setProcessEnvironment(env);
    if (runAs.isEmpty())
        p.start(QStringLiteral(PACKAGE_TOOL), args);
    else
        p.start(runAs.first(), runAs.mid(1) + args);
    // Also false when the program could not be started. On return the QProcess destructor kills a
    // program that is still running.
    if (!p.waitForFinished(20000))
        return {-1, QString(), QStringLiteral("did not finish"), QByteArray()};
    // Read once into a variable, since reading empties the buffer and both the text and the raw
    // bytes are wanted.
    const QByteArray out = p.readAllStandardOutput();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(out),
            QString::fromLocal8Bit(p.readAllStandardError()), out};
}

// Returns void because the ASSERT macros need that. A failure in here is reported but does not end
// the calling test. Missing parent folders are made, and an existing file is overwritten.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The placeholder keeps a file that cannot be opened apart from an empty one in comparisons.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every regular file below dir (hidden ones too): relative name -> bytes.
QHash<QString, QByteArray> folderFiles(const QString& dir)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Names relative to dir are the names used inside a package, so the result can be compared
        // with a table that was read back.
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

} // namespace

TEST(PackageFormat, CipherIsARepeatingKeyXor)
{
    const QByteArray key = "k3y";
    const QByteArray data = "ABCDEFG";
    QByteArray expected;
    // Seven bytes under a key of three use the key bytes 0, 1, 2, 0, 1, 2, 0.
    for (int i = 0; i < data.size(); ++i)
        expected += char(data[i] ^ key[i % 3]);
    EXPECT_EQ(PackageFormat::cipher(data, key), expected);  // the key is used again from its first byte
    QByteArray shortData;
    shortData += char('x' ^ 'm');
    shortData += char('y' ^ 'o');
    EXPECT_EQ(PackageFormat::cipher("xy", "mopaRUN584"), shortData);  // only the key's first bytes
    // An empty key changes nothing; this is what later lets tests read and write plain packages.
    EXPECT_EQ(PackageFormat::cipher(data, QByteArray()), data);
    EXPECT_EQ(PackageFormat::cipher(QByteArray(), key), QByteArray());
    // XOR undoes itself, so one function serves for writing and for reading.
    EXPECT_EQ(PackageFormat::cipher(PackageFormat::cipher(data, key), key), data);
}

TEST(PackageFormat, SplitFollowsTheReadersRules)
{
    // A file is a name line, one ignored line and then text up to the marker. The text loses the
    // line break before the marker's line: "A\nx\nr1\nr2EndofFile" gives only r1, because r2
    // stands on the marker's line. What follows the marker on its line is skipped, and text after
    // the last marker belongs to no file.
    const struct { const char* what; QString plain; Table table; } cases[] = {
        {"empty text", "", {}},
        {"no marker", "A/TREE.csv\nx\nr1\n", {}},
        {"two files", "A/TREE.csv\nx\nr1\nr2\nEndofFile\nB/f\ny\ns1\nEndofFile\n",
         {{"A/TREE.csv", "r1\nr2"}, {"B/f", "s1"}}},
        {"one marker: the rest is ignored", "A\nx\nt\nEndofFile\nB\ny\nu\n", {{"A", "t"}}},
        {"name and ignored line only", "A\nx\nEndofFile\n", {{"A", ""}}},
        {"text on the marker's line is dropped", "A\nx\nr1\nr2EndofFile\n", {{"A", "r1"}}},
        {"rest of the marker's line is ignored", "A\nx\nr1\nEndofFile junk\nB\ny\ns\nEndofFile", {{"A", "r1"}, {"B", "s"}}},
        {"later file of the same name wins", "A\nx\n1\nEndofFile\nA\nx\n2\nEndofFile\n", {{"A", "2"}}},
        {"carriage returns stay", "A\r\nx\r\nr1\r\nEndofFile\r\n", {{"A\r", "r1\r"}}},
        {"empty lines stay", "A\nx\n\nr1\n\n\nEndofFile\n", {{"A", "\nr1\n\n"}}},
        {"two markers without a line break: no name", "A\nx\nt\nEndofFileEndofFile\nB\ny\nu\nEndofFile\n",
         {{"A", "t"}, {"B", "u"}}},
        {"marker is case-sensitive", "A\nx\nendoffile\nENDOFFILE\nEndofFile\n", {{"A", "endoffile\nENDOFFILE"}}},
    };
    for (const auto& c : cases) {
        // Compared as whole tables, so a surplus entry fails as much as a missing one; show()
        // makes the difference readable.
        const Table got = PackageFormat::split(c.plain);
        EXPECT_EQ(got, c.table) << c.what << ": " << show(got);
    }
}

TEST(PackageFormat, ReadStopsAtTheFirstZeroByteAndDecodesUtf8)
{
    const QByteArray key = "mopaRUN584";
    // Holds characters beyond ASCII, which take several bytes each in UTF-8, so decoding byte by
    // byte would fail.
    const QByteArray plain = QString("A\nx\nä ✓\nEndofFile\nB\ny\nb\nEndofFile\n").toUtf8();
    EXPECT_EQ(PackageFormat::read(PackageFormat::cipher(plain, key), key),
              Table({{"A", QString("ä ✓")}, {"B", "b"}}));

    QByteArray cut = plain;
    // Puts a zero byte right before the name of the second file. It goes into the plain text
    // before enciphering, so the reader meets it only after deciphering, and just the first file
    // remains.
    cut.insert(cut.indexOf("B\ny"), '\0');
    EXPECT_EQ(PackageFormat::read(PackageFormat::cipher(cut, key), key), Table({{"A", QString("ä ✓")}}));
    EXPECT_EQ(PackageFormat::read(plain, QByteArray()), PackageFormat::read(PackageFormat::cipher(plain, key), key));
    // A wrong key is not reported as an error; the text simply shows no marker, and the table
    // comes out empty.
    EXPECT_TRUE(PackageFormat::read(PackageFormat::cipher(plain, key), "anotherkey").isEmpty());
}

TEST(PackageFormat, JoinedFilesReadBackUnchanged)
{
    // Texts whose ends are easily lost: an empty one, bare line breaks, and "a" beside "a\n",
    // which must stay different. "Endof\nFile" and the others near the marker must not be taken
    // for it.
    const PackageFormat::FileList files = {
        {"A/empty", ""},
        {"A/newline", "\n"},
        {"A/newlines", "\n\n"},
        {"A/one line", "a"},
        {"A/trailing newline", "a\n"},
        {"A/leading newline", "\na"},
        {"A/crlf", "a\r\nb\r\n"},
        {"A/unicode ünï", QString("ünï ✓ \u00e9")},
        {"A/near markers", "Endof\nFile EndofFil endofFile"},
        {"REGFILE/sub/deeper.csv", "0,X,3,0,0,R/W"},
    };
    // An empty string is the answer for a list without fault.
    EXPECT_EQ(PackageFormat::check(files), QString());
    Table expected;
    for (const auto& f : files)
        expected.insert(f.first, f.second);
    // First without the cipher, then through write() and read() with and without a key, so a
    // failure shows which layer caused it.
    EXPECT_EQ(PackageFormat::split(PackageFormat::join(files)), expected);
    for (const QByteArray& key : {QByteArray("mopaRUN584"), QByteArray()})
        EXPECT_EQ(PackageFormat::read(PackageFormat::write(files, key), key), expected);
}

TEST(PackageFormat, CheckRefusesWhatCannotReadBack)
{
    // One half of a surrogate pair. It has no UTF-8 form, so it could not come back as the same
    // character.
    const QString lone = QString("a") + QChar(0xd800);
    // `lost` tells the two kinds of refusal apart: true where the reader would really return
    // something else, false where the name is refused although the loss is not checked here.
    const struct { QString name; QString text; const char* reason; bool lost; } cases[] = {
        {"A\nB", "t", "line break", true},
        {"A\rB", "t", "line break", false},
        {"A\tB", "t", "control character", false},
        {"", "t", "empty file name", false},
        {"REGFILE/EndofFile.csv", "t", "holds \"EndofFile\"", true},
        {"A", "r1\nxEndofFiley", "holds \"EndofFile\" (line 2)", true},
        {"A", QString("a") + QChar(0) + "b", "zero byte", true},
        {"A", lone, "not valid Unicode", true},
        {lone, "t", "not valid Unicode", true},
    };
    for (const auto& c : cases) {
        // A sound file goes first, so damage to a neighbour counts as a loss too.
        const PackageFormat::FileList files = {{"Z/first", "z"}, {c.name, c.text}};
        const QString err = PackageFormat::check(files);
        EXPECT_TRUE(err.contains(c.reason)) << c.reason << ": got \"" << err.toStdString() << "\"";
        if (c.lost) {  // the refusal is real: the reader would not give the file back
            // write() is called in spite of the refusal, to see what the reader makes of such a
            // package. With the text "r1\nxEndofFiley", for instance, only r1 would come back.
            const Table back = PackageFormat::read(PackageFormat::write(files, "k"), "k");
            EXPECT_FALSE(back.contains(c.name) && back.value(c.name) == c.text && back.value("Z/first") == "z")
                << c.reason;
        }
    }
    // The reader lets the later of two equal names win, so the first text would vanish without a
    // word.
    EXPECT_TRUE(PackageFormat::check(PackageFormat::FileList{{"A", "1"}, {"A", "2"}}).contains("given twice"));
}

TEST(PackageFormat, KeyIsTheProgramSetting)
{
    // ctest runs this with the key variable set empty: the default applies.
    EXPECT_EQ(PackageFormat::packageKey(), QByteArray("mopaRUN584"));
}

TEST(PackageTool, DemoFolderBuildsAndUnpacksUnchanged)
{
    QTemporaryDir dir;
    const QString dat = dir.filePath("demo.dat");
    const ToolRun built = packageTool({"build", WB_DEMO_SOURCE_DIR, dat});
    ASSERT_EQ(built.code, 0) << built.err.toStdString();

    // The expected table comes from the source folder itself, so files may be added to the demo
    // without a change here.
    const QHash<QString, QByteArray> source = folderFiles(WB_DEMO_SOURCE_DIR);
    Table expected;
    for (auto it = source.begin(); it != source.end(); ++it)
        expected.insert(it.key(), QString::fromUtf8(it.value()));
    EXPECT_EQ(PackageFormat::read(readFile(dat), "mopaRUN584"), expected);
    EXPECT_TRUE(expected.contains("HOSTINTERFACE/TREE.csv"));
    EXPECT_EQ(expected.value("HOSTINTERFACE/TREE.csv"), "UART\nPCIE");
    EXPECT_TRUE(expected.contains("REGFILE/TREE.csv"));
    EXPECT_TRUE(expected.contains("MONITORING/TREE.csv"));
    // Rows and lines of the demo are all meant to be read: no empty ones.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_FALSE(it.value().split('\n').contains(QString())) << it.key().toStdString();

    // The build's own demo_board.dat is the same package, byte for byte.
    EXPECT_EQ(readFile(WB_DEMO_PACKAGE), readFile(dat));

    const QString out = dir.filePath("unpacked");
    const ToolRun unpacked = packageTool({"unpack", dat, out});
    ASSERT_EQ(unpacked.code, 0) << unpacked.err.toStdString();
    // Compared as bytes and by whole folder: a changed line end, a missing file or a surplus one,
    // hidden ones included, would show.
    EXPECT_EQ(folderFiles(out), source);
}

TEST(PackageTool, BuildRefusesWhatTheReaderCannotReadBack)
{
    // The zero byte row gives its length, because a plain literal would end at the zero. In the
    // last row the only file lies in a hidden folder, which the build passes over, so it finds
    // nothing to pack.
    const struct { const char* what; const char* name; QByteArray bytes; const char* reason; } cases[] = {
        {"marker in a text", "REGFILE/a.csv", "0,A,1,0,0,R/W\n0,EndofFile,3,2,0,R/W", "holds \"EndofFile\" (line 2)"},
        {"marker in a name", "REGFILE/EndofFile", "x", "holds \"EndofFile\""},
        {"line break in a name", "REGFILE/a\nb", "x", "line break"},
        {"zero byte", "REGFILE/a.csv", QByteArray("a\0b", 3), "zero byte"},
        {"not UTF-8", "REGFILE/a.csv", "caf\xe9", "not UTF-8"},
        {"only hidden files", ".hidden/x", "x", "no files"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString folder = dir.filePath("pkg");
        QDir().mkpath(folder);
        writeFile(folder + "/" + c.name, c.bytes);
        const QString out = dir.filePath("out.dat");
        // Stands for the result of an earlier build; a refused build must leave it as it is.
        writeFile(out, "earlier package");
        const ToolRun r = packageTool({"build", folder, out});
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_TRUE(r.err.contains(c.reason)) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(readFile(out), QByteArray("earlier package")) << c.what;
        // Counts the files directly in dir: only out.dat is expected, as pkg is a folder.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << c.what << ": left a file behind";
    }

    QTemporaryDir dir;
    const ToolRun missing = packageTool({"build", dir.filePath("nosuch"), dir.filePath("out.dat")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("not a folder"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.dat")));
    // A call without the output name is a usage error with code 2, unlike the 1 for a build that
    // was tried and failed.
    EXPECT_EQ(packageTool({"build", dir.path()}).code, 2);  // usage
}

TEST(PackageTool, UnpackRefusesUnsafeNamesAndUsedFolders)
{
    // The names reach outside the target folder, or would be changed or hard to see as a path.
    const struct { QString name; const char* reason; } cases[] = {
        {"../escape", "leaves its folder"},
        {"REGFILE/../../escape", "leaves its folder"},
        {"/tmp/absolute", "absolute file name"},
        {"REGFILE//a", "empty part"},
        {"REGFILE/.", "leaves its folder"},
        {"REGFILE/a\tb", "control character"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString dat = dir.filePath("bad.dat");
        // Made with PackageFormat::write(), which puts out such names without complaint. The sound
        // file in front must not appear either: the whole package is judged before anything is
        // unpacked.
        writeFile(dat, PackageFormat::write({{"REGFILE/ok", "fine"}, {c.name, "x"}}, "mopaRUN584"));
        const ToolRun r = packageTool({"unpack", dat, dir.filePath("a/out")});
        EXPECT_EQ(r.code, 1) << c.name.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        // Not even the folder "a" above the target may have been made.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"bad.dat"});
    }

    QTemporaryDir dir;
    const QString dat = dir.filePath("p.dat");
    // As a file, "A" would stand where "A/B" needs a folder, so the two cannot both be unpacked.
    writeFile(dat, PackageFormat::write({{"A", "x"}, {"A/B", "y"}}, "mopaRUN584"));
    EXPECT_TRUE(packageTool({"unpack", dat, dir.filePath("o1")}).err.contains("both a file and a folder"));

    writeFile(dat, PackageFormat::write({{"A/B", "y"}}, "mopaRUN584"));
    // A folder with anything in it is refused, and its content stays.
    writeFile(dir.filePath("used/keep.txt"), "mine");
    const ToolRun used = packageTool({"unpack", dat, dir.filePath("used")});
    EXPECT_EQ(used.code, 1);
    EXPECT_TRUE(used.err.contains("not empty"));
    EXPECT_EQ(readFile(dir.filePath("used/keep.txt")), QByteArray("mine"));

    // A target that exists but is empty is accepted.
    QDir().mkpath(dir.filePath("empty"));
    EXPECT_EQ(packageTool({"unpack", dat, dir.filePath("empty")}).code, 0);
    EXPECT_EQ(readFile(dir.filePath("empty/A/B")), QByteArray("y"));

    // The wrong key yields an empty table, as read() gives no error, and the tool turns that into
    // a failure before it makes the target folder.
    const ToolRun wrongKey = packageTool({"unpack", dat, dir.filePath("o2")}, "otherkey99");
    EXPECT_EQ(wrongKey.code, 1);
    EXPECT_TRUE(wrongKey.err.contains("holds no files"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("o2")));
}

// The package goes where the system resolves an output link, here through the
// folder link s and "..": d/a/x.dat, never the unrelated d/x.dat; the links stay.
TEST(PackageTool, OutputLinkThroughAFolderLinkWritesTheResolvedFile)
{
    const struct { const char* what; const char* target; bool exists; } cases[] = {
        {"new file", "s/../x.dat", false},
        {"existing file", "s/../x.dat", true},
        {"link to a link to a new file", "s/../hop", false},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        writeFile(d.filePath("pkg/HOSTINTERFACE/TREE.csv"), "UART");
        ASSERT_TRUE(QDir(d.path()).mkpath("a/b"));
        // Link targets are relative to the folder of the link. The system follows s to a/b first,
        // so "s/.." is a; shortening the text "s/../x.dat" to "x.dat" would give the wrong file.
        ASSERT_TRUE(QFile::link("a/b", d.filePath("s")));
        ASSERT_TRUE(QFile::link("../s/../x.dat", d.filePath("a/hop")));  // d/a/../s/.. is d/a
        ASSERT_TRUE(QFile::link(c.target, d.filePath("out.dat")));
        // The decoy: a tool that tidied the path as text would overwrite this file.
        writeFile(d.filePath("x.dat"), "unrelated");
        if (c.exists)
            writeFile(d.filePath("a/x.dat"), "earlier package");

        const ToolRun built = packageTool({"build", d.filePath("pkg"), d.filePath("out.dat")});
        EXPECT_EQ(built.code, 0) << c.what << ": " << built.err.toStdString();
        EXPECT_EQ(readFile(d.filePath("x.dat")), QByteArray("unrelated")) << c.what;
        // Found under a/ in all three cases, whether the file was there before or not.
        EXPECT_EQ(PackageFormat::read(readFile(d.filePath("a/x.dat")), "mopaRUN584"),
                  Table({{"HOSTINTERFACE/TREE.csv", "UART"}})) << c.what;
        EXPECT_TRUE(QFileInfo(d.filePath("out.dat")).isSymLink() && QFileInfo(d.filePath("a/hop")).isSymLink())
            << c.what;
        // System and Hidden widen the listing to broken links, special files and dot files, so a
        // leftover temporary file in either folder would be seen.
        EXPECT_EQ(QDir(d.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"a", "out.dat", "pkg", "s", "x.dat"})) << c.what;
        EXPECT_EQ(QDir(d.filePath("a")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"b", "hop", "x.dat"})) << c.what;
    }
}

// A device node or a FIFO as the output is written in place through the
// descriptor opened, never replaced by a regular file; a link to one stays.
TEST(PackageTool, OutputDeviceNodeOrFifoIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making device nodes needs root";
    // A null `error` means that the build has to succeed; otherwise it is the system's text that
    // must appear in the message.
    const struct { const char* what; const char* kind; bool throughLink; const char* error; } cases[] = {
        {"null device", "null", false, nullptr},
        {"link to the null device", "null", true, nullptr},
        {"full device: no space", "full", false, "No space left on device"},
        {"FIFO with a reader", "fifo", false, nullptr},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        writeFile(d.filePath("pkg/HOSTINTERFACE/TREE.csv"), "UART");
        const QByteArray node = QFile::encodeName(d.filePath("node"));
        const bool fifo = QByteArray(c.kind) == "fifo";
        // On Linux 1,7 is the full device, which can be opened but fails writes for lack of space,
        // and 1,3 is the null device. The value is not used for the FIFO.
        const dev_t device = QByteArray(c.kind) == "full" ? makedev(1, 7) : makedev(1, 3);
        ASSERT_EQ(fifo ? ::mkfifo(node.constData(), 0600) : ::mknod(node.constData(), S_IFCHR | 0600, device), 0);
        const QString out = c.throughLink ? d.filePath("link") : d.filePath("node");
        if (c.throughLink) {
            ASSERT_TRUE(QFile::link(d.filePath("node"), out));
        }
        // Opened first, so the tool finds a reader; the pipe holds the small package.
        const int reader = fifo ? ::open(node.constData(), O_RDONLY | O_NONBLOCK) : -1;

        // With the FIFO, the reader opened above stays open during the run. O_NONBLOCK let that
        // open return although no writer was there yet; the bytes then wait in the pipe until the
        // tool has ended.
        const ToolRun built = packageTool({"build", d.filePath("pkg"), out});
        QByteArray got(65536, '\0');
        const ssize_t n = fifo ? ::read(reader, got.data(), got.size()) : 0;
        if (fifo)
            ::close(reader);
        EXPECT_EQ(built.code, c.error ? 1 : 0) << c.what << ": " << built.err.toStdString();
        if (c.error) {
            EXPECT_TRUE(built.err.contains(c.error)) << c.what << ": " << built.err.toStdString();
        }
        if (fifo) {
            // read() gives -1 on failure; raised to 0 it compares as an empty package and fails
            // cleanly.
            EXPECT_EQ(PackageFormat::read(got.left(int(std::max<ssize_t>(n, 0))), "mopaRUN584"),
                      Table({{"HOSTINTERFACE/TREE.csv", "UART"}})) << c.what;
        }
        struct stat st {};
        // Looks at the node after the run: its type and, for a device, its number must be the ones
        // it was made with, which a regular file put in its place would not have.
        ASSERT_EQ(::stat(node.constData(), &st), 0) << c.what;
        if (fifo) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.what;
        } else {
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.what;
            EXPECT_EQ(st.st_rdev, device) << c.what;
        }
        EXPECT_EQ(QFileInfo(out).isSymLink(), c.throughLink) << c.what;
        // The listing must hold just what the test made, with System included because FIFOs and
        // devices are left out otherwise.
        const QStringList entries =
            QDir(d.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(entries, c.throughLink ? QStringList({"link", "node", "pkg"}) : QStringList({"node", "pkg"}))
            << c.what;
    }
}

// A pipe as the output (/dev/stdout in a pipeline) is written in place, and the
// summary then goes to standard error, out of the package; into a file it
// stays on standard output.
TEST(PackageTool, BuildWritesThroughAPipeOnStandardOutput)
{
    const QHash<QString, QByteArray> source = folderFiles(WB_DEMO_SOURCE_DIR);
    const auto summary = [&](const QString& path) { return QString("%1: %2 files\n").arg(path).arg(source.size()); };
    // In the tool, /dev/stdout is the pipe to this process, so the package arrives in outBytes.
    const ToolRun piped = packageTool({"build", WB_DEMO_SOURCE_DIR, "/dev/stdout"});
    ASSERT_EQ(piped.code, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.err, summary("/dev/stdout"));
    // Equality with the build's own package also shows that no summary text was mixed in.
    EXPECT_EQ(piped.outBytes, readFile(WB_DEMO_PACKAGE));

    QTemporaryDir dir;
    writeFile(dir.filePath("piped.dat"), piped.outBytes);
    const ToolRun unpacked = packageTool({"unpack", dir.filePath("piped.dat"), dir.filePath("out")});
    ASSERT_EQ(unpacked.code, 0) << unpacked.err.toStdString();
    EXPECT_EQ(folderFiles(dir.filePath("out")), source);

    const ToolRun intoFile = packageTool({"build", WB_DEMO_SOURCE_DIR, dir.filePath("file.dat")});
    // With a regular file as output nothing else uses standard output, so the summary goes there
    // and standard error stays empty.
    EXPECT_EQ(intoFile.out, summary(dir.filePath("file.dat")));
    EXPECT_EQ(intoFile.err, QString());
}

// A user who owns the output file but not its folder: the folder takes no new
// file, so the package is written in place; in the user's own folder the file
// is still replaced.
TEST(PackageTool, OwnedFileInAFolderTheUserCannotWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching user needs root";
    // The two rows differ only in who owns the folder, which decides whether a new file can be
    // made beside the old one.
    const struct { const char* what; bool ownsFolder; } cases[] = {
        {"folder of root", false},
        {"own folder", true},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        writeFile(d.filePath("pkg/HOSTINTERFACE/TREE.csv"), "UART");
        const QString dat = d.filePath("out/p.dat");
        writeFile(dat, "earlier package");
        const QByteArray folder = QFile::encodeName(d.filePath("out"));
        const QByteArray datName = QFile::encodeName(dat);
        // QTemporaryDir makes its folder for the owner alone; the other user must be able to pass
        // through it. The modes are set outright so that the umask plays no part.
        ASSERT_EQ(::chmod(QFile::encodeName(d.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
        ASSERT_EQ(::chmod(datName.constData(), 0644), 0);
        ASSERT_EQ(::chown(datName.constData(), Nobody, Nobody), 0);
        if (c.ownsFolder) {
            ASSERT_EQ(::chown(folder.constData(), Nobody, Nobody), 0);
        }
        // The inode is noted before the run, to tell later whether the file was rewritten or
        // replaced.
        struct stat before {};
        ASSERT_EQ(::stat(datName.constData(), &before), 0);

        // A copy the user can run, wherever the build folder lies.
        const QString tool = d.filePath("package_tool");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PACKAGE_TOOL), tool));
        const ToolRun built = packageTool({"build", d.filePath("pkg"), dat}, QString(), AsNobody + QStringList{tool});
        EXPECT_EQ(built.code, 0) << c.what << ": " << built.err.toStdString();
        EXPECT_EQ(PackageFormat::read(readFile(dat), "mopaRUN584"), Table({{"HOSTINTERFACE/TREE.csv", "UART"}}))
            << c.what;
        struct stat after {};
        ASSERT_EQ(::stat(datName.constData(), &after), 0);
        // The same inode means written in place, a new one means another file took over the name.
        // The first is expected for the folder of root, the second for the user's own.
        EXPECT_EQ(after.st_ino == before.st_ino, !c.ownsFolder) << c.what << ": written in place, or replaced";
        EXPECT_EQ(QDir(d.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"p.dat"}) << c.what;
    }
}

// A disk that fills while the package is written fails the build with the
// system's reason, here after a short write; a replaced file keeps its earlier
// content, and no temporary file is left.
TEST(PackageTool, FullDiskFailsTheBuild)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a disk and switching user need root";
    const struct { const char* what; bool inPlace; } cases[] = {
        {"replaced", false},
        {"written in place: the user owns the file, not the folder", true},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        // Opens the temporary folder to the other user, who has to reach both the disk and the
        // copied tool.
        ASSERT_EQ(::chmod(QFile::encodeName(d.path()).constData(), 0755), 0);
        writeFile(d.filePath("pkg/HOSTINTERFACE/TREE.csv"), "UART");
        writeFile(d.filePath("pkg/REGFILE/big.csv"), QByteArray(10000, 'a'));  // more than the disk has left
        // Declared after d, so it is destroyed first, before QTemporaryDir removes the folder that
        // holds it.
        const testsupport::SmallDisk disk(d.filePath("disk"), 64 * 1024);
        ASSERT_TRUE(disk.isMounted());
        const QString dat = d.filePath("disk/out.dat");
        writeFile(dat, "earlier package");
        QStringList runAs;
        if (c.inPlace) {
            // Only the file changes hands. The folder on the disk does not, so the tool cannot
            // make a temporary file there and has to write in place.
            ASSERT_EQ(::chown(QFile::encodeName(dat).constData(), Nobody, Nobody), 0);
            const QString tool = d.filePath("package_tool");
            ASSERT_TRUE(QFile::copy(QStringLiteral(PACKAGE_TOOL), tool));
            runAs = AsNobody + QStringList{tool};
        }
        // Comes after out.dat is written, which therefore has its space already; the 10000 bytes
        // of big.csv then no longer fit.
        ASSERT_TRUE(disk.fill(4096));

        const ToolRun built = packageTool({"build", d.filePath("pkg"), dat}, QString(), runAs);
        EXPECT_EQ(built.code, 1) << c.what;
        // The whole of standard error is compared: one line with the output path and the system's
        // reason.
        EXPECT_EQ(built.err, "package_tool: " + dat + ": No space left on device\n") << c.what;
        // Checked only for the replaced file, since writing in place goes over the earlier
        // content.
        if (!c.inPlace) {
            EXPECT_EQ(readFile(dat), QByteArray("earlier package")) << c.what;
        }
        // "fill" is the file that takes up the space; anything beyond these two would be a
        // temporary file left behind.
        EXPECT_EQ(QDir(d.filePath("disk")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"fill", "out.dat"})) << c.what;
    }
}

// Standard output on a file deleted after the redirection: the package goes to
// the file the descriptor holds, not to a new file named by its link text
// ("out.dat (deleted)").
TEST(PackageTool, BuildWritesToStandardOutputOnADeletedFile)
{
    QTemporaryDir d;
    writeFile(d.filePath("pkg/HOSTINTERFACE/TREE.csv"), "UART");
    // The shell reads the file back through a second descriptor once the tool is done.
    const QString script = "out=$1; shift; exec 3>\"$out\" 4<\"$out\"; rm \"$out\"; \"$0\" \"$@\" >&3; code=$?; "
                           "cat <&4; exit $code";
    // Here $0 is the tool and $1 the output path, which the script shifts away, so "$@" is left
    // with the build arguments that packageTool() appends. Descriptors 3 and 4 are opened
    // separately and keep their own positions: cat starts at the first byte although the tool has
    // written through the other. Removing the name does not remove the file while they are open.
    const ToolRun built = packageTool({"build", d.filePath("pkg"), "/dev/stdout"}, QString(),
                                      {"sh", "-c", script, QStringLiteral(PACKAGE_TOOL), d.filePath("out.dat")});
    ASSERT_EQ(built.code, 0) << built.err.toStdString();
    // The summary must not go to standard output here either, or it would end up in the package
    // that cat prints.
    EXPECT_EQ(built.err, QString("/dev/stdout: 1 files\n"));
    EXPECT_EQ(PackageFormat::read(built.outBytes, "mopaRUN584"), Table({{"HOSTINTERFACE/TREE.csv", "UART"}}));
    // Neither out.dat nor a file named after the descriptor's link text may have come into being.
    EXPECT_EQ(QDir(d.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"pkg"});
}

TEST(PackageTool, KeyComesFromTheEnvironmentAndIsNeverShown)
{
    const QString key = "Zq7Zq7Zq7Z";
    QTemporaryDir dir;
    writeFile(dir.filePath("pkg/HOSTINTERFACE/TREE.csv"), "UART");
    const QString dat = dir.filePath("k.dat");
    const ToolRun built = packageTool({"build", dir.filePath("pkg"), dat}, key);
    ASSERT_EQ(built.code, 0) << built.err.toStdString();
    // The package opens with the key from the environment and not with the default one, so the
    // variable was really used for the cipher.
    EXPECT_EQ(PackageFormat::read(readFile(dat), key.toLatin1()), Table({{"HOSTINTERFACE/TREE.csv", "UART"}}));
    EXPECT_TRUE(PackageFormat::read(readFile(dat), "mopaRUN584").isEmpty());
    EXPECT_EQ(packageTool({"unpack", dat, dir.filePath("out")}, key).code, 0);

    // Run without the variable, so the default key is tried on a package made with another; this
    // provokes an error message for the check below.
    const ToolRun failed = packageTool({"unpack", dat, dir.filePath("out2")});
    EXPECT_EQ(failed.code, 1);
    // Looks for both keys in both output streams, after a success and after a failure.
    for (const ToolRun& r : {built, failed})
        EXPECT_FALSE((r.out + r.err).contains(key) || (r.out + r.err).contains("mopaRUN584"));
}

int main(int argc, char** argv)
{
    // QProcess expects an application object, so it is made before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
