// TAdjustLabel: a label attached to a TNumberEdit. Dragging on it with the left button changes the
// field's number by Increment for every pixel of horizontal pointer movement; each step starts
// from the field's limited value, so a drag that has hit a limit turns back at once.
#pragma once

#include "NumberEdit.h"

#include <QLabel>

namespace ptv {

// The cursor of every adjust label: a horizontal double arrow drawn for this program.
constexpr int crAdjust = 500;
// Registers crAdjust once; the first label made does it too.
void RegisterAdjustCursor();

class TAdjustLabel : public QLabel {
public:
    explicit TAdjustLabel(const QString& caption = QString(), QWidget* parent = nullptr);

    double Increment() const { return FIncrement; }
    void SetIncrement(double increment) { FIncrement = increment; }
    // The field the label changes; not owned.
    TNumberEdit* AttachedEdit() const { return FAttachedEdit; }
    void SetAttachedEdit(TNumberEdit* edit) { FAttachedEdit = edit; }

    bool Dragging() const { return FDragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double FIncrement = 1;
    TNumberEdit* FAttachedEdit = nullptr;
    bool FDragging = false;
    int FDragX = 0; // pointer x at the previous step of the drag
};

} // namespace ptv
