// The HTTP side of the local memory API: reads the request line and Host header from the raw head
// and frames the route's body as a whole response.
#include <vector>

#include "core/unicode.h"
#include "services/memory_api.h"
#include "services/memory_api_reads.h"

namespace qm::services::memory_api {
namespace {

using json::Json;

constexpr const char* kAllowedOrigin = "http://localhost:1420";

std::string http_response(const std::string& status, const Json& body) {
  const std::string text = json::dump_pretty(body);
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: " + kAllowedOrigin +
         "\r\nContent-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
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

}  // namespace

std::string respond_to(const std::filesystem::path& db_path, const std::string& request_bytes, uint16_t port) {
  const std::vector<std::string> lines = split_lines(unicode::lossy_utf8(request_bytes));
  std::vector<std::string> first = lines.empty() ? std::vector<std::string>{} : words(lines[0]);
  const std::string path = first.size() >= 2 ? first[1] : "/";

  auto conn = sqlite::Connection::open(db_path);
  if (!conn.ok()) return http_response("500 Internal Server Error", Json::object({{"error", conn.error()}}));
  if (!is_route(path)) return http_response("404 Not Found", Json::object({{"error", "not found"}}));
  if (!host_allowed(lines, port)) return http_response("403 Forbidden", Json::object({{"error", "forbidden"}}));
  auto body = read_route(*conn, path);
  if (!body.ok()) return http_response("500 Internal Server Error", Json::object({{"error", body.error()}}));
  return http_response("200 OK", *body);
}

}  // namespace qm::services::memory_api
