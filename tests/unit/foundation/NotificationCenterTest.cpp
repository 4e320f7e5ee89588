/*
 * Exercises NotificationCenter delivery: post runs observers synchronously, in the order they were
 * added, and an observer may remove itself or a later observer mid-delivery, the removed one then
 * being skipped. A sender filter limits an observer to posts from that object, and an empty name
 * observes every post. An observer may also add observers and post again from inside its own
 * callback.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace zy {
namespace {

TEST(NotificationCenter, AnObserverCanRemoveItselfAndOthersDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Captured by reference, so the first callback sees both tokens, which are assigned before the
    // first post.
    NotificationCenter::Token self = 0, later = 0;
    self = center.addObserver("Ping", [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);
        center.removeObserver(later);
    });
    center.addObserver("Ping", [&](const Notification&) { calls.push_back("other"); });
    later = center.addObserver("Ping", [&](const Notification&) { calls.push_back("later"); });
    center.post("Ping");
    // later was removed before its turn in the same post, so it never ran.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "other"}));
    center.post("Ping");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "other", "other"}));
    // Only the middle observer remains registered.
    EXPECT_EQ(center.observerCount("Ping"), 1u);
}

TEST(NotificationCenter, DeliversNameObjectAndUserInfoSynchronously) {
    NotificationCenter center;
    auto sender = Array::create();
    auto stranger = Array::create();
    std::vector<std::string> seen;
    center.addObserver("Changed",
                       [&](const Notification& n) { seen.push_back("any:" + n.userInfo.description()); });
    center.addObserver(
        "Changed", [&](const Notification&) { seen.push_back("filtered"); }, sender.ptr());
    center.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });
    // A post from stranger skips the observer filtered on sender; only the unfiltered and
    // empty-name observers run.
    center.post("Changed", stranger, Value("x"));
    EXPECT_EQ(seen, (std::vector<std::string>{"any:x", "all:Changed"}));
    seen.clear();
    center.post("Changed", sender);
    // With no user info, the description prints "(null)".
    EXPECT_EQ(seen, (std::vector<std::string>{"any:(null)", "filtered", "all:Changed"}));
    seen.clear();
    // Only the empty-name observer sees a name nobody else watches.
    center.post("Other");
    EXPECT_EQ(seen, std::vector<std::string>{"all:Other"});
}

TEST(NotificationCenter, AnObserverMayPostAndAddObserversWithoutDeadlock) {
    NotificationCenter center;
    int nested = 0;
    center.addObserver("Outer", [&](const Notification&) {
        // The observer added here is reached by the nested post at once, which is why nested is 1
        // right after the outer post.
        center.addObserver("Inner", [&](const Notification&) { ++nested; });
        center.post("Inner");
    });
    center.post("Outer");
    EXPECT_EQ(nested, 1);
}

} // namespace
} // namespace zy
