#include "support/control_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "support/process_state.h"

namespace quellvox::testing {
namespace {

namespace fs = std::filesystem;

// A mounted cgroup hierarchy.
struct Hierarchy {
  fs::path mount;    // where it is mounted
  std::string root;  // the cgroup shown at the mount point ("/" unless in a namespace)
  bool unified = false;
};

bool has_word(std::string_view list, char separator, std::string_view word) {
  std::istringstream words{std::string(list)};
  for (std::string each; std::getline(words, each, separator);) {
    if (each == word) return true;
  }
  return false;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One write, as a cgroup file takes it; its refusal comes from write().
Status write_text(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Error{file.string() + ": " + std::strerror(errno)};
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_error = errno;
  ::close(fd);
  if (!written) {
    return Error{"writing \"" + std::string(text) + "\" to " + file.string() + ": " + std::strerror(write_error)};
  }
  return {};
}

// cgroup v1's hierarchy of `controller` where it is mounted, else the v2 hierarchy when
// it offers the controller (the two never hold it both).
std::optional<Hierarchy> hierarchy_of(std::string_view controller) {
  std::optional<Hierarchy> unified;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // "id parent major:minor root mount-point options [optional fields] - type source super-options"
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, word;
    fields >> id >> parent >> device >> root >> mount_point;
    while (fields >> word && word != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    if (type == "cgroup" && has_word(options, ',', controller)) return Hierarchy{mount_point, root, false};
    if (type == "cgroup2" && has_word(read_text(fs::path(mount_point) / "cgroup.controllers"), ' ', controller)) {
      unified = Hierarchy{mount_point, root, true};
    }
  }
  return unified;
}

// The folder of this process's own group in `hierarchy`.
std::optional<fs::path> own_group(const Hierarchy& hierarchy, std::string_view controller) {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // "id:controllers:path"; v2's line is "0::path".
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool match = hierarchy.unified ? line.substr(0, first) == "0" && controllers.empty()
                                         : has_word(controllers, ',', controller);
    if (!match) continue;
    std::string path = line.substr(second + 1);
    if (hierarchy.root != "/" && path.starts_with(hierarchy.root)) path.erase(0, hierarchy.root.size());
    return hierarchy.mount / fs::path(path).relative_path();
  }
  return std::nullopt;
}

// Where a new group with limits of its own can be made. In v1 that is below the test's
// own group. v2 lets a group that hands controllers to its children hold no process
// (the root aside), so the new group goes below the nearest group above that already
// hands the controller on, or below the root, which is made to.
Result<fs::path> parent_for_group(const Hierarchy& hierarchy, const fs::path& own, std::string_view controller) {
  if (!hierarchy.unified) return own;
  for (fs::path folder = own; folder != hierarchy.mount && folder.has_relative_path(); folder = folder.parent_path()) {
    if (has_word(read_text(folder / "cgroup.subtree_control"), ' ', controller)) return folder;
  }
  std::string hand_on = "+";
  hand_on += controller;
  if (Status handed = write_text(hierarchy.mount / "cgroup.subtree_control", hand_on); !handed) {
    return std::move(handed).error();
  }
  return hierarchy.mount;
}

constexpr std::string_view kNamePrefix = "quellvox-test-";

// "quellvox-test-<the test's process id>-<a count>".
std::string unique_name() {
  static std::atomic<int> made{0};
  return std::string(kNamePrefix) + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

// Removes the groups below `parent` that tests left when their own process ended inside
// one (a test that crashed there could not remove it); the groups of running tests stay.
void remove_abandoned_groups(const fs::path& parent) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kNamePrefix)) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kNamePrefix.size()));
    if (owner > 0 && !process_runs(owner)) ::rmdir(entry.path().c_str());
  }
}

}  // namespace

ControlGroup::ControlGroup(std::string controller) {
  const std::optional<Hierarchy> hierarchy = hierarchy_of(controller);
  if (!hierarchy) {
    made_ = Error{"no cgroup hierarchy with the " + controller + " controller is mounted"};
    return;
  }
  const std::optional<fs::path> own = own_group(*hierarchy, controller);
  if (!own) {
    made_ = Error{"this process's group in " + hierarchy->mount.string() + " is not listed"};
    return;
  }
  Result<fs::path> parent = parent_for_group(*hierarchy, *own, controller);
  if (!parent) {
    made_ = std::move(parent).error();
    return;
  }
  remove_abandoned_groups(*parent);
  const fs::path group = *parent / unique_name();
  if (::mkdir(group.c_str(), 0755) != 0) {
    made_ = Error{"making " + group.string() + ": " + std::strerror(errno)};
    return;
  }
  unified_ = hierarchy->unified;
  group_ = group;
  origin_ = *own;
}

ControlGroup::~ControlGroup() {
  if (group_.empty()) return;
  // A process that has just ended may still be counted for a moment.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    for (const pid_t pid : pids_in(group_ / "cgroup.procs")) {
      (void)write_text(origin_ / "cgroup.procs", std::to_string(pid));
    }
    if (::rmdir(group_.c_str()) == 0 || errno != EBUSY) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < give_up);
}

Status ControlGroup::add(pid_t pid) { return write_text(group_ / "cgroup.procs", std::to_string(pid)); }

Status ControlGroup::write(std::string_view name, std::string_view text) { return write_text(group_ / name, text); }

}  // namespace quellvox::testing
