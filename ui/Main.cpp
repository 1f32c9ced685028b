// TForm1's set-up: loads the form, fits it to the fonts and the screen, and hangs its views and
// windows on the command runner's steps; its handlers live in the Main files beside this one.
#include "Main.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BlockLayout.h"
#include "FileDrop.h"
#include "FormLayout.h"
#include "OpenFileDialog.h"
#include "SDFileNames.h"
#include "StructureWindow.h"
#include "TableWindow.h"
#include "WindowPlacement.h"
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

// The fields and the captions that name them, on screen and to screen readers.
std::vector<std::pair<QLabel*, QLineEdit*>> CaptionsAndFields(const Ui::TForm1& ui) {
    return {{ui.Label1, ui.Edit_RecordNo},
            {ui.Label2, ui.eb_FieldName},
            {ui.Label3, ui.eb_Content},
            {ui.Label4, ui.eb_Skip},
            {ui.Label5, ui.eb_Display}};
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

    ConnectTableAndStructure();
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
