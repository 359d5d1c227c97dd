// The framework's file chooser, as far as the program uses it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/vcl/Controls.h"

// The modal open-file dialog.
class TOpenDialog : public TComponent {
 public:
  using TComponent::TComponent;

  // Shows the dialog. True when the operator confirmed a file, whose full path is then
  // FileName(); false when the operator cancelled (FileName() is then unchanged).
  bool Execute();
  // The full path of the file last confirmed; empty before the first.
  std::string FileName() const { return fileName_; }

  // Pairs of a name and a pattern, all joined with '|': "Hex file(*.hex)|*.hex".
  std::string Filter;
  // The folder the dialog first opens in; empty for the system's choice.
  std::string InitialDir;

  // Answers Execute in place of the platform's dialog when set (tests script the
  // operator with it): the confirmed full path, or no value for a cancel. Without it
  // the headless layer answers every Execute with a cancel.
  std::function<std::optional<std::string>(const TOpenDialog&)> Answer;

 private:
  // The platform's dialog: the confirmed full path, or no value for a cancel.
  std::optional<std::string> ShowPlatformDialog() const;

  std::string fileName_;
};
