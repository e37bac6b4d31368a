#pragma once

#include <array>
#include <string_view>

namespace quellvox::tray {

// One entry of the tray menu: a text item with its id, or a separator.
struct MenuEntry {
  enum class Kind { Item, Separator };
  Kind kind = Kind::Item;
  std::string_view id;
  std::string_view text;
  bool enabled = false;
};

// The tray menu, top to bottom. The status line is a fixed label that cannot be chosen.
inline constexpr std::array<MenuEntry, 5> kTrayMenu{{
    {MenuEntry::Kind::Item, "status", "Quellvox STT", false},
    {MenuEntry::Kind::Separator, {}, {}, false},
    {MenuEntry::Kind::Item, "settings", "STT 설정...", true},
    {MenuEntry::Kind::Separator, {}, {}, false},
    {MenuEntry::Kind::Item, "quit", "종료", true},
}};

}  // namespace quellvox::tray
