// The Structure window: finds the molfile on show, runs the helper program on it under a time and
// memory limit, and shows its picture or one sentence.
#include "StructureWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <algorithm>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "BlockLayout.h"
#include "Errors.h"
#include "HelperProgram.h"
#include "LineView.h"
#include "Molfile.h"
#include "WindowPlacement.h"

namespace {

// The sanitizer reserves terabytes of address space up front; an address-space limit would stop
// every sanitized helper at its start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Outlives a viewer that dies while the helper draws.
constexpr rlim_t kHelperCpuSeconds = 10;

// The helper's message: its first line, bounded.
std::string Reason(const QByteArray& error) {
    const QByteArray line = error.left(error.indexOf('\n')).left(400).trimmed();
    return line.isEmpty() ? std::string("the helper program gave no reason") : line.toStdString();
}

QString Description(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("desc")) {
            return reader.readElementText();
        }
        if (reader.name() != QLatin1String("svg")) {
            reader.skipCurrentElement();
        }
    }
    return {};
}

} // namespace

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
    if (!renderer_.isValid()) {
        return;
    }
    QSizeF drawn = renderer_.defaultSize();
    drawn.scale(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(this);
    renderer_.render(&painter, target);
}

StructureWindow::StructureWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), helperProgram_(DefaultHelperProgram()),
      sentence_(new QLabel(this)), picture_(new StructurePicture(this)), title_(new QLabel(this)),
      caption_(new QLabel(this)) {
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
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sentence_, 1);
    layout->addWidget(picture_, 1);
    layout->addWidget(title_);
    layout->addWidget(caption_);

    timeLimit_.setSingleShot(true);
    timeLimit_.setInterval(kTimeLimitMs);
    connect(&timeLimit_, &QTimer::timeout, this, [this] {
        StopHelper();
        ShowSentence(QStringLiteral("The drawing took longer than %1 seconds and was stopped.")
                         .arg(kTimeLimitMs / 1000));
    });
    patience_.setSingleShot(true);
    patience_.setInterval(kPatienceMs);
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
        if (!molfile_.empty() && helper_ == nullptr && picture_->isVisible() &&
            DrawingSize() != drawnSize_) {
            StartHelper(molfile_);
        }
    });
    ShowSentence(QStringLiteral("No record is on show."));
}

StructureWindow::~StructureWindow() {
    StopHelper();
    ReapHelpers(*this);
}

void StructureWindow::ShowBeside(const QWidget& main, const QWidget& view) {
    WindowPlacement::ShowToolWindow(*this, kWantedSize, main, view);
}

QString StructureWindow::Sentence() const {
    return sentence_->isHidden() ? QString() : sentence_->text();
}

void StructureWindow::ShowStructureOf(const MemoryLineView& lines) {
    const MolfileSearch search =
        FindMolfile(lines.Count(), [&lines](std::size_t i) { return lines.Line(i); });
    const bool found = search.outcome == MolfileSearch::Outcome::Found;
    if (found && search.molfile == molfile_) {
        if (helper_ == nullptr) {
            emit Settled();
        }
        return;
    }
    StopHelper();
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
        ShowSentence(QStringLiteral("The molfile on show is larger than %1 MiB, too large to draw.")
                         .arg(kMaxMolfileBytes >> 20));
        return;
    }
}

void StructureWindow::StartHelper(const std::string& molfile) {
    auto* helper = new QProcess(this);
    helper_ = helper;
    const QSize side = DrawingSize();
    drawnSize_ = side;
    helper->setProgram(helperProgram_);
    helper->setArguments({QString::number(side.width()), QString::number(side.height())});
    LimitHelper(*helper, false);
    connect(helper, &QProcess::finished, this, &StructureWindow::HelperFinished);
    connect(helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            HelperFailedToStart();
        }
    });
    timeLimit_.start();
    patience_.start();
    helper->start();
    if (helper_ == helper && helper->state() != QProcess::NotRunning) {
        helper->write(molfile.data(), qint64(molfile.size()));
        helper->closeWriteChannel();
    }
}

void StructureWindow::LimitHelper(QProcess& helper, bool longLived) {
    // Runs in the child between fork and exec: only calls that are safe there.
    helper.setChildProcessModifier([longLived] {
        if (kLimitAddressSpace) {
            const rlimit memory{rlim_t(kMemoryLimitBytes), rlim_t(kMemoryLimitBytes)};
            setrlimit(RLIMIT_AS, &memory);
        }
        if (longLived) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        } else {
            const rlimit cpu{kHelperCpuSeconds, kHelperCpuSeconds};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    });
}

// The picture's place, also while a sentence takes it: the window less the captions under it.
QSize StructureWindow::DrawingSize() const {
    const QMargins margins = layout()->contentsMargins();
    const int captions =
        title_->sizeHint().height() + caption_->sizeHint().height() + 2 * layout()->spacing();
    const QSize side(width() - margins.left() - margins.right(),
                     height() - margins.top() - margins.bottom() - captions);
    return side.expandedTo({kMinPictureSide, kMinPictureSide})
        .boundedTo({kMaxPictureSide, kMaxPictureSide});
}

// A helper still running is killed and forgotten: its end is no longer awaited.
void StructureWindow::StopHelper() {
    timeLimit_.stop();
    patience_.stop();
    QProcess* helper = helper_;
    helper_ = nullptr;
    EndHelper(helper, *this);
}

void StructureWindow::EndHelper(QProcess* helper, const QObject& listener) {
    if (helper == nullptr) {
        return;
    }
    QObject::disconnect(helper, nullptr, &listener, nullptr);
    if (helper->state() == QProcess::NotRunning) {
        helper->deleteLater();
        return;
    }
    QObject::connect(helper, &QProcess::finished, helper, &QObject::deleteLater);
    helper->kill();
}

void StructureWindow::ReapHelpers(const QObject& owner) {
    for (QProcess* helper : owner.findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        helper->waitForFinished();
    }
}

void StructureWindow::HelperFinished(int exitCode, QProcess::ExitStatus status) {
    const QByteArray svg = helper_->readAllStandardOutput();
    const QByteArray error = helper_->readAllStandardError();
    StopHelper();
    if (status == QProcess::CrashExit) {
        ShowSentence(QStringLiteral("The drawing stopped unexpectedly: the helper program "
                                    "crashed."));
    } else if (exitCode != 0) {
        ShowSentence(
            DecodeForScreen(AsSentence("The structure cannot be drawn: " + Reason(error))));
    } else if (!picture_->Load(svg)) {
        ShowSentence(QStringLiteral("The structure cannot be drawn: its picture cannot be read."));
    } else {
        ShowPicture(Description(svg));
    }
}

void StructureWindow::HelperFailedToStart() {
    StopHelper();
    ShowSentence(QStringLiteral("The structure cannot be drawn: the helper program %1 does not "
                                "start.")
                     .arg(helperProgram_));
}

void StructureWindow::ShowSentence(const QString& sentence) {
    picture_->hide();
    title_->hide();
    caption_->hide();
    sentence_->setText(sentence);
    sentence_->show();
    emit Settled();
}

void StructureWindow::ShowPicture(const QString& caption) {
    const std::string_view molfile = molfile_;
    title_->setText(DecodeForScreen(molfile.substr(0, molfile.find('\n'))));
    caption_->setText(caption);
    sentence_->hide();
    picture_->show();
    title_->setVisible(!title_->text().isEmpty());
    caption_->setVisible(!caption.isEmpty());
    emit Settled();
}

void StructureWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw_.start();
}

void StructureWindow::closeEvent(QCloseEvent* event) {
    StopHelper();
    molfile_.clear();
    event->accept();
    emit Closed();
}
