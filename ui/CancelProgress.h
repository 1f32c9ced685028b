// The progress dialog of work the user may cancel: one look and one behaviour wherever the window
// waits for long work.
#pragma once

#include <QProgressDialog>
#include <QString>
#include <chrono>

// A text, a bar of whole percents (a busy bar where the share is not known) and Cancel, Esc too.
// It neither closes nor resets itself at 100 %: its owner ends it.
class CancelProgress : public QProgressDialog {
public:
    // How long work on a thread of its own runs before its dialog comes up.
    static constexpr std::chrono::milliseconds kBackgroundDelay{300};

    struct Look {
        // The object name, by which a test finds it.
        QString name;
        QString title;
        QString text;
        Qt::WindowModality modality = Qt::WindowModal;
    };

    // Comes up once the work has run for delay, through the event loop; at once where delay is
    // zero, for work that runs on the window's thread.
    CancelProgress(QWidget& parent, const Look& look, std::chrono::milliseconds delay,
                   bool shareKnown = true);

    // Shows the share done, in whole percent; nothing where the share is not known.
    void ShowPercent(int percent);
};
