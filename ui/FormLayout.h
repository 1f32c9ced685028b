// The form's places at any size of the visible client: the view takes every pixel beyond the
// form's size and the controls follow the view's bottom edge.
#pragma once

#include <QPoint>
#include <QSize>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QLineEdit;
class QWidget;

class FormLayout {
public:
    // view spans the client's top; every other child of client is a control at its form place.
    FormLayout(QWidget& client, QAbstractScrollArea& view);

    // The visible client's height at which every component stands where the form puts it.
    void SetFormHeight(int height) { formHeight_ = height; }
    // The pixels, of those asked, that the view can give up of its form height without going
    // below kMinViewHeight, so that a form too tall for its screen fits with every control whole.
    int ShortenView(int pixels) const;
    // Places the components for a visible client of visible's size, scrolled across to left.
    // While the client scrolls down, its scroll bar is the only one: the view's hides.
    void Apply(QSize visible, int left);

    static constexpr int kMinViewHeight = 120;

private:
    QWidget& client_;
    QAbstractScrollArea& view_;
    int formViewHeight_;
    int formHeight_;
    // What the components need at the form's view height.
    int componentsHeight_;
    std::vector<std::pair<QWidget*, QPoint>> controls_;
};

// Makes digits digits show in full in edit at its font: the text margins go first, then the edit
// widens into the free room left of its group box in the form's row, the box moving left by as
// much. Where that room is not enough, the edit scrolls its text.
void WidenForDigits(QLineEdit& edit, int digits);
