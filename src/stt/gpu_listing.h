#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_controllers.h"
#include "stt/gpu_device.h"

namespace quellvox::stt {

// The video-controller listing as text: one line "<name>|<adapter memory in bytes>"
// per controller, the memory empty when the driver does not report it.
std::string video_controller_listing(const std::vector<platform::DisplayController>& controllers);

// The devices of a video-controller listing, classified and numbered in line order;
// lines without "|" and blank lines are skipped. With no device left, the single
// entry "CPU (no GPU detected)".
std::vector<GpuDevice> gpus_from_listing(std::string_view listing);

// Every display controller of the machine, read afresh on each call; never empty.
std::vector<GpuDevice> list_gpus(const std::filesystem::path& sysfs_root = platform::kSysfsRoot);

}  // namespace quellvox::stt
