// TForm1: loads the form, binds its menu items and buttons to the Viewer, and shows failures.
#include "Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QWindow>
#include <exception>
#include <new>
#include <string>

#include "Errors.h"
#include "ui_Main.h"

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
    }
}

void CloseIgnoringFailure(InputFile& file) {
    try {
        file.Close();
    } catch (const Exception&) {
    }
}

// The text after the last "/", the one path separator of this platform.
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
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

std::optional<QString> OpenFileDialog::Execute() {
    if (!lastPath_.isEmpty()) {
        selectFile(lastPath_);
    }
    if (!lastFilter_.isEmpty()) {
        selectNameFilter(lastFilter_);
    }
    PlaceOnPrimaryScreen();
    const int result = exec();
    CloseCompletionLists();
    if (result != QDialog::Accepted || selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    lastPath_ = selectedFiles().constFirst();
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
void OpenFileDialog::PlaceOnPrimaryScreen() {
    if (!testAttribute(Qt::WA_Resized)) {
        adjustSize();
    }
    create();
    const QSize outer = size().grownBy(windowHandle()->frameMargins());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.x() + (screen.width() - outer.width()) / 2,
         screen.y() + (screen.height() - outer.height()) / 3);
}

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()),
      OpenDialogSD(new OpenFileDialog(this, QStringLiteral("OpenDialogSD"),
                                      QStringLiteral("Open SD File"), kSDFilters, kSDSuffix)),
      OpenDialogText(new OpenFileDialog(this, QStringLiteral("OpenDialogText"),
                                        QStringLiteral("Open Text File"), kTextFilters,
                                        kTextSuffix)) {
    Q_INIT_RESOURCE(sdview);
    ui_->setupUi(this);
    captionAtStart_ = windowTitle();
    outerSize_ = size();
    UseNarrowSansWhereFormFontIsMissing();
    PlaceOnPrimaryScreen();
    ui_->pb_Next->setFocus();
}

TForm1::~TForm1() = default;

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
// error box tells the failure's message. A long one shows its progress and can be cancelled; the
// view is not painted before it ends, and no other command starts meanwhile.
void TForm1::RunCommand(const std::function<void()>& command) {
    if (commandRunning_) {
        return;
    }
    commandRunning_ = true;
    ui_->RichEdit1->setUpdatesEnabled(false);
    std::optional<std::string> failure;
    {
        CommandProgress progress(this, viewer_.File(), progressDelay_);
        failure = FailureOf(command);
    }
    ui_->RichEdit1->setUpdatesEnabled(true);
    commandRunning_ = false;
    const std::optional<std::string> refreshFailure =
        FailureOf([this] { ui_->RichEdit1->Refresh(); });
    if (!failure) {
        failure = refreshFailure;
    }
    if (failure) {
        ShowErrorBox(*failure);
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
    InputFile& file = viewer_.File();
    CloseIgnoringFailure(file);
    setWindowTitle(captionAtStart_ + QStringLiteral(" - ") + FileNamePart(path));
    file.Assign(QFile::encodeName(path).toStdString());
    file.Reset();
}

// An empty count field shows its default text afterwards, also when the other one is refused.
void TForm1::DisplayText() {
    BusyCursor busy;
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
void TForm1::OpenAndShow(OpenFileDialog& dialog, const std::function<void()>& show) {
    if (commandRunning_) {
        return;
    }
    const std::optional<QString> path = dialog.Execute();
    if (!path) {
        return;
    }
    RunCommand([&] {
        OpenInputFile(*path);
        show();
    });
}

void TForm1::OpenSDClick() {
    OpenAndShow(*OpenDialogSD, [this] { viewer_.ReadNextEntry(View()); });
}

void TForm1::OpenTextClick() {
    OpenAndShow(*OpenDialogText, [this] { DisplayText(); });
}

void TForm1::Quit1Click() {
    CloseIgnoringFailure(viewer_.File());
    close();
}

void TForm1::pb_NextClick() {
    RunCommand([this] { viewer_.ReadNextEntry(View()); });
}

void TForm1::pb_RecordNoClick() {
    RunCommand([this] {
        BusyCursor busy;
        if (ui_->Edit_RecordNo->text().isEmpty()) {
            ui_->Edit_RecordNo->setText(QStringLiteral("1"));
        }
        viewer_.GotoRecord(View(), Bytes(ui_->Edit_RecordNo->text()));
    });
}

void TForm1::pb_FindClick() {
    RunCommand([this] {
        BusyCursor busy;
        viewer_.FindEntry(View(), Bytes(ui_->eb_FieldName->text()), Bytes(ui_->eb_Content->text()),
                          ui_->rbBOF->isChecked());
    });
}

void TForm1::pbDisplayTextClick() {
    RunCommand([this] { DisplayText(); });
}
