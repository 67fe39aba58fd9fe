// The host interface page against the simulated board's pseudo-terminal and
// the user-space model of the PCIe device node.
#include "hostinterfacepage.h"
#include "pagefixture.h"

#include "FpgaLibsHost.h"
#include "board_sim_client.h"
#include "zvo_pcie_model.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace FpgaLibs;

class TestHostInterfacePage : public QObject
{
    Q_OBJECT

    ConsoleRecorder console;
    // Created in initTestCase(), since the simulator is started with arguments of its own, and
    // shared by the tests of the class.
    std::unique_ptr<BoardSim> sim;
    QTemporaryDir dir;
    QString pcieNode;

    struct Fixture : PageWithTree<HostInterfacePage>
    {
        explicit Fixture(const QString& treeCsv)
        {
            files.insert("HOSTINTERFACE/TREE.csv", treeCsv);
            build("Host Interface", "HOSTINTERFACE");
        }
        // Finds a widget by object name and type. A wrong name ends the run with the name in the
        // message, so callers never get a null pointer.
        template <class W>
        W* w(const char* name) const
        {
            W* widget = page->template findChild<W*>(QString::fromLatin1(name));
            if (!widget)
                qFatal("no widget %s", name);
            return widget;
        }
        QFrame* frame(const char* name) const { return w<QFrame>(name); }
        QPushButton* button(const char* name) const { return w<QPushButton>(name); }
        QLineEdit* edit(const char* name) const { return w<QLineEdit>(name); }
        QComboBox* baud() const { return w<QComboBox>("combobox_Baudrate"); }

        // Enabled states of the widgets of the state table.
        QString state() const
        {
            // Lists the enabled widgets in the order of names, so expected strings must keep that
            // order. isEnabled() is false for a widget inside a disabled frame as well, which is
            // why disabling frame_PCIe removes PCIe_Load and PCIe_DeviceName too.
            QStringList on;
            const char* names[] = {"Open", "Close", "textbox_PortID", "combobox_Baudrate", "frame_PCIe",
                                   "PCIe_Load", "PCIe_Unload", "PCIe_DeviceName", "frame_UART"};
            for (const char* n : names)
                if (page->findChild<QWidget*>(n)->isEnabled())
                    on << n;
            return on.join(' ');
        }
    };

    // The state() without a link: everything is enabled except Close and PCIe_Unload. Hiding a
    // frame does not disable it, so this holds for trees with one row or none as well.
    static QString noLink()
    {
        return "Open textbox_PortID combobox_Baudrate frame_PCIe PCIe_Load PCIe_DeviceName frame_UART";
    }

private slots:
    void initTestCase()
    {
        Core::setUp();
        console.attach();
        sim = std::make_unique<BoardSim>(QStringList{"--model", "counter:10,1000"});
        QVERIFY(dir.isValid());
        pcieNode = dir.filePath("zvo_pcie_node");
        // The model serves this path; the page only checks that a file is there.
        QFile node(pcieNode);
        // Opening for writing creates the empty file.
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        qputenv("ZVO_MODEL_NODE", pcieNode.toUtf8());
        qputenv("ZVO_MODEL_ENGINE", "0");
        QCOMPARE(zvo_model_reset(), 0);
    }
    void init()
    {
        // Gives every test a new Host without an open port, so no link is carried over from the
        // test before.
        flCore->clear();
        QVERIFY(flCore->create<Host>());
        console.lines.clear();
    }
    void cleanup()
    {
        if (flHost)
            flHost->close();
    }

    // Row texts must match exactly: "uart" and "Pcie" create no frame. The order of the rows is
    // the order of the frames.
    void rowsDecideTheFrames_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("UART and PCIE") << "UART\nPCIE" << QStringList{"frame_UART", "frame_PCIe"};
        QTest::newRow("PCIE first") << "PCIE\nUART" << QStringList{"frame_PCIe", "frame_UART"};
        QTest::newRow("PCIE only") << "PCIE" << QStringList{"frame_PCIe"};
        QTest::newRow("UART only") << "UART" << QStringList{"frame_UART"};
        QTest::newRow("other texts") << "uart\nPcie\nETH" << QStringList{};
    }
    void rowsDecideTheFrames()
    {
        QFETCH(QString, tree);
        QFETCH(QStringList, frames);
        Fixture f(tree);
        QStringList names;
        for (QFrame* frame : f.page->frames)
            names << frame->objectName();
        QCOMPARE(names, frames);
        // Both frames exist in every page; one without a row is hidden, not removed, so frame()
        // finds it either way.
        QCOMPARE(!f.frame("frame_UART")->isHidden(), frames.contains("frame_UART"));
        QCOMPARE(!f.frame("frame_PCIe")->isHidden(), frames.contains("frame_PCIe"));
        // widths are fixed: hidden and disabled at 32
        QVERIFY(f.frame("frame_Settings")->isHidden());
        QVERIFY(!f.frame("frame_Settings")->isEnabled());
        QCOMPARE(f.edit("AdressWidth")->text(), QString("32"));
        QCOMPARE(f.edit("DataWidth")->text(), QString("32"));
        // The defaults are filled in along with the frame. Without a UART row the baud rate box
        // stays at 1200, and without a PCIE row the device name stays empty.
        if (frames.contains("frame_UART")) {
            QCOMPARE(f.edit("textbox_PortID")->text(), QString("/dev/ttyUSB0"));
            QCOMPARE(f.baud()->currentText(), QString("9600"));
        } else {
            QCOMPARE(f.baud()->currentText(), QString("1200"));
        }
        QCOMPARE(f.edit("PCIe_DeviceName")->text(),
                 frames.contains("frame_PCIe") ? QString("/dev/zvo_pcie") : QString());
        QCOMPARE(f.state(), noLink());
    }

    void checkBoxesShowAndHideTheirOwnFrame()
    {
        Fixture f("UART\nPCIE\nOther");
        f.row("PCIE")->setCheckState(0, Qt::Unchecked);
        QVERIFY(f.frame("frame_PCIe")->isHidden());
        QVERIFY(!f.frame("frame_UART")->isHidden());
        f.row("UART")->setCheckState(0, Qt::Unchecked);
        QVERIFY(f.frame("frame_UART")->isHidden());
        // This row has no frame of its own, so unchecking it must change neither of the others.
        // UART stays unchecked to the end, so showing PCIE again must not bring its frame back.
        f.row("Other")->setCheckState(0, Qt::Unchecked);
        f.row("PCIE")->setCheckState(0, Qt::Checked);
        QVERIFY(!f.frame("frame_PCIe")->isHidden());
        QVERIFY(f.frame("frame_UART")->isHidden());
    }

    // The order of the checks shows in the last rows: blanks are trimmed, a missing address is
    // reported before missing data, and both come before the multiple-of-4 test. So address 30
    // with empty data reports the data. "abc" passes because it counts as 0, which is a multiple
    // of 4.
    void widthChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("error"); // empty: the port opens
        const QString multiple = "Invalid Address/Data Width. Info: should be multiple of 4";
        QTest::newRow("32 32") << "32" << "32" << "";
        QTest::newRow("64 32") << "64" << "32" << "";
        QTest::newRow("blanks around") << " 32 " << "32 " << "";
        QTest::newRow("no number counts as 0") << "abc" << "32" << "";
        QTest::newRow("address 30") << "30" << "32" << multiple;
        QTest::newRow("data 30") << "32" << "30" << multiple;
        QTest::newRow("address empty") << "" << "32" << "Address width not specified";
        QTest::newRow("both blank") << "  " << "" << "Address width not specified";
        QTest::newRow("data blank") << "32" << " " << "Data width not specified";
        QTest::newRow("data empty, address bad") << "30" << "" << "Data width not specified";
    }
    void widthChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(QString, error);
        Fixture f("UART");
        f.edit("AdressWidth")->setText(address);
        f.edit("DataWidth")->setText(data);
        // The port is a working one in every row, so a refusal can come from the widths alone. The
        // width fields are hidden and disabled, but setText() still reaches them.
        f.edit("textbox_PortID")->setText(sim->portPath());
        f.button("Open")->click();
        if (error.isEmpty()) {
            QCOMPARE(console.lines, QStringList{"AppInfo: Port \"" + sim->portPath() + "\" Opened"});
            // getPort() tells which link is open: 1 for the serial port, 2 for the PCIe device, 0
            // for none.
            QCOMPARE(Host::getPort(), 1);
        } else {
            QCOMPARE(console.lines, QStringList{"AppError: " + error});
            QCOMPARE(Host::getPort(), 0);
            QCOMPARE(f.state(), noLink());
        }
    }

    void openAndCloseTheSerialPort()
    {
        Fixture f("UART\nPCIE");
        f.edit("textbox_PortID")->setText(sim->portPath());
        f.baud()->setCurrentText("115200");
        f.button("Open")->click();
        QCOMPARE(console.lines, QStringList{"AppInfo: Port \"" + sim->portPath() + "\" Opened"});
        QCOMPARE(Host::getPort(), 1);
        // With the port open, its settings are locked and the whole PCIe frame is disabled, so a
        // second link cannot be started beside it.
        QCOMPARE(f.state(), QString("Close frame_UART"));
        QVERIFY(!f.button("PCIe_Load")->isEnabled()); // inside the disabled frame

        // the link works: a read reaches the board and its counter answers
        sim->clearFrames();
        bool ok = false;
        // The counter's value changes, so just its being a hex number is checked; an error reply
        // or an empty one would leave ok false. The address 10 goes out padded to eight digits.
        flHost->read("10").toUInt(&ok, 16);
        QVERIFY(ok);
        QCOMPARE(sim->frames(), QStringList{"r 00000010"});

        console.lines.clear();
        f.button("Close")->click();
        QCOMPARE(console.lines, QStringList{"AppInfo: Port \"" + sim->portPath() + "\" Closed"});
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(f.state(), noLink());

        // Return in the port field opens as Open does
        console.lines.clear();
        QTest::keyClick(f.edit("textbox_PortID"), Qt::Key_Return);
        QCOMPARE(console.lines, QStringList{"AppInfo: Port \"" + sim->portPath() + "\" Opened"});
        QCOMPARE(Host::getPort(), 1);
        f.button("Close")->click();
    }

    void aPortThatCannotOpenLeavesThePageAsItWas()
    {
        Fixture f("UART");
        const QString missing = dir.filePath("no-such-tty");
        f.edit("textbox_PortID")->setText(missing);
        f.button("Open")->click();
        QCOMPARE(console.lines,
                 QStringList{"Error: The communication port could not be opened. Make sure the port is valid."});
        QCOMPARE(Host::getPort(), 0);
        // Open is still enabled, which is what lets the retry below work on the same page.
        QCOMPARE(f.state(), noLink());
        // and the user can correct it and try again
        console.lines.clear();
        f.edit("textbox_PortID")->setText(sim->portPath());
        f.button("Open")->click();
        QCOMPARE(console.lines, QStringList{"AppInfo: Port \"" + sim->portPath() + "\" Opened"});
    }

    // The page looks for the file before it tries the link, so the sole record is its own
    // AppError. Load and the Return key must take the same path and give the same line.
    void aMissingDeviceFileIsReportedBeforeTheLink()
    {
        Fixture f("PCIE");
        const QString missing = dir.filePath("zvo_missing");
        f.edit("PCIe_DeviceName")->setText(missing);
        f.button("PCIe_Load")->click();
        const QStringList expected{"AppError: Unable to find device file: \"" + missing + "\""};
        QCOMPARE(console.lines, expected);
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(f.state(), noLink());
        console.lines.clear();
        QTest::keyClick(f.edit("PCIe_DeviceName"), Qt::Key_Return);
        QCOMPARE(console.lines, expected);
    }

    void loadAndUnloadThePCIeDevice()
    {
        Fixture f("UART\nPCIE");
        f.edit("PCIe_DeviceName")->setText(pcieNode);
        f.button("PCIe_Load")->click();
        QCOMPARE(console.lines, QStringList{"AppInfo: PCIe device \"" + pcieNode + "\" Opened"});
        QCOMPARE(Host::getPort(), 2);
        // The mirror image of the open serial port: the UART frame is disabled as a whole, and in
        // the PCIe frame Unload alone remains.
        QCOMPARE(f.state(), QString("frame_PCIe PCIe_Unload"));
        QVERIFY(!f.button("Open")->isEnabled()); // inside the disabled UART frame

        // Puts a word into the model and reads it back through the library, which proves that the
        // link carries data. The 1 and the 1a0 given here form the address "1:1a0", and the answer
        // is padded to eight digits.
        zvo_model_poke(1, 0x1a0, 0xabcd);
        QCOMPARE(flHost->read("1:1a0"), QString("0000abcd"));

        console.lines.clear();
        f.button("PCIe_Unload")->click();
        // Unloading leaves no record, unlike closing the serial port, which reports "Closed".
        QVERIFY(console.lines.isEmpty());
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(f.state(), noLink());
    }

    void aDeviceThatCannotOpenLeavesThePageAsItWas()
    {
        Fixture f("PCIE");
        f.edit("PCIe_DeviceName")->setText(dir.path()); // exists, but a folder
        f.button("PCIe_Load")->click();
        // The wording of the error is left open; what counts is that no success is reported and
        // that the page stays ready for another try.
        QVERIFY(console.matching("AppInfo").isEmpty());
        QCOMPARE(Host::getPort(), 0);
        QCOMPARE(f.state(), noLink());
    }
};

QTEST_MAIN(TestHostInterfacePage)
#include "tst_hostinterfacepage.moc"
