#include "models/model_fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "log/log.h"
#include "models/download_progress.h"
#include "models/http_status_text.h"

namespace quellvox::models {
namespace {

constexpr long kMaxRedirects = 10;

// libcurl's global set-up is done once, before the first client is built.
Status ensure_curl_ready() {
  static std::once_flag once;
  static CURLcode outcome = CURLE_OK;
  std::call_once(once, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (outcome != CURLE_OK) return Error{curl_easy_strerror(outcome)};
  return {};
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

Error status_error(long code) {
  return Error{fmt::format("Failed to download model: HTTP {}", http_status_text(code))};
}

long response_code(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool is_success(long code) { return code >= 200 && code <= 299; }

// What the callbacks of one transfer share.
struct Transfer {
  CURL* curl;
  const std::filesystem::path& temp_path;
  std::optional<TempFile> file{};  // open once a successful response head has arrived
  std::optional<Error> failure{};  // why a callback stopped the transfer
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
};

// Called for every header line of every response, redirects included. At the blank
// line that ends a successful head the body's file is opened.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  const bool end_of_head = line == "\r\n" || line == "\n";
  // Trailers of a chunked body also end with a blank line; the file is open by then.
  if (!end_of_head || transfer.file || !is_success(response_code(transfer.curl))) return length;

  curl_off_t declared = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  transfer.total = declared > 0 ? static_cast<std::uint64_t>(declared) : 0;
  transfer.downloaded = 0;

  auto file = TempFile::create(transfer.temp_path);
  if (!file) {
    transfer.failure = std::move(file).error();
    return 0;  // any count but `length` aborts the transfer
  }
  transfer.file.emplace(std::move(*file));
  return length;
}

// Called with each piece of the final response's body, in the sizes libcurl reads.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.file) {
    // The body of a refusal: nothing of it is kept.
    transfer.failure = status_error(response_code(transfer.curl));
    return CURL_WRITEFUNC_ERROR;
  }
  if (Status written = transfer.file->write_all(data, length); !written) {
    transfer.failure = std::move(written).error();
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.downloaded += length;
  if (transfer.total > 0) {
    const std::uint32_t percent = download_percentage(transfer.downloaded, transfer.total);
    if (percent % 10 == 0) {
      log::info(log::target::kModels, "Download progress: {}% ({}/{})", percent, transfer.downloaded,
                transfer.total);
    }
  }
  return length;
}

template <typename Value>
bool set(CURL* curl, CURLoption option, Value value) {
  return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

}  // namespace

Result<TempFile> fetch_to_file(const DownloadSource& source, const std::string& url,
                               const std::filesystem::path& temp_path) {
  if (Status ready = ensure_curl_ready(); !ready) return std::move(ready).error();
  CurlHandle curl(curl_easy_init());
  if (!curl) return Error{curl_easy_strerror(CURLE_FAILED_INIT)};
  HeaderList headers(curl_slist_append(nullptr, "Accept: */*"));
  if (!headers) return Error{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};

  Transfer transfer{.curl = curl.get(), .temp_path = temp_path};
  char client_message[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  // Proxies come from libcurl's own reading of the proxy environment variables;
  // certificate checks stay at libcurl's defaults. NOSIGNAL keeps libcurl's timeouts
  // from raising signals in a program with many threads.
  const bool configured =
      set(handle, CURLOPT_URL, url.c_str()) && set(handle, CURLOPT_HTTPGET, 1L) &&
      set(handle, CURLOPT_HTTPHEADER, headers.get()) &&
      set(handle, CURLOPT_FOLLOWLOCATION, 1L) && set(handle, CURLOPT_MAXREDIRS, kMaxRedirects) &&
      set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(source.total_deadline.count())) &&
      set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(source.connect_timeout.count())) &&
      set(handle, CURLOPT_NOSIGNAL, 1L) && set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      set(handle, CURLOPT_ERRORBUFFER, client_message) &&
      set(handle, CURLOPT_HEADERFUNCTION, &on_header) && set(handle, CURLOPT_HEADERDATA, &transfer) &&
      set(handle, CURLOPT_WRITEFUNCTION, &on_body) && set(handle, CURLOPT_WRITEDATA, &transfer);
  if (!configured) return Error{curl_easy_strerror(CURLE_FAILED_INIT)};

  const CURLcode performed = curl_easy_perform(handle);
  if (transfer.failure) return std::move(*transfer.failure);
  if (performed != CURLE_OK) {
    return Error{client_message[0] != '\0' ? std::string(client_message)
                                           : std::string(curl_easy_strerror(performed))};
  }
  const long code = response_code(handle);
  if (!is_success(code)) return status_error(code);
  if (!transfer.file) return Error{"the response to the download ended without a complete head"};
  return std::move(*transfer.file);
}

}  // namespace quellvox::models
