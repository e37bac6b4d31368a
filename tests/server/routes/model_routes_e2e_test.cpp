// The model routes of the real program, reached with curl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "support/eventually.h"
#include "support/occurrences.h"
#include "support/loopback_file_server.h"
#include "support/curl_client.h"
#include "support/fixture_files.h"
#include "support/process_state.h"
#include "support/program_fixture.h"
#include "support/raw_connection.h"

namespace quellvox::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// Only a build whose repository is a loopback address can be served by the tests.
struct Repository {
  // Port taken from the URL's digits; the test's LoopbackFileServer listens on it, so the
  // program's downloads reach the test.
  std::uint16_t port;
  std::string folder;
};
// regex_match must match the whole configured URL, so any other host, a scheme other than http, or
// a missing port gives nullopt, and the tests that need a repository skip.
std::optional<Repository> loopback_repository() {
  const std::regex loopback(R"(http://127\.0\.0\.1:(\d+)(/.*)?)");
  std::smatch parts;
  const std::string repository = QUELLVOX_MODEL_REPOSITORY_URL;
  if (!std::regex_match(repository, parts, loopback)) return std::nullopt;
  return Repository{static_cast<std::uint16_t>(std::stoi(parts[1])), parts[2]};
}
// Adjacent string literals join the configured URL into the skip message at compile time.
const std::string kNeedsLoopbackRepository =
    "configure with -DMODEL_REPOSITORY_URL=http://127.0.0.1:<port>/<folder> to run this test; this build downloads "
    "from " QUELLVOX_MODEL_REPOSITORY_URL;

// Each test starts the real program through ProgramFixture and reaches it over HTTP/1 with curl on
// port_.
class ModelRoutesEndToEnd : public ProgramFixture {
 protected:
  // The body is parsed with exceptions off, so a body that is not JSON gives a discarded value
  // instead of throwing, and the equality checks made on it fail.
  json call(const std::string& method, const std::string& path) {
    const CurlAnswer answer = curl_request(Protocol::Http1, port_, method, path);
    EXPECT_TRUE(answer.ok) << method << " " << path;
    EXPECT_EQ(answer.status, 200u) << method << " " << path;
    EXPECT_EQ(answer.header("content-type"), "application/json");
    return json::parse(answer.body, nullptr, false);
  }
  // A test model's bytes, sent in pieces of 64 KiB.
  static PlannedReply model_reply() {
    PlannedReply reply;
    reply.body = read_file(model_a());
    // Pieces of 65536 bytes; the stall points below are counted in the same bytes.
    reply.piece_size = 65536;
    return reply;
  }
  // Each poll is a full GET "/models" through call(), so it also checks the status. A name missing
  // from the listing counts as not downloaded.
  bool downloaded(const std::string& name) {
    const json listed = call("GET", "/models");
    for (const json& model : listed["models"]) {
      if (model["name"] == name) return model["downloaded"];
    }
    return false;
  }
};

// Both files are installed under their catalogue names before start. The download POST for base
// therefore finds the file present and logs it as downloaded, with no repository involved.
TEST_F(ModelRoutesEndToEnd, ActivatesAndDeletesModelsAndRefusesTheActiveOne) {
  install(model_a(), "ggml-base.bin");
  install(model_b(), "ggml-small-q5_0.bin");
  start_program();

  EXPECT_EQ(call("POST", "/models/base/download"), json({{"model", "base"}, {"status", "downloading"}}));
  ASSERT_TRUE(program_.wait_for_output("Model base downloaded to " + (models_folder() / "ggml-base.bin").string()))
      << program_.output();

  EXPECT_EQ(call("POST", "/models/base/activate"), json({{"model", "base"}, {"status", "activated"}}));
  // A refusal still comes with status 200, since call() expects 200; only the body carries the
  // error.
  EXPECT_EQ(call("DELETE", "/models/base"), json({{"error", "활성 모델은 삭제할 수 없습니다."}}));
  EXPECT_TRUE(downloaded("base"));

  // Activating another model first is what frees base for deletion.
  EXPECT_EQ(call("POST", "/models/small-q5/activate"), json({{"model", "small-q5"}, {"status", "activated"}}));
  EXPECT_EQ(call("DELETE", "/models/base"), json({{"model", "base"}, {"status", "deleted"}}));
  EXPECT_FALSE(downloaded("base"));
  EXPECT_FALSE(std::filesystem::exists(models_folder() / "ggml-base.bin"));
  // The second deletion finds no file and answers the missing-file error.
  EXPECT_EQ(call("DELETE", "/models/base"), json({{"error", "모델 파일을 찾을 수 없습니다."}}));
  // Activation also wrote the new name into config.json.
  EXPECT_THAT(read_file(config_file()), HasSubstr("\"small-q5\""));
}

TEST_F(ModelRoutesEndToEnd, DownloadsFromTheConfiguredRepositoryWhileTheListingPolls) {
  const std::optional<Repository> repository = loopback_repository();
  if (!repository) GTEST_SKIP() << kNeedsLoopbackRepository;
  LoopbackFileServer repository_server(repository->port);
  PlannedReply reply = model_reply();
  // For a body of N bytes the server sends N/2 and then waits for release_stalls(), which holds
  // the download half done.
  reply.stall_after = reply.body.size() / 2;
  repository_server.plan(repository->folder + "/ggml-tiny.bin", reply);
  start_program();

  EXPECT_EQ(call("POST", "/models/tiny/download"), json({{"model", "tiny"}, {"status", "downloading"}}));
  ASSERT_TRUE(eventually([&] { return repository_server.stalled_replies() == 1; }));
  // While stalled, the partial bytes sit only in the .tmp file; the listing counts a model once
  // the final file exists.
  EXPECT_FALSE(downloaded("tiny")) << "half a file is no model";
  EXPECT_TRUE(std::filesystem::exists(models_folder() / "ggml-tiny.bin.tmp"));
  repository_server.release_stalls();
  ASSERT_TRUE(eventually([&] { return downloaded("tiny"); })) << program_.output();

  EXPECT_EQ(read_file(models_folder() / "ggml-tiny.bin"), reply.body);
  EXPECT_FALSE(std::filesystem::exists(models_folder() / "ggml-tiny.bin.tmp"));
  ASSERT_TRUE(program_.wait_for_output("Model tiny downloaded to")) << program_.output();
  EXPECT_TRUE(program_.wait_for_output("Download progress: 100% (")) << program_.output();
  EXPECT_EQ(call("POST", "/models/tiny/activate"), json({{"model", "tiny"}, {"status", "activated"}}));
}

TEST_F(ModelRoutesEndToEnd, RepeatedRequestsForARunningDownloadCostNoThreadAndOneOutcomeIsLogged) {
  const std::optional<Repository> repository = loopback_repository();
  if (!repository) GTEST_SKIP() << kNeedsLoopbackRepository;
  LoopbackFileServer repository_server(repository->port);
  PlannedReply reply = model_reply();
  // A stall after the first 64 KiB piece keeps the download running through all the repeats.
  reply.stall_after = 65536;
  repository_server.plan(repository->folder + "/ggml-base.bin", reply);
  start_program();

  EXPECT_EQ(call("POST", "/models/base/download"), json({{"model", "base"}, {"status", "downloading"}}));
  ASSERT_TRUE(eventually([&] { return repository_server.stalled_replies() == 1; }));
  // Taken once the download is stalled, so the download's own thread is already part of the
  // baseline.
  const std::optional<std::size_t> threads_before = process_thread_count(program_.pid());
  ASSERT_TRUE(threads_before.has_value());

  // As a web page can send them: many POSTs without a body over one kept-alive connection.
  constexpr std::size_t kRepeats = 400;
  // Content-Length: 0 lets the server take each request without waiting for a body. With no
  // Connection header, the HTTP/1.1 connection stays open for the next request.
  const std::string request = "POST /models/base/download HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  const std::string answered = R"({"model":"base","status":"downloading"})";
  RawConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  for (std::size_t i = 0; i < kRepeats; ++i) {
    ASSERT_TRUE(connection.send(request));
    // Each answer is awaited before the next request is sent, so requests are never pipelined.
    ASSERT_THAT(connection.receive_until(answered, std::chrono::minutes(1)), HasSubstr(answered)) << "request " << i;
  }
  // The handler pool may have started a thread or two for the requests; the refused
  // downloads start none, and none waits.
  const std::optional<std::size_t> threads_after = process_thread_count(program_.pid());
  ASSERT_TRUE(threads_after.has_value());
  // Two threads of slack allow for handler pool growth; 400 refused downloads that each started a
  // thread would go far past this.
  EXPECT_LE(*threads_after, *threads_before + 2);
  const std::string refused = "INFO quellvox_desktop::server: Model base is already being downloaded\n";
  ASSERT_TRUE(program_.wait_for_output(refused)) << program_.output();

  repository_server.release_stalls();
  ASSERT_TRUE(eventually([&] { return downloaded("base"); })) << program_.output();
  const std::string done = "Model base downloaded to " + (models_folder() / "ggml-base.bin").string();
  ASSERT_TRUE(program_.wait_for_output(done)) << program_.output();
  EXPECT_EQ(occurrences(program_.output(), done), 1u);
  // One refusal line per repeated POST, so 400 repeats give 400 lines, alongside exactly one
  // completion line.
  EXPECT_EQ(occurrences(program_.output(), refused), kRepeats);
  EXPECT_EQ(occurrences(program_.output(), "Failed to download model"), 0u) << "a refusal is no failed download";
  EXPECT_EQ(read_file(models_folder() / "ggml-base.bin"), reply.body);
  // The repository saw a single request, so no refused POST started a second fetch.
  EXPECT_EQ(repository_server.requests().size(), 1u);
}

// A FIFO at base's .tmp path would block a plain open for writing until some reader appeared. A
// symlink at tiny's .tmp path would send the written bytes into outside.bin.
TEST_F(ModelRoutesEndToEnd, WhatStandsAtATemporaryPathIsNeitherWaitedOnNorWrittenThrough) {
  const std::optional<Repository> repository = loopback_repository();
  if (!repository) GTEST_SKIP() << kNeedsLoopbackRepository;
  LoopbackFileServer repository_server(repository->port);
  const PlannedReply reply = model_reply();
  repository_server.plan(repository->folder + "/ggml-base.bin", reply);
  repository_server.plan(repository->folder + "/ggml-tiny.bin", reply);
  const std::filesystem::path outside = root() / "outside.bin";
  write_file(outside, "not a model");
  std::filesystem::create_directories(models_folder());
  // mkfifo returns 0 on success; the FIFO must exist before the program starts.
  ASSERT_EQ(mkfifo((models_folder() / "ggml-base.bin.tmp").c_str(), 0644), 0);
  std::filesystem::create_symlink(outside, models_folder() / "ggml-tiny.bin.tmp");
  start_program();

  for (const std::string model : {"base", "tiny"}) {
    EXPECT_EQ(call("POST", "/models/" + model + "/download"), json({{"model", model}, {"status", "downloading"}}));
  }
  ASSERT_TRUE(eventually([&] { return downloaded("base") && downloaded("tiny"); })) << program_.output();
  for (const std::string file : {"ggml-base.bin", "ggml-tiny.bin"}) {
    // symlink_status reports the link itself, so a symlink left at the final path would fail this
    // check even if its target were a regular file.
    EXPECT_EQ(std::filesystem::symlink_status(models_folder() / file).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(read_file(models_folder() / file), reply.body);
  }
  EXPECT_EQ(read_file(outside), "not a model");
}

}  // namespace
}  // namespace quellvox::testing
