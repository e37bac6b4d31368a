// Downloads one model from the repository given on the command line, so a test can
// end the process midway or watch its system calls:  download_driver <base url> <model name>
// Prints the downloaded file's path, or the error's text, on standard output.
#include <cstdio>

#include "models/model_download.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_driver <base url> <model name>\n");
    return 2;
  }
  auto downloaded = quellvox::models::download_model_from({.base_url = argv[1]}, argv[2]);
  std::printf("%s\n", downloaded ? downloaded->c_str() : downloaded.message().c_str());
  return downloaded ? 0 : 1;
}
