/*
 * Stores a value into a member, choosing the way by the target's tag. Classes and modules put it
 * straight into their own name table, and tags without writable members are refused. An object
 * takes more steps, and their order matters: an idle actor's queue runs first, then a setter is
 * tried, then a getter without a setter refuses the write, and the field table is touched last.
 */
#include "icra/sinif/uzv_yazma.h"

#include <array>
#include <span>

#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "emeliyyat/gosterim.h"
#include "icra/asinxron/aktyor.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

Flow assign_instance_member(Interpreter& interp, const Value& target, const TextRef& name,
                            Value value, std::optional<Yer> span) {
    Instance& instance = target.as<Instance>();
    const ClassDef& class_def = *instance.class_def;
    // An idle actor's state is written after its queued messages have run.
    if (const ActorMailbox* mailbox = actor_mailbox(target); mailbox && mailbox->depth == 0)
        TRY(actor_process_messages(interp, target, nullptr));
    if (class_has_accessors(class_def)) {
        if (Rc<UserFunction> setter = class_find_setter(class_def, *name)) {
            std::array<Value, 1> args{std::move(value)};
            Flow result = call_user_method(interp, *setter, target, args, {}, span);
            if (!result.is_ok()) return result;
            // What the setter returns is dropped; a failure has been passed on above.
            return Flow();
        }
        if (class_find_getter(class_def, *name))
            return runtime_error_with_span(
                "ArqumentXətası", format_message("`{}` yalnız oxunan xassədir", {name->view()}),
                span, "SRV-T020");
    }
    // Methods are not looked up, so a field may take a method's name, and `instance_member` tries
    // fields first.
    instance.set_field(name, std::move(value));
    return Flow();
}

}  // namespace

Flow assign_member(Interpreter& interp, const Value& target, const TextRef& name, Value value,
                   std::optional<Yer> span) {
    switch (target.tag()) {
        case Value::Class:
            // Writes to this class's own table; its base classes are not touched.
            target.as<ClassDef>().statics.set(name, std::move(value));
            return Flow();
        case Value::Module:
            ready_module(interp, target).members.set(name, std::move(value));
            return Flow();
        case Value::Instance:
            return assign_instance_member(interp, target, name, std::move(value), span);
        default:
            return runtime_error_with_span(
                "ArqumentXətası",
                format_message("`{}` tipinin üzvü dəyişdirilə bilməz", {value_type_text(target)}),
                span, "SRV-T021");
    }
}

}  // namespace sirav
