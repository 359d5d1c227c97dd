// The framework's base classes for components, events and controls, as far as the
// program uses them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

// Root of every object that raises or receives events.
class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler: a member function of some object taking the sender, bound to
// that object. An empty event raises nothing.
class TNotifyEvent {
 public:
  TNotifyEvent() = default;
  template <class T>
  TNotifyEvent(T* object, void (T::*handler)(TObject* Sender))
      : call_([object, handler](TObject* sender) { (object->*handler)(sender); }) {}

  explicit operator bool() const { return static_cast<bool>(call_); }
  // Calls the handler; does nothing for an empty event. Exceptions pass through.
  void operator()(TObject* sender) const {
    if (call_) call_(sender);
  }

 private:
  std::function<void(TObject*)> call_;
};

// A component belongs to its owner: the owner deletes the components it owns when it
// is destroyed, in the reverse order of their creation.
class TComponent : public TObject {
 public:
  // Registers the new component with owner (none when owner is null).
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  // The components this one owns, in the order of their creation.
  const std::vector<TComponent*>& Components() const { return components_; }

 protected:
  // Deletes every owned component now (newest first).
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

enum TAlign { alNone, alBottom };

// A visible component with its place in the window at 96 pixels per inch; the window
// layer scales it to the screen. The layout values are read when the window is created.
class TControl : public TComponent {
 public:
  using TComponent::TComponent;

  void SetBounds(int left, int top, int width, int height);

  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  // alBottom docks the control to the bottom edge of its form across the whole width,
  // keeping its Height.
  TAlign Align = alNone;
  // Position in the keyboard (Tab) order among the controls of the form, from 0.
  int TabOrder = 0;
};

namespace ui {
// The platform's side of a control: its window on Windows, its state when headless.
struct Peer;
}  // namespace ui

// A control that has a window of its own.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* Owner);
  ~TWinControl() override;

  // The platform's side of this control (the window layer's business only).
  ui::Peer& PlatformPeer() const { return *peer_; }

 private:
  std::unique_ptr<ui::Peer> peer_;
};
