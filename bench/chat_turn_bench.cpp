// One Lab chat turn's back-end part on a generated capsule (generated_capsule.h; QM_BENCH_MESSAGES
// sets its size): the user's message logged with its run, sources and log line, the model's reply
// appended to the same session, and the run finished. Each step keeps the full-text index current,
// which is what a turn pays for today. Median of 20 turns, with the median of each step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "generated_capsule.h"
#include "services/model_runs.h"
#include "services/work.h"
#include "storage/runs/runs.h"

namespace qm::bench {
namespace {

namespace fs = std::filesystem;
namespace model_runs = services::model_runs;
namespace runs = storage::runs;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A turn as the Lab logs it: a question behind a pack of five sources, with its documents.
model_runs::SendMessageAndLogRunRequest turn_request(int64_t thread_id, int64_t session_id, int turn) {
  const std::string snippet(400, 'w');
  std::string pack = "[[CONTEXT_PACK]]\n{\n  \"schema_version\": \"context_pack.v1\",\n  \"selected_sources\": [";
  for (int i = 0; i < 5; ++i)
    pack += std::string(i ? "," : "") + "{\"rank\": " + std::to_string(i + 1) + ", \"snippet\": \"" + snippet + "\"}";
  pack += "]\n}\n[[/CONTEXT_PACK]]";
  const std::string question =
      "How should the staging cluster roll back a failed migration? (turn " + std::to_string(turn) + ")";
  model_runs::SendMessageAndLogRunRequest req;
  req.thread_id = thread_id;
  req.session_id = session_id;
  req.role = "user";
  req.content = pack + "\n\n" + question;
  req.session_kind = "chat";
  req.session_title = "Chat Session";
  req.mode = "local";
  req.provider = "local-ollama";
  req.model = "local-agent:mistral";
  req.title = "Chat Run";
  req.request_json = "{\"v\":1,\"kind\":\"chat\",\"user_content\":\"" + std::string(2400, 'u') +
                     "\",\"promptlab\":null,\"saved_memory\":null}";
  req.context_pack = pack;
  req.retrieval_json = "{\"v\":1,\"query\":\"" + question + "\",\"hit_count\":5,\"top_hits\":[]}";
  req.finish_status = "succeeded";
  req.sources = std::vector<runs::RunSourceInput>{};
  for (int64_t i = 1; i <= 5; ++i) req.sources->push_back({i * 17, 1.0f / static_cast<float>(i), i});
  req.log_level = "info";
  req.log_message = "retrieval hits=5 memory_items=0";
  return req;
}

void BM_ChatTurn(benchmark::State& state) {
  const GeneratedCapsule& source = generated_capsule();
  // A copy of its own, so that the turns leave the shared capsule as the other benchmarks expect it.
  BenchCapsule capsule;
  fs::copy_file(source.db, capsule.db, fs::copy_options::overwrite_existing);
  const int64_t thread = source.threads / 2 + 1;  // sessions share their thread's id
  std::vector<double> turns, sends, appends, finishes;
  int turn = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto logged = must(model_runs::send_message_and_log(capsule.db, turn_request(thread, thread, ++turn)));
    sends.push_back(ms_since(start));
    const auto appended_at = Clock::now();
    auto reply =
        must(services::work::append_message_to_session(capsule.db, logged.session_id, "assistant",
                                                       "Roll back the migration, then redeploy the previous image."));
    appends.push_back(ms_since(appended_at));
    const auto finished_at = Clock::now();
    runs::FinishRunRequest done;
    done.status = "succeeded";
    done.output_text = reply.content;
    done.output_json = "{\"provenance_version\":1,\"assistant_message_id\":" + std::to_string(reply.id) + "}";
    done.duration_ms = 1200;
    must(runs::finish_run(capsule.db, logged.run_id, done));
    finishes.push_back(ms_since(finished_at));
    turns.push_back(ms_since(start));
    state.SetIterationTime(turns.back() / 1000.0);
  }
  state.counters["messages"] = static_cast<double>(source.messages);
  state.counters["turn_ms"] = median(turns);
  state.counters["send_ms"] = median(sends);
  state.counters["append_ms"] = median(appends);
  state.counters["finish_ms"] = median(finishes);
}
// The first turn also builds the copy's index from nothing; the median looks past it.
BENCHMARK(BM_ChatTurn)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::bench
