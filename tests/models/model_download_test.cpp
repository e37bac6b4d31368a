/*
 * Drives download_model_from against a LoopbackFileServer whose replies are planned per path
 * before each call, inside a TempHome. It checks the files left in the models folder, the requests
 * the server saw and the lines logged under the models target. Stalled replies let the test act
 * from the main thread while a download thread waits mid-body, until release_stalls lets it go on.
 * The cases cover unknown names, body framings, progress lines, redirects, refused statuses,
 * unreachable hosts, deadlines, cut connections, present files, file system failures, concurrent
 * requests and things placed at the temporary path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "models/download_progress.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/loopback_file_server.h"
#include "models/model_download.h"
#include "support/temp_home.h"

namespace quellvox::models {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using quellvox::testing::eventually;
using quellvox::testing::LogCapture;
using quellvox::testing::LoopbackFileServer;
using quellvox::testing::PlannedReply;
using quellvox::testing::redirect_to;
using Framing = PlannedReply::Framing;

const std::string kModels(log::target::kModels);

// Bytes that differ from position to position, so a shifted or mixed file shows.
std::string file_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 26 term shifts each block of 26 bytes by one letter. i = 0 gives 'a', i = 1 gives 'h',
  // and i = 26 gives (182 + 1) % 26 = 1, 'b', so blocks do not repeat.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

// A reply carrying body, framed with Content-Length unless another framing is asked for.
PlannedReply file_reply(const std::string& body, Framing framing = Framing::ContentLength) {
  PlannedReply reply;
  reply.body = body;
  reply.framing = framing;
  return reply;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Errors are ignored so a folder that was never created lists as empty; names are sorted because
  // directory order is unspecified.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ModelDownload : public quellvox::testing::TempHome {
 protected:
  // Points the download at the loopback server under /repo, so a model is fetched from
  // /repo/<filename>.
  DownloadSource source(std::chrono::milliseconds deadline = std::chrono::seconds(60)) const {
    return DownloadSource{.base_url = server_.url("/repo"),
                          .total_deadline = deadline,
                          .connect_timeout = std::chrono::seconds(10)};
  }
  std::filesystem::path model_file(const std::string& filename) const {
    return models_folder() / filename;
  }
  std::vector<std::string> progress_lines() const {
    std::vector<std::string> found;
    for (const std::string& message : log_.messages(kModels)) {
      if (message.starts_with("Download progress:")) found.push_back(message);
    }
    return found;
  }

  LoopbackFileServer server_;
  LogCapture log_;
};

// Dividing first in floating point loses a little: 57 / 100 times 100 comes out just under 57, so
// truncation gives 56, as 29 gives 28.
TEST(DownloadPercentage, DividesFirstThenTruncates) {
  struct Case {
    std::uint64_t downloaded, total;
    std::uint32_t percent;
  } cases[] = {
      {29, 100, 28},   // 0.29 * 100 is just under 29
      {0, 100, 0},     {1, 3, 33},    {2, 3, 66},  {10, 100, 10}, {57, 100, 56},
      {100, 100, 100}, {250, 100, 250},              // more than declared is not capped at 100
      {UINT64_MAX, 1, 4294967295u},                  // clamped to the counter's range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_percentage(c.downloaded, c.total), c.percent) << c.downloaded << "/" << c.total;
  }
}

// Every name here misses the exact catalogue lookup, path-like ones included. The call must return
// before creating the data folder or sending any request.
TEST_F(ModelDownload, NamesOutsideTheCatalogueTouchNeitherDiskNorNetwork) {
  for (const std::string name : {"Base", "whisper", "", "tiny ", "../ggml-tiny", "ggml-tiny.bin"}) {
    auto downloaded = download_model_from(source(), name);
    ASSERT_FALSE(downloaded) << name;
    EXPECT_EQ(downloaded.message(), "Unknown model: " + name);
  }
  EXPECT_FALSE(std::filesystem::exists(data_folder()));
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(ModelDownload, StreamsTheCatalogueFileIntoItsFinalNameInEveryFraming) {
  struct Case {
    std::string model, filename;
    Framing framing;
    std::size_t size, piece;
  } cases[] = {
      {"small-q5", "ggml-small-q5_0.bin", Framing::ContentLength, 1000, 7},
      {"tiny", "ggml-tiny.bin", Framing::Chunked, 1000, 13},
      {"base", "ggml-base.bin", Framing::UntilClose, 1000, 64},
      {"medium", "ggml-medium.bin", Framing::ContentLength, 300000, 4096},
      {"large-v3", "ggml-large-v3.bin", Framing::ContentLength, 0, 1},
  };
  // Each case uses a different model, so no file from an earlier case counts as already present.
  // piece_size sets how many bytes the server writes at a time, and the empty large-v3 body checks
  // a zero-length file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string body = file_bytes(c.size);
    PlannedReply reply = file_reply(body, c.framing);
    reply.piece_size = c.piece;
    server_.plan("/repo/" + c.filename, reply);

    auto downloaded = download_model_from(source(), c.model);
    ASSERT_TRUE(downloaded) << downloaded.message();
    EXPECT_EQ(*downloaded, model_file(c.filename));
    EXPECT_EQ(read_file(model_file(c.filename)), body);
    EXPECT_FALSE(std::filesystem::exists(model_file(c.filename + ".tmp")));
  }

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].path, "/repo/ggml-small-q5_0.bin");
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.at("accept"), "*/*");
    EXPECT_FALSE(request.headers.contains("user-agent"));
    EXPECT_FALSE(request.headers.contains("authorization"));
  }
  const auto messages = log_.messages(kModels);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(),
            "Downloading model 'small-q5' from " + server_.url("/repo/ggml-small-q5_0.bin"));
  EXPECT_EQ(messages.back(),
            "Model 'large-v3' downloaded to " + model_file("ggml-large-v3.bin").string());
}

// 5000 bytes in pieces of 100 with a Content-Length give 50 chunks. Lines are still expected only
// at multiples of ten percent, with strictly growing counts, ending at 100% (5000/5000).
TEST_F(ModelDownload, ProgressIsLoggedOnlyForDeclaredLengthsAndAlwaysEndsAtHundred) {
  const std::string body = file_bytes(5000);
  PlannedReply reply = file_reply(body);
  reply.piece_size = 100;
  server_.plan("/repo/ggml-tiny.bin", reply);
  ASSERT_TRUE(download_model_from(source(), "tiny"));

  const auto lines = progress_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Download progress: 100% (5000/5000)");
  const std::regex shape(R"(Download progress: (\d+)% \((\d+)/5000\))");
  std::uint64_t previous = 0;
  for (const std::string& line : lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
    const std::uint64_t downloaded = std::stoull(parts[2]);
    // Each line's percent must equal download_percentage of its own byte count, so the log uses
    // the same rounding.
    EXPECT_EQ(std::stoul(parts[1]), download_percentage(downloaded, 5000)) << line;
    EXPECT_EQ(std::stoul(parts[1]) % 10, 0u) << line;
    EXPECT_GT(downloaded, previous) << "one line per chunk";
    previous = downloaded;
  }

  for (Framing framing : {Framing::Chunked, Framing::UntilClose}) {
    // The file from the previous run is removed, because a present file is returned without
    // fetching.
    std::filesystem::remove(model_file("ggml-tiny.bin"));
    server_.plan("/repo/ggml-tiny.bin", file_reply(body, framing));
    ASSERT_TRUE(download_model_from(source(), "tiny"));
  }
  EXPECT_EQ(progress_lines(), lines) << "a body without declared length logs no progress";
}

// The chain mixes all five redirect statuses: statuses[hop % 5] gives 302, 303, 307, 308, 301,
// then 302 to 308 again for hops 1 to 9. The last hop uses an absolute URL while the others are
// relative.
TEST_F(ModelDownload, FollowsUpToTenRedirectsAndJudgesTheFinalStatus) {
  const std::string body = file_bytes(500);
  server_.plan("/files/ggml-base.bin", file_reply(body));
  // /repo/ggml-base.bin -> /hop/1 -> ... -> /hop/9 -> /files/ggml-base.bin: ten redirects.
  const int statuses[] = {301, 302, 303, 307, 308};
  server_.plan("/repo/ggml-base.bin", redirect_to("/hop/1", 302));
  for (int hop = 1; hop <= 9; ++hop) {
    const std::string next = hop == 9 ? server_.url("/files/ggml-base.bin") : "/hop/" + std::to_string(hop + 1);
    server_.plan("/hop/" + std::to_string(hop), redirect_to(next, statuses[hop % 5]));
  }
  auto downloaded = download_model_from(source(), "base");
  ASSERT_TRUE(downloaded) << downloaded.message();
  EXPECT_EQ(read_file(model_file("ggml-base.bin")), body);
  // Ten redirects plus the final file request make 11 requests.
  EXPECT_EQ(server_.requests().size(), 11u);

  // One hop more fails in the client and leaves nothing behind.
  server_.plan("/repo/ggml-tiny.bin", redirect_to("/repo/ggml-base.bin"));
  // Starting from /repo/ggml-tiny.bin puts one redirect in front of the ten-hop chain, so the
  // eleventh exceeds the limit.
  auto too_far = download_model_from(source(), "tiny");
  ASSERT_FALSE(too_far);
  EXPECT_THAT(too_far.message(), HasSubstr("Maximum (10) redirects followed"));
  // Only the earlier base file is present: the failed tiny download left no temporary file.
  EXPECT_THAT(folder_entries(models_folder()), ElementsAre("ggml-base.bin"));
}

// The message carries the standard reason phrase for the status, not the server's own text: "Nope"
// still reads Not Found, and 599 has none. A 301 without a Location is judged as final. The last
// case follows the redirect to an unplanned path and reports that 404.
TEST_F(ModelDownload, RefusalsNameTheStatusAndWriteNothing) {
  struct Case {
    PlannedReply reply;
    std::string message;
  } cases[] = {
      {PlannedReply{.status = 404, .reason = "Nope", .body = "missing"},
       "Failed to download model: HTTP 404 Not Found"},
      {PlannedReply{.status = 404, .reason = "Not Found"}, "Failed to download model: HTTP 404 Not Found"},
      {PlannedReply{.status = 500, .reason = "Oops", .body = file_bytes(100000)},
       "Failed to download model: HTTP 500 Internal Server Error"},
      {PlannedReply{.status = 301, .reason = "Moved", .body = "no location"},
       "Failed to download model: HTTP 301 Moved Permanently"},
      {PlannedReply{.status = 599, .reason = "Odd", .body = "x"},
       "Failed to download model: HTTP 599 <unknown status code>"},
      {redirect_to("/gone"), "Failed to download model: HTTP 404 Not Found"},
  };
  for (const Case& c : cases) {
    server_.plan("/repo/ggml-tiny.bin", c.reply);
    auto downloaded = download_model_from(source(), "tiny");
    ASSERT_FALSE(downloaded) << c.message;
    EXPECT_EQ(downloaded.message(), c.message);
    // Even a 100000-byte error body must leave the models folder empty, with no temporary file
    // either.
    EXPECT_THAT(folder_entries(models_folder()), IsEmpty()) << c.message;
  }
}

TEST_F(ModelDownload, AnUnreachableRepositoryFailsWithTheClientsError) {
  int port;
  {
    LoopbackFileServer closed_soon;
    port = closed_soon.port();
  }
  DownloadSource unreachable{.base_url = "http://127.0.0.1:" + std::to_string(port) + "/repo"};
  auto downloaded = download_model_from(unreachable, "tiny");
  ASSERT_FALSE(downloaded);
  EXPECT_THAT(downloaded.message(), HasSubstr("Failed to connect to 127.0.0.1"));
  EXPECT_THAT(folder_entries(models_folder()), IsEmpty());
}

TEST_F(ModelDownload, AStalledBodyRunsIntoTheDeadlineAndLeavesOnlyTheTemporaryFile) {
  const std::string body = file_bytes(100);
  PlannedReply reply = file_reply(body);
  // The server sends 50 of the 100 bytes and then sends no more.
  reply.stall_after = 50;
  server_.plan("/repo/ggml-tiny.bin", reply);

  // A 1500 ms total deadline ends the transfer, and the partial temporary file is kept with
  // exactly the 50 bytes that arrived.
  auto downloaded = download_model_from(source(std::chrono::milliseconds(1500)), "tiny");
  ASSERT_FALSE(downloaded);
  EXPECT_THAT(downloaded.message(), HasSubstr("timed out"));
  EXPECT_THAT(downloaded.message(), HasSubstr("50 out of 100 bytes received"));
  EXPECT_THAT(folder_entries(models_folder()), ElementsAre("ggml-tiny.bin.tmp"));
  EXPECT_EQ(read_file(model_file("ggml-tiny.bin.tmp")), body.substr(0, 50));
}

TEST_F(ModelDownload, ACutConnectionKeepsThePartAndEveryAttemptTruncatesTheTemporaryFile) {
  const std::string body = file_bytes(1000);
  const std::filesystem::path temp = model_file("ggml-base.bin.tmp");
  for (Framing framing : {Framing::ContentLength, Framing::Chunked}) {
    SCOPED_TRACE(static_cast<int>(framing));
    // A stale, longer file from an earlier run must be cut back, not written over in place.
    write_file(temp, std::string(5000, '#'));
    PlannedReply cut = file_reply(body, framing);
    // The server closes the connection after 400 of the 1000 bytes.
    cut.cut_after = 400;
    server_.plan("/repo/ggml-base.bin", cut);

    auto failed = download_model_from(source(), "base");
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.message(), HasSubstr("transfer closed"));
    // Exactly 400 bytes remain: the 5000-byte stale file was truncated when opened, not
    // overwritten in place.
    EXPECT_EQ(read_file(temp), body.substr(0, 400));
    EXPECT_FALSE(std::filesystem::exists(model_file("ggml-base.bin")));

    // The 300-byte retry must truncate the 400-byte leftover too, and on success only the final
    // file stays.
    server_.plan("/repo/ggml-base.bin", file_reply(file_bytes(300), framing));
    auto retried = download_model_from(source(), "base");
    ASSERT_TRUE(retried) << retried.message();
    EXPECT_EQ(read_file(model_file("ggml-base.bin")), file_bytes(300));
    EXPECT_THAT(folder_entries(models_folder()), ElementsAre("ggml-base.bin"));
    std::filesystem::remove(model_file("ggml-base.bin"));
  }
}

// A present file, or even a folder, at the final name counts as downloaded. Both calls therefore
// succeed without a request and log only the "already exists" lines.
TEST_F(ModelDownload, APresentFileOrFolderIsNotFetched) {
  write_file(model_file("ggml-base.bin"), "whatever was there");
  std::filesystem::create_directories(model_file("ggml-tiny.bin"));

  for (const std::string model : {"base", "tiny"}) {
    auto downloaded = download_model_from(source(), model);
    ASSERT_TRUE(downloaded) << downloaded.message();
  }
  EXPECT_EQ(read_file(model_file("ggml-base.bin")), "whatever was there");
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(log_.messages(kModels),
              ElementsAre("Model 'base' already exists at " + model_file("ggml-base.bin").string(),
                          "Model 'tiny' already exists at " + model_file("ggml-tiny.bin").string()));
}

TEST_F(ModelDownload, FileSystemFailuresAroundTheBodyReportTheSystemsText) {
  // The temporary path is taken by a folder: the file cannot be opened.
  std::filesystem::create_directories(model_file("ggml-tiny.bin.tmp"));
  server_.plan("/repo/ggml-tiny.bin", file_reply(file_bytes(10)));
  auto unopenable = download_model_from(source(), "tiny");
  ASSERT_FALSE(unopenable);
  // The message is the system's error text for EISDIR with its number, the same form list_models
  // returns for EEXIST.
  EXPECT_EQ(unopenable.message(), "Is a directory (os error 21)");
  EXPECT_FALSE(std::filesystem::exists(model_file("ggml-tiny.bin")));
}

// The server stalls after 100 of 200 bytes. While the download waits, the test places a file or a
// non-empty folder at the final name and then releases the stall.
TEST_F(ModelDownload, WhatAppearsAtTheFinalNameDuringTheTransferMeetsTheRename) {
  struct Case {
    std::string model, filename;
    bool folder;  // a non-empty folder cannot be replaced; a file can
  } cases[] = {{"base", "ggml-base.bin", false}, {"small", "ggml-small.bin", true}};
  const std::string body = file_bytes(200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    PlannedReply reply = file_reply(body);
    reply.stall_after = 100;
    server_.plan("/repo/" + c.filename, reply);
    Result<std::filesystem::path> outcome = Error{"not run"};
    std::thread download([&] { outcome = download_model_from(source(), c.model); });
    // Waits until the server reports the stalled reply, so the download is surely mid-transfer
    // before the final name is taken.
    ASSERT_TRUE(eventually([&] { return server_.stalled_replies() == 1; }));
    if (c.folder) {
      write_file(model_file(c.filename) / "inside", "x");
    } else {
      write_file(model_file(c.filename), "intruder");
    }
    server_.release_stalls();
    download.join();

    // Renaming over a file replaces it, but over a non-empty folder it fails with EISDIR, and the
    // temporary file keeps the whole body.
    if (c.folder) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.message(), "Is a directory (os error 21)");
      EXPECT_EQ(read_file(model_file(c.filename + ".tmp")), body);
    } else {
      ASSERT_TRUE(outcome) << outcome.message();
      EXPECT_EQ(read_file(model_file(c.filename)), body);
    }
  }
}

// The leader stalls mid-body. A second call for the same model must return at once with an error
// and send no request, whether the leader later succeeds or fails after a cut at 150 bytes.
TEST_F(ModelDownload, ASecondRequestWhileTheDownloadRunsIsRefusedAndTheFirstGoesOn) {
  struct Case {
    std::string model, filename;
    std::optional<std::size_t> cut_after;
  } cases[] = {{"tiny", "ggml-tiny.bin", std::nullopt}, {"base", "ggml-base.bin", 150}};
  const std::string body = file_bytes(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    PlannedReply reply = file_reply(body);
    reply.stall_after = 100;
    reply.cut_after = c.cut_after;
    server_.plan("/repo/" + c.filename, reply);
    const std::size_t requests_before = server_.requests().size();

    Result<std::filesystem::path> first = Error{"not run"};
    std::thread leader([&] { first = download_model_from(source(), c.model); });
    ASSERT_TRUE(eventually([&] { return server_.stalled_replies() == 1; }));
    auto second = download_model_from(source(), c.model);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message(), "Model '" + c.model + "' is already being downloaded");
    server_.release_stalls();
    leader.join();

    EXPECT_EQ(server_.requests().size(), requests_before + 1) << "the refused request fetches nothing";
    // With the cut, the leader fails after 150 bytes and no final file appears.
    if (c.cut_after) {
      ASSERT_FALSE(first);
      EXPECT_FALSE(std::filesystem::exists(model_file(c.filename)));
    } else {
      ASSERT_TRUE(first) << first.message();
      EXPECT_EQ(read_file(model_file(c.filename)), body);
    }
  }
  // Once a download has ended, the next request for the model starts afresh.
  server_.plan("/repo/ggml-base.bin", file_reply(body));
  // For base the earlier cut left no final file, so this call must fetch instead of being refused
  // or finding a file.
  auto again = download_model_from(source(), "base");
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(read_file(model_file("ggml-base.bin")), body);
}

// Before each download something is placed at the temporary path: a FIFO, or a symbolic link to an
// outside file, to an outside FIFO or to nothing. The download must neither block on it nor write
// through it, and must end with a regular file of its own.
TEST_F(ModelDownload, WhateverStandsAtTheTemporaryPathIsReplacedByAFileOfItsOwn) {
  const std::filesystem::path outside = data_folder() / "outside.bin";
  const std::filesystem::path outside_fifo = data_folder() / "outside.fifo";
  const std::filesystem::path temp = model_file("ggml-tiny.bin.tmp");
  struct Case {
    std::string name;
    std::function<void()> place;  // puts something at the temporary path
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0); }},
      {"a link to a file outside the folder", [&] { std::filesystem::create_symlink(outside, temp); }},
      {"a link to a FIFO", [&] { std::filesystem::create_symlink(outside_fifo, temp); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(data_folder() / "nothing", temp); }},
  };
  const std::string body = file_bytes(3000);
  server_.plan("/repo/ggml-tiny.bin", file_reply(body));
  // The models folder must exist before place() puts anything into it.
  std::filesystem::create_directories(models_folder());
  ASSERT_EQ(mkfifo(outside_fifo.c_str(), 0644), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten each case so a write through the link would show in the check below.
    write_file(outside, "not the model's");
    c.place();

    std::atomic<bool> done = false;
    Result<std::filesystem::path> outcome = Error{"not run"};
    std::thread download([&] {
      outcome = download_model_from(source(), "tiny");
      done = true;
    });
    // eventually returns false instead of hanging. If the download has not finished by then, it is
    // taken to be blocked opening a FIFO.
    const bool finished = eventually([&] { return done.load(); });
    std::vector<int> readers;
    if (!finished) {
      // A download stuck opening a FIFO for writing: a reader lets it go on.
      for (const auto& fifo : {temp, outside_fifo}) readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    }
    // Joined before the assertions, which would otherwise return with the thread still running.
    download.join();
    for (const int reader : readers) ::close(reader);
    ASSERT_TRUE(finished) << "the download waited on what stood at its temporary path";
    ASSERT_TRUE(outcome) << outcome.message();
    // symlink_status does not follow links, so a link left at the final name would not count as a
    // regular file.
    EXPECT_EQ(std::filesystem::symlink_status(model_file("ggml-tiny.bin")).type(),
              std::filesystem::file_type::regular);
    EXPECT_EQ(read_file(model_file("ggml-tiny.bin")), body);
    EXPECT_EQ(read_file(outside), "not the model's");
    EXPECT_EQ(std::filesystem::symlink_status(outside_fifo).type(), std::filesystem::file_type::fifo);
    // Only the model remains: the FIFO or link at the temporary path must not survive.
    EXPECT_THAT(folder_entries(models_folder()), ElementsAre("ggml-tiny.bin"));
    std::filesystem::remove(model_file("ggml-tiny.bin"));
  }
}

// After the first 100 bytes are on disk and the server stalls, the temporary file is swapped for a
// link to an outside file. The download must then fail rather than rename that link into the
// model's place.
TEST_F(ModelDownload, ATemporaryFileReplacedDuringTheTransferNeverBecomesTheModel) {
  const std::filesystem::path outside = data_folder() / "outside.bin";
  const std::filesystem::path temp = model_file("ggml-base.bin.tmp");
  PlannedReply reply = file_reply(file_bytes(400));
  reply.stall_after = 100;
  server_.plan("/repo/ggml-base.bin", reply);
  write_file(outside, "not the model's");

  Result<std::filesystem::path> outcome = Error{"not run"};
  std::thread download([&] { outcome = download_model_from(source(), "base"); });
  // The download has written what came before the stall into its file.
  ASSERT_TRUE(eventually([&] {
    std::error_code ignored;
    // Both conditions are needed: a stalled reply alone does not mean the 100 bytes have already
    // reached the file.
    return server_.stalled_replies() == 1 && std::filesystem::file_size(temp, ignored) == 100;
  }));
  std::filesystem::remove(temp);
  std::filesystem::create_symlink(outside, temp);
  server_.release_stalls();
  download.join();

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.message(), temp.string() + " was replaced while the download wrote it");
  EXPECT_FALSE(std::filesystem::exists(model_file("ggml-base.bin")));
  EXPECT_TRUE(std::filesystem::is_symlink(temp)) << "what the other program put there stays";
  EXPECT_EQ(read_file(outside), "not the model's");
}

}  // namespace
}  // namespace quellvox::models
