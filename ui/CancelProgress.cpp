// The progress dialog with Cancel: its texts, bar, modality and when it comes up.
#include "CancelProgress.h"

namespace {

constexpr int kWhole = 100;

} // namespace

CancelProgress::CancelProgress(QWidget& parent, const Look& look, std::chrono::milliseconds delay,
                               bool shareKnown)
    : QProgressDialog(look.text, QStringLiteral("Cancel"), 0, shareKnown ? kWhole : 0, &parent) {
    setObjectName(look.name);
    setWindowTitle(look.title);
    setWindowModality(look.modality);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(static_cast<int>(delay.count()));
    if (delay.count() == 0) {
        show();
    } else {
        // The delay counts from now, not from the first share shown.
        setValue(0);
    }
}

void CancelProgress::ShowPercent(int percent) {
    if (maximum() > 0) {
        setValue(percent);
    }
}
