/*
 * Checks RegularFile::open against one entry of each kind made by the fixture: which open, the
 * exact message for each refusal, that reads go through the descriptor the check was made on, and
 * the descriptor's flags and lifetime.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/regular_file.h"

namespace quellvox::platform {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/regular-file-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    std::ofstream(root_ / "file") << "content";
    fs::create_directory(root_ / "folder");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    // A socket node exists only while something is bound to it, so the fixture keeps the
    // descriptor until TearDown.
    bind_socket(root_ / "socket");
    fs::create_symlink(root_ / "file", root_ / "link-to-file");
    fs::create_symlink(root_ / "fifo", root_ / "link-to-fifo");
    // A link to a character device, refused like the FIFO.
    fs::create_symlink("/dev/zero", root_ / "link-to-device");
    fs::create_symlink(root_ / "gone", root_ / "dangling-link");
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    fs::remove_all(root_);
  }

  // A listening socket that nothing else serves.
  void bind_socket(const fs::path& path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised, so a path strictly shorter than sun_path keeps its
    // terminating zero.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socket_, 1), 0);
  }

  static std::string read_all(int descriptor) {
    std::string content;
    char buffer[64];
    // Reads until end of file or an error; a regular file's read returns 0 at its end, so the loop
    // ends.
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) content.append(buffer, got);
    return content;
  }

  fs::path root_;
  int socket_ = -1;
};

// None of these opens waits: a FIFO without a writer and a device are looked at and
// refused, as a folder is.
TEST_F(RegularFileTest, OpensARegularFileAndRefusesEveryOtherKindWithoutWaiting) {
  const struct {
    const char* name;
    const char* failure;  // nothing for a file that opens
  } cases[] = {
      {"file", nullptr},
      {"link-to-file", nullptr},
      {"folder", "Is a directory (os error 21)"},
      {"fifo", "Not a regular file"},
      {"link-to-fifo", "Not a regular file"},
      {"link-to-device", "Not a regular file"},
      {"socket", "No such device or address (os error 6)"},
      {"dangling-link", "No such file or directory (os error 2)"},
      {"absent", "No such file or directory (os error 2)"},
  };
  for (const auto& entry : cases) {
    Result<RegularFile> file = RegularFile::open(root_ / entry.name);
    if (entry.failure == nullptr) {
      ASSERT_TRUE(file) << entry.name << ": " << file.message();
      EXPECT_EQ(read_all(file->descriptor()), "content") << entry.name;
    } else {
      ASSERT_FALSE(file) << entry.name;
      EXPECT_EQ(file.message(), entry.failure) << entry.name;
    }
  }
}

// The look and the reads share one descriptor: what stands at the path afterwards, even
// a FIFO, is never read.
TEST_F(RegularFileTest, ReadsTheFileItLookedAtWhateverTakesItsPlaceLater) {
  Result<RegularFile> file = RegularFile::open(root_ / "file");
  ASSERT_TRUE(file) << file.message();
  // The rename puts the FIFO at the path; a read that opened the path again would block on it.
  fs::rename(root_ / "fifo", root_ / "file");
  EXPECT_EQ(read_all(file->descriptor()), "content");
}

TEST_F(RegularFileTest, ReadsBlockAndTheDescriptorClosesOnExecAndWithTheObject) {
  int descriptor = -1;
  {
    Result<RegularFile> file = RegularFile::open(root_ / "file");
    ASSERT_TRUE(file) << file.message();
    descriptor = file->descriptor();
    // Reads block, and the descriptor is closed in any program this process executes.
    EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    // The moved object keeps the same descriptor number; both objects end at the closing brace.
    const RegularFile moved(std::move(*file));
    EXPECT_EQ(moved.descriptor(), descriptor);
  }
  // fcntl gives -1 on a descriptor that is no longer open, showing the object closed it.
  EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

}  // namespace
}  // namespace quellvox::platform
