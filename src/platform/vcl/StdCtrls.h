// The framework's standard controls, as far as the program uses them.
#pragma once

#include <string>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Controls.h"

enum TScrollStyle { ssNone, ssVertical };

// A multi-line text editor; the program's log.
class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* Owner);

  // Removes every line.
  void Clear();

  // The lines of the text. Add appends a line and paints it at once, so each line
  // shows while the GUI thread is still busy.
  TStrings* const Lines;

  // Layout, read when the window is created.
  TScrollStyle ScrollBars = ssNone;
  bool WordWrap = true;

 private:
  class TMemoStrings : public TStrings {
   public:
    explicit TMemoStrings(TMemo& memo) : memo_(memo) {}
    void Clear() override;
    int Add(const std::string& text) override;
    int Count() const override;
    // Raises EListError for an index outside 0 .. Count() - 1.
    std::string Get(int index) const override;

   private:
    TMemo& memo_;
  };
  TMemoStrings lines_;
};

// A push button.
class TButton : public TWinControl {
 public:
  using TWinControl::TWinControl;

  std::string Caption;
  // Raised when the operator presses the button.
  TNotifyEvent OnClick;
};

enum TComboBoxStyle {
  csDropDownList,  // pick-only list: the text is always that of the selected entry
};

// A drop-down list.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* Owner);

  // The entries, in the order appended (not sorted).
  TStrings* const Items;

  // Position of the selected entry; -1 when none is selected.
  int ItemIndex() const;
  // Selects the entry at index; -1, or an index with no entry, selects none.
  // Raises no OnChange.
  void SetItemIndex(int index);
  // The selected entry's text; empty when none is selected.
  std::string Text() const;

  // Raised each time the operator changes the selection.
  TNotifyEvent OnChange;

  // Layout, read when the window is created.
  TComboBoxStyle Style = csDropDownList;
  // Height of an entry in the dropped-down list.
  int ItemHeight = 16;

 private:
  class TComboStrings : public TStrings {
   public:
    explicit TComboStrings(TComboBox& combo) : combo_(combo) {}
    void Clear() override;
    int Add(const std::string& text) override;
    int Count() const override;
    // Raises EListError for an index outside 0 .. Count() - 1.
    std::string Get(int index) const override;

   private:
    TComboBox& combo_;
  };
  TComboStrings items_;
};
