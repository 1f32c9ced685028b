// TForm1 and its Structure and Table windows: what each shows of the file open, and the
// records and matches the table sends back.
#include <QAction>
#include <QLineEdit>
#include <exception>
#include <optional>

#include "Main.h"
#include "StructureWindow.h"
#include "TableWindow.h"
#include "ui_Main.h"

void TForm1::ConnectTableAndStructure() {
    // Its shortcut also closes the Structure window from there.
    Structure->addAction(ui_->Structure1);
    connect(Structure, &StructureWindow::Closed, ui_->Structure1,
            [this] { ui_->Structure1->setChecked(false); });
    Table->addAction(ui_->Table1);
    connect(Table, &TableWindow::Closed, ui_->Table1, [this] { ui_->Table1->setChecked(false); });
    connect(Table, &TableWindow::Failed, this, [this](const std::exception_ptr& failure) {
        runner_->RunStep([&] { std::rethrow_exception(failure); });
    });
    connect(Table, &TableWindow::RecordChosen, this,
            [this](std::int64_t record) { GoToChosenRecord(record); });
    connect(ui_->NextMatch1, &QAction::triggered, this, &TForm1::NextMatch1Click);
    connect(ui_->PreviousMatch1, &QAction::triggered, this, &TForm1::PreviousMatch1Click);
    connect(Table, &TableWindow::MatchesChanged, this, [this] {
        OfferMatchItems();
        if (!runner_->IsRunning()) {
            ShowStatus();
        }
    });
    connect(Table, &TableWindow::CopyRecordsAsked, this, [this] { CopyRecords(); });
    connect(Table, &TableWindow::HighlightChanged, Structure, &StructureWindow::SetHighlight);
}

// The drawing runs in its own process: the command does not wait for it.
void TForm1::UpdateStructure() {
    if (Structure->isVisible()) {
        Structure->ShowStructureOf(ui_->RichEdit1->Lines());
    }
}

// The table shows the file open through its index, the record on show selected.
void TForm1::UpdateTable() {
    if (!Table->isVisible() || keepsTable_) {
        return;
    }
    Table->Follow(viewer_.File().Path(), viewer_.Index());
    const ShownState& shown = viewer_.Shown();
    if (shown.kind == ShownState::Kind::Record && shown.record > 0) {
        Table->SelectRecord(shown.record);
    }
}

// A row chosen in the table is shown as "Go!" shows its number.
void TForm1::GoToChosenRecord(std::int64_t record) {
    if (runner_->IsRunning()) {
        return;
    }
    ui_->Edit_RecordNo->setText(QString::number(record));
    pb_RecordNoClick();
}

// Greyed without a query.
void TForm1::OfferMatchItems() {
    const bool query = Table->Matches() != nullptr;
    ui_->NextMatch1->setEnabled(query);
    ui_->PreviousMatch1->setEnabled(query);
}

// A match is shown as "Go!" shows its number; past the last one nothing moves.
void TForm1::NextMatch1Click() {
    const MatchSet* matches = Table->Matches();
    const ShownState& shown = viewer_.Shown();
    if (matches != nullptr) {
        const std::int64_t from = shown.kind == ShownState::Kind::Record ? shown.record : 0;
        if (const std::optional<std::uint32_t> next = matches->NextAfter(from)) {
            GoToChosenRecord(*next);
        }
    }
}

void TForm1::PreviousMatch1Click() {
    const MatchSet* matches = Table->Matches();
    const ShownState& shown = viewer_.Shown();
    if (matches != nullptr && shown.kind == ShownState::Kind::Record) {
        if (const std::optional<std::uint32_t> previous = matches->LastBefore(shown.record)) {
            GoToChosenRecord(*previous);
        }
    }
}

void TForm1::Structure1Toggled(bool shown) {
    if (!shown) {
        Structure->close();
        return;
    }
    Structure->ShowBeside(*this, *ui_->RichEdit1);
    runner_->RunStep([this] { UpdateStructure(); });
}

void TForm1::Table1Toggled(bool shown) {
    if (!shown) {
        Table->close();
        return;
    }
    Table->ShowBeside(*this, *ui_->RichEdit1);
    runner_->RunStep([this] { UpdateTable(); });
}
