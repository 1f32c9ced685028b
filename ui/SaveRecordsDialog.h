// The dialog of Save Records As: the new file's name, whose ending gives the format, and which
// records it takes, in which order.
#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>

class QComboBox;

class SaveRecordsDialog : public QFileDialog {
    Q_OBJECT
public:
    // In the order the dialog lists them.
    enum class What { Matching, Selected, OnShow, Every };
    enum class Order { File, Table };
    struct Choice {
        QString path;
        What what = What::Every;
        Order order = Order::File;
    };
    // What the window can offer now: the matching records while the table has a query, its
    // selected rows, the record on show.
    struct Offer {
        bool matching = false;
        bool selected = false;
        bool onShow = false;
    };

    explicit SaveRecordsDialog(QWidget* parent);

    // Runs the dialog modally with what is on offer; a choice no longer offered gives way to
    // every record. None when the user cancels.
    std::optional<Choice> Execute(const Offer& offer);

private:
    void AddChoices();
    void Enable(What what, bool offered);
    void TakeSuffixOf(const QString& filter);

    QComboBox* what_;
    QComboBox* order_;
};
