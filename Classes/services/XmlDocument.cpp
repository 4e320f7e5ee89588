#include "Classes/services/XmlDocument.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace zy {
namespace {

std::atomic<size_t> g_maxBytes{32u * 1024 * 1024};
// The tree a text may grow to, counted as it is built, whatever its ratio to the text (a feed
// costs 6 to 7 times its text, dense small elements 25 to 37 times, one large text once): past
// this the parse stops. 30 MB of empty elements stops here, so a process stays under about
// 400 MB whatever a server sends.
std::atomic<size_t> g_maxTreeBytes{256u << 20};

// Blank text dropped, CDATA merged into text; never NOENT, DTDLOAD, DTDATTR, DTDVALID or HUGE.
// The text is decoded already, so a prologue's encoding is ignored.
constexpr int kParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;

// The encoding the parse is told, if any. Told one, libxml2 reads the text through a converter
// into a buffer it does not shrink while texts run long, and refuses the text once 10,000,000
// bytes of it lie behind or ahead of the point it parses ("Huge input lookup"): 12 MB in two
// texts was refused though neither came near the limit of one. Untold, it reads the text in
// place and guesses from its first bytes; those of UTF-8 text (a byte-order mark, "<?xm" or
// none it knows) leave it UTF-8. First bytes it would take for UTF-16, UCS-4 or EBCDIC (a NUL
// among them, or bytes that are not UTF-8) are told UTF-8, so they fail as UTF-8 as before.
const char* toldEncoding(std::string_view text) {
    if (text.size() < 4) return "UTF-8";
    xmlCharEncoding guessed = xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(text.data()), 4);
    return guessed == XML_CHAR_ENCODING_NONE || guessed == XML_CHAR_ENCODING_UTF8 ? nullptr : "UTF-8";
}

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    auto space = [](unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!text.empty() && space(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && space(text[start]))
        ++start;
    return text.substr(start);
}

// The first error of one parser or XPath context.
void keepFirstError(std::string* first, const xmlError* error) {
    if (!first || !error || error->level < XML_ERR_ERROR || !first->empty()) return;
    *first = trimmed(error->message);
    if (first->empty()) *first = "XML error";
}

// Entity references stay unexpanded, so each one becomes a node: about 120 bytes of tree for
// three bytes of text. A text may have one per this many bytes (and a few thousand in any
// case); past that the parse stops, before the tree grows to tens of times the text.
constexpr size_t kBytesPerReference = 32;
constexpr size_t kReferencesAlways = 8192;

// Shapes on which libxml2 (2.9.14) spends time out of all proportion to their text. It compares
// each attribute of an element (namespace declarations among them) with every earlier one and
// links each at the end of the element's list: work that grows with the square of their count.
// And it looks every prefix (and the default namespace) up through the declarations in scope,
// one by one. Real documents have tens of attributes on an element, a few hundred at most, and
// tens of prefixes: each bound is far above that. Each total holds the worst text within it to
// about a second more than its tree alone takes to build (250 elements of 1,000 attributes;
// 250,000 elements under 1,000 prefixes).
constexpr size_t kMaxAttributes = 1000;              // on one element, explicit or declared
constexpr uint64_t kMaxAttributePairs = 125'000'000; // n(n-1)/2 for each element, in all
constexpr size_t kMaxNamespacesInScope = 1000;
constexpr uint64_t kMaxNamespaceLookups = 250'000'000; // declarations in scope at each element, in all
// libxml2 keeps each distinct name (of elements, attributes, prefixes, entities, and namespace
// URIs) once in the parse's dictionary, and each ID (xml:id, or an attribute declared one)
// there too, as the key of the document's table; it stops growing at a few thousand chains:
// past that every new entry walks a longer chain, so a text of distinct names or IDs takes time
// with their square. Texts and attribute values are kept out of it (see TextsCopied).
// Documents use hundreds of names.
constexpr size_t kMaxNames = 50'000;

// What one allocation costs beyond what it asks for, about (the allocator's header, rounding).
constexpr size_t kAllocationOverhead = 16;
constexpr size_t kNodeBytes = sizeof(xmlNode) + kAllocationOverhead;

std::string tooManyAttributes() {
    return "XML attributes exceed the limit (more than " + std::to_string(kMaxAttributes) +
           " on one element)";
}

// What markup holds of the shapes libxml2 would spend the time on before any handler of ours
// hears of them, read without parsing: the attributes of each start tag (namespace
// declarations among them), and the values of each group of a declaration, "(a|b|c)", which it
// also compares pairwise. The scan stops at the first shape past its limit. Comments, CDATA
// sections and processing instructions are skipped, quoted values too; markup it cannot read it
// leaves to the parser. It reads well-formed markup as libxml2 does; where they part, libxml2
// has met an error, and the parse stops there.
struct MarkupShape {
    size_t mostAttributes = 0;
    size_t mostValues = 0;
    uint64_t valuePairs = 0;
    // Where the shape past its limit starts in the text scanned: its start tag's '<', or its
    // group's '('.
    size_t costlyAt = std::string_view::npos;

    bool tooCostly() const {
        return mostAttributes > kMaxAttributes || mostValues > kMaxAttributes ||
               valuePairs > kMaxAttributePairs;
    }
    std::string refusal() const {
        if (mostAttributes > kMaxAttributes) return tooManyAttributes();
        if (mostValues > kMaxAttributes)
            return "XML declaration exceeds the limit (more than " + std::to_string(kMaxAttributes) +
                   " values in one group)";
        if (valuePairs > kMaxAttributePairs)
            return "XML declarations exceed the limit (more than " + std::to_string(kMaxAttributePairs) +
                   " pairs of values within groups)";
        return {};
    }
};

// What one parse keeps where its contexts' private data points (the contexts libxml2 makes for
// entities' replacement texts share it).
struct ParseState {
    ParseState() = default;
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;
    ~ParseState() {
        for (xmlParserInputPtr input : keptInputs)
            xmlFreeInputStream(input);
        for (xmlParserInputBufferPtr buffer : keptBuffers)
            xmlFreeParserInputBuffer(buffer);
    }

    // The document's own context, and whether its text was cut short ahead of a costly shape.
    xmlParserCtxtPtr context = nullptr;
    bool shortened = false;
    // What stopped contexts read from, kept until the parse has returned.
    std::vector<xmlParserInputPtr> keptInputs;
    std::vector<xmlParserInputBufferPtr> keptBuffers;
    std::string firstError;
    size_t references = 0;
    size_t maxReferences = 0;
    bool tooManyReferences = false;
    size_t treeBytes = 0;
    size_t maxTreeBytes = 0;
    bool treeTooLarge = false;
    // Why the text was refused for its cost (one of libxml2's own limits, or a shape of ours).
    std::string costReason;
    // The text node that text last went to, and its length.
    xmlNodePtr text = nullptr;
    size_t textLength = 0;
    uint64_t attributePairs = 0;
    // Namespace declarations of each open element, and of all of them.
    std::vector<uint32_t> scopes;
    size_t namespacesInScope = 0;
    uint64_t namespaceLookups = 0;
    // Attributes declared per element name.
    std::unordered_map<std::string, size_t> declaredAttributes;
    // What the text's markup and its entities' replacement texts hold, read before parsing.
    MarkupShape markup;
};

ParseState* parseState(void* userData) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    return context ? static_cast<ParseState*>(context->_private) : nullptr;
}

// libxml2's own limits on what a text may cost, which it reports as errors like any other: an
// entity reference loop (also what it calls entities that expand too far), and the longest
// value, text, name ... it takes without XML_PARSE_HUGE.
std::string costOf(const xmlError& error) {
    if (error.domain != XML_FROM_PARSER) return {};
    if (error.code == XML_ERR_ENTITY_LOOP) return "XML entity expansion exceeds the limit";
    const std::string message = error.message ? error.message : "";
    const struct {
        int code;
        const char* words; // in the message; null: any message of the code
        const char* what;
        size_t limit;
    } limits[] = {
        {XML_ERR_ATTRIBUTE_NOT_FINISHED, "AttValue length too long", "attribute value", XML_MAX_TEXT_LENGTH},
        {XML_ERR_NO_MEMORY, "huge text node", "text", XML_MAX_TEXT_LENGTH},
        // A run the parser must read ahead through: an entity value in the DTD (or any text read
        // through a converter).
        {XML_ERR_INTERNAL_ERROR, "Huge input lookup", "text", XML_MAX_LOOKUP_LIMIT},
        {XML_ERR_CDATA_NOT_FINISHED, "too big", "text", XML_MAX_TEXT_LENGTH},
        {XML_ERR_COMMENT_NOT_FINISHED, "too big", "comment", XML_MAX_TEXT_LENGTH},
        {XML_ERR_PI_NOT_FINISHED, "too big", "processing instruction", XML_MAX_TEXT_LENGTH},
        {XML_ERR_ENTITY_NOT_FINISHED, "too long", "entity value", XML_MAX_TEXT_LENGTH},
        {XML_ERR_NAME_TOO_LONG, nullptr, "name", XML_MAX_NAME_LENGTH},
    };
    for (const auto& limit : limits)
        if (error.code == limit.code && (!limit.words || message.find(limit.words) != std::string::npos))
            return std::string("XML ") + limit.what + " exceeds the limit (more than " +
                   std::to_string(limit.limit) + " bytes)";
    return {};
}

// Stops a parse: libxml2 halts it where it is, dropping the input under the frames that still
// read it (an error's among them), so what they point into is kept until the parse returns.
void stop(xmlParserCtxtPtr context) {
    ParseState* state = static_cast<ParseState*>(context->_private);
    while (context->inputNr > 1)
        state->keptInputs.push_back(inputPop(context));
    if (context->input && context->input->buf) {
        state->keptBuffers.push_back(context->input->buf);
        context->input->buf = nullptr;
    }
    xmlStopParser(context);
}

// Whether the document's context has read its text to the end.
bool atEnd(const ParseState& state, xmlParserCtxtPtr context) {
    if (context != state.context || context->inputNr < 1) return false;
    xmlParserInputPtr input = context->inputTab[0];
    return input->cur >= input->end;
}

// libxml2 (2.9.14) reads on past a fatal error with every handler switched off, doing all the
// work the rest of the text asks for where no limit of ours runs: the parse stops at the first
// one, which refuses the document anyway.
void parserError(void* userData, xmlErrorPtr error) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    ParseState* state = parseState(userData);
    if (!state || !error) return;
    // A text cut short ahead of a costly shape ends where the shape begins: what is wrong there
    // is the cut.
    if (!state->shortened || !atEnd(*state, context)) {
        if (state->costReason.empty()) state->costReason = costOf(*error);
        keepFirstError(&state->firstError, error);
    }
    if (error->level != XML_ERR_FATAL) return;
    // What failed is told to the context that parses this one (an entity's replacement text).
    const int code = context->errNo;
    stop(context);
    context->errNo = code;
}

// Stops the parse for a costly shape; the first reason stays.
void refuseShape(void* userData, std::string reason) {
    ParseState* state = parseState(userData);
    if (state->costReason.empty()) state->costReason = std::move(reason);
    stop(static_cast<xmlParserCtxtPtr>(userData));
}

// Whether the dictionary (the table of IDs keys its entries there) holds more than its bound;
// the parse then stops.
bool tooManyNames(void* userData) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    if (!context->dict || static_cast<size_t>(xmlDictSize(context->dict)) <= kMaxNames) return false;
    refuseShape(userData, "XML names exceed the limit (more than " + std::to_string(kMaxNames) +
                              " distinct names and IDs)");
    return true;
}

// Counts references about to become nodes; false, with the parse stopped, past the limit.
bool addReferences(void* userData, size_t count) {
    ParseState* state = parseState(userData);
    state->references += count;
    if (state->references <= state->maxReferences) return true;
    state->tooManyReferences = true;
    stop(static_cast<xmlParserCtxtPtr>(userData));
    return false;
}

// Counts what the tree has grown by; past the budget the parse stops.
void addTreeBytes(void* userData, size_t bytes) {
    ParseState* state = parseState(userData);
    state->treeBytes += bytes;
    if (state->treeBytes <= state->maxTreeBytes || state->treeTooLarge) return;
    state->treeTooLarge = true;
    stop(static_cast<xmlParserCtxtPtr>(userData));
}

class MarkupScanner {
public:
    MarkupScanner(std::string_view text, MarkupShape& shape) : m_text(text), m_shape(shape) {}

    // A document, or an element's content (an internal entity's replacement text).
    void content() {
        while (m_at < size() && !past()) {
            size_t open = m_text.find('<', m_at);
            if (open == npos || open + 1 >= size()) return;
            m_at = open + 1;
            if (skipped()) continue;
            if (m_text[m_at] == '!') {
                declarations(true);
            } else if (m_text[m_at] != '/') {
                startTag();
                mark(open);
            }
        }
    }

    // Declarations: a document type declaration up to its closing '>' (`one`), or the whole
    // text (a parameter entity's replacement text).
    void declarations(bool one) {
        int depth = 0;
        size_t values = 0;
        size_t groupAt = m_at;
        while (m_at < size() && !past()) {
            char c = m_text[m_at];
            if (c == '"' || c == '\'') {
                size_t close = m_text.find(c, m_at + 1);
                m_at = close == npos ? size() : close + 1;
            } else if (c == '<' && m_at + 1 < size() &&
                       (m_text[m_at + 1] == '!' || m_text[m_at + 1] == '?') && (++m_at, skipped())) {
            } else {
                ++m_at;
                if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    --depth;
                } else if (c == '(' || c == ')') {
                    group(values);
                    mark(groupAt);
                    values = 0;
                    if (c == '(') groupAt = m_at - 1;
                } else if (c == '|') {
                    ++values;
                } else if (c == '>' && depth <= 0 && one) {
                    return;
                }
            }
        }
    }

private:
    static constexpr size_t npos = std::string_view::npos;
    size_t size() const { return m_text.size(); }
    bool past() const { return m_shape.tooCostly(); }
    // The first shape past its limit starts at `at`.
    void mark(size_t at) {
        if (past() && m_shape.costlyAt == npos) m_shape.costlyAt = at;
    }
    static bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skipPast(std::string_view end, size_t from) {
        size_t at = m_text.find(end, from);
        m_at = at == npos ? size() : at + end.size();
    }

    // At the character after '<': a comment, CDATA section or processing instruction is skipped.
    bool skipped() {
        if (m_text.compare(m_at, 3, "!--") == 0) {
            skipPast("-->", m_at + 3);
        } else if (m_text.compare(m_at, 8, "![CDATA[") == 0) {
            skipPast("]]>", m_at + 8);
        } else if (m_text[m_at] == '?') {
            skipPast("?>", m_at + 1);
        } else {
            return false;
        }
        return true;
    }

    // A group's separators: n values have n - 1 of them.
    void group(size_t separators) {
        if (separators == 0) return;
        uint64_t values = separators + 1;
        m_shape.mostValues = std::max<size_t>(m_shape.mostValues, values);
        m_shape.valuePairs += values * (values - 1) / 2;
    }

    void startTag() {
        size_t count = 0;
        while (m_at < size() && !space(m_text[m_at]) && m_text[m_at] != '>' && m_text[m_at] != '/')
            ++m_at;
        while (m_at < size()) {
            while (m_at < size() && space(m_text[m_at]))
                ++m_at;
            if (m_at >= size() || m_text[m_at] == '>' || m_text[m_at] == '/' || m_text[m_at] == '<') break;
            if (++count > kMaxAttributes) break;
            while (m_at < size() && m_text[m_at] != '=' && m_text[m_at] != '>' && m_text[m_at] != '<')
                ++m_at;
            if (m_at >= size() || m_text[m_at] != '=') break;
            ++m_at;
            while (m_at < size() && space(m_text[m_at]))
                ++m_at;
            if (m_at >= size() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) break;
            size_t close = m_text.find(m_text[m_at], m_at + 1);
            m_at = close == npos ? size() : close + 1;
        }
        m_shape.mostAttributes = std::max(m_shape.mostAttributes, count);
    }

    std::string_view m_text;
    MarkupShape& m_shape;
    size_t m_at = 0;
};

// A string allocated on its own (the allocator's smallest chunk is 32 bytes).
size_t stringBytes(size_t length) {
    return std::max<size_t>(32, length + 1 + kAllocationOverhead);
}

// A string the node holds: none inside the node or in the dictionary, else its own copy (its
// texts and values; a name only where libxml2 built it, as an element's with an undeclared
// prefix).
size_t ownBytes(xmlDocPtr doc, xmlNodePtr node, const xmlChar* text) {
    if (!text || text == reinterpret_cast<const xmlChar*>(&node->properties)) return 0;
    if (doc && doc->dict && xmlDictOwns(doc->dict, text) == 1) return 0;
    return stringBytes(static_cast<size_t>(xmlStrlen(text)));
}

size_t nodeBytes(xmlDocPtr doc, xmlNodePtr node) {
    // A reference's content is its entity's.
    size_t bytes = kNodeBytes + (node->type == XML_ENTITY_REF_NODE ? 0 : ownBytes(doc, node, node->content));
    // Text and comment nodes share libxml2's constant names.
    if (node->type == XML_ELEMENT_NODE || node->type == XML_ENTITY_REF_NODE || node->type == XML_PI_NODE)
        bytes += ownBytes(doc, node, node->name);
    return bytes;
}

// An element with its attributes and namespace definitions.
size_t elementBytes(xmlDocPtr doc, xmlNodePtr element) {
    size_t bytes = nodeBytes(doc, element);
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        bytes += sizeof(xmlAttr) + kAllocationOverhead + ownBytes(doc, element, attribute->name);
        for (xmlNodePtr value = attribute->children; value; value = value->next)
            bytes += nodeBytes(doc, value);
    }
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
        bytes += sizeof(xmlNs) + kAllocationOverhead;
    return bytes;
}

// A node with text (or a name) of its own, allocated apart from it.
size_t ownTextNodeBytes(size_t length) {
    return kNodeBytes + stringBytes(length);
}

// libxml2 keeps each text or attribute value of up to three bytes (and each run of blanks) in
// the parse's dictionary besides the names, so a table of short codes would fill it: while the
// tree's texts and values are built, it copies them into their nodes instead. Names still come
// from the dictionary, and the tree shares them.
class TextsCopied {
public:
    explicit TextsCopied(void* userData)
        : m_context(static_cast<xmlParserCtxtPtr>(userData)), m_dictNames(m_context->dictNames) {
        m_context->dictNames = 0;
    }
    ~TextsCopied() { m_context->dictNames = m_dictNames; }
    TextsCopied(const TextsCopied&) = delete;
    TextsCopied& operator=(const TextsCopied&) = delete;

private:
    xmlParserCtxtPtr m_context;
    int m_dictNames;
};

xmlNodePtr lastChild(void* userData) {
    xmlNodePtr parent = static_cast<xmlParserCtxtPtr>(userData)->node;
    return parent ? parent->last : nullptr;
}

void countedReference(void* userData, const xmlChar* name) {
    if (!addReferences(userData, 1)) return;
    xmlSAX2Reference(userData, name);
    addTreeBytes(userData, ownTextNodeBytes(static_cast<size_t>(xmlStrlen(name))));
}

// Text joins the last text node where it can; a new node costs its own bytes besides. CDATA
// comes here too (merged into text).
void countedCharacters(void* userData, const xmlChar* text, int length) {
    if (tooManyNames(userData)) return;
    xmlNodePtr before = lastChild(userData);
    {
        TextsCopied copied(userData);
        xmlSAX2Characters(userData, text, length);
    }
    size_t grown = static_cast<size_t>(length);
    xmlNodePtr after = lastChild(userData);
    addTreeBytes(userData, after != before ? ownTextNodeBytes(grown) : grown);
    // libxml2 holds a text to its limit only where it joins pieces: read in place, a text of one
    // line comes in one piece.
    ParseState* state = parseState(userData);
    if (!after || after->type != XML_TEXT_NODE || !state->costReason.empty()) return;
    state->textLength = after == before && after == state->text ? state->textLength + grown : grown;
    state->text = after;
    if (state->textLength > XML_MAX_TEXT_LENGTH)
        refuseShape(userData, "XML text exceeds the limit (more than " + std::to_string(XML_MAX_TEXT_LENGTH) +
                                  " bytes)");
}

void countedComment(void* userData, const xmlChar* value) {
    xmlSAX2Comment(userData, value);
    addTreeBytes(userData, ownTextNodeBytes(static_cast<size_t>(xmlStrlen(value))));
}

void countedProcessingInstruction(void* userData, const xmlChar* target, const xmlChar* data) {
    xmlSAX2ProcessingInstruction(userData, target, data);
    addTreeBytes(userData, ownTextNodeBytes(static_cast<size_t>(xmlStrlen(data))) +
                               stringBytes(static_cast<size_t>(xmlStrlen(target))));
}

// An attribute's value comes with its general entity references as written ("&name;"; a
// character reference to "&" as "&#38;"), each of which becomes a node under the attribute.
void countedStartElement(void* userData, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount,
                         int defaultedCount, const xmlChar** attributes) {
    size_t references = 0;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* end = attributes[i * 5 + 4];
        for (const xmlChar* p = attributes[i * 5 + 3]; p + 1 < end; ++p)
            if (*p == '&' && p[1] != '#') ++references;
    }
    if (references != 0 && !addReferences(userData, references)) return;
    if (tooManyNames(userData)) return;
    // What libxml2 did for this tag, counted before its tree is built: past a total, the parse
    // stops here, one element past it.
    ParseState* state = parseState(userData);
    const uint64_t names = static_cast<uint64_t>(attributeCount) + static_cast<uint64_t>(namespaceCount);
    state->attributePairs += names > 1 ? names * (names - 1) / 2 : 0;
    if (state->attributePairs > kMaxAttributePairs)
        return refuseShape(userData, "XML attributes exceed the limit (more than " +
                                         std::to_string(kMaxAttributePairs) + " pairs within elements)");
    state->namespacesInScope += static_cast<size_t>(namespaceCount);
    if (state->namespacesInScope > kMaxNamespacesInScope)
        return refuseShape(userData, "XML namespace declarations exceed the limit (more than " +
                                         std::to_string(kMaxNamespacesInScope) + " in scope)");
    uint64_t prefixes = 1 + static_cast<uint64_t>(namespaceCount);
    for (int i = 0; i < attributeCount; ++i)
        if (attributes[i * 5 + 1]) ++prefixes;
    state->namespaceLookups += prefixes * state->namespacesInScope;
    if (state->namespaceLookups > kMaxNamespaceLookups)
        return refuseShape(userData, "XML namespace lookups exceed the limit (more than " +
                                         std::to_string(kMaxNamespaceLookups) + " declarations searched)");
    state->scopes.push_back(static_cast<uint32_t>(namespaceCount));
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    xmlNodePtr parent = context->node;
    {
        TextsCopied copied(userData);
        xmlSAX2StartElementNs(userData, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                              defaultedCount, attributes);
    }
    if (context->node && context->node != parent)
        addTreeBytes(userData, elementBytes(context->myDoc, context->node));
}

void countedEndElement(void* userData, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    ParseState* state = parseState(userData);
    if (!state->scopes.empty()) {
        state->namespacesInScope -= state->scopes.back();
        state->scopes.pop_back();
    }
    xmlSAX2EndElementNs(userData, localName, prefix, uri);
}

// Attributes declared for an element count as its own: libxml2 adds those with a default to
// every start tag of it, in the same quadratic check.
void countedAttributeDecl(void* userData, const xmlChar* element, const xmlChar* name, int type, int def,
                          const xmlChar* defaultValue, xmlEnumerationPtr values) {
    ParseState* state = parseState(userData);
    if (tooManyNames(userData)) {
        if (values) xmlFreeEnumeration(values);
        return;
    }
    size_t& declared = state->declaredAttributes[element ? reinterpret_cast<const char*>(element) : ""];
    if (++declared > kMaxAttributes) {
        if (values) xmlFreeEnumeration(values);
        return refuseShape(userData, "XML attribute declarations exceed the limit (more than " +
                                         std::to_string(kMaxAttributes) + " for one element)");
    }
    xmlSAX2AttributeDecl(userData, element, name, type, def, defaultValue, values);
}

// An internal entity's replacement text (character references decoded) is parsed as content
// where it is first referred to: its start tags are read as the document's are.
void countedEntityDecl(void* userData, const xmlChar* name, int type, const xmlChar* publicId,
                       const xmlChar* systemId, xmlChar* content) {
    if (tooManyNames(userData)) return;
    if (content && (type == XML_INTERNAL_GENERAL_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY)) {
        // Declared values add to the document's own.
        MarkupShape& shape = parseState(userData)->markup;
        MarkupScanner scanner(reinterpret_cast<const char*>(content), shape);
        if (type == XML_INTERNAL_GENERAL_ENTITY)
            scanner.content();
        else
            scanner.declarations(false);
        if (std::string reason = shape.refusal(); !reason.empty()) return refuseShape(userData, reason);
    }
    xmlSAX2EntityDecl(userData, name, type, publicId, systemId, content);
}

void xpathError(void* userData, xmlErrorPtr error) {
    keepFirstError(static_cast<std::string*>(userData), error);
}

// Variables answered from the caller's list: a lookup per node the expression tests, so no
// hash table as libxml2's own registration keeps.
xmlXPathObjectPtr lookUpVariable(void* data, const xmlChar* name, const xmlChar* uri) {
    if (uri) return nullptr;
    for (const auto& [variable, value] : *static_cast<const XmlDocument::Variables*>(data))
        if (variable == reinterpret_cast<const char*>(name)) return xmlXPathNewString(BAD_CAST value.c_str());
    return nullptr;
}

// The size text and attribute values reach when every entity reference is expanded, each
// entity counted once; saturates just above the limit.
class ExpansionCounter {
public:
    ExpansionCounter(xmlDocPtr doc, size_t limit) : m_doc(doc), m_limit(limit) {}

    size_t list(xmlNodePtr node) {
        size_t total = 0;
        for (; node && total <= m_limit; node = node->next)
            total = add(total, one(node));
        return total;
    }

private:
    size_t add(size_t a, size_t b) const { return std::min(a + b, m_limit + 1); }

    size_t one(xmlNodePtr node) {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return node->content ? std::strlen(reinterpret_cast<const char*>(node->content)) : 0;
        case XML_ENTITY_REF_NODE:
            return entity(xmlGetDocEntity(m_doc, node->name));
        case XML_ELEMENT_NODE: {
            size_t total = 0;
            for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
                total = add(total, list(attribute->children));
            return add(total, list(node->children));
        }
        case XML_DOCUMENT_NODE:
            return list(node->children);
        default:
            return 0;
        }
    }

    size_t entity(xmlEntityPtr entity) {
        if (!entity) return 0;
        if (auto known = m_sizes.find(entity); known != m_sizes.end()) return known->second;
        if (!m_active.insert(entity).second) return 0; // a loop, which the parser rejects
        size_t size = 0;
        if (entity->etype == XML_INTERNAL_GENERAL_ENTITY || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY)
            size = entity->children ? list(entity->children) : content(entity->content);
        m_active.erase(entity);
        m_sizes[entity] = size;
        return size;
    }

    // An entity never parsed as content (met only in attributes) expands from its text.
    size_t content(const xmlChar* text) {
        if (!text) return 0;
        const char* p = reinterpret_cast<const char*>(text);
        size_t total = 0;
        while (*p && total <= m_limit) {
            if (*p == '&' && p[1] != '#') {
                const char* end = std::strchr(p, ';');
                if (end) {
                    std::string name(p + 1, end);
                    total =
                        add(total,
                            entity(xmlGetDocEntity(m_doc, reinterpret_cast<const xmlChar*>(name.c_str()))));
                    p = end + 1;
                    continue;
                }
            }
            total = add(total, 1);
            ++p;
        }
        return total;
    }

    xmlDocPtr m_doc;
    size_t m_limit;
    std::unordered_map<xmlEntityPtr, size_t> m_sizes;
    std::unordered_set<xmlEntityPtr> m_active;
};

std::atomic<size_t> g_live{0};

// The tree's nodes, attributes and texts, walked without recursion: its depth is the text's.
// Entity references are not followed (their child is the shared declaration), nor the DTD.
// At most 7% above what the allocator reports for a feed, dense small elements, short codes,
// entity references and one large text alike (a fixed multiple of the text is not: those run
// from 1 to 37 times).
size_t estimatedTreeBytes(xmlDocPtr doc) {
    size_t bytes = sizeof(xmlDoc) + kAllocationOverhead;
    auto* top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr node = doc->children;
    while (node) {
        bytes += node->type == XML_ELEMENT_NODE ? elementBytes(doc, node) : nodeBytes(doc, node);
        if (node->children && node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE) {
            node = node->children;
            continue;
        }
        while (node && !node->next) {
            xmlNodePtr up = node->parent;
            node = up && up != top ? up : nullptr;
        }
        if (node) node = node->next;
    }
    return bytes;
}

} // namespace

XmlDocument::XmlDocument(xmlDocPtr doc) : m_doc(doc), m_treeBytes(estimatedTreeBytes(doc)) {
    ++g_live;
}

size_t XmlDocument::liveCount() {
    return g_live.load();
}

XmlDocument::~XmlDocument() {
    --g_live;
    std::lock_guard guard(m_lock);
    for (auto& [expression, compiled] : m_compiled)
        xmlXPathFreeCompExpr(compiled);
    xmlFreeDoc(m_doc);
}

void XmlDocument::initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternalEntity);
    });
}

void XmlDocument::setMaxBytes(size_t bytes) {
    g_maxBytes.store(bytes);
}
size_t XmlDocument::maxBytes() {
    return g_maxBytes.load();
}

void XmlDocument::setMaxTreeBytes(size_t bytes) {
    g_maxTreeBytes.store(bytes);
}
size_t XmlDocument::maxTreeBytes() {
    return g_maxTreeBytes.load();
}

std::shared_ptr<XmlDocument> XmlDocument::adopt(xmlDocPtr doc) {
    if (!doc) return nullptr;
    return std::shared_ptr<XmlDocument>(new XmlDocument(doc));
}

std::shared_ptr<XmlDocument> XmlDocument::parse(std::string_view text, std::string& error, bool* refused) {
    initialize();
    error.clear();
    bool ignored = false;
    bool& costly = refused ? *refused : ignored;
    costly = false;
    const size_t most = std::min(maxBytes(), static_cast<size_t>(INT_MAX));
    if (text.size() > most) {
        error = "XML document too large (more than " + std::to_string(most) +
                " bytes: " + std::to_string(text.size()) + " bytes of text)";
        costly = true;
        return nullptr;
    }
    ParseState state;
    MarkupScanner(text, state.markup).content();
    // A costly shape is refused where libxml2 would reach it, not before: it reads the text up to
    // the shape, so an error ahead of it is the reason, as it would be without the shape.
    const std::string shapeReason = state.markup.refusal();
    std::string_view parsed = text;
    if (!shapeReason.empty()) {
        parsed = text.substr(0, state.markup.costlyAt);
        state.shortened = true;
        // Entities' replacement texts add to what the text holds ahead of the shape.
        state.markup = {};
        MarkupScanner(parsed, state.markup).content();
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        error = "out of memory";
        return nullptr;
    }
    state.maxReferences = std::max(kReferencesAlways, text.size() / kBytesPerReference);
    state.context = context;
    context->_private = &state;
    context->sax->serror = parserError;
    context->sax->reference = countedReference;
    context->sax->startElementNs = countedStartElement;
    context->sax->characters = countedCharacters;
    context->sax->comment = countedComment;
    context->sax->processingInstruction = countedProcessingInstruction;
    context->sax->endElementNs = countedEndElement;
    context->sax->attributeDecl = countedAttributeDecl;
    context->sax->entityDecl = countedEntityDecl;
    state.maxTreeBytes = maxTreeBytes();
    context->userData = context;
    xmlDocPtr doc = xmlCtxtReadMemory(context, parsed.data(), static_cast<int>(parsed.size()), nullptr,
                                      toldEncoding(parsed), kParseOptions);
    bool wellFormed = context->wellFormed;
    xmlFreeParserCtxt(context);
    if (state.tooManyReferences) {
        if (doc) xmlFreeDoc(doc);
        error = "XML entity references exceed the limit (more than " + std::to_string(state.maxReferences) +
                " in " + std::to_string(text.size()) + " bytes)";
        costly = true;
        return nullptr;
    }
    if (state.treeTooLarge || !state.costReason.empty()) {
        if (doc) xmlFreeDoc(doc);
        error = state.treeTooLarge
                    ? "XML document tree exceeds the limit (more than " + std::to_string(state.maxTreeBytes) +
                          " bytes for " + std::to_string(text.size()) + " bytes of text)"
                    : state.costReason;
        costly = true;
        return nullptr;
    }
    if (!state.firstError.empty() || (!state.shortened && (!doc || !wellFormed))) {
        if (doc) xmlFreeDoc(doc);
        error = state.firstError.empty() ? "XML parse error" : state.firstError;
        return nullptr;
    }
    if (state.shortened) {
        if (doc) xmlFreeDoc(doc);
        error = shapeReason;
        costly = true;
        return nullptr;
    }
    if (doc->intSubset && doc->intSubset->entities) {
        size_t limit = text.size() + std::max<size_t>(1024 * 1024, text.size());
        if (ExpansionCounter(doc, limit).list(reinterpret_cast<xmlNodePtr>(doc)) > limit) {
            xmlFreeDoc(doc);
            error = "XML entity expansion exceeds the limit";
            costly = true;
            return nullptr;
        }
    }
    // As telling the parse UTF-8 left it (what a document is written out in).
    if (!doc->encoding) doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    return adopt(doc);
}

bool XmlDocument::evaluate(xmlNodePtr contextNode, const std::string& expression, const Variables& variables,
                           std::vector<Entry>& result, std::string& error, bool fixed) const {
    result.clear();
    error.clear();
    xmlXPathContextPtr context = xmlXPathNewContext(m_doc);
    if (!context) {
        error = "out of memory";
        return false;
    }
    std::string first;
    context->error = xpathError;
    context->userData = &first;
    context->node = contextNode;
    if (xmlNodePtr root = xmlDocGetRootElement(m_doc)) {
        for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next) {
            const xmlChar* prefix = ns->prefix ? ns->prefix : BAD_CAST "_def_ns";
            xmlXPathRegisterNs(context, prefix, ns->href);
        }
    }
    if (!variables.empty())
        xmlXPathRegisterVariableLookup(context, lookUpVariable, const_cast<Variables*>(&variables));
    xmlXPathCompExprPtr compiled = nullptr;
    if (fixed) {
        for (const auto& [text, kept] : m_compiled)
            if (text == expression) compiled = kept;
        if (!compiled && (compiled = xmlXPathCtxtCompile(context, BAD_CAST expression.c_str())))
            m_compiled.emplace_back(expression, compiled);
    } else {
        compiled = xmlXPathCtxtCompile(context, BAD_CAST expression.c_str());
    }
    bool ok = false;
    if (compiled) {
        xmlXPathObjectPtr object = xmlXPathCompiledEval(compiled, context);
        if (object) {
            ok = true;
            if (object->type == XPATH_NODESET && object->nodesetval) {
                xmlNodeSetPtr set = object->nodesetval;
                result.reserve(static_cast<size_t>(set->nodeNr));
                for (int i = 0; i < set->nodeNr; ++i) {
                    xmlNodePtr node = set->nodeTab[i];
                    if (node->type == XML_NAMESPACE_DECL) {
                        auto* ns = reinterpret_cast<xmlNsPtr>(node);
                        auto copy = std::make_shared<Namespace>();
                        if (ns->prefix) copy->prefix = reinterpret_cast<const char*>(ns->prefix);
                        if (ns->href) copy->uri = reinterpret_cast<const char*>(ns->href);
                        result.push_back({nullptr, std::move(copy)});
                    } else {
                        result.push_back({node, nullptr});
                    }
                }
            }
            xmlXPathFreeObject(object);
        }
        if (!fixed) xmlXPathFreeCompExpr(compiled);
    }
    xmlXPathFreeContext(context);
    if (!first.empty() || !ok) {
        error = first.empty() ? "XPath evaluation failed" : first;
        result.clear();
        return false;
    }
    return true;
}

} // namespace zy
