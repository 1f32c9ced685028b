// TForm1: loads the form, binds its menu items and buttons to the Viewer, and shows failures.
#include "Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QWindow>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "Errors.h"
#include "RecordCount.h"
#include "StructureWindow.h"
#include "ui_Main.h"

// The link from a record count's thread to the window: the window cuts it when it goes, so a count
// that ends later reports to no one.
struct RecordCountReceiver {
    std::mutex mutex;
    TForm1* form = nullptr;
};

namespace {

constexpr std::string_view kSDFilters = "SD Files ( *.sdf)|*.sdf|All Files (*.*)|*.*";
constexpr std::string_view kTextFilters = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
// File names are case-sensitive here, so the suffix that is added to a typed name is the one
// that the files carry.
const char* const kSDSuffix = "sdf";
const char* const kTextSuffix = "txt";

// The wait cursor over the whole program for as long as it lives, failures included.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

std::string Bytes(const QString& text) {
    return text.toStdString();
}

// The message of the failure the command ended with, or none when it ran to its end.
std::optional<std::string> FailureOf(const std::function<void()>& command) {
    try {
        command();
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return EOutOfMemory().Message();
    } catch (const ECancelled&) {
        // The user asked for the stop; there is nothing to tell.
        return std::nullopt;
    } catch (const Exception& failure) {
        return failure.Message();
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    } catch (...) {
        return std::string("Unexpected failure");
    }
}

// The text after the last "/", the one path separator of this platform.
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The one local file a drag carries, or an empty text.
QString DroppedFilePath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().constFirst().isLocalFile()) {
        return {};
    }
    return data->urls().constFirst().toLocalFile();
}

QString Grouped(std::int64_t number) {
    return QLocale(QLocale::English).toString(qlonglong(number));
}

// While a command reads the file: after a delay, a modal dialog with the share of the file read
// and a Cancel button (Esc too); cancelling throws ECancelled out of the read in progress.
class CommandProgress {
public:
    CommandProgress(QWidget* parent, InputFile& file, std::chrono::milliseconds delay)
        : parent_(parent), file_(file), delay_(delay) {
        started_.start();
        file_.SetReadObserver(
            [this](std::uint64_t offset, std::uint64_t size) { BlockRead(offset, size); });
    }
    ~CommandProgress() { file_.SetReadObserver(nullptr); }
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

private:
    // Whole percents: the bar is repainted at most a hundred times.
    static constexpr int kSteps = 100;

    void BlockRead(std::uint64_t offset, std::uint64_t size) {
        if (dialog_ == nullptr) {
            if (started_.elapsed() < delay_.count()) {
                return;
            }
            Show(size);
        }
        if (size > 0) {
            dialog_->setValue(static_cast<int>(std::min(offset, size) * kSteps / size));
        }
        QCoreApplication::processEvents();
        if (dialog_->wasCanceled()) {
            throw ECancelled();
        }
    }

    void Show(std::uint64_t size) {
        dialog_ = std::make_unique<QProgressDialog>(QStringLiteral("Reading the file..."),
                                                    QStringLiteral("Cancel"), 0,
                                                    size > 0 ? kSteps : 0, parent_);
        dialog_->setObjectName(QStringLiteral("ProgressDialog"));
        dialog_->setWindowTitle(TForm1::ApplicationTitle(QCoreApplication::applicationFilePath()));
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->show();
    }

    QWidget* parent_;
    InputFile& file_;
    std::chrono::milliseconds delay_;
    QElapsedTimer started_;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace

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
           !QFileInfo::exists(asTyped.filePath() + u'.' + defaultSuffix()) && asTyped.isFile();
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

// Centred across, with its top at one third of the free height.
QPoint OpenFileDialog::PlaceByRule(QSize outer) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.x() + (screen.width() - outer.width()) / 2,
            screen.y() + (screen.height() - outer.height()) / 3};
}

void OpenFileDialog::PlaceOnPrimaryScreen() {
    if (!testAttribute(Qt::WA_Resized)) {
        adjustSize();
    }
    create();
    placeSettled_ = false;
    placeAttempts_ = 0;
    move(PlaceByRule(size().grownBy(windowHandle()->frameMargins())));
}

// A window manager frames the dialog only once it is up, and may then put it off the rule by
// the frame's height; it is placed again with the real frame until it stands right once active,
// a few times at most. After that the user may move it.
bool OpenFileDialog::event(QEvent* event) {
    const bool handled = QFileDialog::event(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate) {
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

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()),
      OpenDialogSD(new OpenFileDialog(this, QStringLiteral("OpenDialogSD"),
                                      QStringLiteral("Open SD File"), kSDFilters, kSDSuffix)),
      OpenDialogText(new OpenFileDialog(this, QStringLiteral("OpenDialogText"),
                                        QStringLiteral("Open Text File"), kTextFilters,
                                        kTextSuffix)),
      Structure(new StructureWindow(this)) {
    Q_INIT_RESOURCE(sdview);
    ui_->setupUi(this);
    captionAtStart_ = windowTitle();
    outerSize_ = size();
    UseNarrowSansWhereFormFontIsMissing();
    FitFieldsToTheirTexts();
    KeepViewAcrossVisibleClient();
    AddStatusBar();
    setAcceptDrops(true);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        edit->installEventFilter(this);
    }
    PlaceOnPrimaryScreen();
    ui_->pb_Next->setFocus();
    // Its shortcut also closes the Structure window from there.
    Structure->addAction(ui_->Structure1);
    connect(Structure, &StructureWindow::Closed, ui_->Structure1,
            [this] { ui_->Structure1->setChecked(false); });
}

TForm1::~TForm1() {
    CancelRecordCount();
}

// The form's places are made for a narrow 8-point sans; where its own font is missing, a condensed
// sans of the same size keeps every caption inside its place. Labels then fit themselves to
// their captions, keeping their places.
void TForm1::UseNarrowSansWhereFormFontIsMissing() {
    QFont formFont = font();
    formFont.setFamilies({formFont.family(), QStringLiteral("DejaVu Sans Condensed")});
    formFont.setStyleHint(QFont::SansSerif);
    setFont(formFont);
    for (QLabel* label : findChildren<QLabel*>()) {
        label->adjustSize();
    }
}

// The view spans the visible part of the client, never the part scrolled out of sight; the
// other components keep their places and scroll.
void TForm1::KeepViewAcrossVisibleClient() {
    QWidget* visible = ui_->ClientArea->viewport();
    visible->installEventFilter(this);
    connect(ui_->ClientArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int left) { ui_->RichEdit1->move(left, 0); });
}

// The record number field holds seven digits in full at its given size: its inner margins go
// first, then its font shrinks until the digits fit. A caption keeps a small gap before its
// edit: a caption that would run into it is set closer.
void TForm1::FitFieldsToTheirTexts() {
    constexpr int kDigits = 7;
    QLineEdit* number = ui_->Edit_RecordNo;
    number->setTextMargins(-1, 0, -1, 0);
    const auto digitsFit = [number] {
        QStyleOptionFrame option;
        option.initFrom(number);
        option.lineWidth =
            number->hasFrame()
                ? number->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, number)
                : 0;
        const QRect inner =
            number->style()->subElementRect(QStyle::SE_LineEditContents, &option, number);
        const QMargins margins = number->textMargins();
        const int room = inner.width() - margins.left() - margins.right() - 4;
        return number->fontMetrics().horizontalAdvance(QString(kDigits, u'0')) <= room;
    };
    QFont digitFont = number->font();
    for (int pixels = QFontInfo(digitFont).pixelSize(); !digitsFit() && pixels > 6; --pixels) {
        digitFont.setPixelSize(pixels - 1);
        number->setFont(digitFont);
    }

    constexpr int kCaptionGap = 4;
    const std::pair<QLabel*, QWidget*> captions[] = {
        {ui_->Label1, ui_->Edit_RecordNo}, {ui_->Label2, ui_->eb_FieldName},
        {ui_->Label3, ui_->eb_Content},    {ui_->Label4, ui_->eb_Skip},
        {ui_->Label5, ui_->eb_Display},
    };
    for (const auto& [label, edit] : captions) {
        QFont captionFont = label->font();
        for (int step = 1;
             label->x() + label->sizeHint().width() > edit->x() - kCaptionGap && step <= 10;
             ++step) {
            captionFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.1 * step);
            label->setFont(captionFont);
        }
        label->adjustSize();
    }
}

// The status line sits below the form; the window grows by its height.
void TForm1::AddStatusBar() {
    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusSize_ = new QLabel(this);
    statusSize_->setObjectName(QStringLiteral("StatusSize"));
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->addWidget(statusText_, 1);
    bar->addPermanentWidget(statusSize_);
    outerSize_.rheight() += bar->sizeHint().height();
}

// The form's size is the outer one, frame included. Centred on the primary screen, never above or
// left of it.
void TForm1::PlaceOnPrimaryScreen() {
    create();
    placedFrame_ = windowHandle()->frameMargins();
    resize(outerSize_.shrunkBy(placedFrame_));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.x() + std::max(0, (screen.width() - outerSize_.width()) / 2),
         screen.y() + std::max(0, (screen.height() - outerSize_.height()) / 2));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->ClientArea->viewport() && event->type() == QEvent::Resize) {
        ui_->RichEdit1->setGeometry(ui_->ClientArea->horizontalScrollBar()->value(), 0,
                                    ui_->ClientArea->viewport()->width(), ui_->RichEdit1->height());
    }
    // A file dragged over an edit opens as one dropped anywhere else on the window.
    if (qobject_cast<QLineEdit*>(watched) != nullptr) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!DroppedFilePath(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        }
        if (event->type() == QEvent::Drop && TakeFileDrop(static_cast<QDropEvent*>(event))) {
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFilePath(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    TakeFileDrop(event);
}

// The file opens once the drop has ended, so that an error box does not hold the drag's source.
bool TForm1::TakeFileDrop(QDropEvent* event) {
    const QString path = DroppedFilePath(event->mimeData());
    if (path.isEmpty()) {
        return false;
    }
    event->acceptProposedAction();
    QMetaObject::invokeMethod(
        this, [this, path] { OpenByName(path); }, Qt::QueuedConnection);
    return true;
}

// A window manager tells the frame only once the window is up; it is then placed again, once.
bool TForm1::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    const bool mayKnowFrame = event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                              event->type() == QEvent::WindowActivate;
    if (mayKnowFrame && !frameSettled_ && windowHandle() != nullptr &&
        windowHandle()->frameMargins() != placedFrame_) {
        frameSettled_ = true;
        PlaceOnPrimaryScreen();
    }
    return handled;
}

QString TForm1::ErrorBoxText(std::string_view message) {
    QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        text += u'.';
    }
    return text;
}

QString TForm1::ApplicationTitle(const QString& programFile) {
    const QString name = FileNamePart(programFile);
    const QString stem = name.left(name.indexOf(u'.'));
    return stem.left(1) + stem.mid(1).toLower();
}

LineView& TForm1::View() {
    return ui_->RichEdit1->Lines();
}

// Every command runs here: a failure ends it, the view shows what the core left in it, and the
// error box tells the failure's message. The wait cursor, where asked for, ends with the command.
// A long one shows its progress and can be cancelled; the view is not painted before it ends,
// and no other command starts meanwhile.
void TForm1::RunCommand(Wait wait, const std::function<void()>& command) {
    if (commandRunning_) {
        return;
    }
    commandRunning_ = true;
    ui_->RichEdit1->setUpdatesEnabled(false);
    std::optional<std::string> failure;
    {
        CommandProgress progress(this, viewer_.File(), progressDelay_);
        failure = FailureOf([&] {
            std::optional<BusyCursor> busy;
            if (wait == Wait::Yes) {
                busy.emplace();
            }
            command();
        });
    }
    ui_->RichEdit1->setUpdatesEnabled(true);
    commandRunning_ = false;
    // A found record shows its matching header and value line marked and in sight.
    const std::optional<std::string> refreshFailure = FailureOf([this] {
        ui_->RichEdit1->Refresh();
        if (const std::optional<std::size_t> header = viewer_.Shown().matchedHeader) {
            ui_->RichEdit1->MarkLines(*header, 2);
        }
    });
    if (!failure) {
        failure = refreshFailure;
    }
    ShowStatus();
    UpdateStructure();
    if (failure) {
        ShowErrorBox(*failure);
    }
}

// What is on show in a few words, the file's size beside it.
void TForm1::ShowStatus() {
    const InputFile& file = viewer_.File();
    const ShownState& shown = viewer_.Shown();
    QString text;
    // A file that failed to open shows nothing of its own.
    switch (file.IsOpen() ? shown.kind : ShownState::Kind::Nothing) {
    case ShownState::Kind::Nothing:
        break;
    case ShownState::Kind::Record:
        if (shown.record > 0) {
            text = QStringLiteral("Record ") + Grouped(shown.record);
            if (recordTotal_) {
                text += QStringLiteral(" of ") + Grouped(*recordTotal_);
            }
        } else {
            text = shown.matchedHeader ? QStringLiteral("Record found")
                                       : QStringLiteral("Next record");
        }
        break;
    case ShownState::Kind::NoRecordFound:
        text = QStringLiteral("No record found");
        break;
    case ShownState::Kind::Lines:
        text = QStringLiteral("Lines ") + Grouped(shown.firstLine) + QStringLiteral(" to ") +
               Grouped(shown.lastLine);
        break;
    case ShownState::Kind::FileEnded:
        text = QStringLiteral("End of file");
        break;
    }
    statusText_->setText(text);
    const QFileInfo info(QFile::decodeName(file.Path().c_str()));
    statusSize_->setText(
        file.IsOpen() && info.isFile()
            ? QLocale(QLocale::English).formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat)
            : QString());
}

// The count reads the file on a handle of its own, so no command waits for it; a count that is
// cancelled or superseded reports nothing.
void TForm1::StartRecordCount() {
    CancelRecordCount();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto receiver = std::make_shared<RecordCountReceiver>();
    receiver->form = this;
    countCancel_ = cancel;
    countReceiver_ = receiver;
    const std::uint64_t generation = ++countGeneration_;
    std::thread([path = viewer_.File().Path(), cancel, receiver, generation] {
        std::optional<std::int64_t> records;
        try {
            records = CountRecords(path, *cancel);
        } catch (...) {
            // A file that cannot be counted shows no total.
        }
        const std::lock_guard lock(receiver->mutex);
        if (records && receiver->form != nullptr) {
            TForm1* form = receiver->form;
            QMetaObject::invokeMethod(
                form,
                [form, generation, total = *records] { form->RecordCountEnded(generation, total); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void TForm1::CancelRecordCount() {
    recordTotal_.reset();
    if (countCancel_) {
        countCancel_->store(true);
        const std::lock_guard lock(countReceiver_->mutex);
        countReceiver_->form = nullptr;
    }
    countCancel_.reset();
    countReceiver_.reset();
}

void TForm1::RecordCountEnded(std::uint64_t generation, std::int64_t records) {
    if (generation != countGeneration_ || !countCancel_) {
        return;
    }
    recordTotal_ = records;
    ShowStatus();
}

// The drawing runs in its own process: the command does not wait for it.
void TForm1::UpdateStructure() {
    if (Structure->isVisible()) {
        Structure->ShowStructureOf(ui_->RichEdit1->Lines());
    }
}

void TForm1::ShowErrorBox(std::string_view message) {
    QMessageBox box(QMessageBox::Critical,
                    ApplicationTitle(QCoreApplication::applicationFilePath()),
                    ErrorBoxText(message), QMessageBox::Ok, this);
    box.exec();
}

// The title names the new file before it is opened, so a failed open still shows it.
void TForm1::OpenInputFile(const QString& path) {
    CancelRecordCount();
    setWindowTitle(captionAtStart_ + QStringLiteral(" - ") + FileNamePart(path));
    viewer_.Open(QFile::encodeName(path).toStdString());
}

// An empty count field shows its default text afterwards, also when the other one is refused.
void TForm1::DisplayText() {
    std::string skipText = Bytes(ui_->eb_Skip->text());
    std::string displayText = Bytes(ui_->eb_Display->text());
    const auto showDefaults = [&] {
        if (ui_->eb_Skip->text().isEmpty()) {
            ui_->eb_Skip->setText(QString::fromStdString(skipText));
        }
        if (ui_->eb_Display->text().isEmpty()) {
            ui_->eb_Display->setText(QString::fromStdString(displayText));
        }
    };
    try {
        viewer_.ReadNextText(View(), skipText, displayText);
    } catch (...) {
        showDefaults();
        throw;
    }
    showDefaults();
}

// A cancelled dialog leaves everything as it was, the view's scroll place included.
void TForm1::OpenAndShow(OpenFileDialog& dialog, Wait wait, const std::function<void()>& show) {
    if (commandRunning_) {
        return;
    }
    const std::optional<QString> path = dialog.Execute();
    if (!path) {
        return;
    }
    OpenPathAndShow(*path, wait, show);
}

void TForm1::OpenPathAndShow(const QString& path, Wait wait, const std::function<void()>& show) {
    RunCommand(wait, [&] {
        OpenInputFile(path);
        show();
    });
}

void TForm1::ShowFirstRecord() {
    StartRecordCount();
    viewer_.ReadNextEntry(View());
}

bool TForm1::IsSDFileName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"sdf" || suffix == u"sd" || suffix == u"mol";
}

void TForm1::OpenByName(const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (IsSDFileName(path)) {
        OpenPathAndShow(fullPath, Wait::No, [this] { ShowFirstRecord(); });
    } else {
        OpenPathAndShow(fullPath, Wait::Yes, [this] { DisplayText(); });
    }
}

void TForm1::OpenSDClick() {
    OpenAndShow(*OpenDialogSD, Wait::No, [this] { ShowFirstRecord(); });
}

void TForm1::OpenTextClick() {
    OpenAndShow(*OpenDialogText, Wait::Yes, [this] { DisplayText(); });
}

void TForm1::Quit1Click() {
    viewer_.Close();
    close();
}

void TForm1::pb_NextClick() {
    RunCommand(Wait::No, [this] { viewer_.ReadNextEntry(View()); });
}

void TForm1::pb_RecordNoClick() {
    RunCommand(Wait::Yes, [this] {
        if (ui_->Edit_RecordNo->text().isEmpty()) {
            ui_->Edit_RecordNo->setText(QStringLiteral("1"));
        }
        viewer_.GotoRecord(View(), Bytes(ui_->Edit_RecordNo->text()));
    });
}

void TForm1::pb_FindClick() {
    RunCommand(Wait::Yes, [this] {
        viewer_.FindEntry(View(), Bytes(ui_->eb_FieldName->text()), Bytes(ui_->eb_Content->text()),
                          ui_->rbBOF->isChecked());
    });
}

void TForm1::pbDisplayTextClick() {
    RunCommand(Wait::Yes, [this] { DisplayText(); });
}

void TForm1::Structure1Toggled(bool shown) {
    if (!shown) {
        Structure->close();
        return;
    }
    Structure->ShowBeside(*this);
    UpdateStructure();
}
