/*
 * Answers requests for the interface from compressed files held in memory. A request path is first
 * normalised into a table key, the key is looked up with the entry page as fallback, and the
 * chosen file is decompressed and paired with a content type. The table keeps only views of the
 * caller's entries, and a request changes nothing in it.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace qm::ui {

// The span and the index keys both point into the caller's data, which must outlive the table. If
// two entries share a path, emplace keeps the first.
AssetTable::AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].path, i);
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string> AssetTable::script_hashes() const {
  std::vector<std::string> hashes;
  for (const auto& entry : entries_)
    if (!entry.script_hash.empty()) hashes.emplace_back(entry.script_hash);
  return hashes;
}

// The path and content type come from the asset that answered, not from the request: "/lab/3" has
// no entry, so it yields "/index.html" as text/html. A decompression failure returns at QM_TRY
// with the asset's path in front of the message.
Result<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string key = asset_key_for(request_path);
  const EmbeddedAsset* asset = find(key);
  if (!asset) asset = find(kEntryPage);
  if (!asset) return Error{"the interface has no entry page " + std::string(kEntryPage)};
  QM_TRY(std::string body, with_prefix(brotli_decompress(asset->brotli), "asset " + std::string(asset->path) + ": "));
  return ServedAsset{std::string(asset->path), content_type_for(asset->path), std::move(body)};
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Zero is a valid digit, so a negative value has to mark characters that are not hexadecimal.
  return -1;
}

}  // namespace

// Decoding comes before the slashes are trimmed, so an encoded slash at either end is removed like
// a plain one. There is one pass only: "%2520" becomes "%20" and is not decoded again.
std::string asset_key_for(std::string_view request_path) {
  std::string decoded;
  decoded.reserve(request_path.size());
  for (size_t i = 0; i < request_path.size(); ++i) {
    char c = request_path[i];
    // Both digits must lie within the path, so a trailing "%4" stays as it is. For "%4a" the
    // digits are 4 and 10, giving 4 * 16 + 10 = 74, the letter J; skipping two more characters
    // then moves past the escape.
    if (c == '%' && i + 2 < request_path.size()) {
      int hi = hex_value(request_path[i + 1]), lo = hex_value(request_path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(c);
  }
  while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
  // Leading slashes collapse into the single one added back below: "//assets/app.js" gives
  // "/assets/app.js". A path made only of slashes is empty by now and becomes the entry page.
  size_t start = decoded.find_first_not_of('/');
  std::string relative = start == std::string::npos ? std::string() : decoded.substr(start);
  if (relative.empty()) return std::string(kEntryPage);
  return "/" + relative;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  }};
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // The dot must come after the last slash, or a directory name would supply the extension: in
  // "/v1.2/readme" the dot is at 3 and the slash at 5, so the generic type is returned.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext;
    for (char c : path.substr(dot)) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return Error{"out of memory"};
  std::string out;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  // Set to this value so that the loop runs at least once. The decoder gets the whole input up
  // front, so a request for more input ends the loop and means that the stream is cut short; empty
  // input ends the same way.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 64 * 1024> chunk;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is the space left in the chunk, so the difference is what this round produced.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  // Errors are collected rather than returned at once, so that the single destroy call below frees
  // the decoder on each of these outcomes. The error code has to be read from the state before
  // that call.
  std::string error;
  if (result == BROTLI_DECODER_RESULT_ERROR)
    error = std::string("corrupt Brotli stream: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  else if (result != BROTLI_DECODER_RESULT_SUCCESS) error = "truncated Brotli stream";
  else if (available_in != 0) error = "trailing bytes after the Brotli stream";
  BrotliDecoderDestroyInstance(state);
  if (!error.empty()) return Error{error};
  return out;
}

}  // namespace qm::ui
