// A file dropped on the window, or on any of its edits, opens as one named on the command line.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class FileDrop : public QObject {
public:
    // Takes drops on window and its edits, and opens the dropped file with open.
    FileDrop(QWidget& window, std::function<void(const QString& path)> open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QString&)> open_;
};
