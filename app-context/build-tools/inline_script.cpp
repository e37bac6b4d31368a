/*
 * Finds a page's single inline script so that its hash can be computed. The page is lowercased
 * once so that tags match in any case. Start tags are located in the lowered copy, and those
 * offsets are then applied to the original page, so the returned text keeps its case. The result
 * is a view into `page` and lives only as long as that text does.
 */
#include "inline_script.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "common/ascii_case.h"

namespace quellvox::app_context {
namespace {

// Where each "<script" start tag begins: the name must end at a space, "/" or ">".
std::vector<std::size_t> script_start_tags(std::string_view lowered) {
  std::vector<std::size_t> starts;
  constexpr std::string_view kOpen = "<script";
  // The search resumes one past each match, so every occurrence is tested.
  for (std::size_t at = lowered.find(kOpen); at != std::string_view::npos; at = lowered.find(kOpen, at + 1)) {
    const std::size_t after = at + kOpen.size();
    // The character after the name decides: "<scripting>" is not counted, and neither is a
    // "<script" at the very end of the text.
    if (after < lowered.size() && std::string_view(" \t\n\r\f/>").find(lowered[after]) != std::string_view::npos) {
      starts.push_back(at);
    }
  }
  return starts;
}

}  // namespace

Result<std::string_view> inline_script(std::string_view page) {
  const std::string lowered = ascii::to_lower(page);
  const std::vector<std::size_t> starts = script_start_tags(lowered);
  // Zero matches and two or more are both errors.
  if (starts.size() != 1) {
    return Error{fmt::format("the page must have exactly one <script> element; it has {}", starts.size())};
  }
  const std::size_t text_begin = lowered.find('>', starts.front());
  const std::size_t text_end =
      text_begin == std::string::npos ? std::string::npos : lowered.find("</script", text_begin);
  if (text_end == std::string::npos) {
    return Error{"the page's <script> element is not closed by </script>"};
  }
  // For example, "<SCRIPT>a()</script>": the tag starts at 0, '>' is at 7 and "</script" at 11, so
  // the result is substr(8, 3), which is "a()".
  return page.substr(text_begin + 1, text_end - text_begin - 1);
}

}  // namespace quellvox::app_context
