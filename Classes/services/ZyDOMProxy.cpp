/*
 * Script proxies over a libxml2 document that is read only: a document proxy parses text and holds
 * the parsed tree, and element, text, attribute, node-list and attribute-map proxies each hold a
 * shared pointer to that XmlDocument plus the libxml2 node they stand for. Every reader first
 * takes a snapshot of its fields under the proxy's own mutex, then takes the document's lock
 * before it touches any node, so the lock order is proxy first and then document, never both at
 * once. Proxies for related nodes are made on demand through makeNode, which picks the proxy class
 * from the node's libxml2 type. Every tree-changing DOM method throws, and setAttribute can only
 * add an attribute that is not yet there.
 */
#include "Classes/services/ZyDOMProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/ClassRegistry.h"

#include <libxml/xpath.h>

namespace zy {
namespace {

// The message that every DOM mutator method (appendChild:, removeChild:, replaceChild:,
// insertBefore:) throws.
constexpr const char* kMutationNotSupported = "mutation not supported";

// Takes ownership of a string that libxml2 allocated, such as the result of xmlNodeGetContent or
// xmlGetProp, and frees it after copying; a null pointer becomes a script null.
Value ownedText(xmlChar* text) {
    if (!text) return Value::null();
    Value value(std::string(reinterpret_cast<const char*>(text)));
    xmlFree(text);
    return value;
}

// Borrows a string that the tree still owns, such as a name or namespace href, so nothing is freed
// here.
Value text(const xmlChar* text) {
    return text ? Value(std::string(reinterpret_cast<const char*>(text))) : Value::null();
}

// The DOM node type of a libxml2 node type.
int domNodeType(xmlElementType type) {
    // Any type not listed, for example one added by a later libxml2, maps to 0, the same value
    // nodeType gives a proxy that has no node.
    switch (type) {
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return 9;
    case XML_ELEMENT_NODE:
    case XML_ELEMENT_DECL:
        return 1;
    case XML_ATTRIBUTE_NODE:
    case XML_ATTRIBUTE_DECL:
        return 2;
    case XML_NAMESPACE_DECL:
    case XML_PI_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return 7;
    case XML_COMMENT_NODE:
        return 8;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        return 3;
    case XML_DTD_NODE:
        return 10;
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL:
        return 6;
    case XML_NOTATION_NODE:
        return 12;
    default:
        return 0;
    }
}

// Children, siblings and parents as the DOM sees them: a document node's children, none of
// an entity reference (its child link is the entity itself).
xmlNodePtr childrenOf(xmlNodePtr node) {
    // A namespace declaration is an xmlNs and not a full xmlNode; only its type field lines up, so
    // its child links must never be read.
    if (!node || node->type == XML_ENTITY_REF_NODE || node->type == XML_NAMESPACE_DECL) return nullptr;
    return node->children;
}

xmlNodePtr lastChildOf(xmlNodePtr node) {
    // Same guard as childrenOf, applied to the last child link.
    if (!node || node->type == XML_ENTITY_REF_NODE || node->type == XML_NAMESPACE_DECL) return nullptr;
    return node->last;
}

// For example, an element with prefix "svg" and local name "rect" gives "svg:rect"; any other node
// type, or a node with no prefix, gives the bare name, and a missing name gives "".
std::string qualifiedName(xmlNodePtr node) {
    std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix)
        return std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
    return name;
}

} // namespace

// Binds the script-facing names to the node proxy: read-only properties, methods named with a
// trailing colon, the four mutators, and the twelve DOM node-type constants.
ZY_REGISTER_CLASS(ZyDOMNodeProxy, [](ClassBuilder<ZyDOMNodeProxy>& c) {
    using N = ZyDOMNodeProxy;
    c.kind(KindProxy)
        .defaultFactory()
        .property("nodeName", &N::nodeName)
        .computed("nodeValue", '@', [](N& n) { return n.nodeValue(); })
        .property("text", &N::text)
        .property("nodeType", &N::nodeType)
        .property("localName", &N::localName)
        .property("prefix", &N::prefix)
        .property("namespaceURI", &N::namespaceURI)
        .property("parentNode", &N::parentNode)
        .property("firstChild", &N::firstChild)
        .property("lastChild", &N::lastChild)
        .property("nextSibling", &N::nextSibling)
        .property("previousSibling", &N::previousSibling)
        .property("childNodes", &N::childNodes)
        .property("attributes", &N::attributes)
        .property("ownerDocument", &N::ownerDocument)
        .property("XMLString", &N::XMLString)
        .method("XMLString:", &N::XMLStringMethod)
        .method("hasChildNodes:", &N::hasChildNodes)
        .method("hasAttributes:", &N::hasAttributes)
        .method("isSupported:", &N::isSupported)
        .method("normalize:", &N::normalize);
    // All four mutators share one member, which throws kMutationNotSupported.
    for (const char* mutator : {"appendChild:", "removeChild:", "replaceChild:", "insertBefore:"})
        c.method(mutator, &N::mutation);
    // The standard DOM numbering, exposed as constants on every node; domNodeType decides which of
    // these values nodeType actually reports.
    const std::pair<const char*, int> constants[] = {
        {"ELEMENT_NODE", 1},
        {"ATTRIBUTE_NODE", 2},
        {"TEXT_NODE", 3},
        {"CDATA_SECTION_NODE", 4},
        {"ENTITY_REFERENCE_NODE", 5},
        {"ENTITY_NODE", 6},
        {"PROCESSING_INSTRUCTION_NODE", 7},
        {"COMMENT_NODE", 8},
        {"DOCUMENT_NODE", 9},
        {"DOCUMENT_TYPE_NODE", 10},
        {"DOCUMENT_FRAGMENT_NODE", 11},
        {"NOTATION_NODE", 12},
    };
    // The init-capture copies each number into its own lambda, because a structured binding cannot
    // be captured directly before C++20.
    for (const auto& [name, number] : constants)
        c.computed(name, 'i', [number = number](N&) { return Value(number); });
})

ZY_REGISTER_CLASS(ZyDOMElementProxy, [](ClassBuilder<ZyDOMElementProxy>& c) {
    using E = ZyDOMElementProxy;
    // Namespace-aware getters are routed to none, hasAttributeNS to no, and attribute-changing
    // methods to nothing, so none of them reach the tree.
    c.kind(KindProxy)
        .defaultFactory()
        .property("tagName", &E::tagName)
        .method("getAttribute:", &E::getAttribute)
        .method("hasAttribute:", &E::hasAttribute)
        .method("setAttribute:", &E::setAttribute)
        .method("evaluate:", &E::evaluate)
        .method("getElementsByTagName:", &E::getElementsByTagName)
        .method("hasAttributeNS:", &E::no);
    for (const char* none :
         {"getAttributeNode:", "getAttributeNS:", "getAttributeNodeNS:", "getElementsByTagNameNS:"})
        c.method(none, &E::none);
    for (const char* nothing : {"removeAttribute:", "setAttributeNode:", "removeAttributeNode:",
                                "setAttributeNS:", "removeAttributeNS:", "setAttributeNodeNS:"})
        c.method(nothing, &E::nothing);
})

ZY_REGISTER_CLASS(ZyDOMDocumentProxy, [](ClassBuilder<ZyDOMDocumentProxy>& c) {
    using D = ZyDOMDocumentProxy;
    // The document proxy adds parsing and document-wide lookups; equals: compares proxy identity
    // and not document content.
    c.kind(KindProxy)
        .defaultFactory()
        .method("parseString:", &D::parseString)
        .property("documentElement", &D::documentElement)
        .method("getElementsByTagName:", &D::getElementsByTagName)
        .method("getElementById:", &D::getElementById)
        .method("evaluate:", &D::evaluateDocument)
        .method("equals:", &D::equals);
})

ZY_REGISTER_CLASS(ZyDOMTextNodeProxy,
                  [](ClassBuilder<ZyDOMTextNodeProxy>& c) { c.kind(KindProxy).defaultFactory(); })

ZY_REGISTER_CLASS(ZyDOMNodeListProxy, [](ClassBuilder<ZyDOMNodeListProxy>& c) {
    using L = ZyDOMNodeListProxy;
    // A list holds its node entries up front and makes proxies for them only when item: is read.
    c.kind(KindProxy).defaultFactory().property("length", &L::length).method("item:", &L::item);
})

ZY_REGISTER_CLASS(ZyDOMNamedNodeMapProxy, [](ClassBuilder<ZyDOMNamedNodeMapProxy>& c) {
    using M = ZyDOMNamedNodeMapProxy;
    // setNamedItem: and removeNamedItem: are bound to nothing, so the map stays as read from the
    // tree.
    c.kind(KindProxy)
        .defaultFactory()
        .property("length", &M::length)
        .method("item:", &M::item)
        .method("getNamedItem:", &M::getNamedItem)
        .method("setNamedItem:", &M::nothing)
        .method("removeNamedItem:", &M::nothing);
})

ZY_REGISTER_CLASS(ZyDOMAttrProxy, [](ClassBuilder<ZyDOMAttrProxy>& c) {
    using A = ZyDOMAttrProxy;
    // Attribute proxies are plain holders of values captured when makeNode created them.
    c.kind(KindProxy)
        .defaultFactory()
        .property("name", &A::name)
        .property("value", &A::value)
        .property("ownerElement", &A::ownerElement);
})

// ---- ZyDOMNodeProxy

Ref<ZyProxy> ZyDOMNodeProxy::makeNode(const std::shared_ptr<XmlDocument>& document,
                                      const XmlDocument::Entry& entry, ZyEvaluator* context) {
    // A namespace entry gets a generic node proxy with no node: nodeName, text and nodeType are
    // then answered from the namespace's prefix and URI.
    if (entry.ns) {
        Ref<ZyDOMNodeProxy> proxy = ZyProxy::make<ZyDOMNodeProxy>(context);
        proxy->setNode(document, nullptr);
        proxy->setNamespace(entry.ns);
        return Ref<ZyProxy>(proxy);
    }
    xmlNodePtr node = entry.node;
    // A null node falls into the element case, which gives an element proxy that holds no node and
    // reads as null throughout.
    switch (node ? node->type : XML_ELEMENT_NODE) {
    case XML_ELEMENT_NODE: {
        Ref<ZyDOMElementProxy> proxy = ZyProxy::make<ZyDOMElementProxy>(context);
        proxy->setElement(document, node);
        return Ref<ZyProxy>(proxy);
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        Ref<ZyDOMTextNodeProxy> proxy = ZyProxy::make<ZyDOMTextNodeProxy>(context);
        proxy->setNode(document, node);
        return Ref<ZyProxy>(proxy);
    }
    case XML_ATTRIBUTE_NODE: {
        // Filled from the node, so its name, value and owner read as the attribute's.
        Ref<ZyDOMAttrProxy> proxy = ZyProxy::make<ZyDOMAttrProxy>(context);
        // The node's name, content and parent are read while the document is locked; the owner
        // proxy's own mutex is taken inside that lock, which keeps the document-then-proxy order
        // described at setNode.
        std::lock_guard lock(document->lock());
        RefPtr<ZyDOMElementProxy> owner;
        // An attribute that has no element parent gets no owner, and ownerElement then reads null.
        if (node->parent && node->parent->type == XML_ELEMENT_NODE) {
            owner = ZyProxy::make<ZyDOMElementProxy>(context).ptr();
            owner->setElement(document, node->parent);
        }
        // The value is copied now, so a later read of value returns this text even if the tree
        // differs by then.
        proxy->setAttribute(Value(qualifiedName(node)), ownedText(xmlNodeGetContent(node)), owner);
        return Ref<ZyProxy>(proxy);
    }
    // Comments, processing instructions, documents and every other node type get the generic node
    // proxy.
    default: {
        Ref<ZyDOMNodeProxy> proxy = ZyProxy::make<ZyDOMNodeProxy>(context);
        proxy->setNode(document, node);
        return Ref<ZyProxy>(proxy);
    }
    }
}

// A replaced document is released after the proxy's lock: its last release takes the
// document's own lock, which readers take before a proxy's.
void ZyDOMNodeProxy::setNode(std::shared_ptr<XmlDocument> document, xmlNodePtr node) {
    // m_ns is cleared so a proxy reused for a node never keeps answering as a namespace;
    // setNamespace must therefore come after setNode, as makeNode does.
    std::lock_guard guard(m_mutex);
    m_document.swap(document);
    m_node = node;
    m_ns = nullptr;
}

void ZyDOMNodeProxy::setNamespace(std::shared_ptr<const XmlDocument::Namespace> ns) {
    std::lock_guard guard(m_mutex);
    m_ns = std::move(ns);
}

// Delegates to the shared document; a proxy that holds no document reports 0.
size_t ZyDOMNodeProxy::takeUncountedBytes() {
    Snapshot s = snapshot();
    return s.document ? s.document->takeUncountedBytes() : 0;
}

// The copy is a consistent triple; its shared pointer keeps the document alive even if setNode
// swaps it out while the caller is still reading nodes.
ZyDOMNodeProxy::Snapshot ZyDOMNodeProxy::snapshot() const {
    std::lock_guard guard(m_mutex);
    return {m_document, m_node, m_ns};
}

// Wraps a neighbour node with the same document; a missing neighbour, such as the parent of the
// root's document node, reads as script null.
Value ZyDOMNodeProxy::related(const Snapshot& s, xmlNodePtr node, ZyEvaluator* context) const {
    if (!node) return Value::null();
    return Value(makeNode(s.document, {node, nullptr}, context));
}

Value ZyDOMNodeProxy::nodeName() const {
    Snapshot s = snapshot();
    // A namespace node is named by its prefix; a default namespace, whose prefix is empty, has a
    // null name.
    if (s.ns) return s.ns->prefix.empty() ? Value::null() : Value(s.ns->prefix);
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    if (!s.node->name) return Value::null();
    return Value(qualifiedName(s.node));
}

Value ZyDOMNodeProxy::nodeValue() const {
    return text();
}

Value ZyDOMNodeProxy::text() const {
    Snapshot s = snapshot();
    // For a namespace node, text and nodeValue give its URI.
    if (s.ns) return Value(s.ns->uri);
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    return ownedText(xmlNodeGetContent(s.node));
}

int ZyDOMNodeProxy::nodeType() const {
    Snapshot s = snapshot();
    // Namespace nodes report 7, the same number domNodeType gives XML_NAMESPACE_DECL.
    if (s.ns) return 7;
    if (!s.node) return 0;
    std::lock_guard lock(s.document->lock());
    return domNodeType(s.node->type);
}

Value ZyDOMNodeProxy::localName() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    return zy::text(s.node->name);
}

Value ZyDOMNodeProxy::prefix() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    bool named = s.node->type == XML_ELEMENT_NODE || s.node->type == XML_ATTRIBUTE_NODE;
    return named && s.node->ns ? zy::text(s.node->ns->prefix) : Value::null();
}

Value ZyDOMNodeProxy::namespaceURI() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    bool named = s.node->type == XML_ELEMENT_NODE || s.node->type == XML_ATTRIBUTE_NODE;
    return named && s.node->ns ? zy::text(s.node->ns->href) : Value::null();
}

Value ZyDOMNodeProxy::parentNode() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    // A namespace declaration has no parent or sibling links in the xmlNode sense, so these three
    // navigations return null for it.
    return related(s, s.node->type == XML_NAMESPACE_DECL ? nullptr : s.node->parent,
                   executionContext().get());
}

Value ZyDOMNodeProxy::firstChild() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    return related(s, childrenOf(s.node), pageContext().get());
}

Value ZyDOMNodeProxy::lastChild() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    return related(s, lastChildOf(s.node), pageContext().get());
}

Value ZyDOMNodeProxy::nextSibling() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    return related(s, s.node->type == XML_NAMESPACE_DECL ? nullptr : s.node->next, executionContext().get());
}

Value ZyDOMNodeProxy::previousSibling() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    return related(s, s.node->type == XML_NAMESPACE_DECL ? nullptr : s.node->prev, executionContext().get());
}

Value ZyDOMNodeProxy::childNodes() const {
    Snapshot s = snapshot();
    std::vector<XmlDocument::Entry> children;
    if (s.node) {
        std::lock_guard lock(s.document->lock());
        // Entity references and namespace declarations yield an empty list because childrenOf
        // returns null for them.
        for (xmlNodePtr child = childrenOf(s.node); child; child = child->next)
            children.push_back({child, nullptr});
    }
    // A proxy with no node still returns a list, with length 0, rather than null.
    Ref<ZyDOMNodeListProxy> list = ZyProxy::make<ZyDOMNodeListProxy>(pageContext().get());
    list->setNodes(s.document, std::move(children));
    return Value(list);
}

Value ZyDOMNodeProxy::attributes() const {
    Snapshot s = snapshot();
    // The map reads the node's attributes live at each call; a non-element node gives an empty
    // map.
    Ref<ZyDOMNamedNodeMapProxy> map = ZyProxy::make<ZyDOMNamedNodeMapProxy>(pageContext().get());
    map->setElement(s.document, s.node);
    return Value(map);
}

Value ZyDOMNodeProxy::ownerDocument() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::shared_ptr<XmlDocument> copy;
    {
        std::lock_guard lock(s.document->lock());
        if (!s.node->doc) return Value::null();
        // The whole owning document is deep-copied (recursive flag 1), so the returned document
        // proxy holds a separate tree; its nodes are never the ones this proxy points into.
        copy = XmlDocument::adopt(xmlCopyDoc(s.node->doc, 1));
    }
    // A copy that libxml2 fails to make reads as null.
    if (!copy) return Value::null();
    Ref<ZyDOMDocumentProxy> proxy = ZyProxy::make<ZyDOMDocumentProxy>(executionContext().get());
    proxy->setDocument(std::move(copy));
    return Value(proxy);
}

bool ZyDOMNodeProxy::hasChildNodes(const Value&) const {
    Snapshot s = snapshot();
    if (!s.node) return false;
    std::lock_guard lock(s.document->lock());
    // The check follows childrenOf, so an entity reference reports no child nodes even though
    // libxml2 links it to the entity.
    return childrenOf(s.node) != nullptr;
}

bool ZyDOMNodeProxy::hasAttributes(const Value&) const {
    Snapshot s = snapshot();
    if (!s.node) return false;
    std::lock_guard lock(s.document->lock());
    // Only elements can have attributes here; properties is the head of the element's attribute
    // list.
    return s.node->type == XML_ELEMENT_NODE && s.node->properties;
}

// Shared by all four mutators: it throws, and the returned empty value is what the script sees if
// the throw only records an error.
Value ZyDOMNodeProxy::mutation(const Value&) const {
    throwException(kMutationNotSupported);
    return Value();
}

Value ZyDOMNodeProxy::XMLString() const {
    Snapshot s = snapshot();
    if (!s.node) return Value::null();
    std::lock_guard lock(s.document->lock());
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return Value::null();
    Value result = Value::null();
    // A document node is dumped whole, with its XML declaration, through xmlDocDumpMemory; the
    // buffer made above goes unused on this path but is freed below all the same.
    if (s.node->type == XML_DOCUMENT_NODE) {
        xmlChar* dump = nullptr;
        int size = 0;
        xmlDocDumpMemory(reinterpret_cast<xmlDocPtr>(s.node), &dump, &size);
        result = ownedText(dump);
    } else if (xmlNodeDump(buffer, s.node->doc, s.node, 0, 0) >= 0) {
        result = zy::text(xmlBufferContent(buffer));
    }
    xmlBufferFree(buffer);
    return result;
}

// ---- ZyDOMElementProxy

bool ZyDOMElementProxy::textArgument(const Value& args, std::string& out) const {
    // Only a string is accepted; a number or any other type throws a type error and the caller
    // returns null.
    const Value& value = argumentAt(args, 0);
    if (!value.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", value.typeName()), ZY_ERROR_LOCATION);
        return false;
    }
    out = value.string();
    return true;
}

Value ZyDOMElementProxy::getAttribute(const Value& args) const {
    std::string name;
    if (!textArgument(args, name)) return Value::null();
    Snapshot s = snapshot();
    // Attribute reads are answered only for element nodes; any other node yields null.
    if (!s.node || s.node->type != XML_ELEMENT_NODE) return Value::null();
    std::lock_guard lock(s.document->lock());
    // xmlGetProp returns a new copy, which ownedText frees; a missing attribute yields null.
    return ownedText(xmlGetProp(s.node, BAD_CAST name.c_str()));
}

bool ZyDOMElementProxy::hasAttribute(const Value& args) const {
    const Value& value = argumentAt(args, 0);
    // Unlike getAttribute, a non-string argument returns false without throwing.
    if (!value.isString()) return false;
    Snapshot s = snapshot();
    if (!s.node || s.node->type != XML_ELEMENT_NODE) return false;
    std::lock_guard lock(s.document->lock());
    return xmlHasProp(s.node, BAD_CAST value.string().c_str()) != nullptr;
}

Value ZyDOMElementProxy::setAttribute(const Value& args) {
    size_t count = argumentCount(args);
    // Fewer than two arguments throws an argument-count error; extra arguments are ignored.
    if (count < 2) {
        throwException(kInvalidArgCountReason, "expected 2 arguments, received: " + std::to_string(count),
                       ZY_ERROR_LOCATION);
        return Value();
    }
    std::string text[2];
    bool given[2] = {false, false};
    // Each of name and value may be a string, or a number converted through its description; a
    // nothing argument is simply not counted, while any other type throws.
    for (size_t i = 0; i < 2; ++i) {
        const Value& value = argumentAt(args, i);
        if (value.isString()) {
            text[i] = value.string();
            given[i] = true;
        } else if (value.isNumber()) {
            text[i] = value.description();
            given[i] = true;
        } else if (!value.isNothing()) {
            throwException(kInvalidTypeReason, typeDetail("String", value.typeName(), true),
                           ZY_ERROR_LOCATION);
            return Value();
        }
    }
    // For example, setAttribute("id", nothing) leaves the tree as it is and returns without an
    // error.
    if (!given[0] || !given[1]) return Value();
    Snapshot s = snapshot();
    if (!s.node || s.node->type != XML_ELEMENT_NODE) return Value();
    std::lock_guard lock(s.document->lock());
    // An attribute is added only when the name is absent; an existing attribute keeps its current
    // value.
    if (!xmlHasProp(s.node, BAD_CAST text[0].c_str()))
        xmlNewProp(s.node, BAD_CAST text[0].c_str(), BAD_CAST text[1].c_str());
    return Value();
}

Value ZyDOMElementProxy::select(const Snapshot& s, xmlNodePtr context, const std::string& expression,
                                const XmlDocument::Variables& variables, bool fixed) const {
    // A document proxy that was never parsed, or an element proxy with no node, evaluates to null.
    if (!s.document || !context) return Value::null();
    std::vector<XmlDocument::Entry> entries;
    std::string error;
    bool ok;
    {
        std::lock_guard lock(s.document->lock());
        // Only the evaluation holds the document lock; the list proxy is built after it is
        // released.
        ok = s.document->evaluate(context, expression, variables, entries, error, fixed);
    }
    // With fixed set, the expression comes from this file, so a failure is thrown; a script's own
    // expression (fixed false) that fails yields null silently.
    if (!ok) {
        if (fixed) throwException(error, {}, ZY_ERROR_LOCATION);
        return Value::null();
    }
    // No matches gives null rather than an empty list.
    if (entries.empty()) return Value::null();
    Ref<ZyDOMNodeListProxy> list = ZyProxy::make<ZyDOMNodeListProxy>(pageContext().get());
    list->setNodes(s.document, std::move(entries));
    return Value(list);
}

Value ZyDOMElementProxy::evaluate(const Value& args) const {
    std::string expression;
    if (!textArgument(args, expression)) return Value::null();
    Snapshot s = snapshot();
    // The expression is evaluated with this element as the context node and with no variables
    // bound.
    return select(s, s.node, expression, {}, false);
}

// The name is bound as a variable, never spliced into the expression.
static std::string tagExpression(const std::string& name, bool document) {
    // For example, "svg:rect" is matched against the full qualified name, while "rect" is matched
    // against local names, so it also finds prefixed rect elements.
    bool qualified = name.find(':') != std::string::npos;
    std::string test = qualified ? "name()=$name" : "local-name()=$name";
    // The document form searches every element in the tree; the element form searches descendants
    // only, so the element itself never matches.
    return document ? "//*[" + test + "]" : "self::node()/descendant::*[" + test + "]";
}

Value ZyDOMElementProxy::getElementsByTagName(const Value& args) const {
    std::string name;
    if (!textArgument(args, name)) return Value::null();
    Snapshot s = snapshot();
    // The name goes only into the $name variable, which keeps quotes or brackets in it from
    // changing the expression.
    return select(s, s.node, tagExpression(name, false), {{"name", name}}, true);
}

// ---- ZyDOMDocumentProxy

void ZyDOMDocumentProxy::setDocument(std::shared_ptr<XmlDocument> document) {
    // Same swap pattern as setNode: the old document is released after the guard is gone.
    std::lock_guard guard(m_mutex);
    m_document.swap(document);
    m_node = nullptr;
    m_ns = nullptr;
}

bool ZyDOMDocumentProxy::parse(std::string_view text) {
    // The previous document goes first (unless its nodes keep it): one document at a time at
    // the peak, not two.
    setElement(nullptr, nullptr);
    std::string error;
    std::shared_ptr<XmlDocument> document = XmlDocument::parse(text, error);
    // The root is read under the new document's lock; a parse failure leaves it null.
    xmlNodePtr root = nullptr;
    if (document) {
        std::lock_guard lock(document->lock());
        root = xmlDocGetRootElement(document->doc());
    }
    // The previous document stays alive as long as nodes taken from it.
    setElement(document, root);
    // On failure the proxy has already been cleared to no document, so later reads return null,
    // and the parser's message is thrown.
    if (!document) {
        throwException(error, {}, ZY_ERROR_LOCATION);
        return false;
    }
    return true;
}

Value ZyDOMDocumentProxy::parseString(const Value& args) {
    const Value& value = argumentAt(args, 0);
    // A script's text is read in place: documents run to megabytes.
    if (value.isString())
        parse(value.string());
    else
        parse(value.isNothing() ? std::string() : value.description());
    return Value();
}

Value ZyDOMDocumentProxy::documentElement() const {
    Snapshot s = snapshot();
    // A document proxy that was never parsed, or whose last parse failed, has no document element.
    if (!s.document) return Value::null();
    std::lock_guard lock(s.document->lock());
    return related(s, xmlDocGetRootElement(s.document->doc()), pageContext().get());
}

Value ZyDOMDocumentProxy::getElementsByTagName(const Value& args) const {
    std::string name;
    if (!textArgument(args, name)) return Value::null();
    Snapshot s = snapshot();
    if (!s.document) return Value::null();
    // The context is the document node itself, cast to xmlNodePtr as libxml2 allows, so the root
    // element can match as well.
    return select(s, reinterpret_cast<xmlNodePtr>(s.document->doc()), tagExpression(name, true),
                  {{"name", name}}, true);
}

Value ZyDOMDocumentProxy::getElementById(const Value& args) const {
    std::string id;
    if (!textArgument(args, id)) return Value::null();
    Snapshot s = snapshot();
    if (!s.document) return Value::null();
    std::vector<XmlDocument::Entry> entries;
    std::string error;
    std::lock_guard lock(s.document->lock());
    // The id is bound as the variable $id; any attribute literally named id counts, and a failed
    // evaluation or an empty result gives null.
    if (!s.document->evaluate(reinterpret_cast<xmlNodePtr>(s.document->doc()), "//*[@id=$id]", {{"id", id}},
                              entries, error, true) ||
        entries.empty())
        return Value::null();
    // The first entry the evaluation returned becomes the result; makeNode is called while the
    // document lock is still held.
    return Value(makeNode(s.document, entries.front(), pageContext().get()));
}

Value ZyDOMDocumentProxy::evaluateDocument(const Value& args) const {
    std::string expression;
    if (!textArgument(args, expression)) return Value::null();
    Snapshot s = snapshot();
    if (!s.document) return Value::null();
    // After a successful parse m_node is the root element, so relative paths start at the root;
    // with no node they start at the document node.
    xmlNodePtr context = s.node ? s.node : reinterpret_cast<xmlNodePtr>(s.document->doc());
    return select(s, context, expression, {}, false);
}

bool ZyDOMDocumentProxy::equals(const Value& args) const {
    // Identity only: two proxies parsed from the same text are not equal.
    return argumentAt(args, 0).objectAs<ZyDOMDocumentProxy>() == this;
}

// ---- ZyDOMNodeListProxy

void ZyDOMNodeListProxy::setNodes(std::shared_ptr<XmlDocument> document,
                                  std::vector<XmlDocument::Entry> nodes) {
    // Replacing the nodes drops every cached proxy, because those proxies were made from the
    // previous entries.
    std::lock_guard guard(m_mutex);
    m_document.swap(document);
    m_nodes = std::move(nodes);
    m_proxies.clear();
}

int ZyDOMNodeListProxy::length() const {
    std::lock_guard guard(m_mutex);
    return static_cast<int>(m_nodes.size());
}

Value ZyDOMNodeListProxy::item(const Value& args) {
    const Value& index = argumentAt(args, 0);
    // A nil index throws a type error, while an out-of-range index only returns null.
    if (index.isNil()) {
        throwException(kInvalidTypeReason, typeDetail("Object", index.typeName()), ZY_ERROR_LOCATION);
        return Value::null();
    }
    int64_t i = index.toInt64();
    std::lock_guard guard(m_mutex);
    // For example, a three-node list returns null for -1 and for 3.
    if (i < 0 || static_cast<uint64_t>(i) >= m_nodes.size()) return Value::null();
    // Made at the first read: most lists are only counted.
    if (m_proxies.empty()) m_proxies.resize(m_nodes.size());
    // The cached proxy is reused, so item(0) read twice returns the same object; its slot keeps it
    // alive as long as the list lives.
    RefPtr<ZyProxy>& proxy = m_proxies[static_cast<size_t>(i)];
    if (!proxy)
        proxy =
            ZyDOMNodeProxy::makeNode(m_document, m_nodes[static_cast<size_t>(i)], pageContext().get()).ptr();
    return Value(proxy);
}

// ---- ZyDOMNamedNodeMapProxy

void ZyDOMNamedNodeMapProxy::setElement(std::shared_ptr<XmlDocument> document, xmlNodePtr node) {
    // Unlike the other setters, this one takes no mutex; it is called once on a fresh map, before
    // the map is returned to a script.
    m_document = std::move(document);
    m_node = node;
}

// Reads the element's attribute list; callers must hold the document lock while the list is
// walked.
std::vector<xmlAttrPtr> ZyDOMNamedNodeMapProxy::attributeList() const {
    std::vector<xmlAttrPtr> list;
    // For a non-element node the list is empty, so length is 0 and every item throws.
    if (!m_node || m_node->type != XML_ELEMENT_NODE) return list;
    for (xmlAttrPtr attribute = m_node->properties; attribute; attribute = attribute->next)
        list.push_back(attribute);
    return list;
}

int ZyDOMNamedNodeMapProxy::length() const {
    if (!m_document) return 0;
    std::lock_guard lock(m_document->lock());
    return static_cast<int>(attributeList().size());
}

Value ZyDOMNamedNodeMapProxy::item(const Value& args) const {
    const Value& index = argumentAt(args, 0);
    if (index.isNil()) {
        throwException(kInvalidTypeReason, typeDetail("Object", index.typeName()), ZY_ERROR_LOCATION);
        return Value::null();
    }
    // The index is range-checked against a fresh read of the list, so it always reflects the tree
    // at the time of the call.
    int64_t i = index.toInt64();
    xmlAttrPtr attribute = nullptr;
    if (m_document) {
        std::lock_guard lock(m_document->lock());
        std::vector<xmlAttrPtr> list = attributeList();
        if (i >= 0 && static_cast<uint64_t>(i) < list.size()) attribute = list[static_cast<size_t>(i)];
    }
    // An index out of range throws, unlike the node list, which returns null.
    if (!attribute) {
        throwException(kValueOutOfRangeReason, "index " + std::to_string(i), ZY_ERROR_LOCATION);
        return Value::null();
    }
    // A generic node proxy wraps the attribute, so nodeType reports 2 and text reads its content,
    // rather than going through the attribute proxy that makeNode builds.
    Ref<ZyDOMNodeProxy> proxy = ZyProxy::make<ZyDOMNodeProxy>(pageContext().get());
    proxy->setNode(m_document, reinterpret_cast<xmlNodePtr>(attribute));
    return Value(proxy);
}

Value ZyDOMNamedNodeMapProxy::getNamedItem(const Value& args) const {
    const Value& name = argumentAt(args, 0);
    if (!name.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", name.typeName()), ZY_ERROR_LOCATION);
        return Value::null();
    }
    xmlAttrPtr attribute = nullptr;
    // Non-element nodes, and maps with no document, skip the lookup and fall through to an empty
    // proxy.
    if (m_document && m_node && m_node->type == XML_ELEMENT_NODE) {
        std::lock_guard lock(m_document->lock());
        attribute = xmlHasProp(m_node, BAD_CAST name.string().c_str());
        // A default from the DTD is no node of the tree.
        if (attribute && attribute->type != XML_ATTRIBUTE_NODE) attribute = nullptr;
    }
    // A missing name still returns a proxy, one with no document and no node, which reads as null
    // and reports nodeType 0.
    Ref<ZyDOMNodeProxy> proxy = ZyProxy::make<ZyDOMNodeProxy>(pageContext().get());
    proxy->setNode(attribute ? m_document : nullptr, reinterpret_cast<xmlNodePtr>(attribute));
    return Value(proxy);
}

// ---- ZyDOMAttrProxy

void ZyDOMAttrProxy::setAttribute(Value name, Value value, RefPtr<ZyDOMElementProxy> owner) {
    // All three fields are set together under the mutex, so a reader never sees a name from one
    // attribute with a value from another.
    std::lock_guard guard(m_mutex);
    m_name = std::move(name);
    m_value = std::move(value);
    m_owner = std::move(owner);
}

Value ZyDOMAttrProxy::name() const {
    std::lock_guard guard(m_mutex);
    return m_name;
}

Value ZyDOMAttrProxy::value() const {
    std::lock_guard guard(m_mutex);
    return m_value;
}

Value ZyDOMAttrProxy::ownerElement() const {
    std::lock_guard guard(m_mutex);
    // An attribute whose parent was not an element has no owner and reads null.
    return m_owner ? Value(m_owner) : Value::null();
}

} // namespace zy
