// The Table window's copy of its selected cells: the progress dialog with Cancel while their rows
// are read, and the clipboard once they are in.
#pragma once

#include <QModelIndexList>
#include <QObject>
#include <exception>

class CancelProgress;
class QWidget;
class RecordTableModel;

class TableCopy : public QObject {
    Q_OBJECT
public:
    // window carries the progress dialog.
    TableCopy(QWidget& window, RecordTableModel& model);

    // Starts a copy of cells, unless one runs.
    void Start(const QModelIndexList& cells);
    void Cancel();
    bool Running() const;

signals:
    // A row could not be read: the clipboard is left as it was.
    void Failed(const std::exception_ptr& failure);

private:
    void End();

    QWidget& window_;
    RecordTableModel& model_;
    CancelProgress* progress_ = nullptr;
};
