#pragma once

namespace quellvox::tray {

// A pointer event on the tray icon, as the panel reports it.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

}  // namespace quellvox::tray
