// RichEdit1's widget: paints the lines of its byte model; knows nothing of files.
#pragma once

#include <QAbstractScrollArea>

#include "LineView.h"

class LineTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LineTextView(QWidget* parent = nullptr);

    // The LineView the core writes to.
    MemoryLineView& Lines() { return lines_; }
    const MemoryLineView& Lines() const { return lines_; }
    // Shows the model's current lines; call after the core changed them.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollBar();

    MemoryLineView lines_;
};
