// What the files of the web module share among themselves and nobody else
// needs: the builder of web objects and the response results of the chain.
#pragma once

#include <span>

#include "modullar/veb/veb.h"

namespace sirav {

// A native object of the type "istənilən" whose methods are `methods`,
// each holding `state` (and through it the object, weakly).
Rc<NativeObject> web_object_new(Rc<NativeState> state, std::span<const NativeEntry> methods);

// The route methods of the `server` object: `al` … `hamısı`, `qrup`, `ara`.
extern const NativeEntry kServerRouteMethods[8];

// The `server` object of a new application.
Value web_app_object_new();

// The application's own shared reference, from any record that holds it.
inline Rc<WebApp> shared_app(WebApp& app) {
    return Rc<WebApp>(&app);
}

// `veb.sınaq.server`: a test client over a `server` object.
Flow sinaq_server(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg> named);

// Awaits while the value is a task, then converts it.
WebResult response_from_result(Interpreter& interp, Flow result);

}  // namespace sirav
