#pragma once

#include "support/fixture_files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quellvox::testing {

// A fresh home per test, whose models folder tests fill with install().
class ModelsFolder : public TempHome {
 protected:
  std::filesystem::path model_file(std::string_view filename) const { return models_folder() / filename; }
};

}  // namespace quellvox::testing
