// app://localhost: the embedded interface, decompressed from memory on each request, with its
// content type and the content security policy in the response headers.
#include <libsoup/soup.h>

#include <string>

#include "main/window/shell_internal.h"

namespace qm::window {

namespace {

constexpr std::string_view kAppPrefix = "app://localhost/";

// The request does not take over the error, so it is freed here after the call.
void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) {
    finish_with_error(request, std::string("No such app resource: ") + (uri ? uri : ""));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = shell->context->assets.serve(path ? path : "/");
  if (!served.ok()) {
    finish_with_error(request, served.error());
    return;
  }
  // The stream can be read after this function returns, so the body moves to the heap and the
  // GBytes deletes it with its last reference. The free function is given the string itself, not
  // its character data.
  auto* body = new std::string(std::move(served.value().body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The page's fetch() reads the type from the headers, the loader from the response itself:
  // both are needed.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served.value().content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", shell->policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes ownership of the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, served.value().content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references; whatever still reads the response keeps the stream, and
  // through it the bytes, alive.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_app_uri(std::string_view uri) { return uri.starts_with(kAppPrefix) || uri == "app://localhost"; }

// The handler keeps a plain pointer to the shell with no destroy callback, so the shell must
// outlive the web context; run_shell passes a static one.
void register_asset_scheme(Shell& shell) {
  webkit_web_context_register_uri_scheme(shell.web_context, std::string(ui::kAppScheme).c_str(), &on_app_request,
                                         &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace qm::window
