// The table's structure pictures: a shared queue of the molfiles on screen, handed one at a time
// to whichever helper is free, each under the per-molecule time limit; a helper that dies or
// hangs is ended, its cell marked, and a new one started for the next molfile.
#include "StructureCells.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <functional>

#include "BlockLayout.h"
#include "Errors.h"
#include "HelperProgram.h"
#include "StructureWindow.h"

namespace {

// An answer's header line is never longer; a picture never larger.
constexpr qsizetype kMaxAnswerHeader = 64;
constexpr qsizetype kMaxAnswerBytes = qsizetype{64} << 20;
// What the helper's messages keep of their last bytes.
constexpr qsizetype kKeptErrors = 400;

QByteArray KeyOf(std::int64_t record, const std::string& molfile) {
    return QByteArray::number(static_cast<qlonglong>(record)) + ':' +
           QByteArray::number(static_cast<qulonglong>(std::hash<std::string>{}(molfile)));
}

QPixmap Rendered(QSvgRenderer& renderer) {
    const qreal scale = qGuiApp->devicePixelRatio();
    QPixmap pixmap(StructureCells::kPictureSize * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(StructureCells::kPictureSize, Qt::KeepAspectRatio);
    const QSizeF room = StructureCells::kPictureSize;
    renderer.render(&painter,
                    QRectF((room.width() - drawn.width()) / 2, (room.height() - drawn.height()) / 2,
                           drawn.width(), drawn.height()));
    return pixmap;
}

// A small round mark holding one character: "?" for a molecule not drawn, "!" for a helper that
// failed on it.
QPixmap Mark(QChar sign, const QColor& colour) {
    const qreal scale = qGuiApp->devicePixelRatio();
    const int side = StructureCells::kPictureSize.height() / 2;
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(side * 2 / 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QString(sign));
    return pixmap;
}

StructureCells::Cell MarkCell(StructureCells::Cell::Kind kind, const QString& reason) {
    StructureCells::Cell cell;
    cell.kind = kind;
    cell.reason = reason;
    cell.pixmap = kind == StructureCells::Cell::Kind::Failed ? Mark(u'!', QColor(196, 40, 40))
                                                             : Mark(u'?', QColor(128, 128, 128));
    return cell;
}

} // namespace

StructureCells::StructureCells(QObject* parent)
    : QObject(parent), helperProgram_(DefaultHelperProgram()) {
    for (Helper& helper : helpers_) {
        helper.timeLimit = new QTimer(this);
        helper.timeLimit->setSingleShot(true);
        connect(helper.timeLimit, &QTimer::timeout, this, [this, &helper] {
            HelperFailed(helper, QStringLiteral("The drawing took longer than %1 seconds and was "
                                                "stopped.")
                                     .arg(helper.timeLimit->interval() / 1000));
        });
    }
}

StructureCells::~StructureCells() {
    Clear();
    StructureWindow::ReapHelpers(*this);
}

const StructureCells::Cell* StructureCells::Find(std::int64_t record, const std::string& molfile) {
    QByteArray key = KeyOf(record, molfile);
    if (const Cell* cell = cells_.object(key)) {
        return cell;
    }
    if (asked_.insert(key).second) {
        queue_.push_back({record, std::move(key), molfile});
        Pump();
    }
    return nullptr;
}

void StructureCells::Clear() {
    queue_.clear();
    asked_.clear();
    cells_.clear();
    for (Helper& helper : helpers_) {
        StopHelper(helper);
    }
}

int StructureCells::InFlight() const {
    int drawing = 0;
    for (const Helper& helper : helpers_) {
        drawing += helper.drawing ? 1 : 0;
    }
    return drawing;
}

// Hands the next wanted request to each free helper; a request whose row left the screen is
// dropped unsent, and asked again if the row comes back.
void StructureCells::Pump() {
    for (Helper& helper : helpers_) {
        while (!helper.drawing && !queue_.empty()) {
            Request request = std::move(queue_.front());
            queue_.pop_front();
            if (wanted_ && !wanted_(request.record)) {
                asked_.erase(request.key);
                continue;
            }
            Send(helper, std::move(request));
        }
    }
}

void StructureCells::Send(Helper& helper, Request request) {
    const std::string header =
        std::to_string(nextId_) + ' ' + std::to_string(request.molfile.size()) + '\n';
    helper.id = nextId_++;
    helper.drawing = std::move(request);
    if ((helper.process == nullptr || helper.process->state() == QProcess::NotRunning) &&
        !StartHelper(helper)) {
        return;
    }
    ++sent_;
    // A new helper's first molecule waits for its warm-up too.
    helper.timeLimit->start(helper.answered ? StructureWindow::kTimeLimitMs
                                            : 2 * StructureWindow::kTimeLimitMs);
    helper.process->write(header.data(), qint64(header.size()));
    helper.process->write(helper.drawing->molfile.data(), qint64(helper.drawing->molfile.size()));
}

bool StructureCells::StartHelper(Helper& helper) {
    EndProcess(helper);
    auto* process = new QProcess(this);
    helper.process = process;
    helper.answer.clear();
    helper.errors.clear();
    helper.answered = false;
    process->setProgram(helperProgram_);
    process->setArguments({QStringLiteral("--batch"), QString::number(kPictureSize.width()),
                           QString::number(kPictureSize.height())});
    StructureWindow::LimitHelper(*process, true);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, &helper] { ReadAnswers(helper); });
    connect(process, &QProcess::readyReadStandardError, this, [&helper] {
        helper.errors = (helper.errors + helper.process->readAllStandardError()).right(kKeptErrors);
    });
    connect(process, &QProcess::finished, this, [this, &helper](int, QProcess::ExitStatus) {
        const QByteArray errors = helper.errors + helper.process->readAllStandardError();
        const QByteArray line = errors.left(errors.indexOf('\n')).trimmed();
        HelperFailed(helper, line.isEmpty() ? QStringLiteral("The helper program stopped while "
                                                             "drawing this molecule.")
                                            : QStringLiteral("The helper program stopped while "
                                                             "drawing this molecule: %1")
                                                  .arg(QString::fromUtf8(line)));
    });
    connect(process, &QProcess::errorOccurred, this, [this, &helper](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            HelperFailed(
                helper,
                QStringLiteral("The helper program %1 does not start.").arg(helperProgram_));
        }
    });
    ++started_;
    process->start();
    return helper.process == process;
}

void StructureCells::StopHelper(Helper& helper) {
    helper.timeLimit->stop();
    helper.drawing.reset();
    EndProcess(helper);
}

// The process is killed and forgotten: its end is no longer awaited.
void StructureCells::EndProcess(Helper& helper) {
    QProcess* process = helper.process;
    helper.process = nullptr;
    StructureWindow::EndHelper(process, *this);
}

void StructureCells::ReadAnswers(Helper& helper) {
    helper.answer += helper.process->readAllStandardOutput();
    for (;;) {
        const qsizetype end = helper.answer.indexOf('\n');
        if (end < 0) {
            if (helper.answer.size() > kMaxAnswerHeader) {
                HelperFailed(helper, QStringLiteral("The helper program gave an answer that "
                                                    "cannot be read."));
            }
            return;
        }
        const QList<QByteArray> words = helper.answer.left(end).split(' ');
        bool idRead = false;
        bool lengthRead = false;
        const qulonglong id = words.value(0).toULongLong(&idRead);
        const qlonglong length = words.value(2).toLongLong(&lengthRead);
        const QByteArray kind = words.value(1);
        if (end > kMaxAnswerHeader || words.size() != 3 || !idRead || !lengthRead ||
            !helper.drawing || id != helper.id || (kind != "P" && kind != "E") || length < 0 ||
            length > kMaxAnswerBytes) {
            HelperFailed(helper, QStringLiteral("The helper program gave an answer that cannot "
                                                "be read."));
            return;
        }
        if (helper.answer.size() - end - 1 < length) {
            return;
        }
        const QByteArray payload = helper.answer.mid(end + 1, length);
        helper.answer.remove(0, end + 1 + length);
        if (kind == "E") {
            Settle(helper, MarkCell(Cell::Kind::NotDrawn,
                                    DecodeForScreen(AsSentence("The structure cannot be drawn: " +
                                                               payload.toStdString()))));
            continue;
        }
        QSvgRenderer renderer(payload);
        if (!renderer.isValid()) {
            Settle(helper, MarkCell(Cell::Kind::NotDrawn,
                                    QStringLiteral("The structure's picture cannot be read.")));
            continue;
        }
        Cell cell;
        cell.pixmap = Rendered(renderer);
        Settle(helper, std::move(cell));
    }
}

void StructureCells::Settle(Helper& helper, Cell cell) {
    helper.timeLimit->stop();
    helper.answered = true;
    const Request request = std::move(*helper.drawing);
    helper.drawing.reset();
    asked_.erase(request.key);
    cells_.insert(request.key, new Cell(std::move(cell)));
    emit Drawn(request.record);
    Pump();
}

// The cell being drawn shows the failure; the helper is ended, and the next request starts a new
// one.
void StructureCells::HelperFailed(Helper& helper, const QString& reason) {
    std::optional<Request> request = std::move(helper.drawing);
    StopHelper(helper);
    if (request) {
        helper.drawing = std::move(request);
        Settle(helper, MarkCell(Cell::Kind::Failed, reason));
    } else {
        Pump();
    }
}
