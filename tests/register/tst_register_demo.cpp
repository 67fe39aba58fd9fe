// The demo board package, built from its folder by package_tool, loads into the
// register map, and every field reads back the simulated demo board's value.
#include "FpgaLibsCore.h"
#include "FpgaLibsHost.h"
#include "FpgaLibsRegister.h"
#include "board_sim_client.h"
#include "demopackage.h"

#include <QApplication>
#include <QSet>
#include <QtTest>

using namespace FpgaLibs;

// Checks the demo package's register map against a simulated board, reading over the UART link and
// then writing over it. The test slots share one package, one board and one set of library
// objects: initTestCase sets them up, the read test fills the map, and the write test uses that
// filled map, so the declaration order, which QtTest follows, matters. The read test works out
// addresses and values from the CSV text and the board's memory, then compares them with what the
// library returns and with the frames the board saw.
class RegisterDemoTest : public QObject
{
    Q_OBJECT
    QHash<QString, QString> files;
    std::unique_ptr<BoardSim> sim;
    QStringList simArgs;

private slots:
    void initTestCase()
    {
        files = testsupport::demoPackageFiles();
        QVERIFY2(!files.isEmpty(), WB_DEMO_PACKAGE);
        // The package holds the folder's files unchanged.
        const QHash<QString, QString> sources = testsupport::demoSourceFiles();
        // The differing defaults make a file that is absent from both sides fail: the package side
        // gives an empty string, the source side "missing".
        QCOMPARE(files.value("REGFILE/TREE.csv"), sources.value("REGFILE/TREE.csv", "missing"));
        QCOMPARE(files.value("REGFILE/eth_port.csv"), sources.value("REGFILE/eth_port.csv", "missing"));

        simArgs = testsupport::demoSimArgs();
        sim.reset(new BoardSim(simArgs));

        Core* core = Core::setUp();
        QVERIFY(core->create<Host>());
        QVERIFY(core->create<Register>());
        flHost->openUART(sim->portPath(), "115200");
    }

    void loadsAndReadsEveryField()
    {
        flRegister->populate(files.value("REGFILE/TREE.csv"), &files);

        // Expected fields, straight from the block files.
        struct Expected { QString address; int msb, lsb; QString type; };
        QMap<QString, Expected> expected;
        const QStringList tree = files.value("REGFILE/TREE.csv").split('\n');
        QHash<QString, QString> rowAddress;
        for (const QString& row : tree) {
            const QStringList r = row.split(',');
            if (r.size() < 2)
                continue;
            // A row without a .csv name is an inner node. It has to come before the blocks below
            // it, since the walk looks up ancestors among the rows stored so far and counts an
            // unknown one as 0.
            if (!row.contains(".csv", Qt::CaseInsensitive)) {
                rowAddress.insert(r[0], r[1]);
                continue;
            }
            // Block base: own offset plus the ancestors'; the outermost bar names the BAR.
            quint32 blockBase = r[1].toUInt(nullptr, 16);
            QString base;
            // For a block at A:B:C this adds the offsets of A:B and then A; r[1] already gave the
            // block's own.
            for (QString path = r[0]; path.contains(':');) {
                path = path.section(':', 0, -2);
                const QStringList a = rowAddress.value(path).split(':');
                blockBase += a.last().toUInt(nullptr, 16);
                if (a.size() == 2)
                    base = a.first() + ":";
            }
            for (const QString& line : files.value("REGFILE/" + r[2]).split('\n')) {
                const QStringList f = line.split(',');
                if (f.size() < 6)
                    continue;
                expected.insert(r[0] + ":" + f[1],
                                {base + QString::number(blockBase + f[0].toUInt(nullptr, 16), 16),
                                 f[2].toInt(), f[3].toInt(), f[5]});
            }
        }
        // Equal sizes rule out extra fields in the map; the loop below finds missing ones.
        QCOMPARE(Register::infoStoreByName.size(), expected.size());
        QVERIFY(expected.size() >= 30);

        // One read frame per readable field, none for write-only ones; compared
        // once at the end (a transcript sync per field would take most of the time).
        QStringList expectedFrames;
        // Remembers the answer for each word, so fields that share a word cost one query.
        QHash<quint32, bool> modelled;
        sim->clearFrames();
        int boardFields = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString& name = it.key();
            const Expected& e = it.value();
            const RegisterInfo* field = Register::infoStoreByName.value(name);
            QVERIFY2(field, qPrintable(name));
            QCOMPARE(field->address, e.address);
            QCOMPARE(RegisterTypeStrings.value(field->type), e.type);

            const quint32 word = e.address.section(':', -1).toUInt(nullptr, 16);
            // Taken before the read, so that a read which changes the word cannot alter the
            // expected value.
            const quint32 before = sim->word(word);
            const QString value = flRegister->read(name);
            if (e.type == "W/O") {
                QCOMPARE(value, QString("REGISTER_WRITE_ONLY_WARN"));
                continue;
            }
            ++boardFields;
            expectedFrames << "r " + QString::number(word, 16).rightJustified(8, '0');
            auto bits = [&](quint32 w) {
                // A full 32-bit field needs its own case, as shifting 1u by 32 is undefined. With
                // msb 15 and lsb 8 the mask is 0xff, and the word 0x2a03 gives "2a".
                const quint32 mask = e.msb - e.lsb == 31 ? 0xffffffffu : ((1u << (e.msb - e.lsb + 1)) - 1);
                return QString::number((w >> e.lsb) & mask, 16);
            };
            // Words that a model serves may change at any time: only the form is checked.
            if (!modelled.contains(word))
                modelled.insert(word, sim->control("modelled " + QString::number(word, 16)) == "1");
            if (modelled.value(word)) {
                bool ok = false;
                value.toUInt(&ok, 16);
                QVERIFY2(ok, qPrintable(name + " read " + value));
            } else
                QCOMPARE(value, bits(before));
        }
        QCOMPARE(sim->frames(), expectedFrames);
        QVERIFY(boardFields > 25);
    }

    void sharedWordWriteKeepsNeighbours()
    {
        const QString led = "Demo:System:Control:";
        flRegister->write(led + "LED_BLINK_RATE", "0x2a");
        QCOMPARE(flRegister->read(led + "LED_ENABLE " + led + "LED_MODE " + led + "LED_BLINK_RATE"),
                 QString("1 1 2a"));
        sim->sync();
        // The 0x2a from bit 8 up is the new rate; the 0x03 below it belongs to the neighbours,
        // which have to survive the write.
        QCOMPARE(sim->word(0x104), quint32(0x2a03));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterDemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_register_demo.moc"
