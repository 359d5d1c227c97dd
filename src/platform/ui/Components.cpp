// The window layer's platform-independent part: ownership, layout order, the text of
// a list, the chooser's answer, the application's names and the event dispatch.
#include <algorithm>

#include "platform/ui/EventDispatch.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExeName.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// ---- TComponent -------------------------------------------------------------------

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::DestroyComponents() {
  // Each component takes itself out of components_ as it goes.
  while (!components_.empty()) delete components_.back();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

// ---- TForm --------------------------------------------------------------------------

TForm::TForm(TComponent* Owner, TLayout layout) : TWinControl(Owner), layout_(std::move(layout)) {}

TForm::~TForm() {
  // The window goes while the form is still whole: its window procedure reads it.
  DestroyHandle();
  Application->FormDestroyed(this);
}

void TForm::AfterConstruction() {
  if (layout_) layout_();
  CreateHandle();
  OnCreate(this);
}

// ---- Controls ------------------------------------------------------------------------

TMemo::TMemo(TComponent* Owner) : TWinControl(Owner), Lines(&lines_), lines_(*this) {}

void TMemo::Clear() { Lines->Clear(); }

TComboBox::TComboBox(TComponent* Owner) : TWinControl(Owner), Items(&items_), items_(*this) {}

std::string TComboBox::Text() const {
  const int index = ItemIndex();
  return index >= 0 && index < Items->Count() ? Items->Get(index) : std::string();
}

// ---- TOpenDialog ------------------------------------------------------------------------

bool TOpenDialog::Execute() {
  const std::optional<std::string> chosen = Answer ? Answer(*this) : ShowPlatformDialog();
  if (!chosen) return false;
  fileName_ = *chosen;
  return true;
}

// ---- TApplication -------------------------------------------------------------------------

namespace {
TApplication theApplication;
}  // namespace

TApplication* Application = &theApplication;

TApplication::TApplication() : TComponent(nullptr) {}

// The forms go while the application object is still whole: they report to it.
TApplication::~TApplication() { DestroyComponents(); }

void TApplication::FormDestroyed(TForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
}

std::string TApplication::ExeName() const { return ApplicationExeName(); }

std::string TApplication::Title() const {
  const std::string path = ExeName();
  const std::size_t folderEnd = path.find_last_of("\\/:");
  std::string name = folderEnd == std::string::npos ? path : path.substr(folderEnd + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// ---- Event dispatch -------------------------------------------------------------------------

namespace ui {

void DispatchEvent(const TNotifyEvent& event, TObject* sender) noexcept {
  try {
    try {
      event(sender);
    } catch (const Exception& error) {
      Application->ShowException(error);
    } catch (...) {
      Application->ShowException(Exception(""));
    }
  } catch (...) {
    // The error box itself failed (out of memory): nothing is left to tell the operator.
  }
}

}  // namespace ui
