// The Structure window: the first molfile among the lines on show, drawn by the helper program.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QLabel>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>
#include <string>

class HelperProcess;
class MemoryLineView;

// An SVG scaled to the widget, keeping its proportions.
class StructurePicture : public QWidget {
    Q_OBJECT
public:
    explicit StructurePicture(QWidget* parent);
    bool Load(const QByteArray& svg);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer renderer_;
};

class StructureWindow : public QWidget {
    Q_OBJECT
public:
    // How long an older picture may stand for a newer record before the window says it draws.
    static constexpr int kPatienceMs = 300;
    // The window's size where the screen has room for it.
    static constexpr QSize kWantedSize{440, 480};

    explicit StructureWindow(QWidget* parent);
    ~StructureWindow() override;

    // By default the installed helper (or the build folder's).
    void SetHelperProgram(const QString& program) { helperProgram_ = program; }
    // Shows the window beside main, or over main's view where the screen has no room beside it.
    void ShowBeside(const QWidget& main, const QWidget& view);
    // Draws the first molfile among lines, or says why there is none; returns at once.
    void ShowStructureOf(const MemoryLineView& lines);
    // The sentence on show in place of a picture; empty while a picture shows.
    QString Sentence() const;
    // The SMARTS pattern whose matches the picture highlights, empty for none; the record on show
    // is drawn again.
    void SetHighlight(const std::string& pattern);

signals:
    // A picture or a sentence now stands for the lines last given.
    void Settled();
    // The user closed the window.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize DrawingSize() const;
    void StartHelper(const std::string& molfile);
    void StopHelper();
    void HelperDone();
    void ShowSentence(const QString& sentence);
    void ShowPicture(const QByteArray& svg);
    void AddCopyActions();
    void CopyPicture();

    QString helperProgram_;
    // In the picture's context menu; the window draws only the hydrogens a picture needs until it
    // is checked.
    QAction* hydrogens_;
    QAction* copySmiles_;
    QAction* copyMolfile_;
    QAction* copyPicture_;
    QLabel* sentence_;
    StructurePicture* picture_;
    QLabel* title_;
    QLabel* caption_;
    HelperProcess* helper_ = nullptr;
    QTimer patience_;
    // A picture is drawn again for the new size once the resizing rests.
    QTimer redraw_;
    // The molfile the window shows or draws, and the size it is drawn at, so that neither an
    // unchanged record nor an unchanged size is drawn again.
    std::string molfile_;
    QSize drawnSize_;
    std::string highlight_;
    // The picture on show, as the helper drew it.
    QByteArray svg_;
};
