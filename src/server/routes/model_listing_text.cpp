/*
 * Writes the model listing as JSON text by splicing object texts written in advance. On first use,
 * each catalogue row's object is written for all four downloaded/active states. A listed model
 * reuses the matching text only when its info equals that state's info; otherwise it is serialized
 * afresh.
 */
#include "server/routes/model_listing_text.h"

#include <array>
#include <string_view>

#include "models/model_catalog.h"
#include "models/model_listing.h"
#include "server/framework/json_reply.h"

namespace quellvox::server {
namespace {

constexpr std::string_view kOpening = R"({"models":[)";
constexpr std::string_view kClosing = "]}";

struct WrittenModel {
  models::ModelInfo info;
  std::string text;
};

// Indexed by catalogue row, then by downloaded * 2 + active.
using WrittenCatalogue = std::array<std::array<WrittenModel, 4>, models::MODEL_CATALOG.size()>;

WrittenCatalogue write_catalogue() {
  WrittenCatalogue written;
  for (std::size_t row = 0; row < models::MODEL_CATALOG.size(); ++row) {
    for (std::size_t state = 0; state < 4; ++state) {
      // Decodes state as downloaded*2+active. For example, state 2 gives 2/2 == 1 (downloaded) and
      // 2%2 == 0 (not active), the same index append_model reads.
      models::ModelInfo info = models::listed_model(models::MODEL_CATALOG[row], state / 2 == 1, state % 2 == 1);
      std::string text = json_text(models::serialize_model_info(info));
      written[row][state] = {std::move(info), std::move(text)};
    }
  }
  return written;
}

const WrittenCatalogue& written_catalogue() {
  // A function-local static, so the table is built once, on the first listing.
  static const WrittenCatalogue catalogue = write_catalogue();
  return catalogue;
}

void append_model(std::string& text, const models::ModelInfo& info) {
  if (const models::ModelEntry* entry = models::find_model(info.name)) {
    // The row is the entry's offset from the start of MODEL_CATALOG.
    const auto row = static_cast<std::size_t>(entry - models::MODEL_CATALOG.data());
    const WrittenModel& known = written_catalogue()[row][info.downloaded * 2 + info.active];
    // If any field differs from the catalogue's form, the model falls through to fresh
    // serialization, so the bytes match either way.
    if (known.info == info) {
      text += known.text;
      return;
    }
  }
  text += json_text(models::serialize_model_info(info));
}

}  // namespace

std::string model_listing_text(const std::vector<models::ModelInfo>& listing) {
  // Room for the catalogue's objects, so that the text is not moved while it grows.
  constexpr std::size_t kBytesPerModel = 256;
  std::string text;
  text.reserve(kOpening.size() + listing.size() * kBytesPerModel + kClosing.size());
  text += kOpening;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // A comma goes before every model but the first, so an empty listing gives {"models":[]}.
    if (i > 0) text += ',';
    append_model(text, listing[i]);
  }
  text += kClosing;
  return text;
}

}  // namespace quellvox::server
