// The file-open dialog of the two open commands.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

// A file-open dialog that offers the path and the file type last chosen in it again.
class OpenFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // filters is in the one-string form: description and pattern pairs joined by "|".
    OpenFileDialog(QWidget* parent, const QString& name, const QString& title,
                   std::string_view filters, const QString& defaultSuffix);

    // Runs the dialog modally, placed on the primary screen; the chosen path, or none on cancel.
    std::optional<QString> Execute();

    // The name column shows names of this many characters in full.
    static constexpr int kNameCharacters = 40;

    // Qt's name filters for the one-string form; "*.*" stands for every file, dot or not.
    static QStringList QtNameFilters(std::string_view filters);

public slots:
    // A typed name without an extension takes the default one only when that file exists.
    void accept() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QPoint PlaceByRule(QSize outer);
    void FitColumns();
    bool TypedNameOpensAsTyped() const;
    void CloseCompletionLists();
    void PlaceOnPrimaryScreen();
    void FitOnScreen();

    QString lastPath_;
    QString lastFilter_;
    QString chosenPath_;
    QWidget* openButton_ = nullptr;
    static constexpr int kPlaceAttempts = 3;
    bool activated_ = false;
    bool placeSettled_ = false;
    int placeAttempts_ = 0;
    // Whether the columns are fitted again to each folder listed.
    bool fitsListings_ = false;
};
