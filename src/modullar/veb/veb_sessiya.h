// Server-side sessions of a web application: the operations of the
// `sessiya` object on the session of one request, over the application's
// store (`WebApp::sessions`) and the request's slot
// (`WebRequest::session_slot`).
//
// A session id is 24 bytes of the system's secure random source in
// URL-safe Base64 (32 characters); when the source fails no session is
// made and no predictable id is ever issued. A session ends 86,400 s after
// it was made, as its cookie does: an id past that age counts as unknown
// and is dropped, and expired sessions are swept out as new ones are made.
// Values are stored as the script's own values, not copies. Nothing here
// runs script code; `now` is monotonic seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modullar/veb/veb.h"

namespace sirav {

// The id of the request's session: its cookie when that names a live
// session of the store, else the id the request created, else none.
std::optional<std::string> session_id_for_request(WebRequest& request, double now);

// The request's session: the slot's record, else the live session its
// cookie names, else a fresh record outside the store; kept in the slot.
// Never adds to the store.
Rc<SessionData> session_for_request(WebRequest& request, double now);

// `sessiya.qoy`: stores `value` under `key`, making the session (and its
// id, set as the application's `new_session_id`) when the request has
// none. A failed random source fails with `ŞifrələməXətası` (SRV-R005) and
// makes nothing.
Flow session_store_value(WebRequest& request, std::string_view key, Value value, double now);

// `sessiya.təmizlə`: drops the request's session from the store and puts
// a fresh record outside the store into the slot.
void session_clear(WebRequest& request, double now);

}  // namespace sirav
