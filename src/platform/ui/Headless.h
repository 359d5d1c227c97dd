// What the headless window layer (the Linux build) offers its tests: the error boxes
// it was asked to show, and the operator's actions, raised as the message loop would.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/StdCtrls.h"

namespace ui::headless {

struct ErrorBox {
  std::string caption;
  std::string text;
};

// Every error box of Application->ShowException since the last ClearErrorBoxes.
const std::vector<ErrorBox>& ErrorBoxes();
void ClearErrorBoxes();

// The operator presses button: OnClick is raised as the message loop raises it
// (an exception is shown in an error box and goes no further).
void OperatorClicks(TButton& button);
// The operator picks the entry at index: it is selected, then OnChange is raised as
// the message loop raises it.
void OperatorPicks(TComboBox& combo, int index);

}  // namespace ui::headless
