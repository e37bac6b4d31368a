#include "support/process_state.h"

#include <fstream>
#include <functional>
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

namespace {

// How many entries of the folder `folder` of /proc/PID `counts` (every one, when it is
// not given); nothing when the process is not there.
std::optional<std::size_t> count_entries(pid_t pid, std::string_view folder,
                                         const std::function<bool(const std::filesystem::path&)>& counts = {}) {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/" + std::string(folder), error);
  if (error) return std::nullopt;
  std::size_t count = 0;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    if (!counts || counts(it->path())) ++count;
  }
  return count;
}

}  // namespace

std::optional<std::size_t> process_thread_count(pid_t pid, std::optional<std::string_view> name) {
  if (!name) return count_entries(pid, "task");
  return count_entries(pid, "task", [&](const std::filesystem::path& task) {
    std::ifstream comm(task / "comm");
    std::string thread_name;
    // A thread that has ended meanwhile has no name left to read, and is not counted.
    return std::getline(comm, thread_name) && thread_name == *name;
  });
}

std::optional<std::size_t> open_descriptor_count(pid_t pid) { return count_entries(pid, "fd"); }

std::vector<pid_t> pids_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace quellvox::testing
