#pragma once

#include "Classes/runtime/ZyProxy.h"
#include "Classes/services/XmlDocument.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy {

// The read-only XML document model scripts walk (responseXML): proxies over parsed nodes,
// each holding the document its node lives in, so a document goes with its last proxy.
// Every read takes the document's lock: proxies reach other contexts, and the last release
// may come on any thread. No DOM proxy is kept by its context: a script reading a new document
// again and again must not pile them up until the context ends; its wrappers (and the proxies
// that reach others) alone keep them.
class ZyDOMNodeProxy : public ZyProxy {
    ZY_OBJECT(ZyDOMNodeProxy, ZyProxy)
public:
    ZyDOMNodeProxy() = default;
    bool keptByContext() const override { return false; }
    // The document's tree, at the first crossing to a script of any proxy of its nodes.
    size_t takeUncountedBytes() override;

    // A proxy by the node's kind: element, text, attribute or plain node, in that context.
    static Ref<ZyProxy> makeNode(const std::shared_ptr<XmlDocument>& document,
                                 const XmlDocument::Entry& entry, ZyEvaluator* context);
    // A node proxy is returned unchanged.
    static Ref<ZyProxy> makeNode(ZyDOMNodeProxy& proxy, ZyEvaluator*) { return Ref<ZyProxy>(proxy); }

    void setNode(std::shared_ptr<XmlDocument> document, xmlNodePtr node);
    void setNamespace(std::shared_ptr<const XmlDocument::Namespace> ns);

    Value nodeName() const;
    virtual Value nodeValue() const;
    Value text() const;
    int nodeType() const;
    Value localName() const;
    Value prefix() const;
    Value namespaceURI() const;
    Value parentNode() const;
    Value firstChild() const;
    Value lastChild() const;
    Value nextSibling() const;
    Value previousSibling() const;
    Value childNodes() const;
    Value attributes() const;
    Value ownerDocument() const;
    bool hasChildNodes(const Value&) const;
    bool hasAttributes(const Value&) const;
    bool isSupported(const Value&) const { return false; }
    void normalize(const Value&) const {}
    Value mutation(const Value&) const;
    Value XMLString() const;
    Value XMLStringMethod(const Value&) const { return XMLString(); }

    // The document and node, read together.
    struct Snapshot {
        std::shared_ptr<XmlDocument> document;
        xmlNodePtr node = nullptr;
        std::shared_ptr<const XmlDocument::Namespace> ns;
    };
    Snapshot snapshot() const;

protected:
    // A proxy over a related node in that context; null without a node.
    Value related(const Snapshot& s, xmlNodePtr node, ZyEvaluator* context) const;

    mutable std::mutex m_mutex; // guards the fields below
    std::shared_ptr<XmlDocument> m_document;
    xmlNodePtr m_node = nullptr;
    std::shared_ptr<const XmlDocument::Namespace> m_ns;
};

class ZyDOMElementProxy : public ZyDOMNodeProxy {
    ZY_OBJECT(ZyDOMElementProxy, ZyDOMNodeProxy)
public:
    ZyDOMElementProxy() = default;

    void setElement(std::shared_ptr<XmlDocument> document, xmlNodePtr element) {
        setNode(std::move(document), element);
    }

    Value nodeValue() const override { return Value::null(); }
    Value tagName() const { return nodeName(); }
    Value getAttribute(const Value& args) const;
    bool hasAttribute(const Value& args) const;
    Value setAttribute(const Value& args);
    Value evaluate(const Value& args) const;
    virtual Value getElementsByTagName(const Value& args) const;
    bool no(const Value&) const { return false; }
    Value none(const Value&) const { return Value::null(); }
    Value nothing(const Value&) const { return Value(); }

protected:
    // The first argument as text, reported when it is not one.
    bool textArgument(const Value& args, std::string& out) const;
    // The selected entries as a node list in the page context; null when empty or on error.
    // A `fixed` expression (a lookup's own, not a script's) is kept compiled with the
    // document, and its errors are reported.
    Value select(const Snapshot& s, xmlNodePtr context, const std::string& expression,
                 const XmlDocument::Variables& variables, bool fixed) const;
};

class ZyDOMDocumentProxy : public ZyDOMElementProxy {
    ZY_OBJECT(ZyDOMDocumentProxy, ZyDOMElementProxy)
public:
    ZyDOMDocumentProxy() = default;

    // Gives the proxy its document without an element (its documentElement works).
    void setDocument(std::shared_ptr<XmlDocument> document);
    // Parses the text; false and reported on failure, the previous document kept by its nodes.
    bool parse(std::string_view text);

    Value parseString(const Value& args);
    Value documentElement() const;
    Value getElementsByTagName(const Value& args) const override;
    Value getElementById(const Value& args) const;
    Value evaluateDocument(const Value& args) const;
    bool equals(const Value& args) const;
};

class ZyDOMTextNodeProxy : public ZyDOMNodeProxy {
    ZY_OBJECT(ZyDOMTextNodeProxy, ZyDOMNodeProxy)
public:
    ZyDOMTextNodeProxy() = default;
};

class ZyDOMNodeListProxy : public ZyProxy {
    ZY_OBJECT(ZyDOMNodeListProxy, ZyProxy)
public:
    ZyDOMNodeListProxy() = default;
    bool keptByContext() const override { return false; }
    void setNodes(std::shared_ptr<XmlDocument> document, std::vector<XmlDocument::Entry> nodes);

    int length() const;
    // An entry's proxy is made at its first read, then kept.
    Value item(const Value& args);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<XmlDocument> m_document;
    std::vector<XmlDocument::Entry> m_nodes;
    std::vector<RefPtr<ZyProxy>> m_proxies;
};

class ZyDOMNamedNodeMapProxy : public ZyProxy {
    ZY_OBJECT(ZyDOMNamedNodeMapProxy, ZyProxy)
public:
    ZyDOMNamedNodeMapProxy() = default;
    bool keptByContext() const override { return false; }
    void setElement(std::shared_ptr<XmlDocument> document, xmlNodePtr node);

    int length() const;
    Value item(const Value& args) const;
    Value getNamedItem(const Value& args) const;
    Value nothing(const Value&) const { return Value(); }

private:
    // The attributes of an element; none of any other node.
    std::vector<xmlAttrPtr> attributeList() const;

    std::shared_ptr<XmlDocument> m_document;
    xmlNodePtr m_node = nullptr;
};

class ZyDOMAttrProxy : public ZyProxy {
    ZY_OBJECT(ZyDOMAttrProxy, ZyProxy)
public:
    ZyDOMAttrProxy() = default;
    bool keptByContext() const override { return false; }
    void setAttribute(Value name, Value value, RefPtr<ZyDOMElementProxy> owner);

    Value name() const;
    Value value() const;
    Value ownerElement() const;

private:
    mutable std::mutex m_mutex;
    Value m_name = Value::null();
    Value m_value = Value::null();
    RefPtr<ZyDOMElementProxy> m_owner;
};

} // namespace zy
