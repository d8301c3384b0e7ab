#pragma once
// Shows the question asked before a claim with scrub errors leaves the office.
#include "ui_logic/going_out.h"

#include <optional>

class QWidget;

// True when there is no question or the user chose to go on; Cancel is the default.
bool confirm_going_out(QWidget* parent, const std::optional<GoingOutQuestion>& question);
