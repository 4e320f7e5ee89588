#pragma once

#include "platform/net/HttpTask.h"

#include <memory>

namespace zy::net {

// What a request queue hands the tasks it starts to: a transport's worker, or a stand-in that
// ends them itself (tests of whatever sits on a queue).
class HttpTaskRunner {
public:
    virtual ~HttpTaskRunner() = default;
    // Takes the task on and becomes its owner; false when it takes nothing more, and the caller
    // then ends the task itself.
    virtual bool enqueue(const Ref<HttpTask>& task) = 0;
    // A task handed over earlier may have been cancelled.
    virtual void wake() = 0;

protected:
    // For runners other than the transport: be told of the task's cancel, and end it.
    static void setOwner(HttpTask& task, std::weak_ptr<HttpTask::Owner> owner) {
        task.setOwner(std::move(owner));
    }
    static void end(HttpTask& task, HttpResult result) { task.end(std::move(result)); }
};

} // namespace zy::net
