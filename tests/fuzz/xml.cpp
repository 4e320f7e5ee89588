// XML documents as a server may send them (entities, namespaces, DTDs, any bytes), then
// XPath expressions as a script may evaluate them against the document, with variables bound.
// The input is the document, a NUL, then one expression a line.
#include "Classes/services/XmlDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Reads every node of a tree as the document model does.
void walk(xmlNodePtr node, int depth) {
    for (; node && depth < 512; node = node->next) {
        if (xmlChar* content = xmlNodeGetContent(node)) xmlFree(content);
        for (xmlAttrPtr attribute = node->type == XML_ELEMENT_NODE ? node->properties : nullptr; attribute;
             attribute = attribute->next) {
            if (xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1)) xmlFree(value);
        }
        // An entity reference's children are the entity's own, shared by every reference.
        if (node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE) walk(node->children, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zy;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string_view text = input.substr(0, split);
    std::string_view expressions =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    std::string error;
    std::shared_ptr<XmlDocument> document = XmlDocument::parse(text, error);
    if (!document) {
        if (error.empty()) std::abort(); // a refusal always says why
        return 0;
    }
    std::lock_guard lock(document->lock());
    xmlNodePtr root = xmlDocGetRootElement(document->doc());
    walk(reinterpret_cast<xmlNodePtr>(document->doc()), 0);

    const XmlDocument::Variables variables = {{"name", "entry"}, {"id", "e1"}, {"empty", ""}};
    while (!expressions.empty()) {
        size_t end = expressions.find('\n');
        std::string expression(expressions.substr(0, end));
        expressions.remove_prefix(end == std::string_view::npos ? expressions.size() : end + 1);
        // Scripts' expressions, from the root, then fixed ones (kept compiled) from a result.
        std::vector<XmlDocument::Entry> result;
        bool ok = document->evaluate(root, expression, variables, result, error);
        if (!ok && error.empty()) std::abort();
        xmlNodePtr context = root;
        for (const XmlDocument::Entry& entry : result) {
            if (entry.node) context = entry.node;
            if (entry.node && entry.node->type == XML_ELEMENT_NODE) walk(entry.node->children, 0);
        }
        std::vector<XmlDocument::Entry> again;
        document->evaluate(context, expression, variables, again, error, true);
    }
    return 0;
}
