// Downloads one model from the repository given on the command line, so a test can
// end the process midway:  download_driver <base url> <model name>
#include <cstdio>

#include "models/model_download.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_driver <base url> <model name>\n");
    return 2;
  }
  auto downloaded = quellvox::models::download_model_from({.base_url = argv[1]}, argv[2]);
  if (!downloaded) {
    std::fprintf(stderr, "%s\n", downloaded.message().c_str());
    return 1;
  }
  return 0;
}
