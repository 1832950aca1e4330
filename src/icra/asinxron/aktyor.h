// Actors: objects of an `aktyor` class hold a mailbox. Calling one of their
// methods from outside queues a message and returns a task at once; the
// queued messages run later, one at a time and in the order sent, on the
// run thread: when somebody awaits a message's task, when the actor's state
// is read or written from outside, and at the end of the program
// (`drain_actor_messages`), when every queued message is delivered.
//
// A message's failure stays with the message: whoever awaits its task gets
// it, and the first failure nobody awaited becomes the program's failure at
// the end. The queue is touched only to append or take a message, never
// while one runs, so a message may send further messages, also to its own
// actor, and may await them.
//
// What an actor costs ends with it: the interpreter holds an actor only
// while its queue is not empty (its messages must still be delivered), and
// a message only while it ran and failed and may still be reported. An
// actor that nothing reaches and that has no message queued is freed with
// its mailbox, which leaves the list of ready actors in constant time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/tutacaq.h"
#include "deyer/yerli.h"
#include "ortaq/ic_siyahi.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;

// One queued call, shared by the mailbox, its task and the interpreter's
// list of failed messages.
struct ActorMessage : RcBase {
    std::optional<Yer> call_span;  // none for sends through a method value
    Rc<UserFunction> method;       // released once the call is made
    std::vector<Value> positional;  // taken when the message runs
    std::vector<NamedArg> named;
    TaskOutcome outcome;   // Pending until the method call has returned
    bool done = false;     // the method call has returned
    bool awaited = false;  // the message's task has been awaited or started
};

// The mailbox of an actor object (`Instance::mailbox`), in the list of
// ready actors while it is in one.
struct ActorMailbox : RcBase, IntrusiveListNode<ActorMailbox> {
    ActorMailbox() = default;
    ActorMailbox(const ActorMailbox&) = delete;
    ActorMailbox& operator=(const ActorMailbox&) = delete;
    ~ActorMailbox();

    std::deque<Rc<ActorMessage>> queue;  // sent at the back, taken from the front
    // The actor the queued messages go to, held while the queue is not
    // empty, so that they are delivered even when nothing else reaches it.
    Value holder;
    // The actor's own method runs in progress (its constructor, a
    // message); while it is 0 the actor is seen from outside.
    uint32_t depth = 0;
};

// The interpreter's actors with messages to deliver (`ready_actors`), each
// at most once, in the order a message came to their empty queue: a list
// through the mailboxes themselves. A mailbox stays listed after its queue
// ran dry, while its actor lives, keeping its place for a later message;
// it leaves the list when it is taken for delivery at the end, and when it
// is freed.
struct ReadyActors : IntrusiveList<ActorMailbox> {
    ReadyActors() = default;
    ~ReadyActors() { clear(); }

    // Takes every mailbox out and lets go of the actors they hold.
    void clear() noexcept;
};

// A new empty mailbox, for `Instance::mailbox`.
ErasedRc actor_mailbox_new();
// The mailbox of an actor object, or null for any other value.
ActorMailbox* actor_mailbox(const Value& value) noexcept;

// Queues a call of `method` on the actor and returns the `Value::Task`
// that stands for its result, named "{class}.{method}". Nothing runs.
Value actor_send(Interpreter& interp, const Value& actor, const Rc<UserFunction>& method,
                 std::span<Value> positional, std::span<NamedArg> named,
                 std::optional<Yer> call_span);

// The builtin-function value that a method read from an idle actor is: a
// call of it is a send, without a call span.
Value actor_method_sender(const Value& actor, const Rc<UserFunction>& method);

// Runs the actor's queued messages in order until the queue is empty, or,
// with `awaited`, until that message has run. Ok, or a control signal that
// ended the processing (the rest of the queue stays).
Flow actor_process_messages(Interpreter& interp, const Value& actor, ActorMessage* awaited);

// At the end of the program: delivers every queued message, then returns
// the first failure of a message that nobody awaited (a copy), else Ok.
Flow drain_actor_messages(Interpreter& interp);

}  // namespace sirav
