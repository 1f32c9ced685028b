// The save dialog: Qt's own file dialog with the choice of records below its name field.
#include "SaveRecordsDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardItemModel>

namespace {

// The first pattern of each filter is the ending a name typed without one is given.
const QStringList kFilters{
    QStringLiteral("SD Files (*.sdf *.sd)"),
    QStringLiteral("Compressed SD Files (*.sdf.gz *.sdf.zst *.sdf.bz2 *.sdf.xz)"),
    QStringLiteral("CSV Files (*.csv)"),
    QStringLiteral("TSV Files (*.tsv)"),
};

} // namespace

// The steps run in a fixed order: the dialog is made Qt's own, its filters and first suffix are
// set, and only then are the extra rows added to its layout.
SaveRecordsDialog::SaveRecordsDialog(QWidget* parent)
    : QFileDialog(parent), what_(new QComboBox(this)), order_(new QComboBox(this)) {
    setObjectName(QStringLiteral("SaveDialogRecords"));
    setWindowTitle(QStringLiteral("Save Records As"));
    // Only Qt's own dialog has a widget layout to extend; AddChoices relies on it, so this must
    // come before that call.
    setOptions(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(kFilters);
    // The signal below tells of filters the user picks, so the one selected at the start has its
    // suffix taken here.
    TakeSuffixOf(kFilters.front());
    connect(this, &QFileDialog::filterSelected, this,
            [this](const QString& filter) { TakeSuffixOf(filter); });
    AddChoices();
}

void SaveRecordsDialog::AddChoices() {
    what_->setObjectName(QStringLiteral("SaveWhat"));
    // The items stand in the order of What, since an index is cast to and from it; reordering one
    // list means reordering the other.
    what_->addItems({QStringLiteral("The matching records"),
                     QStringLiteral("The selected rows of the table"),
                     QStringLiteral("The record on show"), QStringLiteral("Every record")});
    what_->setCurrentIndex(static_cast<int>(What::Every));
    order_->setObjectName(QStringLiteral("SaveOrder"));
    order_->addItems({QStringLiteral("File order"), QStringLiteral("The table's order")});
    auto* grid = qobject_cast<QGridLayout*>(layout());
    // Taken before anything is added, so both new rows land below the existing ones: with 4 rows
    // there, they become rows 4 and 5.
    const int row = grid->rowCount();
    auto* whatLabel = new QLabel(QStringLiteral("&Records:"), this);
    whatLabel->setBuddy(what_);
    auto* orderLabel = new QLabel(QStringLiteral("O&rder:"), this);
    orderLabel->setBuddy(order_);
    grid->addWidget(whatLabel, row, 0);
    grid->addWidget(what_, row, 1);
    grid->addWidget(orderLabel, row + 1, 0);
    grid->addWidget(order_, row + 1, 1);
}

void SaveRecordsDialog::Enable(What what, bool offered) {
    auto* items = qobject_cast<QStandardItemModel*>(what_->model());
    items->item(static_cast<int>(what))->setEnabled(offered);
    // Disabling an item does not deselect it, so a current choice that is withdrawn moves to
    // Every, which Execute never disables.
    if (!offered && what_->currentIndex() == static_cast<int>(what)) {
        what_->setCurrentIndex(static_cast<int>(What::Every));
    }
}

void SaveRecordsDialog::TakeSuffixOf(const QString& filter) {
    // In "SD Files (*.sdf *.sd)" the mark is at 9, so start is 12, the space ends it at 15, and
    // "sdf" is taken. A compound ending such as "sdf.gz" stays whole. Each filter must contain
    // "(*.".
    const qsizetype start = filter.indexOf(QStringLiteral("(*.")) + 3;
    const qsizetype end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), start);
    setDefaultSuffix(filter.mid(start, end - start));
}

std::optional<SaveRecordsDialog::Choice> SaveRecordsDialog::Execute(const Offer& offer) {
    Enable(What::Matching, offer.matching);
    Enable(What::Selected, offer.selected);
    Enable(What::OnShow, offer.onShow);
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return Choice{selectedFiles().front(), static_cast<What>(what_->currentIndex()),
                  static_cast<Order>(order_->currentIndex())};
}
