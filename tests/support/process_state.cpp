#include "support/process_state.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

namespace quellvox::testing {

bool process_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ...", where the name may hold anything, ")" included.
  const auto name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}

std::optional<std::uint64_t> process_memory_bytes(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string heading = std::string(field) + ":";
  for (std::string name; status >> name;) {
    if (name == heading) {
      std::uint64_t kib = 0;
      if (status >> kib) return kib * 1024;
      return std::nullopt;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

std::optional<std::size_t> process_thread_count(pid_t pid, std::optional<std::string_view> name) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return std::nullopt;
  std::size_t count = 0;
  for (auto it = tasks; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    if (name) {
      std::ifstream comm(it->path() / "comm");
      std::string thread_name;
      // A thread that has ended meanwhile has no name left to read, and is not counted.
      if (!std::getline(comm, thread_name) || thread_name != *name) continue;
    }
    ++count;
  }
  return count;
}

std::vector<pid_t> pids_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace quellvox::testing
