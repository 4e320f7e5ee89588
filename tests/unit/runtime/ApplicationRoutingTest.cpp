/*
 * Tests ApplicationRouting's embedded script store and the hex helpers it relies on. It covers hex
 * decoding of odd-length, mixed-case and invalid digits, lookup of assets by key compared with the
 * file on disk, lookup through the class registry by selector, mapping bundle paths to keys, and
 * concurrent first use from several threads. sourceFile reads a file under the source tree so
 * embedded bytes can be compared with their origin.
 */
#include "Classes/runtime/ApplicationRouting.h"

#include "platform/base/ClassRegistry.h"
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace zy {
namespace {

std::string sourceFile(const std::string& relative) {
    // ZY_SOURCE_DIR comes from the build, and binary mode keeps the bytes as stored.
    std::ifstream in(std::string(ZY_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HexStringToData, DecodesTwoDigitsAByte) {
    struct Case {
        const char* hex;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {}},
        {"00", {0}},
        {"0a1", {0x00, 0xa1}}, // odd length: read as if it began with "0"
        {"zz", {0}},           // not a digit: counts 0
        {"G1", {1}},
        {"FF", {255}}, // upper case
        {"fF7e", {0xff, 0x7e}},
        {"616263", {'a', 'b', 'c'}},
        {"1", {1}},
        {"0a1 ", {0x0a, 0x10}}, // the blank is a digit of value 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStringToData(c.hex)->bytes(), c.bytes) << '"' << c.hex << '"';
    EXPECT_EQ(HexStringToString("e697a5e69cac"), "\xe6\x97\xa5\xe6\x9c\xac");
}

TEST(ApplicationRouting, HandsOutTheEmbeddedScriptsByKey) {
    RefPtr<Data> app = ApplicationRouting::resolveAppAsset("app_js");
    ASSERT_TRUE(app);
    EXPECT_EQ(std::string(app->view()), sourceFile("app/app.js"));
    // The second call returns the same pointer, so the store hands out one Data for a key.
    EXPECT_EQ(ApplicationRouting::resolveAppAsset("app_js").get(), app.get()); // decoded once
    // Keys must match exactly: a file name with its dot, an empty key, a trailing blank and an
    // unknown key all give null.
    for (const char* key : {"app.js", "", "app_js ", "missing_js"}) {
        EXPECT_FALSE(ApplicationRouting::resolveAppAsset(key)) << key;
    }
}

TEST(ApplicationRouting, IsFoundByNameAndAnswersResolveAppAsset) {
    const ClassInfo* cls = ClassRegistry::shared().find("ApplicationRouting");
    ASSERT_NE(cls, nullptr);
    // The registry builds an instance from the class name, and the selector with a trailing colon
    // takes one argument.
    RefPtr<Object> routing = cls->create();
    ASSERT_TRUE(routing);
    const MethodInfo* method = cls->method("resolveAppAsset:");
    ASSERT_NE(method, nullptr);
    Value key("app_js");
    Value bytes = method->invoke(*routing, &key, 1);
    ASSERT_TRUE(bytes.isData());
    EXPECT_EQ(std::string(bytes.data().view()), sourceFile("app/app.js"));
    Value missing("nothing");
    // An unknown key comes back as nil, not as an error.
    EXPECT_TRUE(method->invoke(*routing, &missing, 1).isNil());
}

TEST(ApplicationRouting, KeysAreBundlePathsWithDotsMadeUnderscores) {
    // The resource path is global state, so the previous value is saved here and restored at the
    // end.
    auto previous = Bundle::main().resourcePath();
    Bundle::main().setResourcePath("/opt/viewer/bundle");
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/opt/viewer/bundle/app.js", "app_js"},
        {"/opt/viewer/bundle/pages/full.image.js", "pages/full_image_js"},
        {"/opt/viewer/bundle/./app.js", "app_js"},
        {"/elsewhere/app.js", "elsewhere/app_js"},
        {"app.js", "app_js"},
    };
    // Paths under the resource path lose that prefix and any "./". A path elsewhere keeps its
    // components without the leading slash, and every dot becomes an underscore.
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationRouting::resourceKey(c.path), c.key) << c.path;
    // Loading succeeds only for a path whose key is embedded.
    EXPECT_TRUE(ApplicationRouting::loadAppResource("/opt/viewer/bundle/app.js"));
    EXPECT_FALSE(ApplicationRouting::loadAppResource("/elsewhere/app.js"));
    Bundle::main().setResourcePath(previous);
}

TEST(ApplicationRouting, ThreadsAskingAtOnceShareOneDecodedStore) {
    // Each test runs in a process of its own, so these are the store's first requests.
    constexpr int kThreads = 8;
    // Each thread writes only its own slot, so no lock is needed until the join.
    std::vector<const Data*> seen(kThreads);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, &failed, t] {
            for (int i = 0; i < 100; ++i) {
                RefPtr<Data> data = ApplicationRouting::resolveAppAsset("app_js");
                // A null result, or a pointer that differs from the thread's previous call, marks
                // failure.
                if (!data || (seen[t] && seen[t] != data.get())) {
                    failed = true;
                    return;
                }
                seen[t] = data.get();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(failed);
    ASSERT_NE(seen[0], nullptr);
    // After the join, every thread must have seen the same object as thread 0.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]) << t;
}

} // namespace
} // namespace zy
