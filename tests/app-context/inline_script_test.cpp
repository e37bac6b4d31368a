/*
 * Checks that inline_script returns the exact text between the tags of a page's one script
 * element, and that script_hash_source turns a script into a quoted SHA-256 hash source. Each
 * PageCase row runs through the same test body, which takes one of two branches. If the row gives
 * a script, the result must succeed and match it exactly. If not, the result must fail with a
 * message that contains the row's error fragment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inline_script.h"
#include "script_hash.h"

namespace quellvox::app_context {
namespace {

// One table row. `name` becomes the gtest name suffix through the lambda at the end of the
// instantiation. Exactly one of `script` and `error` is meaningful, chosen by whether `script` is
// null.
struct PageCase {
  const char* name;
  const char* page;
  const char* script;  // nullptr: the page is refused with an error containing `error`
  const char* error;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.page; }

class InlineScript : public ::testing::TestWithParam<PageCase> {};

TEST_P(InlineScript, IsTheTextBetweenTheOneScriptElementsTags) {
  const PageCase& c = GetParam();
  const Result<std::string_view> script = inline_script(c.page);
  if (c.script != nullptr) {
    ASSERT_TRUE(script) << script.message();
    EXPECT_EQ(*script, c.script);
  } else {
    ASSERT_FALSE(script);
    EXPECT_THAT(script.message(), ::testing::HasSubstr(c.error));
  }
}

// The two start-tag rows tell apart two failures. A bare "<script" at the end of the page counts
// as no script element ("it has 0"). "<script type=x" is counted as a script and reported as "not
// closed". Whitespace, including leading and trailing newlines, is kept as-is.
INSTANTIATE_TEST_SUITE_P(
    Pages, InlineScript,
    ::testing::Values(
        PageCase{"Plain", "<html><style>p{}</style><script>let a = 1;</script></html>", "let a = 1;", nullptr},
        PageCase{"WhitespaceKept", "<script>\n  a();\n</script>", "\n  a();\n", nullptr},
        PageCase{"AttributesAndAnyCase", "<SCRIPT type=\"module\">x()</Script >", "x()", nullptr},
        PageCase{"ComparisonsInTheScript", "<script>if (a < b && c > d) f();</script>", "if (a < b && c > d) f();",
                 nullptr},
        PageCase{"LongerTagNamesAreNotScripts", "<scripts></scripts><script>y()</script>", "y()", nullptr},
        PageCase{"Empty", "<script></script>", "", nullptr},
        PageCase{"NoScript", "<p>no script</p>", nullptr, "it has 0"},
        PageCase{"TwoScripts", "<script>a()</script><script>b()</script>", nullptr, "it has 2"},
        PageCase{"NotClosed", "<script>a()", nullptr, "not closed"},
        PageCase{"StartTagNotClosed", "<script", nullptr, "it has 0"},
        PageCase{"StartTagCut", "<script type=x", nullptr, "not closed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Known values: the SHA-256 of the empty text, and the example of the CSP standard.
TEST(ScriptHashSource, IsTheBase64Sha256InQuotes) {
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_source("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

}  // namespace
}  // namespace quellvox::app_context
