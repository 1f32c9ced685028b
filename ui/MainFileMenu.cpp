// TForm1's File menu: opening a file by dialog, name or Reload, saving and copying records,
// quitting.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopedValueRollback>
#include <QTableView>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "BlockLayout.h"
#include "Errors.h"
#include "FileWatch.h"
#include "Main.h"
#include "OpenFileDialog.h"
#include "SDFileNames.h"
#include "TableWindow.h"
#include "sd/SaveRecords.h"
#include "sd/TableExport.h"
#include "ui_Main.h"

namespace {

// The text after the last "/", the one path separator of this platform.
QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString SavedText(std::int64_t records, const QString& path) {
    return QStringLiteral("Saved %1 %2 to %3")
        .arg(RecordTableModel::NumberText(records),
             records == 1 ? QStringLiteral("record") : QStringLiteral("records"),
             FileNamePart(path));
}

} // namespace

// Lines shown are shown from the first lines again; a record by its number where the file still
// holds it, else the last record.
void TForm1::ShowAgain(const ShownState& shown) {
    using Kind = ShownState::Kind;
    if (shown.kind == Kind::Lines || shown.kind == Kind::NoLinesAsked) {
        DisplayText();
        return;
    }
    viewer_.StartIndexing();
    if (shown.kind != Kind::Record || shown.record <= 1) {
        viewer_.ReadNextEntry(View());
        return;
    }
    viewer_.GotoRecord(View(), std::to_string(shown.record));
    if (viewer_.Shown().kind != Kind::Record) {
        viewer_.LastRecord(View());
    }
}

bool TForm1::TableShowsFile() {
    return Table->isVisible() && Table->Model().Index() != nullptr &&
           Table->Model().Path() == viewer_.File().Path();
}

// The matching records are offered once the table shows the file with a query.
SaveRecordsDialog::Offer TForm1::SaveOffer() {
    const ShownState& shown = viewer_.Shown();
    return {TableShowsFile() && Table->Matches() != nullptr,
            TableShowsFile() && !Table->SelectedRecords().empty(),
            shown.kind == ShownState::Kind::Record && shown.record > 0};
}

std::vector<std::int64_t> TForm1::RecordsToSave(const SaveRecordsDialog::Choice& choice) {
    using What = SaveRecordsDialog::What;
    if (!viewer_.File().IsOpen()) {
        throw EWriteError("Open an SD file first: the records saved are the file's");
    }
    std::vector<std::int64_t> records;
    switch (choice.what) {
    case What::Matching: {
        if (!TableShowsFile() || Table->Matches() == nullptr) {
            throw EWriteError("The table has no query: there are no matching records to save");
        }
        if (Table->Querying()) {
            throw EWriteError("The query is still running: save its matches once it has ended");
        }
        const MatchSet& matches = *Table->Matches();
        const std::vector<std::uint32_t> numbers = matches.Numbers(0, matches.Count());
        records.assign(numbers.begin(), numbers.end());
        break;
    }
    case What::Selected:
        if (!TableShowsFile()) {
            throw EWriteError("Select the rows to save in the table first (View > Table)");
        }
        records = Table->SelectedRecords();
        break;
    case What::OnShow:
        records = {viewer_.Shown().record};
        break;
    case What::Every: {
        const std::optional<std::int64_t> total = viewer_.IndexState().total;
        if (!total) {
            throw EWriteError("The records are still being counted: save every record once the "
                              "count is done");
        }
        const bool tableOrder = choice.order == SaveRecordsDialog::Order::Table && TableShowsFile();
        records.resize(static_cast<std::size_t>(*total));
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i] = tableOrder ? Table->Model().RecordAt(static_cast<int>(i))
                                    : static_cast<std::int64_t>(i) + 1;
        }
        return records;
    }
    }
    if (choice.order == SaveRecordsDialog::Order::File) {
        std::ranges::sort(records);
    } else if (TableShowsFile()) {
        std::ranges::sort(records, {},
                          [this](std::int64_t record) { return Table->Model().RowOf(record); });
    }
    return records;
}

// The table's field columns in view are the saved table's, after the number and the title.
void TForm1::SaveRecords(const SaveRecordsDialog::Choice& choice) {
    const std::vector<std::int64_t> records = RecordsToSave(choice);
    const std::string target = QFile::encodeName(choice.path).toStdString();
    const auto total = static_cast<std::uint64_t>(records.size());
    const SaveProgress progress = [this, total](std::int64_t saved) {
        runner_->Progressed(static_cast<std::uint64_t>(saved), total);
    };
    SavedRecords saved;
    if (SaveFormatFor(target).kind == SaveFormat::Kind::Sd) {
        saved =
            SaveSdRecords(viewer_.File().Path(), viewer_.Index().get(), records, target, progress);
    } else {
        std::vector<std::string> fieldNames;
        std::vector<std::string> properties;
        if (TableShowsFile()) {
            properties = Table->PropertyColumnsInView();
            const std::vector<std::string>& names = Table->Model().FieldColumnNames();
            for (std::size_t i = 0; i < names.size(); ++i) {
                const int column = RecordTableModel::kFirstFieldColumn + static_cast<int>(i);
                if (!Table->View().isColumnHidden(column)) {
                    fieldNames.push_back(names[i]);
                }
            }
        }
        // The computed columns are computed again for every saved record, by helpers of the
        // save's own.
        const std::unique_ptr<StructureOracle> helpers =
            properties.empty() ? nullptr : Table->Helpers();
        saved =
            SaveTableRows(viewer_.File().Path(), viewer_.Index().get(), records, fieldNames, target,
                          progress, InputFile::kDefaultBlockSize, {properties, helpers.get()});
    }
    lastSaved_ = SavedText(saved.records, choice.path);
}

// The records' SD text, read on a reader of its own, goes on the clipboard as text.
void TForm1::CopyRecords() {
    const std::vector<std::int64_t> records = Table->SelectedRecords();
    if (records.empty()) {
        return;
    }
    const QScopedValueRollback keepsTable(keepsTable_, true);
    runner_->Run(Wait::Yes, [&] {
        const auto total = static_cast<std::uint64_t>(records.size());
        const std::string text =
            SdTextOf(viewer_.File().Path(), viewer_.Index().get(), records,
                     [this, total](std::int64_t copied) {
                         runner_->Progressed(static_cast<std::uint64_t>(copied), total);
                     });
        QApplication::clipboard()->setText(DecodeForScreen(text));
    });
}

// The title names the new file before it is opened, so a failed open still shows it.
void TForm1::OpenInputFile(const QString& path) {
    setWindowTitle(captionAtStart_ + QStringLiteral(" - ") + FileNamePart(path));
    changeBar_->hide();
    StopFollowing();
    // Seen before the open: a change in between is told, never missed.
    const std::string bytes = QFile::encodeName(path).toStdString();
    watch_->Watch(bytes);
    viewer_.Open(bytes);
}

// A cancelled dialog leaves everything as it was, the view's scroll place included.
std::optional<QString> TForm1::ChosenFile(OpenFileDialog& dialog) {
    if (runner_->IsRunning()) {
        return std::nullopt;
    }
    return dialog.Execute();
}

void TForm1::OpenAndShow(OpenFileDialog& dialog, Wait wait, const std::function<void()>& show) {
    if (const std::optional<QString> path = ChosenFile(dialog)) {
        OpenPathAndShow(*path, wait, show);
    }
}

void TForm1::OpenPathAndShow(const QString& path, Wait wait, const std::function<void()>& show) {
    runner_->Run(wait, [&] {
        OpenInputFile(path);
        show();
    });
}

void TForm1::ShowFirstRecord() {
    viewer_.StartIndexing();
    viewer_.ReadNextEntry(View());
}

void TForm1::OpenByName(const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (IsSDFileName(path)) {
        OpenPathAndShow(fullPath, Wait::No, [this] { ShowFirstRecord(); });
    } else {
        OpenPathAndShow(fullPath, Wait::Yes, [this] { DisplayText(); });
    }
}

void TForm1::Open1Click() {
    if (const std::optional<QString> path = ChosenFile(*OpenDialog)) {
        OpenByName(*path);
    }
}

void TForm1::OpenByNameOncePainted(const QString& path) {
    openOncePainted_ = path;
    update();
}

void TForm1::OpenSDClick() {
    OpenAndShow(*OpenDialogSD, Wait::No, [this] { ShowFirstRecord(); });
}

void TForm1::OpenTextClick() {
    OpenAndShow(*OpenDialogText, Wait::Yes, [this] { DisplayText(); });
}

// The dialog runs before the command, as the open dialogs do; the status line tells the save once
// the command's own status is shown.
void TForm1::SaveRecordsAs1Click() {
    if (runner_->IsRunning()) {
        return;
    }
    const std::optional<SaveRecordsDialog::Choice> choice = SaveDialogRecords->Execute(SaveOffer());
    if (!choice) {
        return;
    }
    lastSaved_.clear();
    const QScopedValueRollback keepsTable(keepsTable_, true);
    runner_->Run(Wait::Yes, [&] { SaveRecords(*choice); });
    if (!lastSaved_.isEmpty()) {
        statusText_->setText(lastSaved_);
    }
}

void TForm1::Reload1Click() {
    if (runner_->IsRunning() || !viewer_.File().IsAssigned()) {
        return;
    }
    const ShownState shown = viewer_.Shown();
    const bool following = ui_->Follow1->isChecked();
    OpenPathAndShow(QFile::decodeName(viewer_.File().Path().c_str()), Wait::Yes,
                    [this, shown] { ShowAgain(shown); });
    ui_->Follow1->setChecked(following);
}

void TForm1::Quit1Click() {
    viewer_.Close();
    close();
}
