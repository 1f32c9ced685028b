// TForm1's buttons and its Record and Help menus: each a command on the viewer, run by the
// command runner.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <string>

#include "HelpBoxes.h"
#include "Main.h"
#include "TableWindow.h"
#include "ui_Main.h"

namespace {

std::string Bytes(const QString& text) {
    return text.toStdString();
}

} // namespace

// An empty count field shows its default text afterwards, also when the other one is refused.
void TForm1::DisplayText() {
    std::string skipText = Bytes(ui_->eb_Skip->text());
    std::string displayText = Bytes(ui_->eb_Display->text());
    const auto showDefaults = [&] {
        if (ui_->eb_Skip->text().isEmpty()) {
            ui_->eb_Skip->setText(QString::fromStdString(skipText));
        }
        if (ui_->eb_Display->text().isEmpty()) {
            ui_->eb_Display->setText(QString::fromStdString(displayText));
        }
    };
    try {
        viewer_.ReadNextText(View(), skipText, displayText);
    } catch (...) {
        showDefaults();
        throw;
    }
    showDefaults();
}

void TForm1::pb_NextClick() {
    runner_->Run(Wait::No, [this] { viewer_.ReadNextEntry(View()); });
}

void TForm1::pb_RecordNoClick() {
    runner_->Run(Wait::Yes, [this] {
        if (ui_->Edit_RecordNo->text().isEmpty()) {
            ui_->Edit_RecordNo->setText(QStringLiteral("1"));
        }
        viewer_.GotoRecord(View(), Bytes(ui_->Edit_RecordNo->text()));
    });
}

void TForm1::pb_FindClick() {
    runner_->Run(Wait::Yes, [this] {
        viewer_.FindEntry(View(), Bytes(ui_->eb_FieldName->text()), Bytes(ui_->eb_Content->text()),
                          ui_->rbBOF->isChecked());
    });
}

void TForm1::PreviousRecord1Click() {
    runner_->Run(Wait::Yes, [this] { viewer_.PreviousRecord(View()); });
}

void TForm1::FirstRecord1Click() {
    runner_->Run(Wait::Yes, [this] { viewer_.FirstRecord(View()); });
}

void TForm1::LastRecord1Click() {
    runner_->Run(Wait::Yes, [this] { viewer_.LastRecord(View()); });
}

void TForm1::FindNext1Click() {
    runner_->Run(Wait::Yes, [this] {
        viewer_.FindNext(View(), Bytes(ui_->eb_FieldName->text()), Bytes(ui_->eb_Content->text()));
    });
}

void TForm1::FindPrevious1Click() {
    runner_->Run(Wait::Yes, [this] {
        viewer_.FindPrevious(View(), Bytes(ui_->eb_FieldName->text()),
                             Bytes(ui_->eb_Content->text()));
    });
}

void TForm1::pbDisplayTextClick() {
    runner_->Run(Wait::Yes, [this] { DisplayText(); });
}

// Every shortcut of the window is an item of its menus; the text view and the Table window
// answer keys of their own.
void TForm1::KeyboardShortcuts1Click() {
    QList<QAction*> actions;
    for (const QAction* menu : ui_->MainMenu1->actions()) {
        if (menu->menu() != nullptr) {
            actions += menu->menu()->actions();
        }
    }
    const QList<KeyPlace> places =
        QList<KeyPlace>{{QStringLiteral("In the main window"), UsesOfActions(actions)},
                        {QStringLiteral("In the text view"), LineTextView::KeyUses()}} +
        Table->KeyPlaces();
    HelpBoxes::ShowShortcuts(*this, places);
}

void TForm1::About1Click() {
    HelpBoxes::ShowAbout(*this);
}
