// What the page's shell operations need from the front end that shows them.
#pragma once

#include <functional>
#include <string>

namespace keldrin::app {

class ShellUi {
 public:
  virtual ~ShellUi() = default;
  // A native message box with OK; returns at once, the box stays until the user closes it.
  virtual void alert(std::string text) = 0;
  // A native OK/Cancel box; `done` gets true for OK, later, on the front end's own thread.
  virtual void confirm(std::string text, std::function<void(bool)> done) = 0;
  // Ends the program's event loop with this exit code (from any thread).
  virtual void exit(int code) = 0;
  // Opens a checked web or mail address outside the program; `done` gets whether it opened.
  // The system may show its own box on the way (no handler for "tel:"), so the window does it
  // from its own queue, never inside a call from its web view.
  virtual void open_url(std::string url, std::function<void(bool opened)> done) = 0;
};

}  // namespace keldrin::app
