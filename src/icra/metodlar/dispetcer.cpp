// `call_builtin_method`: the receiver's tag picks the family, the row of
// the tag says whether the name exists for it.
#include "icra/icraci/muherrik_ortaq.h"
#include "icra/metodlar/aileler.h"
#include "icra/metodlar/metod_komekci.h"
#include "icra/metodlar/metodlar.h"

namespace sirav {

// Routes a built-in method call to the family of the receiver's type. The overload taking a method
// id does the work: it checks the type's row first, then switches on the tag, and the families
// depend on that check. The two overloads taking a name turn it into an id and forward to it.
// Named arguments are accepted by all three but go no further than this one.
Flow call_builtin_method(Interpreter& interp, const Value& receiver, MethodName method,
                         std::span<Value> args, std::span<NamedArg>) {
    if (!type_has_method(receiver.tag(), method)) [[unlikely]]
        return unknown_member_error(receiver, method_name_text(method));
    switch (receiver.tag()) {
        case Value::Bool:
            return call_bool_method(receiver, method);
        case Value::Int:
        case Value::BigInt:
            return call_integer_method(interp, receiver, method);
        case Value::Float:
            return call_float_method(interp, receiver, method, args);
        case Value::Text:
            return call_text_method(interp, receiver, method, args);
        case Value::Bytes:
            return call_bytes_method(interp, receiver, method);
        case Value::List:
            return call_list_method(interp, receiver, method, args);
        case Value::Dict:
            return call_dict_method(interp, receiver, method, args);
        case Value::Set:
            return call_set_method(interp, receiver, method, args);
        // Tags not listed above share one family, which switches on the tag again. A new type with
        // its own family needs a case here.
        default:
            return call_other_method(interp, receiver, method, args);
    }
}

Flow call_builtin_method(Interpreter& interp, const Value& receiver, const Text& name,
                         std::span<Value> args, std::span<NamedArg> named) {
    MethodName method = builtin_method_id(name);
    // The row is checked here as well as in the overload called below, because only here is the
    // name as the script wrote it still at hand for the error; the id would give just the table's
    // text.
    if (!type_has_method(receiver.tag(), method))
        return unknown_member_error(receiver, name.view());
    return call_builtin_method(interp, receiver, method, args, named);
}

Flow call_builtin_method(Interpreter& interp, const Value& receiver, std::string_view name,
                         std::span<Value> args, std::span<NamedArg> named) {
    MethodName method = builtin_method_id(name);
    if (!type_has_method(receiver.tag(), method)) return unknown_member_error(receiver, name);
    return call_builtin_method(interp, receiver, method, args, named);
}

}  // namespace sirav
