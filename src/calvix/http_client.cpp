#include "calvix/http_client.h"

#include <curl/curl.h>

#include <chrono>

namespace calvix {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whole milliseconds, rounded up so that a short positive time-out never means "none".
long toMillis(platform::Duration d) {
  if (d <= platform::Duration::zero()) return 0;
  return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool Append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

}  // namespace

struct HttpClient::Handle {
  CURL* curl;
  Handle() : curl(curl_easy_init()) {}
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(platform::Duration timeout) : timeoutMs_(toMillis(timeout)) { initCurlOnce(); }

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient::Handle> HttpClient::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      curl_easy_reset(handle->curl);  // clears the options, keeps the open connections
      return handle;
    }
  }
  return std::make_unique<Handle>();
}

void HttpClient::release(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(handle));
}

platform::Result<int> HttpClient::Do(const Request& request) {
  auto fail = [&](std::string_view reason) {
    return platform::Errorf("{} \"{}\": {}", request.method(), request.redactedURL(), reason);
  };

  HeaderList headers;
  bool hasExpect = false;
  for (const auto& [name, value] : request.headers()) {
    if (platform::Error err = ValidateHeader(name, value)) return err;
    hasExpect = hasExpect || name == "Expect";
    // "Name:" alone would remove the header; "Name;" sends it with an empty value.
    if (!headers.Append(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
  }
  // The body is always sent at once, never after a "100 Continue".
  if (!hasExpect && !headers.Append("Expect:")) return fail("out of memory");

  auto handle = acquire();
  CURL* curl = handle->curl;
  if (curl == nullptr) return fail("cannot create a transfer handle");
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
  // The body goes with every method; curl's own method for a body is POST.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body().size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body().c_str());
  if (request.method() != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method().c_str());

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle keeps pointers to this call's header list and error buffer until reset.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  release(std::move(handle));
  if (rc != CURLE_OK) return fail(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  return static_cast<int>(status);
}

}  // namespace calvix
