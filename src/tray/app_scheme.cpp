/*
 * Serves the application's own URI scheme to WebKit from the compiled-in assets. app_web_context
 * makes one web context on its first call and registers answer for the scheme, with that call's
 * AppContext as the callback data. Every later call returns the same web context, whatever context
 * it is given. answer looks up the request path with serve_asset and replies with either an error
 * or the asset's body, content type and Content-Security-Policy header.
 */
#include "tray/app_scheme.h"

namespace quellvox::tray {
namespace {

constexpr const char* kScheme = "quellvox";

void answer(WebKitURISchemeRequest* request, gpointer context) {
  Result<app_context::ServedAsset> asset = app_context::serve_asset(
      *static_cast<const app_context::AppContext*>(context), webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    // Any serve_asset failure is reported as not found, carrying that failure's message.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.message().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(asset->body.size());
  // The body is copied into memory owned by the GBytes, so the response does not depend on
  // `asset`, which is destroyed when answer returns.
  GBytes* body = g_bytes_new_take(g_memdup2(asset->body.data(), asset->body.size()), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only the references this function created, after the request has been
  // finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

WebKitWebContext* app_web_context(const app_context::AppContext& context) {
  // A function-local static, so the context is made and the scheme registered once, even if
  // several threads make the first call together.
  static WebKitWebContext* web_context = [&] {
    WebKitWebContext* made = webkit_web_context_new();
    // The const_cast is needed only because the callback data is a gpointer; answer casts it back
    // to const and only reads it.
    webkit_web_context_register_uri_scheme(made, kScheme, answer, const_cast<app_context::AppContext*>(&context),
                                           nullptr);
    return made;
  }();
  return web_context;
}

}  // namespace quellvox::tray
