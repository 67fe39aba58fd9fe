// Qt generic plugin for the GUI end-to-end test: loaded into the real program
// with QT_QPA_GENERIC_PLUGINS=wbprobe, it writes the screen geometry and texts
// of the visible widgets to the file named by WBPROBE_OUT every 200 ms, so the
// test can click them with real X input and check what they show (list rows,
// combo box entries and window titles too).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

namespace {

// Escapes the text so that a record stays on one line and its fields can be split at tabs. The
// backslash must be replaced first; done later, it would double the backslashes that the other
// replacements put in. A real tab becomes a backslash and a t, while a typed backslash and t
// become two backslashes and a t.
QString clean(QString text)
{
    return text.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n").replace('\r', "\\r");
}

// Gives screen x, screen y, width and height as four tab-separated fields. The rectangle must be
// in the coordinates of w itself, which is why the item views below pass their viewport:
// visualItemRect() counts from there, not from the view's frame.
QString rectText(const QWidget* w, const QRect& local)
{
    const QPoint g = w->mapToGlobal(local.topLeft());
    return QStringLiteral("%1\t%2\t%3\t%4").arg(g.x()).arg(g.y()).arg(local.width()).arg(local.height());
}

// Tells which picture a button shows by comparing pixels with the program's own Play and Pause
// images. The result is empty without an icon and "other" when neither image matches.
QString iconName(const QAbstractButton* b)
{
    if (b->icon().isNull())
        return QString();
    // Both sides are rendered at 32 x 32 and converted to one format, since QImage compares
    // unequal when the formats differ.
    const QImage shown = b->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    for (const char* name : {"Play", "Pause"}) {
        const QString path = QStringLiteral("://images/%1.png").arg(QLatin1String(name));
        if (QFile::exists(path)
            && QIcon(path).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32) == shown)
            return QLatin1String(name);
    }
    return QStringLiteral("other");
}

class Probe : public QObject
{
public:
    explicit Probe(const QString& out) : out(out)
    {
        // The timer is a child of the probe and ends with it. It fires from the event loop, so
        // while the program is busy the file keeps its last snapshot.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Probe::dump);
        timer->start(200);
    }

private:
    void dump()
    {
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader finds
        // either the previous snapshot or the new one, never half of one.
        QSaveFile file(out);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QTextStream s(&file);
        // Both indexes count visible widgets over all top-level windows in the order they are met.
        // Showing or hiding a table or plot therefore shifts the numbers of those after it.
        int tableIndex = 0;
        int plotIndex = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            // findChildren() searches the whole subtree but leaves out the window itself, so the
            // window is put in first.
            QList<QWidget*> all{top};
            all += top->findChildren<QWidget*>();
            for (QWidget* w : all) {
                if (!w->isVisible() || w->width() <= 0)
                    continue;
                QString text;
                QString extra;
                if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                    text = b->text();
                    extra = QStringLiteral("icon=") + iconName(b);
                }
                else if (auto* e = qobject_cast<QLineEdit*>(w))
                    text = e->text();
                else if (auto* l = qobject_cast<QLabel*>(w))
                    text = l->text();
                else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                    text = p->toPlainText();
                else if (auto* c = qobject_cast<QComboBox*>(w)) {
                    text = c->currentText();
                    QStringList entries;
                    for (int i = 0; i < c->count(); ++i)
                        entries << c->itemText(i);
                    extra = QStringLiteral("items=") + entries.join(QLatin1Char('|'));
                }
                // For a window the title replaces whatever the branches above put in extra.
                if (w->isWindow())
                    extra = QStringLiteral("title=") + w->windowTitle();
                const QWidget* parent = w->parentWidget();
                // Field order: class, parent class ("-" without a parent), object name, four
                // numbers of the rectangle, enabled flag, text, extra. A reader splits by
                // position, so a new field belongs at the end.
                s << "W\t" << w->metaObject()->className() << '\t'
                  << (parent ? parent->metaObject()->className() : "-") << '\t' << w->objectName() << '\t'
                  << rectText(w, w->rect()) << '\t' << int(w->isEnabled()) << '\t' << clean(text) << '\t' << extra << '\n';

                // Cells without an item give no record; row and column are written out, so gaps do
                // not shift the others.
                if (auto* t = qobject_cast<QTableWidget*>(w)) {
                    for (int r = 0; r < t->rowCount(); ++r)
                        for (int c = 0; c < t->columnCount(); ++c)
                            if (QTableWidgetItem* item = t->item(r, c))
                                s << "C\t" << tableIndex << '\t' << r << '\t' << c << '\t'
                                  << rectText(t->viewport(), t->visualItemRect(item)) << '\t'
                                  << int(item->isSelected()) << '\t' << clean(item->text()) << '\n';
                    ++tableIndex;
                }
                if (auto* list = qobject_cast<QListWidget*>(w)) {
                    for (int r = 0; r < list->count(); ++r)
                        s << "L\t" << list->objectName() << '\t' << r << '\t'
                          << rectText(list->viewport(), list->visualItemRect(list->item(r))) << '\t'
                          << int(list->item(r)->isSelected()) << '\t' << clean(list->item(r)->text()) << '\n';
                }
                // The iterator also visits items under collapsed parents. Those have no place on
                // the screen and come with an empty rectangle.
                if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
                    for (QTreeWidgetItemIterator it(tree); *it; ++it)
                        s << "I\t" << rectText(tree->viewport(), tree->visualItemRect(*it)) << '\t'
                          << int((*it)->checkState(0)) << '\t' << clean((*it)->text(0)) << '\n';
                }
                if (auto* plot = qobject_cast<QwtPlot*>(w)) {
                    int curves = 0;
                    // Curves count only with data and a title, whereas markers below count without
                    // a condition.
                    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
                        if (static_cast<QwtPlotCurve*>(item)->dataSize() > 0 && !item->title().isEmpty())
                            ++curves;
                    const int markers = plot->itemList(QwtPlotItem::Rtti_PlotMarker).size();
                    s << "P\t" << plotIndex++ << '\t' << rectText(plot->canvas(), plot->canvas()->rect())
                      << '\t' << curves << '\t' << markers << '\n';
                }
            }
        }
        // The stream has its own buffer; without the flush its last part would be missing from the
        // committed file.
        s.flush();
        file.commit();
    }

    QString out;
};

class ProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "wbprobe.json")
public:
    // Returns null for another key or when WBPROBE_OUT is unset or empty, so the program then runs
    // without a probe.
    QObject* create(const QString& key, const QString&) override
    {
        const QString out = qEnvironmentVariable("WBPROBE_OUT");
        if (key.compare(QLatin1String("wbprobe"), Qt::CaseInsensitive) != 0 || out.isEmpty())
            return nullptr;
        return new Probe(out);
    }
};

} // namespace

#include "wbprobe.moc"
