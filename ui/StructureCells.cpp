// The table's structure pictures: a shared queue of the molfiles on screen, handed one at a time
// to whichever helper is free, each under the per-molecule time limit; a helper that dies or
// hangs is ended, its cell marked, and a new one started for the next molfile.
#include "StructureCells.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <functional>

#include "BlockLayout.h"
#include "HelperProcess.h"
#include "HelperProtocol.h"

namespace {

// Supplies the table's structure pictures from a cache, and has helper processes draw those it
// lacks. Find queues a request on a miss, Pump hands it to an idle helper, and the output gathers
// in that helper's buffer until ReadAnswer can cut out a whole answer. Settle then caches the
// cell, emits Drawn and pumps again, for failures as well as pictures. asked_ holds the key of a
// request from Find until it is settled or dropped, so repeated paints queue it once. The key
// joins record, molfile hash and highlight, so a change in any of them misses the cache.
QByteArray KeyOf(std::int64_t record, const std::string& molfile, const std::string& highlight) {
    return QByteArray::number(static_cast<qlonglong>(record)) + ':' +
           QByteArray::number(static_cast<qulonglong>(std::hash<std::string>{}(molfile))) + ':' +
           QByteArray::fromStdString(highlight);
}

// The pixmap holds physical pixels while the painter works in device-independent ones: at a ratio
// of 2 it is 200 by 120 pixels, still painted as 100 by 60.
QPixmap Rendered(QSvgRenderer& renderer) {
    const qreal scale = qGuiApp->devicePixelRatio();
    QPixmap pixmap(StructureCells::kPictureSize * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    QSizeF drawn = renderer.defaultSize();
    // A drawing of 200 by 200 shrinks to 60 by 60 and lands at x = 20, y = 0.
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
    // With a cell 60 high the mark is 30 across and its character 20 pixels high.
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
    : QObject(parent), helperProgram_(HelperProcess::DefaultProgram()) {}

// Ends the helpers while the members their handlers use still exist; the base class deletes child
// objects only afterwards.
StructureCells::~StructureCells() {
    Clear();
}

// The cache owns the returned cell, and a later insertion or Clear can delete it, so use the
// pointer at once and don't keep it.
const StructureCells::Cell* StructureCells::Find(std::int64_t record, const std::string& molfile) {
    QByteArray key = KeyOf(record, molfile, highlight_);
    if (const Cell* cell = cells_.object(key)) {
        return cell;
    }
    // The set takes a copy of the key, which leaves the original free to be moved into the
    // request.
    if (asked_.insert(key).second) {
        queue_.push_back({record, std::move(key), molfile, highlight_});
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

// The setting is not part of the key and reaches a helper only as a start argument, so both the
// cached pictures and the running helpers must go.
void StructureCells::ShowAllHydrogens(bool all) {
    if (all != allHydrogens_) {
        allHydrogens_ = all;
        Clear();
    }
}

// The requests still queued were for the old highlight; the view asks again for those it shows.
void StructureCells::SetHighlight(const std::string& pattern) {
    // Cut before the comparison, so going from one overlong pattern to another changes nothing.
    const std::string highlight = pattern.size() <= kMaxBatchPatternBytes ? pattern : std::string();
    if (highlight == highlight_) {
        return;
    }
    highlight_ = highlight;
    // Requests already with a helper keep their keys and settle under the old highlight. Cached
    // pictures stay too, and are found again if the old pattern returns.
    for (const Request& request : queue_) {
        asked_.erase(request.key);
    }
    queue_.clear();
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
        // Loops past unwanted requests until one is sent; Send fills helper.drawing, which ends
        // the loop.
        while (!helper.drawing && !queue_.empty()) {
            Request request = std::move(queue_.front());
            queue_.pop_front();
            if (wanted_ && !wanted_(request.record)) {
                // Without this, Find would take the request as still pending and never queue it
                // again.
                asked_.erase(request.key);
                continue;
            }
            Send(helper, std::move(request));
        }
    }
}

void StructureCells::Send(Helper& helper, Request request) {
    // Uses nextId_ before it is advanced below, so the header and helper.id carry the same number.
    // It must also be built before request is moved from.
    const std::string header =
        BatchRequestLine({nextId_, request.molfile.size(), request.highlight.size()});
    helper.id = nextId_++;
    helper.drawing = std::move(request);
    if (helper.process == nullptr) {
        StartHelper(helper);
    }
    ++sent_;
    helper.process->Ask(header + helper.drawing->highlight + helper.drawing->molfile);
}

void StructureCells::StartHelper(Helper& helper) {
    auto* process = new HelperProcess(this);
    helper.process = process;
    helper.answer.clear();
    // Capturing the helper by reference holds because helpers_ is a member array whose elements
    // never move.
    connect(process, &HelperProcess::OutputReady, this, [this, &helper] { ReadAnswers(helper); });
    connect(process, &HelperProcess::Failed, this,
            [this, &helper](const QString& sentence) { HelperFailed(helper, sentence); });
    ++started_;
    QStringList arguments = {QStringLiteral("--batch"), QString::number(kPictureSize.width()),
                             QString::number(kPictureSize.height())};
    if (allHydrogens_) {
        arguments.prepend(QStringLiteral("--hydrogens"));
    }
    process->Start(helperProgram_, arguments, HelperProcess::Life::LongLived);
}

// The process is killed and forgotten: its end is no longer awaited.
void StructureCells::StopHelper(Helper& helper) {
    // The request is lost here and its key stays in asked_; a caller that still needs the request
    // takes it out first, as HelperFailed does.
    helper.drawing.reset();
    if (helper.process != nullptr) {
        helper.process->End();
        helper.process = nullptr;
    }
}

void StructureCells::ReadAnswers(Helper& helper) {
    helper.answer += helper.process->ReadOutput();
    while (ReadAnswer(helper)) {
    }
}

// An answer is a header line, a newline, then as many payload bytes as the header says. Output may
// arrive in pieces, so nothing is removed from the buffer until all of it is there.
bool StructureCells::ReadAnswer(Helper& helper) {
    const qsizetype end = helper.answer.indexOf('\n');
    // No newline yet is fine only up to the header limit; beyond it the output counts as
    // unreadable, so the buffer can't grow without end.
    if (end < 0 && helper.answer.size() <= qsizetype(kMaxBatchHeaderBytes)) {
        return false;
    }
    const std::optional<BatchAnswerHeader> header =
        end < 0 || end > qsizetype(kMaxBatchHeaderBytes)
            ? std::nullopt
            : ParseBatchAnswer({helper.answer.constData(), std::size_t(end)});
    if (!header || !helper.drawing || header->id != helper.id) {
        HelperFailed(helper,
                     CannotBeDrawn("the helper program gave an answer that cannot be read"));
        return false;
    }
    // With the newline at 12 and 50 bytes held, 37 are payload; a length of 40 waits for 3 more,
    // and then 53 bytes are removed.
    if (std::uint64_t(helper.answer.size() - end - 1) < header->length) {
        return false;
    }
    const QByteArray payload = helper.answer.mid(end + 1, qsizetype(header->length));
    helper.answer.remove(0, end + 1 + qsizetype(header->length));
    // Comes before Settle, which may send the next request to this same process.
    helper.process->Answered();
    if (header->kind == BatchAnswerKind::NotDrawn) {
        Settle(helper, MarkCell(Cell::Kind::NotDrawn,
                                CannotBeDrawn(OneLineReason(
                                    {payload.constData(), std::size_t(payload.size())}))));
        return true;
    }
    QSvgRenderer renderer(payload);
    if (!renderer.isValid()) {
        Settle(helper, MarkCell(Cell::Kind::NotDrawn, CannotBeDrawn("its picture cannot be read")));
        return true;
    }
    Cell cell;
    cell.pixmap = Rendered(renderer);
    // Drops the first line of the description and keeps the rest; a single line leaves the reason
    // empty.
    cell.reason = PictureDescription(payload).section(u'\n', 1);
    Settle(helper, std::move(cell));
    return true;
}

void StructureCells::Settle(Helper& helper, Cell cell) {
    const Request request = std::move(*helper.drawing);
    // The helper must be free before Pump runs, and the cell cached before Drawn, so that a Find
    // made in answer to the signal succeeds.
    helper.drawing.reset();
    asked_.erase(request.key);
    // QCache takes ownership and evicts the least recently used cells beyond its limit; an evicted
    // one is simply asked for again.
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
        // Put back because Settle takes its request from here. The cached mark also keeps the same
        // molfile from being retried on every paint.
        helper.drawing = std::move(request);
        Settle(helper, MarkCell(Cell::Kind::Failed, reason));
    } else {
        Pump();
    }
}
