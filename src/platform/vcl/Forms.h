// The framework's form and application object, as far as the program uses them.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/SysUtils.h"

enum TFormBorderStyle {
  bsSizeable,  // a resizable frame with minimize and maximize boxes
  bsDialog,    // a dialog frame of fixed size: title bar and close box only
};

struct TFont {
  std::string Name = "Arial";
  // Negative: the character height in pixels at 96 pixels per inch.
  int Height = -13;
};

// A top-level window. Its layout (the form's own settings and its components) is
// loaded by the function given to the constructor, once the form object is whole.
class TForm : public TWinControl {
 public:
  using TLayout = std::function<void()>;

  TForm(TComponent* Owner, TLayout layout);
  ~TForm() override;

  // Loads the layout, creates the window and its controls (not yet shown), then
  // raises OnCreate, so the handler finds every component in place. Called once,
  // by TApplication::CreateForm. Exceptions of the handler pass through.
  void AfterConstruction();

  // Shows the window.
  void Show();
  // True once the window is shown.
  bool Visible() const;

  // Layout: Left and Top place the window on the screen, ClientWidth and ClientHeight
  // size its client area; read when the window is created.
  int ClientWidth = 0;
  int ClientHeight = 0;
  TFormBorderStyle BorderStyle = bsSizeable;
  // The title bar text.
  std::string Caption;
  // The font of the window and of every control on it.
  TFont Font;
  TNotifyEvent OnCreate;

 private:
  // The platform's window and its controls' windows.
  void CreateHandle();
  void DestroyHandle();

  TLayout layout_;
};

// The application object: creates the forms and runs the message loop.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Prepares the window layer and makes the application's window: the program's entry
  // in the task bar, titled Title(), owner of the forms.
  void Initialize();

  // Creates a form owned by the application, stores it in reference, loads its layout
  // and raises its OnCreate; the first form created is the main form.
  template <class TFormClass>
  void CreateForm(TFormClass*& reference) {
    reference = new TFormClass(this);  // owned by the application from here on
    reference->AfterConstruction();
    if (mainForm_ == nullptr) mainForm_ = reference;
  }

  // Shows the main form and runs the message loop until the main form is closed.
  // The loop gives the forms the framework's keyboard: Tab, Shift+Tab and the arrow
  // keys move the focus, Enter and Space press the focused button, Escape closes an
  // open list and does nothing else. An exception raised by an event handler is shown
  // and the loop goes on.
  void Run();

  // Shows the exception's message in an error box titled with Title().
  void ShowException(const Exception& error);

  // Full path of the running executable.
  std::string ExeName() const;
  // The executable's file name without its extension.
  std::string Title() const;

  // The main form; null before the first CreateForm or once it is destroyed.
  TForm* MainForm() const { return mainForm_; }
  // Called by a form that is being destroyed.
  void FormDestroyed(TForm* form);

 private:
  TForm* mainForm_ = nullptr;
};

// The one application object of the process.
extern TApplication* Application;
