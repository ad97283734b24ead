// The local memory API over real loopback sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fault_points.h"
#include "services/memory_api.h"
#include "services/memory_api_server.h"
#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

// A small `receive_buffer` makes a client that reads nothing hold up a long response early.
int connect_to(uint16_t port, int receive_buffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Reads until the server closes the connection; `reset` tells whether it ended with a reset.
std::string read_until_closed(int fd, bool* reset = nullptr) {
  std::string response;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<size_t>(n));
  if (reset) *reset = n < 0 && errno == ECONNRESET;
  return response;
}

// Waits, ten seconds at most, until the server has closed its side of the connection or reset it.
void wait_until_server_closed(int fd) {
  pollfd pending{fd, POLLRDHUP, 0};
  (void)::poll(&pending, 1, 10000);
}

// Sends the bytes and reads until the server closes the connection.
std::string http_exchange(uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response = read_until_closed(fd);
  ::close(fd);
  return response;
}

std::string get(uint16_t port, const std::string& path, const std::string& host = "") {
  const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
  return http_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n");
}

std::string body_of(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

class MemoryApi : public testing::OpenCapsuleTest {
 protected:
  void TearDown() override { (void)services::memory_api::configure(db_, {false, std::nullopt}); }
  uint16_t start() {
    Json status = ok("configure_local_memory_api", {{"req", {{"enabled", true}, {"port", 0}}}});
    EXPECT_EQ(status["enabled"], true);
    return status["port"].get<uint16_t>();
  }
};

TEST_F(MemoryApi, RoutesHeadersAndBodies) {
  app_.api_head_deadline_ms = 250;  // the empty request below is answered once it passes
  exec(
      "INSERT INTO saved_memory_items (type, scope, key, value, status, pinned) VALUES "
      "('rule', 'global', 'k1', 'déjà vu ✓', 'deprecated', 1), ('rule', 'global', 'k2', 'plain', 'active', 0), "
      "('rule', 'global', 'k3', 'pinned', 'active', 1)");
  exec(
      "INSERT INTO memory_proposals (proposal_type, target_scope, payload_json) VALUES ('summary', 'global', "
      "'{\"a\":1}')");
  const uint16_t port = start();

  const std::string health = get(port, "/health");
  const std::string health_body = body_of(health);
  EXPECT_EQ(
      health.substr(0, health.find("\r\n\r\n") + 4),
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: http://localhost:1420\r\n"
      "Content-Length: " +
          std::to_string(health_body.size()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(health_body,
            "{\n  \"memory\": {\n    \"active_count\": 2,\n    \"conflict_count\": 0,\n    \"conflicts\": [],\n"
            "    \"deprecated_count\": 1,\n    \"old_unconfirmed_count\": 0,\n    \"pending_proposal_count\": 1\n  },\n"
            "  \"status\": \"ok\"\n}");

  const std::string memory = get(port, "/memory");
  Json rows = json::parse(body_of(memory)).value()["saved_memory"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["key"], "k3");
  EXPECT_EQ(rows[2]["key"], "k1");
  EXPECT_EQ(rows[2]["pinned"], 1);
  EXPECT_NE(memory.find("Content-Length: " + std::to_string(body_of(memory).size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(rows[0].begin().key(), "confidence");

  Json proposals =
      json::parse(body_of(http_exchange(port, "POST /proposals HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                                  "\r\n\r\n")))
          .value();
  EXPECT_EQ(proposals["memory_proposals"][0]["payload_json"], "{\"a\":1}");

  EXPECT_EQ(json::parse(body_of(get(port, "/export-status"))).value(), Json::object({{"last_export", nullptr}}));
  for (const std::string request :
       {"GET /health?x=1 HTTP/1.1\r\n\r\n", "GET /health/ HTTP/1.1\r\n\r\n", "GET\r\n\r\n", ""}) {
    const std::string response = http_exchange(port, request);
    EXPECT_EQ(response.substr(0, 22), "HTTP/1.1 404 Not Found") << request;
    EXPECT_EQ(body_of(response), "{\n  \"error\": \"not found\"\n}");
  }
  // A client that sends nothing and shuts its side at once is answered all the same.
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_until_closed(fd).substr(0, 22), "HTTP/1.1 404 Not Found");
  ::close(fd);
}

TEST_F(MemoryApi, ForeignHostsAreRefusedAndIdleClientsDoNotStallOthers) {
  const uint16_t port = start();
  EXPECT_EQ(get(port, "/memory", "evil.example:" + std::to_string(port)).substr(0, 22), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(http_exchange(port, "GET /memory HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 403 Forbidden");

  int idle = connect_to(port);
  ASSERT_GE(idle, 0);
  const auto start_time = std::chrono::steady_clock::now();
  const std::string response = get(port, "/health");
  EXPECT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, std::chrono::seconds(8));
  ::close(idle);

  // A request longer than the read buffer is answered from its first 1024 bytes.
  const std::string big = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nX: " + std::string(4000, 'a') + "\r\n\r\n";
  EXPECT_EQ(http_exchange(port, big).substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(MemoryApi, ManyIdleClientsDoNotDelayARequestAndAHeadMayArriveInPieces) {
  const uint16_t port = start();
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(connect_to(port));
    ASSERT_GE(idle.back(), 0);
  }
  // Served one after another, each idle client would hold the server for its whole read time-out.
  EXPECT_EQ(get(port, "/health").substr(0, 15), "HTTP/1.1 200 OK");

  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  ::send(fd, "GET /memory HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::send(fd, host.data(), host.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_until_closed(fd).substr(0, 15), "HTTP/1.1 200 OK") << "the head was taken whole, Host included";
  ::close(fd);
  for (int c : idle) ::close(c);
}

TEST_F(MemoryApi, ARequestOverTheLimitIsAnsweredWholeAndClosedWithoutAReset) {
  const uint16_t port = start();
  const std::string head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Pad: ";
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  const std::string request = head + std::string(3000, 'a') + "\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // The server answers from the first 1024 bytes and closes; the rest lies unread on its side.
  wait_until_server_closed(fd);
  bool reset = true;
  const std::string response = read_until_closed(fd, &reset);
  ::close(fd);
  EXPECT_FALSE(reset);
  ASSERT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
  const size_t length = std::stoul(response.substr(response.find("Content-Length: ") + 16));
  EXPECT_EQ(body_of(response).size(), length);
}

// Eight clients that asked for /memory of a large capsule and hung up once kept every worker busy
// building it, and /health went unanswered. Now a client gone by its turn costs nothing, the
// document is built once per change to the database and served from memory, and /health has a
// worker of its own.
TEST_F(MemoryApi, ClientsThatHangUpCostNothingAndHealthIsAnsweredWhileMemoryBuilds) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO saved_memory_items (type, scope, key, value, status) "
      "SELECT 'fact', 'global', 'k' || i, 'value ' || i, 'active' FROM n");
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int builds = 0;
    void release() {
      std::lock_guard lock(mutex);
      open = true;
      changed.notify_all();
    }
  } gate;
  struct Release {
    Gate& gate;
    ~Release() {
      gate.release();
      fault_points::set_handler({});
    }
  } release_on_exit{gate};
  fault_points::set_handler([&](std::string_view step) -> Status {
    if (step != "memory_api: building /memory") return {};
    std::unique_lock lock(gate.mutex);
    ++gate.builds;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.open; });
    return {};
  });
  const uint16_t port = start();
  const std::string request = "GET /memory HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  for (int i = 0; i < 8; ++i) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
  // Each has hung up before the clients below connect, so by its turn it is gone, whenever it comes.

  // Clients that wait, one more than the workers; the first one's build is held.
  std::vector<std::string> responses(5);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < responses.size(); ++i) clients.emplace_back([&, i] { responses[i] = get(port, "/memory"); });
  {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.builds > 0; });
  }
  EXPECT_EQ(get(port, "/health").substr(0, 15), "HTTP/1.1 200 OK") << "answered while /memory builds";
  gate.release();
  for (auto& c : clients) c.join();
  for (const auto& r : responses) {
    ASSERT_EQ(r.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(r, responses[0]);
  }
  EXPECT_EQ(json::parse(body_of(responses[0])).value()["saved_memory"].size(), 2000u);
  EXPECT_EQ(gate.builds, 1) << "the clients that hung up built nothing, and the others shared one build";

  exec("UPDATE saved_memory_items SET value = 'changed since' WHERE key = 'k1'");
  EXPECT_NE(body_of(get(port, "/memory")).find("changed since"), std::string::npos);
  EXPECT_EQ(gate.builds, 2);
}

// Clients that trickle a head byte by byte, that follow a whole head with a stray byte and never
// close, and that ask for a large /memory and never read it held the workers in blocking drains
// and writes, and /health went unanswered for a minute.
TEST_F(MemoryApi, HealthIsAnsweredBesideSlowAndHostileClients) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO saved_memory_items (type, scope, key, value, status) "
      "SELECT 'fact', 'global', 'k' || i, replace(hex(zeroblob(100)), '0', 'v'), 'active' FROM n");
  const uint16_t port = start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::vector<int> trickling, stray, unread;
  for (int i = 0; i < 60; ++i) {
    trickling.push_back(connect_to(port));
    ::send(trickling.back(), "GET /health HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
  }
  const std::string health = "GET /health HTTP/1.1\r\n" + host + "\r\nx";
  for (int i = 0; i < 60; ++i) {
    stray.push_back(connect_to(port));
    ::send(stray.back(), health.data(), health.size(), MSG_NOSIGNAL);
  }
  const std::string memory = "GET /memory HTTP/1.1\r\n" + host + "\r\n";
  for (int i = 0; i < 40; ++i) {
    unread.push_back(connect_to(port, 4096));
    ::send(unread.back(), memory.data(), memory.size(), MSG_NOSIGNAL);
  }
  std::atomic<bool> trickle{true};
  std::thread dripper([&] {
    while (trickle.load()) {
      for (int fd : trickling) ::send(fd, "X", 1, MSG_NOSIGNAL);
      for (int fd : stray) ::send(fd, "y", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  for (int round = 0; round < 5; ++round) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    timeval timeout{3, 0};  // far beyond the second it takes at most, far below the minute it took
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "GET /health HTTP/1.1\r\n" + host + "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_until_closed(fd).substr(0, 15), "HTTP/1.1 200 OK") << "round " << round;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  trickle = false;
  dripper.join();
  for (const auto* group : {&trickling, &stray, &unread})
    for (int fd : *group) ::close(fd);
}

// Past the bound on open connections the oldest idle ones are closed, so new clients are still
// served and the server holds no more than the bound.
TEST(MemoryApiServer, PastTheConnectionBoundTheOldestIdleClientsMakeRoom) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 128), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t port = ntohs(addr.sin_port);
  std::atomic<bool> running{true};
  services::memory_api::ServeOptions options;
  options.max_connections = 8;
  options.head_deadline_ms = 60000;
  std::thread server([&] {
    services::memory_api::serve_connections(
        listener, running,
        [](const std::string& head) {
          return std::make_shared<const std::string>(
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(head.size()) + "\r\n\r\n" + head);
        },
        options);
  });
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(connect_to(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(http_exchange(port, "GET /x HTTP/1.1\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
  size_t closed = 0;
  for (int fd : idle) {
    pollfd pfd{fd, POLLRDHUP, 0};
    if (::poll(&pfd, 1, 0) > 0) ++closed;
    ::close(fd);
  }
  EXPECT_GE(closed, idle.size() + 1 - options.max_connections) << "the oldest idle ones were closed";
  running = false;
  server.join();
}

TEST_F(MemoryApi, SwitchingOffFreesThePortAndStatusNeedsNoCapsule) {
  const uint16_t port = start();
  Json off = ok("configure_local_memory_api", {{"req", {{"enabled", false}}}});
  EXPECT_EQ(json::dump_compact(off), R"({"enabled":false,"url":null,"port":null})");
  EXPECT_EQ(connect_to(port), -1);
  Json again = ok("configure_local_memory_api", {{"req", Json::array({true, port})}});
  EXPECT_EQ(again["url"], "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(get(port, "/health").substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(ok("get_local_memory_api_status"), again);

  auto replies = testing::run_invoke({testing::request("get_local_memory_api_status"),
                                      testing::request("configure_local_memory_api", {{"req", {{"enabled", false}}}}),
                                      testing::request("configure_local_memory_api")});
  EXPECT_EQ(json::dump_compact(replies[0]), R"({"ok":{"enabled":false,"url":null,"port":null}})");
  EXPECT_EQ(replies[1]["error"], "No open capsule");
  EXPECT_EQ(replies[2]["error"],
            "invalid args `req` for command `configure_local_memory_api`: command configure_local_memory_api missing "
            "required key req");
  EXPECT_EQ(get(port, "/health").substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(MemoryApi, AnUnusablePortIsReported) {
  const uint16_t port = start();
  int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ok("configure_local_memory_api", {{"req", {{"enabled", false}}}});
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(other, 1);
  EXPECT_EQ(error("configure_local_memory_api", {{"req", {{"enabled", true}, {"port", port}}}}),
            "Address already in use: port " + std::to_string(port) +
                " is held by another program. Choose another port under Settings → Local API, or close that "
                "program, and switch the local API on again.");
  EXPECT_EQ(ok("get_local_memory_api_status")["enabled"], false);
  ::close(other);
}

}  // namespace
}  // namespace qm
