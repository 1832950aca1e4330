#include "icra/asinxron/aktyor.h"

#include <string>
#include <utility>

#include "icra/asinxron/gorev.h"
#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "ortaq/interner.h"

namespace sirav {

namespace {

// The job of a message's task: run the actor's queue up to this message,
// then its outcome, copied for the awaiter.
Flow actor_message_job(Interpreter& interp, ActorMessage& message, const Value& actor) {
    message.awaited = true;
    TRY(actor_process_messages(interp, actor, &message));
    switch (message.outcome.kind) {
        case TaskOutcome::Pending:
            return Value();  // a control signal cut the run short
        case TaskOutcome::Done:
        case TaskOutcome::Failed:
            return message.outcome.flow.clone();
    }
    return Value();
}

// A message's job: the actor it goes to is shown, and the message's values
// once the job alone holds it (it ran from the queue before its task was
// awaited, and the outcome waits there); while the mailbox or the list of
// failures shares it, the message is not shown.
struct MessageJob final : TaskJob {
    MessageJob(Rc<ActorMessage> m, Value a) : message(std::move(m)), actor(std::move(a)) {}
    Flow run(Interpreter& interp) override { return actor_message_job(interp, *message, actor); }
    void held_values(HeldValueVisitor& visit) override {
        visit(actor);
        if (message->rc_count() != 1) return;
        visit(message->method);
        for (Value& arg : message->positional)
            visit(arg);
        for (NamedArg& arg : message->named)
            visit(arg.value);
        Flow& outcome = message->outcome.flow;
        if (outcome.is_error())
            visit(outcome.error().thrown);
        else if (outcome.kind() != Flow::Break && outcome.kind() != Flow::Continue)
            visit(outcome.value());
    }
    Rc<ActorMessage> message;
    Value actor;
};

// The builtin a method read from an idle actor is: a call of it sends.
struct MethodSender final : NativeState {
    MethodSender(Value a, Rc<UserFunction> m) : actor(std::move(a)), method(std::move(m)) {}
    void held_values(HeldValueVisitor& visit) override {
        visit(actor);
        visit(method);
    }
    Value actor;
    Rc<UserFunction> method;

    static Flow call(Interpreter& interp, const NativeFunction& self, std::span<Value> positional,
                     std::span<NamedArg> named) {
        const MethodSender& sender = self.state_as<MethodSender>();
        return actor_send(interp, sender.actor, sender.method, positional, named, std::nullopt);
    }
};

// Runs one message taken from the queue: its method bound to the actor,
// and the task that an asynchronous method gives awaited.
Flow run_message(Interpreter& interp, ActorMailbox& mailbox, ActorMessage& message,
                 const Value& actor) {
    std::vector<Value> positional = std::move(message.positional);
    std::vector<NamedArg> named = std::move(message.named);
    ++mailbox.depth;
    Rc<UserFunction> bound = bind_method(*std::exchange(message.method, nullptr), actor);
    Flow result = call_user_function(interp, *bound, positional, named, message.call_span);
    if (result.is_ok() && result.value().is(Value::Task)) {
        Value task = std::move(result).release_value();
        result = await_task(interp, task.as<Task>());
    }
    --mailbox.depth;
    message.done = true;
    return result;
}

// Whether the failed message may never be awaited: nothing but the list of
// failures holds it (its task is gone), and it was not awaited before.
bool failure_final(const ErasedRc& failed) noexcept {
    const ActorMessage& message = *failed.get<ActorMessage>();
    return !message.awaited && message.rc_count() == 1;
}

// Keeps of the failed messages only those that the end of the run may
// report: not the awaited ones, and nothing after one that will never be
// awaited (the report is the first unawaited failure).
void prune_failures(std::vector<ErasedRc>& failures) {
    size_t kept = 0;
    for (ErasedRc& failed : failures) {
        if (failed.get<ActorMessage>()->awaited) continue;
        bool final = failure_final(failed);
        failures[kept++] = std::move(failed);
        if (final) break;
    }
    failures.resize(kept);
}

// A message whose method failed joins the failures, unless one before it
// will be reported whatever happens. The list is pruned each time it has
// doubled, so it holds about twice what may still be reported.
void note_failure(Interpreter& interp, const Rc<ActorMessage>& message) {
    std::vector<ErasedRc>& failures = interp.failed_messages;
    if (!failures.empty() && failure_final(failures.back())) return;
    if (failures.size() == failures.capacity() && failures.size() >= 16) {
        prune_failures(failures);
        if (!failures.empty() && failure_final(failures.back())) return;
    }
    failures.push_back(message);
}

}  // namespace

ActorMailbox::~ActorMailbox() {
    if (list()) list()->remove(*this);
}

void ReadyActors::clear() noexcept {
    // Letting go of an actor may free others, whose mailboxes leave the
    // list themselves.
    while (ActorMailbox* mailbox = front()) {
        remove(*mailbox);
        Value actor = std::move(mailbox->holder);
    }
}

ErasedRc actor_mailbox_new() {
    return make_rc<ActorMailbox>();
}

ActorMailbox* actor_mailbox(const Value& value) noexcept {
    if (!value.is(Value::Instance)) return nullptr;
    return value.as<Instance>().mailbox().get<ActorMailbox>();
}

Value actor_send(Interpreter& interp, const Value& actor, const Rc<UserFunction>& method,
                 std::span<Value> positional, std::span<NamedArg> named,
                 std::optional<Yer> call_span) {
    ActorMailbox& mailbox = *actor_mailbox(actor);
    auto message = make_rc<ActorMessage>();
    message->call_span = call_span;
    message->method = method;
    message->positional.assign(std::make_move_iterator(positional.begin()),
                               std::make_move_iterator(positional.end()));
    message->named.assign(std::make_move_iterator(named.begin()),
                          std::make_move_iterator(named.end()));
    // A queue that is not empty belongs to an actor that is listed already
    // or being run.
    if (mailbox.queue.empty()) {
        if (!interp.ready_actors.holds(mailbox)) interp.ready_actors.push_back(mailbox);
        mailbox.holder = actor;
    }
    mailbox.queue.push_back(message);
    const Instance& instance = actor.as<Instance>();
    std::string name = instance.class_def ? instance.class_def->name->str() : std::string();
    name += '.';
    name += method->name->view();
    return Value::from(task_new(intern_text(name), std::make_unique<MessageJob>(message, actor)));
}

Value actor_method_sender(const Value& actor, const Rc<UserFunction>& method) {
    return native_function_new(method->name->view(), 0, std::nullopt, &MethodSender::call,
                               make_rc<MethodSender>(actor, method));
}

Flow actor_process_messages(Interpreter& interp, const Value& actor, ActorMessage* awaited) {
    ActorMailbox* found = actor_mailbox(actor);
    if (!found) return Flow::ok();
    Rc<ActorMailbox> mailbox(found);
    while (!awaited || !awaited->done) {
        if (mailbox->queue.empty()) break;
        Rc<ActorMessage> message = std::move(mailbox->queue.front());
        mailbox->queue.pop_front();
        // The caller holds the actor while its messages run.
        if (mailbox->queue.empty()) mailbox->holder = Value();
        Flow result = run_message(interp, *mailbox, *message, actor);
        if (result.is_ok()) {
            message->outcome.kind = TaskOutcome::Done;
            message->outcome.flow = std::move(result);
        } else if (result.is_error()) {
            message->outcome.kind = TaskOutcome::Failed;
            message->outcome.flow = std::move(result);
            note_failure(interp, message);
        } else {
            return result;
        }
    }
    return Flow::ok();
}

Flow drain_actor_messages(Interpreter& interp) {
    while (!interp.ready_actors.empty()) {
        ActorMailbox& mailbox = *interp.ready_actors.front();
        interp.ready_actors.remove(mailbox);
        // Listed with an empty queue: its messages ran already.
        if (mailbox.queue.empty()) continue;
        Value actor = mailbox.holder;
        TRY(actor_process_messages(interp, actor, nullptr));
    }
    for (const ErasedRc& failed : interp.failed_messages) {
        const ActorMessage& message = *failed.get<ActorMessage>();
        if (!message.awaited) return message.outcome.flow.clone();
    }
    return Flow::ok();
}

}  // namespace sirav
