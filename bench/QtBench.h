// Shared by the benchmark programs that need widgets.
#pragma once

#include "uSettings.h"

// The one brush settings window of the run, made on first use; documents read it through
// frmSettings as they do in the program.
ptv::TfrmSettings& BenchSettings();
