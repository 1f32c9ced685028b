// The Help menu's boxes.
#include "HelpBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QWidget>

namespace HelpBoxes {

namespace {

// The cells of one row in the About table. AboutText reads them as Latin-1, so a character outside
// that set would come out wrong.
struct Library {
    const char* name;
    const char* use;
    const char* licence;
};

// What the program and its structure helper link.
constexpr Library kLibraries[] = {
    {"Qt 6", "the window", "GNU LGPL 3"},
    {"ISA-L", "gzip decompression", "BSD 3-Clause"},
    {"Zstandard", "zstd decompression", "BSD 3-Clause"},
    {"libbzip2", "bzip2 decompression", "BSD-style bzip2 licence"},
    {"liblzma (XZ Utils)", "xz decompression", "public domain"},
    {"RDKit", "the structure helper's drawing", "BSD 3-Clause"},
    {"Boost", "the structure helper, through RDKit", "Boost Software License 1.0"},
    {"libseccomp", "the structure helper's sandbox", "GNU LGPL 2.1"},
};

// Escapes each cell, since the result goes into rich text: a cell holding "<b>" shows those three
// characters instead of turning bold.
QString Row(const QStringList& cells) {
    QString row = QStringLiteral("<tr>");
    for (const QString& cell : cells) {
        row += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
    }
    return row + QStringLiteral("</tr>");
}

// Blocks in exec until the user closes the box, so the box can live on the stack. The text is set
// as rich text outright instead of leaving Qt to detect it.
void ShowBox(QWidget& window, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, &window);
    box.setObjectName(QStringLiteral("HelpBox"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}

} // namespace

// A list that scrolls where the screen is too short for every key, as at a scale of 2.
void ShowShortcuts(QWidget& window, const QList<KeyPlace>& places) {
    QDialog box(&window);
    box.setObjectName(QStringLiteral("HelpBox"));
    box.setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* list = new QTreeWidget(&box);
    list->setObjectName(QStringLiteral("ShortcutList"));
    list->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Counts headings and keys alike for the height below: a place with 3 uses adds 4 rows.
    int rows = 0;
    for (const KeyPlace& place : places) {
        auto* heading = new QTreeWidgetItem(list, {place.name});
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        // Spanning works only on an item already in a tree, which the heading is from its
        // construction with list as parent.
        heading->setFirstColumnSpanned(true);
        for (const KeyUse& use : place.uses) {
            new QTreeWidgetItem(heading, {use.text, use.keys.join(QStringLiteral(" or "))});
        }
        rows += 1 + static_cast<int>(place.uses.size());
    }
    // Comes before the columns are measured, so that the key rows count towards their widths. The
    // user cannot fold or unfold them afterwards.
    list->expandAll();
    list->resizeColumnToContents(0);
    list->resizeColumnToContents(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(list);
    layout->addWidget(buttons);

    // Every row in sight where the screen has the room.
    const int frame = 2 * list->frameWidth();
    // Leaves width for the vertical scroll bar too, so that it does not cover the keys when the
    // list has to scroll.
    list->setMinimumWidth(list->header()->length() + frame +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const int listHeight =
        list->header()->sizeHint().height() + rows * list->sizeHintForRow(0) + frame;
    // Swaps the list's own height hint for the full height: with a hint of 200 and 500 needed, the
    // box grows by 300.
    const QSize wanted = box.sizeHint() + QSize(0, listHeight - list->sizeHint().height());
    // At most nine tenths of the free screen, so 972 of 1080 pixels; beyond that the list scrolls.
    box.resize(wanted.boundedTo(window.screen()->availableGeometry().size() * 9 / 10));
    box.exec();
}

QString AboutText() {
    QString rows;
    for (const Library& library : kLibraries) {
        rows += Row({QString::fromLatin1(library.name), QString::fromLatin1(library.use),
                     QString::fromLatin1(library.licence)});
    }
    // The first Qt version is the one compiled against, the second the one loaded at run time, and
    // they can differ. The rows are joined on after arg, so a percent sign in them is not taken
    // for a place marker.
    return QStringLiteral("<p><b>Kelmi SD/Text Files</b> %1</p><p>Built with Qt %2, running on "
                          "Qt %3.</p><table cellspacing=\"4\">")
               .arg(QStringLiteral(SDVIEW_VERSION), QStringLiteral(QT_VERSION_STR),
                    QString::fromLatin1(qVersion())) +
           rows + QStringLiteral("</table>");
}

void ShowAbout(QWidget& window) {
    ShowBox(window, QStringLiteral("About"), AboutText());
}

} // namespace HelpBoxes
