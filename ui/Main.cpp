// TForm1: loads the form, fits it to the fonts and the screen, and binds its menu items and
// buttons to the Viewer through the command runner.
#include "Main.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BlockLayout.h"
#include "Errors.h"
#include "FileDrop.h"
#include "FileWatch.h"
#include "FormLayout.h"
#include "HelpBoxes.h"
#include "OpenFileDialog.h"
#include "SDFileNames.h"
#include "StatusText.h"
#include "StructureWindow.h"
#include "TableWindow.h"
#include "WindowPlacement.h"
#include "sd/SaveRecords.h"
#include "sd/TableExport.h"
#include "ui_Main.h"

namespace {

// The compressed names follow the first entries, which stay as they were.
constexpr std::string_view kSDFilters = "SD Files ( *.sdf)|*.sdf|All Files (*.*)|*.*|"
                                        "Compressed SD Files (*.sdf.gz *.sdf.zst *.sdf.bz2 "
                                        "*.sdf.xz)|*.sdf.gz;*.sdf.zst;*.sdf.bz2;*.sdf.xz";
constexpr std::string_view kTextFilters = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|"
                                          "Compressed Text Files (*.txt.gz *.txt.zst *.txt.bz2 "
                                          "*.txt.xz)|*.txt.gz;*.txt.zst;*.txt.bz2;*.txt.xz";
// Every kind in one dialog; a chosen name opens as the file argument's would.
constexpr std::string_view kAnyFilters =
    "All Files (*.*)|*.*|SD Files ( *.sdf)|*.sdf|Text Files (*.txt)|*.txt|"
    "Compressed SD Files (*.sdf.gz *.sdf.zst *.sdf.bz2 *.sdf.xz)|"
    "*.sdf.gz;*.sdf.zst;*.sdf.bz2;*.sdf.xz|"
    "Compressed Text Files (*.txt.gz *.txt.zst *.txt.bz2 *.txt.xz)|"
    "*.txt.gz;*.txt.zst;*.txt.bz2;*.txt.xz";
// File names are case-sensitive here, so the suffix that is added to a typed name is the one
// that the files carry.
const char* const kTextSuffix = "txt";

std::string Bytes(const QString& text) {
    return text.toStdString();
}

// The fields and the captions that name them, on screen and to screen readers.
std::vector<std::pair<QLabel*, QLineEdit*>> CaptionsAndFields(const Ui::TForm1& ui) {
    return {{ui.Label1, ui.Edit_RecordNo},
            {ui.Label2, ui.eb_FieldName},
            {ui.Label3, ui.eb_Content},
            {ui.Label4, ui.eb_Skip},
            {ui.Label5, ui.eb_Display}};
}

// The text after the last "/", the one path separator of this platform.
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString SavedText(std::int64_t records, const QString& path) {
    return QStringLiteral("Saved %1 %2 to %3")
        .arg(RecordTableModel::NumberText(records),
             records == 1 ? QStringLiteral("record") : QStringLiteral("records"),
             FileNamePart(path));
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()),
      OpenDialog(new OpenFileDialog(this, QStringLiteral("OpenDialog"), QStringLiteral("Open"),
                                    kAnyFilters, QString())),
      OpenDialogSD(new OpenFileDialog(this, QStringLiteral("OpenDialogSD"),
                                      QStringLiteral("Open SD File"), kSDFilters,
                                      SDDefaultSuffix())),
      OpenDialogText(new OpenFileDialog(this, QStringLiteral("OpenDialogText"),
                                        QStringLiteral("Open Text File"), kTextFilters,
                                        kTextSuffix)),
      SaveDialogRecords(new SaveRecordsDialog(this)), Structure(new StructureWindow(this)),
      Table(new TableWindow(this)) {
    Q_INIT_RESOURCE(sdview);
    ui_->setupUi(this);
    captionAtStart_ = windowTitle();
    outerSize_ = size();
    UseNarrowSansWhereFormFontIsMissing();
    FitFieldsToTheirTexts();
    LetViewTakeTheRoomBeyondTheForm();
    NameFieldsByTheirCaptions();
    AddZoomItems();
    AddChangeBar();
    AddStatusBar();
    OfferRecordMenuInView();
    new FileDrop(*this, [this](const QString& path) { OpenByName(path); });
    PlaceOnPrimaryScreen();
    ui_->pb_Next->setFocus();

    runner_ = std::make_unique<CommandRunner>(*this, *ui_->RichEdit1, viewer_.File());
    runner_->AddAfterStep([this] { RefreshView(); });
    runner_->AddAfterStep([this] { ShowStatus(); });
    runner_->AddAfterStep([this] { UpdateStructure(); });
    runner_->AddAfterStep([this] { UpdateTable(); });
    runner_->AddAfterStep([this] { FollowAfterCommand(); });
    // The index's pass reports from its own thread, through the event loop; the viewer silences
    // the pass before this window goes.
    viewer_.SetIndexProgress([this] {
        QMetaObject::invokeMethod(
            this, [this] { IndexProgressed(); }, Qt::QueuedConnection);
    });

    // Its shortcut also closes the Structure window from there.
    Structure->addAction(ui_->Structure1);
    connect(Structure, &StructureWindow::Closed, ui_->Structure1,
            [this] { ui_->Structure1->setChecked(false); });
    Table->addAction(ui_->Table1);
    connect(Table, &TableWindow::Closed, ui_->Table1, [this] { ui_->Table1->setChecked(false); });
    connect(Table, &TableWindow::Failed, this, [this](const std::exception_ptr& failure) {
        runner_->RunStep([&] { std::rethrow_exception(failure); });
    });
    connect(Table, &TableWindow::RecordChosen, this,
            [this](std::int64_t record) { GoToChosenRecord(record); });
    connect(ui_->NextMatch1, &QAction::triggered, this, &TForm1::NextMatch1Click);
    connect(ui_->PreviousMatch1, &QAction::triggered, this, &TForm1::PreviousMatch1Click);
    connect(Table, &TableWindow::MatchesChanged, this, [this] {
        OfferMatchItems();
        if (!runner_->IsRunning()) {
            ShowStatus();
        }
    });
    connect(Table, &TableWindow::CopyRecordsAsked, this, [this] { CopyRecords(); });
    connect(Table, &TableWindow::HighlightChanged, Structure, &StructureWindow::SetHighlight);
    AddFollowItem();
}

TForm1::~TForm1() {
    viewer_.StopIndexing();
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

// The view spans the visible part of the client, never the part scrolled out of sight, and takes
// every pixel the client gains beyond the form's size; the other components keep their places
// relative to the view's bottom edge, and scroll.
void TForm1::LetViewTakeTheRoomBeyondTheForm() {
    layout_ = std::make_unique<FormLayout>(*ui_->Client, *ui_->RichEdit1);
    QWidget* visible = ui_->ClientArea->viewport();
    visible->installEventFilter(this);
    connect(ui_->ClientArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this, visible](int left) { layout_->Apply(visible->size(), left); });
}

// The record number field holds nine digits in full at the form's font. A caption keeps a small
// gap before its edit: a caption that would run into it is set closer.
void TForm1::FitFieldsToTheirTexts() {
    constexpr int kDigits = 9;
    WidenForDigits(*ui_->Edit_RecordNo, kDigits);
    constexpr int kCaptionGap = 4;
    for (const auto& [label, edit] : CaptionsAndFields(*ui_)) {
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

// A screen reader names each field by its caption.
void TForm1::NameFieldsByTheirCaptions() {
    for (const auto& [label, edit] : CaptionsAndFields(*ui_)) {
        label->setBuddy(edit);
    }
    ui_->RichEdit1->setAccessibleName(QStringLiteral("File contents"));
}

void TForm1::AddZoomItems() {
    ui_->View1->addSeparator();
    ui_->View1->addActions(ui_->RichEdit1->ZoomActions());
    ui_->View1->addAction(ui_->RichEdit1->FixedWidthAction());
}

// The status line sits below the form; the window grows by its height.
void TForm1::AddStatusBar() {
    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusProgress_ = new QLabel(this);
    statusProgress_->setObjectName(QStringLiteral("StatusProgress"));
    statusSize_ = new QLabel(this);
    statusSize_->setObjectName(QStringLiteral("StatusSize"));
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->addWidget(statusText_, 1);
    bar->addPermanentWidget(statusProgress_);
    bar->addPermanentWidget(statusSize_);
    outerSize_.rheight() += bar->sizeHint().height();
}

// The bar that tells of a change on disk, on the status line, stays hidden until one comes; the
// file open is watched from its opening on.
void TForm1::AddChangeBar() {
    changeBar_ = new QWidget(this);
    changeBar_->setObjectName(QStringLiteral("ChangeBar"));
    auto* row = new QHBoxLayout(changeBar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("The file changed on disk."), changeBar_));
    auto* reload = new QPushButton(QStringLiteral("Reload"), changeBar_);
    reload->setObjectName(QStringLiteral("pb_Reload"));
    connect(reload, &QPushButton::clicked, this, &TForm1::Reload1Click);
    row->addWidget(reload);
    statusBar()->addWidget(changeBar_);
    changeBar_->hide();
    watch_ = new FileWatch(this);
    connect(watch_, &FileWatch::Grown, this, &TForm1::FileGrown);
    connect(watch_, &FileWatch::Changed, this, &TForm1::FileChanged);
}

// The view's context menu offers the Record menu's commands after its own.
void TForm1::OfferRecordMenuInView() {
    ui_->RichEdit1->addActions(ui_->Record1->actions());
}

// The form's size is the outer one, frame included, and no more than the screen's free area: a
// screen too short for the form takes the difference off the view, never off the controls.
// Centred on the primary screen, never above or left of it.
void TForm1::PlaceOnPrimaryScreen() {
    create();
    placedFrame_ = windowHandle()->frameMargins();
    const QScreen& screen = WindowPlacement::HomeScreen();
    const QRect available = screen.availableGeometry();
    const int shortened = layout_->ShortenView(outerSize_.height() - available.height());
    const QSize outer =
        QSize(outerSize_.width(), outerSize_.height() - shortened).boundedTo(available.size());
    resize(outer.shrunkBy(placedFrame_));
    layout_->SetFormHeight(ClientHeightAtFormSize());
    const QRect whole = screen.geometry();
    const QPoint centred(whole.x() + std::max(0, (whole.width() - outer.width()) / 2),
                         whole.y() + std::max(0, (whole.height() - outer.height()) / 2));
    move(WindowPlacement::KeepInside({centred, outer}, available).topLeft());
}

// The client's height when the window has the form's outer size: what the window has now, plus
// what it lacks of that size.
int TForm1::ClientHeightAtFormSize() {
    layout()->activate();
    return ui_->ClientArea->height() + outerSize_.height() - size().grownBy(placedFrame_).height();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->ClientArea->viewport() && event->type() == QEvent::Resize) {
        layout_->Apply(ui_->ClientArea->viewport()->size(),
                       ui_->ClientArea->horizontalScrollBar()->value());
    }
    return QMainWindow::eventFilter(watched, event);
}

// A window manager tells the frame only once the window is up; it is then placed again, once.
bool TForm1::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && !openOncePainted_.isEmpty()) {
        // Queued, so that the painted window reaches the screen first.
        QMetaObject::invokeMethod(
            this, [this, path = std::exchange(openOncePainted_, {})] { OpenByName(path); },
            Qt::QueuedConnection);
    }
    const bool mayKnowFrame = event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                              event->type() == QEvent::WindowActivate;
    if (mayKnowFrame && !frameSettled_ && windowHandle() != nullptr &&
        windowHandle()->frameMargins() != placedFrame_) {
        frameSettled_ = true;
        PlaceOnPrimaryScreen();
    }
    return handled;
}

LineView& TForm1::View() {
    return ui_->RichEdit1->Lines();
}

// A found record shows its matching header and value line marked and in sight. A command that
// found nothing before the record on show leaves the view as it stands, scrolled and marked.
void TForm1::RefreshView() {
    if (viewer_.Shown().note != ShownState::Note::None) {
        return;
    }
    ui_->RichEdit1->Refresh();
    if (const std::optional<std::size_t> header = viewer_.Shown().matchedHeader) {
        ui_->RichEdit1->MarkLines(*header, 2);
    }
    // A text followed shows its last lines, as they come.
    if (ui_->Follow1->isChecked() && followsText_) {
        ui_->RichEdit1->ScrollToEnd();
    }
}

// The index is looked at once, by the file's version last learnt: painting asks no system call.
void TForm1::ShowStatus() {
    const InputFile& file = viewer_.File();
    const Viewer::IndexStatus index = viewer_.IndexState();
    StatusFacts facts;
    facts.fileOpen = file.IsOpen();
    facts.shown = viewer_.Shown();
    facts.recordTotal = index.total;
    facts.indexPercent = index.percent;
    facts.indexFailure = index.failure;
    facts.recordBeingWritten = index.beingWritten;
    facts.outcome = runner_->LastOutcome();
    facts.readOffset = file.ReadOffset();
    facts.fileSize = file.OpenedSize();
    facts.compression = file.Compressed();
    facts.contentSize = file.ContentSize();
    facts.linesOnShow = View().Count();
    if (const MatchSet* matches = Table->Matches(); matches != nullptr &&
                                                    facts.shown.kind == ShownState::Kind::Record &&
                                                    matches->Contains(facts.shown.record)) {
        facts.match = MatchPlace{matches->CountThrough(facts.shown.record), matches->Count()};
    }
    const StatusLine line = StatusText(facts);
    statusText_->setText(line.text);
    statusProgress_->setText(line.progress);
    statusSize_->setText(line.size);
}

// The table grows at once; a command running meanwhile shows the status when it ends. The record
// on show is numbered on a reader of its own, so the command's file stays where it stands. A
// pass that ended behind a file grown meanwhile goes on.
void TForm1::IndexProgressed() {
    Table->Model().IndexProgressed();
    if (runner_->IsRunning()) {
        return;
    }
    if (changeBar_->isHidden()) {
        viewer_.IndexGrownMeanwhile();
    }
    FollowGrowth();
    viewer_.CountRecordOnShow([this] {
        QMetaObject::invokeMethod(
            this, [this] { RecordCounted(); }, Qt::QueuedConnection);
    });
    runner_->RunStep([this] { ShowStatus(); });
}

// A command run meanwhile showed another record, which it numbered itself.
void TForm1::RecordCounted() {
    if (!runner_->IsRunning() && viewer_.TakeRecordNumber()) {
        runner_->RunStep([this] { ShowStatus(); });
    }
}

// The drawing runs in its own process: the command does not wait for it.
void TForm1::UpdateStructure() {
    if (Structure->isVisible()) {
        Structure->ShowStructureOf(ui_->RichEdit1->Lines());
    }
}

// The table shows the file open through its index, the record on show selected.
void TForm1::UpdateTable() {
    if (!Table->isVisible() || keepsTable_) {
        return;
    }
    Table->Follow(viewer_.File().Path(), viewer_.Index());
    const ShownState& shown = viewer_.Shown();
    if (shown.kind == ShownState::Kind::Record && shown.record > 0) {
        Table->SelectRecord(shown.record);
    }
}

// Compressed content that grew is read from its start again: told as a change. A command running
// meanwhile follows the growth itself.
void TForm1::FileGrown() {
    if (viewer_.File().Compressed() != Compression::None) {
        FileChanged();
        return;
    }
    if (runner_->IsRunning()) {
        return;
    }
    runner_->RunStep([this] {
        viewer_.IndexGrownFile(watch_->Seen());
        ShowStatus();
        UpdateTable();
    });
    FollowGrowth();
}

// The status line drops the earlier version's total at once.
void TForm1::FileChanged() {
    viewer_.ForgetVersion();
    changeBar_->show();
    if (!runner_->IsRunning()) {
        runner_->RunStep([this] { ShowStatus(); });
    }
}

// Lines shown are shown from the first lines again; a record by its number where the file still
// holds it, else the last record.
void TForm1::ShowAgain(const ShownState& shown) {
    using Kind = ShownState::Kind;
    if (shown.kind == Kind::Lines || shown.kind == Kind::NoLinesAsked) {
        DisplayText();
        return;
    }
    viewer_.StartIndexing();
    if (shown.kind != Kind::Record || shown.record <= 1) {
        viewer_.ReadNextEntry(View());
        return;
    }
    viewer_.GotoRecord(View(), std::to_string(shown.record));
    if (viewer_.Shown().kind != Kind::Record) {
        viewer_.LastRecord(View());
    }
}

// A row chosen in the table is shown as "Go!" shows its number.
void TForm1::GoToChosenRecord(std::int64_t record) {
    if (runner_->IsRunning()) {
        return;
    }
    ui_->Edit_RecordNo->setText(QString::number(record));
    pb_RecordNoClick();
}

// Greyed without a query.
void TForm1::OfferMatchItems() {
    const bool query = Table->Matches() != nullptr;
    ui_->NextMatch1->setEnabled(query);
    ui_->PreviousMatch1->setEnabled(query);
}

bool TForm1::TableShowsFile() {
    return Table->isVisible() && Table->Model().Index() != nullptr &&
           Table->Model().Path() == viewer_.File().Path();
}

// The matching records are offered once the table shows the file with a query.
SaveRecordsDialog::Offer TForm1::SaveOffer() {
    const ShownState& shown = viewer_.Shown();
    return {TableShowsFile() && Table->Matches() != nullptr,
            TableShowsFile() && !Table->SelectedRecords().empty(),
            shown.kind == ShownState::Kind::Record && shown.record > 0};
}

std::vector<std::int64_t> TForm1::RecordsToSave(const SaveRecordsDialog::Choice& choice) {
    using What = SaveRecordsDialog::What;
    if (!viewer_.File().IsOpen()) {
        throw EWriteError("Open an SD file first: the records saved are the file's");
    }
    std::vector<std::int64_t> records;
    switch (choice.what) {
    case What::Matching: {
        if (!TableShowsFile() || Table->Matches() == nullptr) {
            throw EWriteError("The table has no query: there are no matching records to save");
        }
        if (Table->Querying()) {
            throw EWriteError("The query is still running: save its matches once it has ended");
        }
        const MatchSet& matches = *Table->Matches();
        const std::vector<std::uint32_t> numbers = matches.Numbers(0, matches.Count());
        records.assign(numbers.begin(), numbers.end());
        break;
    }
    case What::Selected:
        if (!TableShowsFile()) {
            throw EWriteError("Select the rows to save in the table first (View > Table)");
        }
        records = Table->SelectedRecords();
        break;
    case What::OnShow:
        records = {viewer_.Shown().record};
        break;
    case What::Every: {
        const std::optional<std::int64_t> total = viewer_.IndexState().total;
        if (!total) {
            throw EWriteError("The records are still being counted: save every record once the "
                              "count is done");
        }
        const bool tableOrder = choice.order == SaveRecordsDialog::Order::Table && TableShowsFile();
        records.resize(static_cast<std::size_t>(*total));
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i] = tableOrder ? Table->Model().RecordAt(static_cast<int>(i))
                                    : static_cast<std::int64_t>(i) + 1;
        }
        return records;
    }
    }
    if (choice.order == SaveRecordsDialog::Order::File) {
        std::ranges::sort(records);
    } else if (TableShowsFile()) {
        std::ranges::sort(records, {},
                          [this](std::int64_t record) { return Table->Model().RowOf(record); });
    }
    return records;
}

// The table's field columns in view are the saved table's, after the number and the title.
void TForm1::SaveRecords(const SaveRecordsDialog::Choice& choice) {
    const std::vector<std::int64_t> records = RecordsToSave(choice);
    const std::string target = QFile::encodeName(choice.path).toStdString();
    const auto total = static_cast<std::uint64_t>(records.size());
    const SaveProgress progress = [this, total](std::int64_t saved) {
        runner_->Progressed(static_cast<std::uint64_t>(saved), total);
    };
    SavedRecords saved;
    if (SaveFormatFor(target).kind == SaveFormat::Kind::Sd) {
        saved =
            SaveSdRecords(viewer_.File().Path(), viewer_.Index().get(), records, target, progress);
    } else {
        std::vector<std::string> fieldNames;
        std::vector<std::string> properties;
        if (TableShowsFile()) {
            properties = Table->PropertyColumnsInView();
            const std::vector<std::string>& names = Table->Model().FieldColumnNames();
            for (std::size_t i = 0; i < names.size(); ++i) {
                const int column = RecordTableModel::kFirstFieldColumn + static_cast<int>(i);
                if (!Table->View().isColumnHidden(column)) {
                    fieldNames.push_back(names[i]);
                }
            }
        }
        // The computed columns are computed again for every saved record, by helpers of the
        // save's own.
        const std::unique_ptr<StructureOracle> helpers =
            properties.empty() ? nullptr : Table->Helpers();
        saved =
            SaveTableRows(viewer_.File().Path(), viewer_.Index().get(), records, fieldNames, target,
                          progress, InputFile::kDefaultBlockSize, {properties, helpers.get()});
    }
    lastSaved_ = SavedText(saved.records, choice.path);
}

// The records' SD text, read on a reader of its own, goes on the clipboard as text.
void TForm1::CopyRecords() {
    const std::vector<std::int64_t> records = Table->SelectedRecords();
    if (records.empty()) {
        return;
    }
    const QScopedValueRollback keepsTable(keepsTable_, true);
    runner_->Run(Wait::Yes, [&] {
        const auto total = static_cast<std::uint64_t>(records.size());
        const std::string text =
            SdTextOf(viewer_.File().Path(), viewer_.Index().get(), records,
                     [this, total](std::int64_t copied) {
                         runner_->Progressed(static_cast<std::uint64_t>(copied), total);
                     });
        QApplication::clipboard()->setText(DecodeForScreen(text));
    });
}

// The title names the new file before it is opened, so a failed open still shows it.
void TForm1::OpenInputFile(const QString& path) {
    setWindowTitle(captionAtStart_ + QStringLiteral(" - ") + FileNamePart(path));
    changeBar_->hide();
    StopFollowing();
    // Seen before the open: a change in between is told, never missed.
    const std::string bytes = QFile::encodeName(path).toStdString();
    watch_->Watch(bytes);
    viewer_.Open(bytes);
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
std::optional<QString> TForm1::ChosenFile(OpenFileDialog& dialog) {
    if (runner_->IsRunning()) {
        return std::nullopt;
    }
    return dialog.Execute();
}

void TForm1::OpenAndShow(OpenFileDialog& dialog, Wait wait, const std::function<void()>& show) {
    if (const std::optional<QString> path = ChosenFile(dialog)) {
        OpenPathAndShow(*path, wait, show);
    }
}

void TForm1::OpenPathAndShow(const QString& path, Wait wait, const std::function<void()>& show) {
    runner_->Run(wait, [&] {
        OpenInputFile(path);
        show();
    });
}

void TForm1::ShowFirstRecord() {
    viewer_.StartIndexing();
    viewer_.ReadNextEntry(View());
}

void TForm1::OpenByName(const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (IsSDFileName(path)) {
        OpenPathAndShow(fullPath, Wait::No, [this] { ShowFirstRecord(); });
    } else {
        OpenPathAndShow(fullPath, Wait::Yes, [this] { DisplayText(); });
    }
}

void TForm1::Open1Click() {
    if (const std::optional<QString> path = ChosenFile(*OpenDialog)) {
        OpenByName(*path);
    }
}

void TForm1::OpenByNameOncePainted(const QString& path) {
    openOncePainted_ = path;
    update();
}

void TForm1::OpenSDClick() {
    OpenAndShow(*OpenDialogSD, Wait::No, [this] { ShowFirstRecord(); });
}

void TForm1::OpenTextClick() {
    OpenAndShow(*OpenDialogText, Wait::Yes, [this] { DisplayText(); });
}

// The dialog runs before the command, as the open dialogs do; the status line tells the save once
// the command's own status is shown.
void TForm1::SaveRecordsAs1Click() {
    if (runner_->IsRunning()) {
        return;
    }
    const std::optional<SaveRecordsDialog::Choice> choice = SaveDialogRecords->Execute(SaveOffer());
    if (!choice) {
        return;
    }
    lastSaved_.clear();
    const QScopedValueRollback keepsTable(keepsTable_, true);
    runner_->Run(Wait::Yes, [&] { SaveRecords(*choice); });
    if (!lastSaved_.isEmpty()) {
        statusText_->setText(lastSaved_);
    }
}

void TForm1::Reload1Click() {
    if (runner_->IsRunning() || !viewer_.File().IsAssigned()) {
        return;
    }
    const ShownState shown = viewer_.Shown();
    const bool following = ui_->Follow1->isChecked();
    OpenPathAndShow(QFile::decodeName(viewer_.File().Path().c_str()), Wait::Yes,
                    [this, shown] { ShowAgain(shown); });
    ui_->Follow1->setChecked(following);
}

void TForm1::Quit1Click() {
    viewer_.Close();
    close();
}

void TForm1::pb_NextClick() {
    runner_->Run(Wait::No, [this] { viewer_.ReadNextEntry(View()); });
}

void TForm1::pb_RecordNoClick() {
    runner_->Run(Wait::Yes, [this] {
        if (ui_->Edit_RecordNo->text().isEmpty()) {
            ui_->Edit_RecordNo->setText(QStringLiteral("1"));
        }
        viewer_.GotoRecord(View(), Bytes(ui_->Edit_RecordNo->text()));
    });
}

void TForm1::pb_FindClick() {
    runner_->Run(Wait::Yes, [this] {
        viewer_.FindEntry(View(), Bytes(ui_->eb_FieldName->text()), Bytes(ui_->eb_Content->text()),
                          ui_->rbBOF->isChecked());
    });
}

void TForm1::PreviousRecord1Click() {
    runner_->Run(Wait::Yes, [this] { viewer_.PreviousRecord(View()); });
}

void TForm1::FirstRecord1Click() {
    runner_->Run(Wait::Yes, [this] { viewer_.FirstRecord(View()); });
}

void TForm1::LastRecord1Click() {
    runner_->Run(Wait::Yes, [this] { viewer_.LastRecord(View()); });
}

void TForm1::FindNext1Click() {
    runner_->Run(Wait::Yes, [this] {
        viewer_.FindNext(View(), Bytes(ui_->eb_FieldName->text()), Bytes(ui_->eb_Content->text()));
    });
}

void TForm1::FindPrevious1Click() {
    runner_->Run(Wait::Yes, [this] {
        viewer_.FindPrevious(View(), Bytes(ui_->eb_FieldName->text()),
                             Bytes(ui_->eb_Content->text()));
    });
}

// A match is shown as "Go!" shows its number; past the last one nothing moves.
void TForm1::NextMatch1Click() {
    const MatchSet* matches = Table->Matches();
    const ShownState& shown = viewer_.Shown();
    if (matches != nullptr) {
        const std::int64_t from = shown.kind == ShownState::Kind::Record ? shown.record : 0;
        if (const std::optional<std::uint32_t> next = matches->NextAfter(from)) {
            GoToChosenRecord(*next);
        }
    }
}

void TForm1::PreviousMatch1Click() {
    const MatchSet* matches = Table->Matches();
    const ShownState& shown = viewer_.Shown();
    if (matches != nullptr && shown.kind == ShownState::Kind::Record) {
        if (const std::optional<std::uint32_t> previous = matches->LastBefore(shown.record)) {
            GoToChosenRecord(*previous);
        }
    }
}

void TForm1::pbDisplayTextClick() {
    runner_->Run(Wait::Yes, [this] { DisplayText(); });
}

void TForm1::Structure1Toggled(bool shown) {
    if (!shown) {
        Structure->close();
        return;
    }
    Structure->ShowBeside(*this, *ui_->RichEdit1);
    runner_->RunStep([this] { UpdateStructure(); });
}

void TForm1::Table1Toggled(bool shown) {
    if (!shown) {
        Table->close();
        return;
    }
    Table->ShowBeside(*this, *ui_->RichEdit1);
    runner_->RunStep([this] { UpdateTable(); });
}

// Every shortcut of the window is an item of its menus; the text view and the Table window
// answer keys of their own.
void TForm1::KeyboardShortcuts1Click() {
    QList<QAction*> actions;
    for (const QAction* menu : ui_->MainMenu1->actions()) {
        if (menu->menu() != nullptr) {
            actions += menu->menu()->actions();
        }
    }
    const QList<KeyPlace> places =
        QList<KeyPlace>{{QStringLiteral("In the main window"), UsesOfActions(actions)},
                        {QStringLiteral("In the text view"), LineTextView::KeyUses()}} +
        Table->KeyPlaces();
    HelpBoxes::ShowShortcuts(*this, places);
}

void TForm1::About1Click() {
    HelpBoxes::ShowAbout(*this);
}
