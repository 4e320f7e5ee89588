#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zy {

// One parsed libxml2 document and the lock every reader takes: DOM proxies of several script
// contexts may share it, and it is freed with the last of them, on whatever thread that is.
class XmlDocument {
public:
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Once per process, before any script thread: libxml2's global state, and an external
    // entity loader that refuses every URL so no document makes us read a file or the network.
    static void initialize();

    // Parses untrusted text (already decoded to UTF-8). Null with the reason on failure;
    // `refused` tells a text refused for what its tree would cost or the time libxml2 would take
    // over it (its size, its entities' expansion or loops, one node per entity reference, the
    // tree's bytes as it grows past maxTreeBytes, one value or text over libxml2's length
    // limits, too many attributes on an element or namespace declarations in scope) from one
    // that is not well-formed. The reasons are ours, not libxml2's.
    static std::shared_ptr<XmlDocument> parse(std::string_view text, std::string& error,
                                              bool* refused = nullptr);
    // Takes ownership of a document (a copy, say).
    static std::shared_ptr<XmlDocument> adopt(xmlDocPtr doc);

    // The largest text parse accepts, in bytes (32 MiB; tests lower it).
    static void setMaxBytes(size_t bytes);
    static size_t maxBytes();
    // The most bytes a tree may take as it is built (256 MiB; tests lower it).
    static void setMaxTreeBytes(size_t bytes);
    static size_t maxTreeBytes();

    // How many documents are alive in the process.
    static size_t liveCount();

    // An estimate of the bytes the tree keeps (its nodes, attributes and texts), given once:
    // the engine counts it towards its next collection where the document first reaches a
    // script, and nowhere again.
    size_t takeUncountedBytes() { return m_counted.exchange(true) ? 0 : m_treeBytes; }
    size_t treeBytes() const { return m_treeBytes; }

    xmlDocPtr doc() const { return m_doc; }
    std::recursive_mutex& lock() const { return m_lock; }

    // A namespace node of an XPath result, copied: libxml2 frees the record with the result.
    struct Namespace {
        std::string prefix;
        std::string uri;
    };
    // One selected node: a tree node, or a namespace copy.
    struct Entry {
        xmlNodePtr node = nullptr;
        std::shared_ptr<const Namespace> ns;
    };
    using Variables = std::vector<std::pair<std::string, std::string>>;
    // Evaluates with `context` as the context node, the root's namespaces registered (a
    // default one as "_def_ns") and the variables bound as strings. A `fixed` expression (one
    // of our own, never a script's) is compiled once and kept with the document. Caller holds
    // the lock. False with the reason on an error; an empty list when nothing (or no node
    // set) results.
    bool evaluate(xmlNodePtr context, const std::string& expression, const Variables& variables,
                  std::vector<Entry>& result, std::string& error, bool fixed = false) const;

private:
    explicit XmlDocument(xmlDocPtr doc);

    xmlDocPtr m_doc;
    size_t m_treeBytes;
    std::atomic<bool> m_counted{false};
    mutable std::recursive_mutex m_lock;
    // Compiled fixed expressions, guarded by m_lock.
    mutable std::vector<std::pair<std::string, xmlXPathCompExprPtr>> m_compiled;
};

} // namespace zy
