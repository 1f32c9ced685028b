// The Table window's query bar: the query's line with its history and field name completions,
// Clear, and while a query runs its progress and Cancel; what the window says of the query.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>

#include "KeyUses.h"
#include "sd/StructureAsker.h"

class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStringListModel;

class QueryBar : public QWidget {
    Q_OBJECT
public:
    explicit QueryBar(QWidget* parent);

    QString Text() const;
    QLineEdit& Edit() { return *edit_; }
    // The data field names offered as "<name>" where a name is typed.
    void OfferFieldNames(const QStringList& names);
    // The query ran: first in the history, once.
    void Remember(const QString& text);
    // The query was refused: the caret at its column (counted in bytes of UTF-8, from 1).
    void ShowRefusal(const QString& sentence, std::size_t column);
    // What is known of the matches, and a note on the query ("" for none).
    void ShowCount(const QString& count, const QString& note);
    // percent while the query runs; a negative one once it has ended.
    void ShowProgress(int percent);
    // The keys the query line answers, as Help lists them.
    QList<KeyUse> KeyUses() const;
    // What follows the count where the helpers gave no answer for some molecules: "; 12 records
    // could not be read, 3 timed out"; empty where they answered every one.
    static QString UnansweredNote(const StructureCounts& counts);

signals:
    void RunAsked(const QString& text);
    void ClearAsked();
    void CancelAsked();

private:
    void OfferCompletions();
    void Complete(const QString& completion);
    // Where the field name at the caret starts, or -1 where the caret is not in one.
    int NameStart() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QComboBox* history_;
    QLineEdit* edit_;
    QCompleter* completer_;
    QStringListModel* names_;
    QPushButton* clear_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QLabel* count_;
    QLabel* message_;
};
