// TColorSwatches: a row of small colour squares, such as the colours used last, that the painter
// picks from with a click. Slots without a colour show only an outline and pick nothing; resting
// the pointer on a square shows its colour as #RRGGBB.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

namespace ptv {

class TColorSwatches : public QWidget {
public:
    static constexpr int DefaultSlotCount = 12;
    static constexpr int SwatchSize = 16; // each square, its border included
    static constexpr int SwatchGap = 2;
    // The width a row of count squares takes.
    static constexpr int RowWidth(int count) {
        return count > 0 ? count * (SwatchSize + SwatchGap) - SwatchGap : 0;
    }

    explicit TColorSwatches(QWidget* parent = nullptr);

    int SlotCount() const { return FSlotCount; }
    // Colours beyond the new count are dropped.
    void SetSlotCount(int count);
    const std::vector<QColor>& Colors() const { return FColors; }
    // The first SlotCount colours fill the slots from the left; an invalid colour leaves its slot
    // empty.
    void SetColors(const std::vector<QColor>& colors);

    // Called with the colour of a square clicked with the left button (pressed and released on
    // the same square).
    std::function<void(const QColor&)> OnPick;

    // The slot under a point, empty or not; -1 outside every square.
    int IndexAt(QPoint at) const;
    QRect SlotRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool HasColor(int index) const;

    int FSlotCount = DefaultSlotCount;
    std::vector<QColor> FColors;
    int FPressed = -1; // the slot the left button went down on
};

} // namespace ptv
