// The file-open dialog: Qt's own, offering its last file and type again, placed by rule.
#include "OpenFileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QWindow>

#include "WindowPlacement.h"

OpenFileDialog::OpenFileDialog(QWidget* parent, const QString& name, const QString& title,
                               std::string_view filters, const QString& defaultSuffix)
    : QFileDialog(parent, title) {
    setObjectName(name);
    // Qt's own dialog behaves the same on every desktop and can be driven by the tests.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly |
               QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(QtNameFilters(filters));
    // Pipes and devices are listed and taken like any file: the viewer reads them as they come.
    setFilter(filter() | QDir::System);
    setDefaultSuffix(defaultSuffix);
    // What was accepted, before the default extension comes back for the next opening.
    connect(this, &QFileDialog::fileSelected, this,
            [this](const QString& path) { chosenPath_ = path; });
}

// Each description is shown as it is; Qt reads the patterns from the last parentheses, which
// HideNameFilterDetails keeps off the screen.
QStringList OpenFileDialog::QtNameFilters(std::string_view filters) {
    const QStringList parts =
        QString::fromUtf8(filters.data(), qsizetype(filters.size())).split(u'|');
    QStringList qtFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
        qtFilters.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return qtFilters;
}

// A name typed without an extension that exists only as typed; with the default extension
// added, the name would not be found.
bool OpenFileDialog::TypedNameOpensAsTyped() const {
    const auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = nameEdit != nullptr ? nameEdit->text().trimmed() : QString();
    const QFileInfo asTyped(directory(), typed);
    return !typed.isEmpty() && !defaultSuffix().isEmpty() && !asTyped.fileName().contains(u'.') &&
           !QFileInfo::exists(asTyped.filePath() + u'.' + defaultSuffix()) && asTyped.exists() &&
           !asTyped.isDir();
}

void OpenFileDialog::accept() {
    if (!TypedNameOpensAsTyped()) {
        QFileDialog::accept();
        return;
    }
    const QString suffix = defaultSuffix();
    setDefaultSuffix({});
    QFileDialog::accept();
    setDefaultSuffix(suffix);
}

// Qt's dialog disables Open while the typed name with the default extension does not exist.
bool OpenFileDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == openButton_ && event->type() == QEvent::EnabledChange &&
        !openButton_->isEnabled() && TypedNameOpensAsTyped()) {
        openButton_->setEnabled(true);
    }
    return QFileDialog::eventFilter(watched, event);
}

std::optional<QString> OpenFileDialog::Execute() {
    if (!lastPath_.isEmpty()) {
        selectFile(lastPath_);
    }
    if (!lastFilter_.isEmpty()) {
        selectNameFilter(lastFilter_);
    }
    if (openButton_ == nullptr) {
        if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            openButton_ = buttons->button(QDialogButtonBox::Open);
            openButton_->installEventFilter(this);
        }
    }
    PlaceOnPrimaryScreen();
    chosenPath_.clear();
    const int result = exec();
    CloseCompletionLists();
    if (result != QDialog::Accepted || chosenPath_.isEmpty()) {
        return std::nullopt;
    }
    lastPath_ = chosenPath_;
    lastFilter_ = selectedNameFilter();
    return lastPath_;
}

// Accepting with Return while the file name's completion list is up leaves that list open,
// holding pointer and keyboard until the next click.
void OpenFileDialog::CloseCompletionLists() {
    for (QCompleter* completer : findChildren<QCompleter*>()) {
        completer->popup()->hide();
    }
}

// A name column as wide as a name of digits, the widest characters of most names, with its icon,
// and the other columns as wide as what they list; the dialog widens until every column shows
// beside the name. Called once the dialog is laid out, and again when a folder's entries are in.
void OpenFileDialog::FitColumns() {
    auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr) {
        return;
    }
    if (auto* files = qobject_cast<QFileSystemModel*>(tree->model()); files && !fitsListings_) {
        fitsListings_ = true;
        connect(
            files, &QFileSystemModel::directoryLoaded, this, [this] { FitColumns(); },
            Qt::QueuedConnection);
    }
    QStyleOptionViewItem name;
    name.initFrom(tree);
    name.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    name.text = QString(kNameCharacters, u'0');
    const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    name.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
    const int needed =
        tree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &name, QSize(), tree).width();
    QHeaderView& header = *tree->header();
    header.resizeSection(0, std::max(header.sectionSize(0), needed));
    for (int i = 1; i < header.count(); ++i) {
        const int before = header.sectionSize(i);
        tree->resizeColumnToContents(i);
        header.resizeSection(i, std::max(before, header.sectionSize(i)));
    }
    int columns = 0;
    for (int i = 0; i < header.count(); ++i) {
        if (!header.isSectionHidden(i)) {
            columns += header.sectionSize(i);
        }
    }
    const int lacking = columns - tree->viewport()->width();
    if (lacking > 0) {
        resize(width() + lacking, height());
        FitOnScreen();
        // Widened while up, it is placed again as the window manager frames its new size.
        placeSettled_ = false;
        placeAttempts_ = 0;
    }
}

// Centred across, with its top at one third of the free height, inside the free area.
QPoint OpenFileDialog::PlaceByRule(QSize outer) {
    const QScreen& screen = WindowPlacement::HomeScreen();
    const QRect whole = screen.geometry();
    const QPoint wanted(whole.x() + (whole.width() - outer.width()) / 2,
                        whole.y() + (whole.height() - outer.height()) / 3);
    return WindowPlacement::KeepInside({wanted, outer}, screen.availableGeometry()).topLeft();
}

void OpenFileDialog::PlaceOnPrimaryScreen() {
    if (!testAttribute(Qt::WA_Resized)) {
        adjustSize();
    }
    create();
    placeSettled_ = false;
    placeAttempts_ = 0;
    FitOnScreen();
}

// No larger than the screen's free area, and placed by rule.
void OpenFileDialog::FitOnScreen() {
    const QMargins frame = windowHandle()->frameMargins();
    resize(
        size().boundedTo(WindowPlacement::HomeScreen().availableGeometry().size().shrunkBy(frame)));
    move(PlaceByRule(size().grownBy(frame)));
}

// A window manager frames the dialog only once it is up, and may then put it off the rule by
// the frame's height; it is placed again with the real frame until it stands right once active,
// a few times at most. After that the user may move it.
bool OpenFileDialog::event(QEvent* event) {
    const bool handled = QFileDialog::event(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::Show) {
        FitColumns();
    } else if (type == QEvent::WindowActivate) {
        activated_ = true;
    } else if (type == QEvent::Hide) {
        activated_ = false;
    }
    const bool mayBeFramed =
        type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate;
    if (mayBeFramed && isVisible() && !placeSettled_) {
        const QRect outer = frameGeometry();
        const QPoint wanted = PlaceByRule(outer.size());
        if (outer.topLeft() != wanted && placeAttempts_ < kPlaceAttempts) {
            ++placeAttempts_;
            move(wanted);
        } else if (activated_) {
            placeSettled_ = true;
        }
    }
    return handled;
}
