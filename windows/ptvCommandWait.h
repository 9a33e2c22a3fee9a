// The program-wide wait of a command: before a command reads or changes a document's canvas, the
// stroke in progress ends and the dabs still queued are painted, so that the command acts on the
// whole stroke. Meanwhile the hourglass shows, the view keeps repainting and the painter's
// presses, keys and shortcuts are held back, so that no stroke starts and no other command runs
// in the middle of this one. A box or dialog that opens during the wait (a message of the
// recovery copies, an out-of-memory report) is answered as any box is, and the wait goes on
// after it.
//
// User-interface thread only.
#pragma once

#include <functional>

namespace ptv {

class TfrmDoc;

// Ends the document's stroke, runs the command's dialog when it has one (false from it drops the
// command), then waits for the queued dabs; Escape during the wait cancels the stroke and drops
// the command. True when the command may run now; false also when the document went meanwhile.
bool PrepareCommand(TfrmDoc& doc, const std::function<bool()>& dialog = {});

// Whether a command is waiting for its dabs now.
bool CommandWaiting();

} // namespace ptv
