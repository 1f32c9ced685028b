// The Table window's query: run from the bar on a pass of its own, its matches shown as they
// come, its state and unknown field names told in the bar.
#include <QLineEdit>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "BlockLayout.h"
#include "Errors.h"
#include "QueryBar.h"
#include "TableWindow.h"
#include "text/TextRules.h"

// The new pass's set is shown before the last one's goes.
void TableWindow::RunQuery(const QString& text) {
    if (!model_->Index()) {
        return;
    }
    std::optional<RecordQuery> query;
    try {
        query.emplace(text.toStdString());
    } catch (const EQueryError& refused) {
        bar_->ShowRefusal(QString::fromStdString(refused.Message()), refused.Column());
        return;
    }
    queryFields_ = query->FieldNames();
    queryText_ = text;
    // A notice of a pass already replaced tells of nothing.
    const auto later = [this, run = ++queryRuns_](void (TableWindow::*step)()) {
        return [this, run, step] {
            QMetaObject::invokeMethod(
                this,
                [this, run, step] {
                    if (run == queryRuns_) {
                        (this->*step)();
                    }
                },
                Qt::QueuedConnection);
        };
    };
    // A query that asks of the molecules has the structure helpers answer it, the same program
    // as draws the table's pictures.
    std::shared_ptr<StructureOracle> helpers;
    if (!query->Question().Empty()) {
        helpers = oracleMaker_ ? oracleMaker_() : Helpers();
    }
    SetHighlight(query->Question().patterns.empty() ? std::string()
                                                    : query->Question().patterns.front());
    auto pass = std::make_unique<QueryPass>(
        model_->Path(), std::move(*query), model_->Index(), InputFile::kDefaultBlockSize,
        std::move(helpers),
        RecordPass::Notices{later(&TableWindow::QueryProgressed), later(&TableWindow::QueryEnded)},
        nullptr, screened_);
    model_->Filter(&pass->Matches());
    query_ = std::move(pass);
    querying_ = true;
    bar_->Remember(text);
    view_->scrollToTop();
    ShowQueryState();
    emit MatchesChanged();
}

void TableWindow::ClearQuery() {
    model_->Filter(nullptr);
    query_.reset();
    SetHighlight({});
    querying_ = false;
    bar_->Edit().clear();
    ShowQueryState();
    if (following_ > 0) {
        SelectRecord(following_);
    }
    emit MatchesChanged();
}

// The pictures in the cells redraw with the new highlight as the view asks for them again.
void TableWindow::SetHighlight(const std::string& pattern) {
    if (pattern == highlight_) {
        return;
    }
    highlight_ = pattern;
    model_->Pictures().SetHighlight(pattern);
    view_->viewport()->update();
    emit HighlightChanged(pattern);
}

void TableWindow::QueryProgressed() {
    if (!query_) {
        return;
    }
    model_->MatchesGrew();
    ShowQueryState();
    emit MatchesChanged();
}

// A pass that failed keeps what it found before, and the user is told why.
void TableWindow::QueryEnded() {
    querying_ = false;
    QueryProgressed();
    if (query_ && query_->Now() == RecordPass::State::Failed) {
        emit Failed(query_->Failure());
    }
}

void TableWindow::ShowQueryState() {
    if (!query_) {
        bar_->ShowProgress(-1);
        bar_->ShowCount({}, {});
        return;
    }
    const bool ended = !querying_;
    bar_->ShowProgress(ended ? -1 : query_->PercentRead());
    const std::shared_ptr<const RecordIndex>& index = model_->Index();
    const std::int64_t total = index ? index->Total().value_or(index->RecordsKnown()) : 0;
    QString count = QString::fromStdString(WithThousands(query_->Matches().Count())) +
                    QStringLiteral(" of ") +
                    QString::fromStdString(WithThousands(static_cast<std::uint64_t>(total))) +
                    QStringLiteral(" records match");
    const RecordPass::State state = query_->Now();
    if (!ended || state != RecordPass::State::Done) {
        count += QStringLiteral(" so far");
    }
    count += QueryBar::UnansweredNote(query_->Structures());
    bar_->ShowCount(count, ended && state == RecordPass::State::Stopped
                               ? QStringLiteral("Cancelled.")
                               : UnknownFieldsNote());
}

// A name no record has so far is no error: it matches nothing, and the window says so.
QString TableWindow::UnknownFieldsNote() const {
    QStringList unknown;
    for (const std::string& name : queryFields_) {
        if (std::ranges::find(model_->ColumnNames(), name) == model_->ColumnNames().end()) {
            unknown << DecodeForScreen(name);
        }
    }
    if (unknown.isEmpty()) {
        return {};
    }
    return QStringLiteral("No record so far has a field named <%1>.")
        .arg(unknown.join(QStringLiteral(">, <")));
}

void TableWindow::OfferFieldNames() {
    QStringList names;
    for (const std::string& name : model_->ColumnNames()) {
        names << DecodeForScreen(name);
    }
    bar_->OfferFieldNames(names);
}
