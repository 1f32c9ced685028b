// The Help menu's boxes.
#include "HelpBoxes.h"

#include <QMessageBox>
#include <QStringList>
#include <QWidget>

namespace HelpBoxes {

namespace {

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

QString Row(const QStringList& cells) {
    QString row = QStringLiteral("<tr>");
    for (const QString& cell : cells) {
        row += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
    }
    return row + QStringLiteral("</tr>");
}

void ShowBox(QWidget& window, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, &window);
    box.setObjectName(QStringLiteral("HelpBox"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}

} // namespace

QString ShortcutsText(const QList<KeyPlace>& places) {
    QString rows;
    for (const KeyPlace& place : places) {
        rows += QStringLiteral("<tr><th colspan=\"2\" align=\"left\">") +
                place.name.toHtmlEscaped() + QStringLiteral("</th></tr>");
        for (const KeyUse& use : place.uses) {
            rows += Row({use.text, use.keys.join(QStringLiteral(" or "))});
        }
    }
    return QStringLiteral("<table cellspacing=\"4\">") + rows + QStringLiteral("</table>");
}

void ShowShortcuts(QWidget& window, const QList<KeyPlace>& places) {
    ShowBox(window, QStringLiteral("Keyboard Shortcuts"), ShortcutsText(places));
}

QString AboutText() {
    QString rows;
    for (const Library& library : kLibraries) {
        rows += Row({QString::fromLatin1(library.name), QString::fromLatin1(library.use),
                     QString::fromLatin1(library.licence)});
    }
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
