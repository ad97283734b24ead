// The HTTP side of the local memory API: reads the request line and Host header from the raw head
// and frames the route's body as a whole response.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/fault_points.h"
#include "core/unicode.h"
#include "services/memory_api.h"
#include "services/memory_api_reads.h"

namespace qm::services::memory_api {
namespace {

using json::Json;

constexpr const char* kAllowedOrigin = "http://localhost:1420";

Response http_response(const std::string& status, const Json& body) {
  const std::string text = json::dump_pretty(body);
  return std::make_shared<const std::string>(
      "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: " + kAllowedOrigin +
      "\r\nContent-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::u32string chars = unicode::decode(line);
  std::u32string current;
  for (char32_t c : chars) {
    if (unicode::is_whitespace(c)) {
      if (!current.empty()) out.push_back(unicode::encode(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(unicode::encode(current));
  return out;
}

bool host_allowed(const std::vector<std::string>& lines, uint16_t port) {
  const std::string port_text = ":" + std::to_string(port);
  for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& line = lines[i];
    size_t colon = line.find(':');
    if (colon == std::string::npos || unicode::ascii_lower(line.substr(0, colon)) != "host") continue;
    const std::string host = unicode::ascii_lower(unicode::ascii_trim(line.substr(colon + 1)));
    return host == "127.0.0.1" + port_text || host == "localhost" + port_text;
  }
  return false;
}

std::string request_path(const std::vector<std::string>& lines) {
  std::vector<std::string> first = lines.empty() ? std::vector<std::string>{} : words(lines[0]);
  return first.size() >= 2 ? first[1] : "/";
}

// The responses of the database's routes, built once per state of the database and served from
// memory: any web page can have the browser send requests to the loopback port by the thousand,
// and the saved memory of a large capsule takes a while to read and write out. A connection of its
// own tells when another one committed (SQLite's data_version); each route builds alone, so a
// slow one never holds up another.
class ResponseCache {
 public:
  Result<Response> get(const std::filesystem::path& db_path, const std::string& path) {
    std::shared_ptr<Entry> entry;
    int64_t version = 0;
    {
      std::lock_guard guard(mutex_);
      if (db_path != db_path_ || !watch_) {
        db_path_ = db_path;
        entries_.clear();
        watch_.reset();
        QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
        watch_.emplace(std::move(conn));
      }
      // Taken before the read below: a commit after it is seen as a change next time.
      auto seen = watch_->query_one("PRAGMA data_version", [](const sqlite::Statement& s) { return s.get_int64(0); });
      if (!seen.ok()) {
        watch_.reset();
        return std::move(seen).take_error();
      }
      version = *seen;
      auto& slot = entries_[path];
      if (!slot) slot = std::make_shared<Entry>();
      entry = slot;
    }
    std::lock_guard build(entry->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (entry->response && entry->version == version && now - entry->built < kKeptFor) return entry->response;
    QM_CHECK(fault_points::reach("memory_api: building " + path));
    QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
    QM_TRY(Json body, read_route(conn, path));
    entry->response = http_response("200 OK", body);
    entry->version = version;
    entry->built = now;
    return entry->response;
  }

 private:
  // The health counts memories left unconfirmed for 90 days, which moves with the clock.
  static constexpr std::chrono::seconds kKeptFor{60};
  struct Entry {
    std::mutex mutex;
    int64_t version = 0;
    std::chrono::steady_clock::time_point built;
    std::shared_ptr<const std::string> response;
  };
  std::mutex mutex_;
  std::filesystem::path db_path_;
  std::optional<sqlite::Connection> watch_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

ResponseCache& response_cache() {
  static ResponseCache cache;
  return cache;
}

}  // namespace

bool is_quick_request(const std::string& request_bytes) {
  const std::string path = request_path(split_lines(unicode::lossy_utf8(request_bytes.substr(0, kQuickPeekBytes))));
  return path == "/health" || path == "/export-status";
}

Response respond_to(const std::filesystem::path& db_path, const std::string& request_bytes, uint16_t port) {
  const std::vector<std::string> lines = split_lines(unicode::lossy_utf8(request_bytes));
  const std::string path = request_path(lines);

  auto conn = sqlite::Connection::open(db_path);
  if (!conn.ok()) return http_response("500 Internal Server Error", Json::object({{"error", conn.error()}}));
  if (!is_route(path)) return http_response("404 Not Found", Json::object({{"error", "not found"}}));
  if (!host_allowed(lines, port)) return http_response("403 Forbidden", Json::object({{"error", "forbidden"}}));
  if (reads_database(path)) {
    auto cached = response_cache().get(db_path, path);
    if (!cached.ok()) return http_response("500 Internal Server Error", Json::object({{"error", cached.error()}}));
    return std::move(cached).value();
  }
  auto body = read_route(*conn, path);
  if (!body.ok()) return http_response("500 Internal Server Error", Json::object({{"error", body.error()}}));
  return http_response("200 OK", *body);
}

}  // namespace qm::services::memory_api
