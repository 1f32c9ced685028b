// The query bar: its line, history and completions; the window runs the query.
#include "QueryBar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <array>

#include "text/TextRules.h"

// Turns typing, keys and buttons into RunAsked, ClearAsked and CancelAsked for the owner, and
// shows what the owner reports back through the Show methods. An edit by the user goes to
// OfferCompletions, which asks NameStart for the name at the caret and opens the list; a choice
// there ends in Complete, which asks NameStart again and replaces that name. Refusals and notes
// share one label, so the later text replaces the earlier.
QueryBar::QueryBar(QWidget* parent)
    : QWidget(parent), history_(new QComboBox(this)), completer_(new QCompleter(this)),
      names_(new QStringListModel(this)), clear_(new QPushButton(QStringLiteral("Clear"), this)),
      progress_(new QProgressBar(this)), cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      count_(new QLabel(this)), message_(new QLabel(this)) {
    setObjectName(QStringLiteral("QueryBar"));
    history_->setObjectName(QStringLiteral("QueryHistory"));
    // Comes before setCompleter and lineEdit: a combo box has a line edit only while it is
    // editable, and edit_ would be null without it.
    history_->setEditable(true);
    // The window adds a query to the history once it runs; the history completes nothing.
    history_->setInsertPolicy(QComboBox::NoInsert);
    history_->setCompleter(nullptr);
    history_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_ = history_->lineEdit();
    edit_->setObjectName(QStringLiteral("QueryEdit"));
    edit_->setPlaceholderText(QStringLiteral("Query, such as <Energy> < -100 and <Cluster> = 1"));
    edit_->setClearButtonEnabled(false);

    completer_->setObjectName(QStringLiteral("QueryCompleter"));
    completer_->setModel(names_);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    // setWidget leaves the text to this class. Given to the line edit with setCompleter, the
    // completer would match the whole query and replace it, not just the name at the caret.
    completer_->setWidget(edit_);
    // Enter on a completion completes; it does not also run the query.
    completer_->popup()->installEventFilter(this);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& completion) { Complete(completion); });
    // textEdited, unlike textChanged, is silent on setText, so Remember and Complete do not open
    // the list again.
    connect(edit_, &QLineEdit::textEdited, this, [this] { OfferCompletions(); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { emit RunAsked(Text()); });

    auto* clear = new QAction(QStringLiteral("Clear the query"), this);
    clear->setShortcut(Qt::Key_Escape);
    clear->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(clear, &QAction::triggered, this, [this] { emit ClearAsked(); });
    // Adding the action to the bar makes Escape work while the focus is in the bar or a child of
    // it, and puts it among the actions that KeyUses lists.
    addAction(clear);
    clear_->setObjectName(QStringLiteral("QueryClear"));
    connect(clear_, &QPushButton::clicked, this, [this] { emit ClearAsked(); });

    progress_->setObjectName(QStringLiteral("QueryProgress"));
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(120);
    progress_->hide();
    cancel_->setObjectName(QStringLiteral("QueryCancel"));
    cancel_->hide();
    connect(cancel_, &QPushButton::clicked, this, [this] { emit CancelAsked(); });

    count_->setObjectName(QStringLiteral("QueryCount"));
    message_->setObjectName(QStringLiteral("QueryMessage"));
    message_->setWordWrap(true);

    auto* line = new QHBoxLayout;
    line->addWidget(history_, 1);
    line->addWidget(clear_);
    line->addWidget(progress_);
    line->addWidget(cancel_);
    line->addWidget(message_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(line);
    layout->addWidget(count_);
    count_->hide();
}

QList<KeyUse> QueryBar::KeyUses() const {
    // Qt's line edit tells Enter, which runs the query.
    static constexpr std::array<WidgetKey<QueryBar>, 1> kRun{
        {{QKeySequence::InsertParagraphSeparator, "Run the query", nullptr}}};
    // Enter has no action behind it, so it is listed by hand; Escape comes from the bar's actions.
    return UsesOfKeys(std::span<const WidgetKey<QueryBar>>(kRun)) + UsesOfActions(actions());
}

QString QueryBar::Text() const {
    return edit_->text();
}

void QueryBar::OfferFieldNames(const QStringList& names) {
    QStringList offered;
    offered.reserve(names.size());
    for (const QString& name : names) {
        offered << u'<' + name + u'>';
    }
    // setStringList resets the model, so unchanged names leave an open completion list
    // undisturbed.
    if (offered != names_->stringList()) {
        names_->setStringList(offered);
    }
}

void QueryBar::Remember(const QString& text) {
    // An earlier entry is removed and put back on top: A, B, C becomes B, A, C when B runs again.
    // Queries that differ only in case stay two entries.
    const int at = history_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) {
        history_->removeItem(at);
    }
    history_->insertItem(0, text);
    history_->setCurrentIndex(0);
    // Set last, since removing or inserting an item can change the line's text.
    edit_->setText(text);
}

void QueryBar::ShowRefusal(const QString& sentence, std::size_t column) {
    const QByteArray bytes = edit_->text().toUtf8();
    const auto before = static_cast<qsizetype>(column > 0 ? column - 1 : 0);
    edit_->setFocus();
    // Decoding the bytes before the column turns a byte count into a caret position. In "é = 1"
    // the é takes two bytes, so the "=" is at column 4; the 3 bytes before it decode to 2
    // characters, and the caret lands just before the "=". A column past the end puts the caret at
    // the end.
    edit_->setCursorPosition(static_cast<int>(QString::fromUtf8(bytes.left(before)).size()));
    message_->setText(sentence);
}

void QueryBar::ShowCount(const QString& count, const QString& note) {
    count_->setText(count);
    count_->setVisible(!count.isEmpty());
    message_->setText(note);
}

void QueryBar::ShowProgress(int percent) {
    // Zero percent still counts as running; only a negative value hides the progress and Cancel.
    const bool running = percent >= 0;
    progress_->setVisible(running);
    cancel_->setVisible(running);
    if (running) {
        progress_->setValue(percent);
    }
}

// A name starts at a '<' with no '>' between it and the caret, where a term may start: after
// the line's start, a blank or a parenthesis.
int QueryBar::NameStart() const {
    const QString before = edit_->text().left(edit_->cursorPosition());
    const qsizetype open = before.lastIndexOf(u'<');
    // A '>' after the last '<' means the name is already closed, as with the caret behind a
    // finished name.
    if (open < 0 || before.indexOf(u'>', open) >= 0) {
        return -1;
    }
    const QString lead = before.left(open).trimmed();
    if (lead.isEmpty() || lead.endsWith(u'(')) {
        return static_cast<int>(open);
    }
    // Elsewhere a '<' is taken as a comparison. In "<A> < 1 and <B" with the caret at the end, the
    // word before the last '<' is "and", and the result is 12; with the caret after the 1, the
    // word is "<a>", and the result is -1.
    const QString word = lead.section(u' ', -1).toLower();
    if (word != QStringLiteral("and") && word != QStringLiteral("or") &&
        word != QStringLiteral("not")) {
        return -1;
    }
    return static_cast<int>(open);
}

void QueryBar::OfferCompletions() {
    const int start = NameStart();
    if (start < 0) {
        completer_->popup()->hide();
        return;
    }
    // The prefix keeps its '<', since the offered names carry theirs too.
    completer_->setCompletionPrefix(edit_->text().mid(start, edit_->cursorPosition() - start));
    if (completer_->completionCount() == 0) {
        completer_->popup()->hide();
        return;
    }
    completer_->complete();
}

void QueryBar::Complete(const QString& completion) {
    // Worked out anew from the caret as it is now; outside a name the line stays unchanged.
    const int start = NameStart();
    if (start < 0) {
        return;
    }
    const int caret = edit_->cursorPosition();
    QString text = edit_->text();
    // Only the part up to the caret is replaced: "<en" with the caret at 3 becomes "<Energy>" with
    // the caret at 8. Text after the caret stays.
    text.replace(start, caret - start, completion);
    edit_->setText(text);
    // setText leaves the caret at the end of the line, so it is moved back behind the name.
    edit_->setCursorPosition(start + static_cast<int>(completion.size()));
}

// Enter in the list takes the completion chosen, or the first one.
bool QueryBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == completer_->popup() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndex current = completer_->popup()->currentIndex();
            completer_->popup()->hide();
            Complete(current.isValid() ? current.data().toString()
                                       : completer_->currentCompletion());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Records the helpers gave no answer for are told, never passed over silently.
QString QueryBar::UnansweredNote(const StructureCounts& counts) {
    QStringList notes;
    const auto add = [&notes](std::int64_t count, const char* one, const char* many) {
        // A zero count adds no phrase: 1 unreadable, 0 timed out and 2 failed give "; 1 record
        // could not be read, 2 stopped the structure helper".
        if (count > 0) {
            const QString number =
                QString::fromStdString(WithThousands(static_cast<std::uint64_t>(count)));
            notes << QString::fromUtf8(count == 1 ? one : many).arg(number);
        }
    };
    add(counts.unreadable, "%1 record could not be read", "%1 records could not be read");
    add(counts.timedOut, "%1 timed out", "%1 timed out");
    add(counts.failed, "%1 stopped the structure helper", "%1 stopped the structure helper");
    return notes.isEmpty() ? QString() : QStringLiteral("; ") + notes.join(QStringLiteral(", "));
}
