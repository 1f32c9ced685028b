// The Structure window: finds the molfile on show, has a one-shot helper draw it, and shows its
// picture or one sentence.
#include "StructureWindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "BlockLayout.h"
#include "Errors.h"
#include "HelperProcess.h"
#include "WindowPlacement.h"
#include "sd/Molfile.h"
#include "text/LineView.h"

// Shows one molecule at a time, drawn as SVG by a helper process started for each drawing.
// ShowStructureOf picks the molfile and starts the helper; HelperDone loads its output and ends in
// ShowPicture or ShowSentence, both of which emit Settled. A non-empty molfile_ means there is
// something to draw again when the highlight, hydrogens or size change, and a non-null helper_
// means a drawing is under way. StartHelper overwrites helper_, so an earlier helper has to be
// stopped first. One timer delays the waiting message, the other delays redrawing until resizing
// rests.
StructurePicture::StructurePicture(QWidget* parent) : QWidget(parent) {
    // The drawing is made for a white ground; the margins beside it match.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    setMinimumSize(kMinPictureSide, kMinPictureSide);
}

bool StructurePicture::Load(const QByteArray& svg) {
    const bool loaded = renderer_.load(svg);
    update();
    return loaded;
}

void StructurePicture::paintEvent(QPaintEvent*) {
    // Nothing is loaded yet, or the last load failed: only the white ground shows.
    if (!renderer_.isValid()) {
        return;
    }
    QSizeF drawn = renderer_.defaultSize();
    // A square drawing in a widget of 400 by 300 becomes 300 by 300, with 50 left free on either
    // side.
    drawn.scale(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(this);
    renderer_.render(&painter, target);
}

StructureWindow::StructureWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), helperProgram_(HelperProcess::DefaultProgram()),
      hydrogens_(new QAction(QStringLiteral("Show &Hydrogens"), this)),
      copySmiles_(new QAction(QStringLiteral("Copy as &SMILES"), this)),
      copyMolfile_(new QAction(QStringLiteral("Copy as &Molfile"), this)),
      copyPicture_(new QAction(QStringLiteral("Copy &Picture"), this)), sentence_(new QLabel(this)),
      picture_(new StructurePicture(this)), title_(new QLabel(this)), caption_(new QLabel(this)) {
    setObjectName(QStringLiteral("Structure"));
    setWindowTitle(QStringLiteral("Structure"));
    // The main window keeps the keyboard: Next Record and the fields go on answering.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(kWantedSize);

    sentence_->setObjectName(QStringLiteral("StructureSentence"));
    sentence_->setAlignment(Qt::AlignCenter);
    sentence_->setWordWrap(true);
    sentence_->setMargin(16);
    picture_->setObjectName(QStringLiteral("StructurePicture"));
    title_->setObjectName(QStringLiteral("StructureTitle"));
    caption_->setObjectName(QStringLiteral("StructureCaption"));
    for (QLabel* label : {title_, caption_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    sentence_->setTextFormat(Qt::PlainText);
    // Notes on what the picture leaves out may follow the formula; they wrap.
    caption_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sentence_, 1);
    layout->addWidget(picture_, 1);
    layout->addWidget(title_);
    layout->addWidget(caption_);

    hydrogens_->setObjectName(QStringLiteral("StructureHydrogens"));
    hydrogens_->setCheckable(true);
    connect(hydrogens_, &QAction::toggled, this, [this] {
        // With nothing to draw, only the check mark changes; StartHelper reads it at the next
        // drawing.
        if (!molfile_.empty()) {
            StopHelper();
            StartHelper(molfile_);
        }
    });
    // Called before hydrogens_ is added, so the menu lists the copy actions, a separator, then the
    // hydrogens.
    AddCopyActions();
    picture_->addAction(hydrogens_);
    picture_->setContextMenuPolicy(Qt::ActionsContextMenu);

    patience_.setSingleShot(true);
    patience_.setInterval(kPatienceMs);
    // Until this fires the older picture stays up, so a quick drawing replaces it without a flash
    // of text. The labels are set here directly because ShowSentence would emit Settled while the
    // drawing is still unfinished.
    connect(&patience_, &QTimer::timeout, this, [this] {
        picture_->hide();
        title_->hide();
        caption_->hide();
        sentence_->setText(QStringLiteral("Drawing the structure…"));
        sentence_->show();
    });
    redraw_.setSingleShot(true);
    redraw_.setInterval(200);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        // Redraws only a finished picture that is on show, and only if the size limits in
        // DrawingSize leave a size other than the one last drawn.
        if (!molfile_.empty() && helper_ == nullptr && picture_->isVisible() &&
            DrawingSize() != drawnSize_) {
            StartHelper(molfile_);
        }
    });
    ShowSentence(QStringLiteral("No record is on show."));
}

StructureWindow::~StructureWindow() {
    StopHelper();
}

void StructureWindow::ShowBeside(const QWidget& main, const QWidget& view) {
    WindowPlacement::ShowToolWindow(*this, kWantedSize, main, view);
}

QString StructureWindow::Sentence() const {
    // isHidden tells of the label's own state, so the sentence is reported even while the window
    // itself is not shown; isVisible would be false then.
    return sentence_->isHidden() ? QString() : sentence_->text();
}

void StructureWindow::SetHighlight(const std::string& pattern) {
    if (pattern == highlight_) {
        return;
    }
    // Kept even with nothing on show, as the next StartHelper passes it on.
    highlight_ = pattern;
    if (!molfile_.empty()) {
        StopHelper();
        StartHelper(molfile_);
    }
}

void StructureWindow::ShowStructureOf(const MemoryLineView& lines) {
    const MolfileSearch search =
        FindMolfile(lines.Count(), [&lines](std::size_t i) { return lines.Line(i); });
    const bool found = search.outcome == MolfileSearch::Outcome::Found;
    // The same molfile is not drawn twice. If its helper still runs, Settled follows when that
    // ends; otherwise it is emitted now, so a caller waiting for it is answered either way.
    if (found && search.molfile == molfile_) {
        if (helper_ == nullptr) {
            emit Settled();
        }
        return;
    }
    StopHelper();
    // Cleared before the outcomes are told apart, so that while a sentence stands for the lines, a
    // resize, highlight or hydrogen change starts no helper.
    molfile_.clear();
    switch (search.outcome) {
    case MolfileSearch::Outcome::Found:
        molfile_ = search.molfile;
        StartHelper(molfile_);
        return;
    case MolfileSearch::Outcome::None:
        ShowSentence(QStringLiteral("The lines on show hold no molfile, so there is no structure "
                                    "to draw."));
        return;
    case MolfileSearch::Outcome::Unfinished:
        ShowSentence(QStringLiteral("The molfile on show ends without its M  END line, so it is "
                                    "not drawn."));
        return;
    case MolfileSearch::Outcome::TooLarge:
        // Shifting by 20 turns bytes into whole MiB: 1048576 becomes 1.
        ShowSentence(QStringLiteral("The molfile on show is larger than %1 MiB, too large to draw.")
                         .arg(kMaxMolfileBytes >> 20));
        return;
    }
}

void StructureWindow::StartHelper(const std::string& molfile) {
    auto* helper = new HelperProcess(this);
    helper_ = helper;
    const QSize side = DrawingSize();
    // Remembered so the resize timer can tell whether the picture still fits its place.
    drawnSize_ = side;
    connect(helper, &HelperProcess::Done, this, &StructureWindow::HelperDone);
    connect(helper, &HelperProcess::Failed, this, [this](const QString& sentence) {
        StopHelper();
        ShowSentence(sentence);
    });
    patience_.start();
    QStringList arguments = {QString::number(side.width()), QString::number(side.height())};
    if (!highlight_.empty()) {
        // Options go ahead of the two sizes. With both set, the order is --hydrogens, --highlight,
        // the pattern, width, height.
        arguments = QStringList{QStringLiteral("--highlight"), QString::fromStdString(highlight_)} +
                    arguments;
    }
    if (hydrogens_->isChecked()) {
        arguments.prepend(QStringLiteral("--hydrogens"));
    }
    helper->Start(helperProgram_, arguments, HelperProcess::Life::OneShot);
    helper->Ask(molfile);
    // The molfile is sent without a length, so closing the input is what marks its end.
    helper->CloseInput();
}

void StructureWindow::AddCopyActions() {
    copySmiles_->setObjectName(QStringLiteral("StructureCopySmiles"));
    copyMolfile_->setObjectName(QStringLiteral("StructureCopyMolfile"));
    copyPicture_->setObjectName(QStringLiteral("StructureCopyPicture"));
    // The copy handlers read svg_ and molfile_ when triggered, not when connected, so one
    // connection serves every later picture.
    connect(copySmiles_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(PictureSmiles(svg_)); });
    connect(copyMolfile_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(DecodeForScreen(molfile_)); });
    connect(copyPicture_, &QAction::triggered, this, &StructureWindow::CopyPicture);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    picture_->addActions({copySmiles_, copyMolfile_, copyPicture_, separator});
}

// The drawing itself for programs that take SVG, and as shown for the others.
void StructureWindow::CopyPicture() {
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg_);
    data->setImageData(picture_->grab().toImage());
    QGuiApplication::clipboard()->setMimeData(data);
}

// The picture's place, also while a sentence takes it: the window less the captions under it.
QSize StructureWindow::DrawingSize() const {
    const QMargins margins = layout()->contentsMargins();
    // Both captions count whether or not they are visible, with the two gaps that set them off
    // from the picture. With margins of 9 and 46 for the captions, a window of 440 by 480 leaves
    // 422 by 416.
    const int captions =
        title_->sizeHint().height() + caption_->sizeHint().height() + 2 * layout()->spacing();
    const QSize side(width() - margins.left() - margins.right(),
                     height() - margins.top() - margins.bottom() - captions);
    // Keeps the size asked of the helper within the limits, even for a very small or very large
    // window.
    return side.expandedTo({kMinPictureSide, kMinPictureSide})
        .boundedTo({kMaxPictureSide, kMaxPictureSide});
}

// A helper still running is killed and forgotten: its end is no longer awaited.
void StructureWindow::StopHelper() {
    // Stopped along with the helper, or a late timeout would cover a finished picture with the
    // waiting message.
    patience_.stop();
    if (helper_ != nullptr) {
        helper_->End();
        helper_ = nullptr;
    }
}

void StructureWindow::HelperDone() {
    // Read first, because StopHelper ends the process and clears the pointer.
    const QByteArray svg = helper_->ReadOutput();
    StopHelper();
    if (!picture_->Load(svg)) {
        // molfile_ stays set, so being given the same record again does not start another helper
        // for a drawing that failed.
        ShowSentence(CannotBeDrawn("its picture cannot be read"));
    } else {
        ShowPicture(svg);
    }
}

void StructureWindow::ShowSentence(const QString& sentence) {
    picture_->hide();
    title_->hide();
    caption_->hide();
    sentence_->setText(sentence);
    sentence_->show();
    emit Settled();
}

void StructureWindow::ShowPicture(const QByteArray& svg) {
    // Kept for the copy actions, which need the SVG itself and the SMILES read from it.
    svg_ = svg;
    const QString caption = PictureDescription(svg);
    // A molecule the library cannot write as SMILES says why in its caption.
    copySmiles_->setEnabled(!PictureSmiles(svg).isEmpty());
    const std::string_view molfile = molfile_;
    // The title is the molfile's first line; without a newline, find gives npos and substr takes
    // the whole text.
    title_->setText(DecodeForScreen(molfile.substr(0, molfile.find('\n'))));
    caption_->setText(caption);
    sentence_->hide();
    picture_->show();
    // Hidden labels take no room in the layout, so an empty title or caption leaves it to the
    // picture.
    title_->setVisible(!title_->text().isEmpty());
    caption_->setVisible(!caption.isEmpty());
    emit Settled();
}

void StructureWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Each resize restarts the 200 ms wait: events at 0, 100 and 150 ms lead to one check at about
    // 350 ms.
    redraw_.start();
}

void StructureWindow::closeEvent(QCloseEvent* event) {
    StopHelper();
    // Forgotten so that the same record is drawn afresh when the window is used again, and no
    // timer or menu change starts a helper meanwhile.
    molfile_.clear();
    event->accept();
    emit Closed();
}
