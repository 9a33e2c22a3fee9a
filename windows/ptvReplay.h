// Strokes replayed through a document's own pointer handlers, as the pointer would make them:
// the press, the moves and the release reach the stroke input with the points mapped through
// the view's zoom and scroll, and the worker is served until every queued dab is painted. Used
// by the tests and by the tools that paint pictures with the program's brushes. User-interface
// thread only.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointF>

#include <vector>

namespace ptv {

class TfrmDoc;

// A left-button drag through the canvas points, the first one pressed; restMs > 0 holds the
// button still that long at every point (the airbrush keeps painting meanwhile). Returns when the
// dabs are painted, or false when they were not within timeoutMs.
bool ReplayStroke(TfrmDoc& doc, const std::vector<QPoint>& canvasPoints, int restMs = 0,
                  int timeoutMs = 30000);

// One left-button press, move with the button held, or release at a point of the view (screen
// coordinates of the paint box), handed to the document's pointer handlers.
void SendLeftButton(TfrmDoc& doc, QEvent::Type type, QPointF at);

// Serves the document's worker until its queue is empty; false when it was not within timeoutMs.
bool DrainDabs(TfrmDoc& doc, int timeoutMs = 30000);

// Canvas points along a gentle wave from (x0, y) to (x1, y), every step canvas pixels.
std::vector<QPoint> WavePath(int x0, int x1, int y, int amplitude, int step);

} // namespace ptv
