// Installs the log output and logs what its arguments ask for:
//   log <level 1-5> <target> <message>   one event
//   threads <count> <lines>              that many threads, each logging long INFO lines
//   install-again                        a second installation, which must fail
#include "log/log.h"
#include "log/log_output.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace quellvox;

void log_from_threads(int count, int lines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([t, lines] {
      const std::string filler(3000, static_cast<char>('a' + t));
      for (int i = 0; i < lines; ++i) log::info(log::target::kApp, "thread {} line {} {}", t, i, filler);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (Status installed = log::install_log_output(); !installed) {
    fmt::print(stderr, "{}\n", installed.message());
    return 101;
  }
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "log" && i + 3 < args.size()) {
      const auto level = static_cast<log::Level>(std::atoi(args[i + 1].data()));
      log::emit(level, args[i + 2], args[i + 3]);
      i += 3;
    } else if (args[i] == "threads" && i + 2 < args.size()) {
      log_from_threads(std::atoi(args[i + 1].data()), std::atoi(args[i + 2].data()));
      i += 2;
    } else if (args[i] == "install-again") {
      if (Status again = log::install_log_output(); !again) {
        fmt::print(stderr, "{}\n", again.message());
        return 101;
      }
    } else {
      fmt::print(stderr, "log_probe: unknown or incomplete command {}\n", args[i]);
      return 2;
    }
  }
  return 0;
}
