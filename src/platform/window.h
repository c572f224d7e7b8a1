// A modal window a person works with: fields to type into or choose from,
// fields that only show, and buttons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quovera::platform {

struct WindowField {
  std::string label;  // as shown next to it ("Ticker :")
  std::string value;
  std::vector<std::string> choices;  // a drop-down list when not empty
  bool output = false;               // shown, not typed into
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string Caption() const = 0;
  virtual std::vector<WindowField> Fields() const = 0;
  virtual std::vector<std::string> Buttons() const = 0;

  // Types `value` into the field labelled `label` as a person would: the
  // field's change handler runs. False for an unknown or output field, or
  // a value that is not one of its choices.
  virtual bool SetField(std::string_view label, std::string_view value) = 0;

  // Clicks a button. False for an unknown button.
  virtual bool Click(std::string_view button) = 0;

  // True while the window works on its own after a click (a page loading):
  // the person waits before going on.
  virtual bool Working() const = 0;

  // True once the window has hidden or unloaded itself (a choice made in
  // it, a button that does its work): nobody works in it any more.
  virtual bool Closed() const { return false; }
};

}  // namespace quovera::platform
