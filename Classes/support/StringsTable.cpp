/*
 * Reads a localization strings table into a map from key to text. parse first tells property-list
 * files, binary or XML, apart from the text form. Property lists go to parsePropertyList. Text is
 * decoded to UTF-8, by its byte-order mark or a guess from zero bytes, and TextReader scans it
 * straight into the caller's map. Problems are logged, never thrown to the caller. A syntax error
 * keeps the entries read before it and drops the rest. read loads a file whole and names it by
 * folder and file name.
 */
#include "Classes/support/StringsTable.h"

#include "platform/base/Utf.h"

#include "Classes/support/IcuText.h"
#include "platform/base/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace zy {

namespace {

std::string decodeUTF16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The loop stops when fewer than two bytes remain, so an odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    // toUTF8 turns any unpaired surrogate into U+FFFD.
    return toUTF8(units);
}

// Tables come in UTF-16 (usually with a byte-order mark) or UTF-8.
std::string decodeText(std::string_view bytes) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return decodeUTF16(bytes.substr(2), false);
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return decodeUTF16(bytes.substr(2), true);
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return validUTF8(bytes.substr(3));
    // With no mark, a zero second byte suggests little-endian UTF-16 of an ASCII first character:
    // "/" is 2F 00. A zero first byte suggests big-endian. Anything else is read as UTF-8.
    if (bytes.size() >= 2 && at(0) != 0 && at(1) == 0) return decodeUTF16(bytes, false);
    if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0) return decodeUTF16(bytes, true);
    return validUTF8(bytes);
}

// Thrown from anywhere inside the reader and caught only in run, so one throw abandons the rest of
// the table.
struct SyntaxError {
    std::string what;
};

// The text form: an optional pair of braces around entries "key" = "value"; or "key";
class TextReader {
public:
    TextReader(std::string_view text, const std::string& name, StringsTable::Entries& entries)
        : m_text(text), m_name(name), m_entries(entries) {}

    void run() {
        try {
            skipSpace();
            // The braces are optional. With them, the loop stops at '}' and any text after it is
            // an error; without them, reading runs to the end of the text.
            bool braced = peek() == '{';
            if (braced) {
                ++m_pos;
                skipSpace();
            }
            while (m_pos < m_text.size() && !(braced && peek() == '}')) {
                readEntry();
                skipSpace();
            }
            if (braced) {
                expect('}');
                skipSpace();
                if (m_pos < m_text.size()) throw SyntaxError{"text after the closing brace"};
            }
        } catch (const SyntaxError& error) {
            // Entries read before the error stay in the map.
            log("[WARN] strings table %@: %@ at line %d; the rest of the table is ignored", m_name,
                error.what, m_line);
        }
    }

private:
    // Returning '\0' at the end lets callers test characters without bounds checks; the loops that
    // must end test m_pos as well, since a NUL byte in the text looks the same.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    char take() {
        char c = m_text[m_pos++];
        // Every advance goes through take, so m_line counts each newline passed, including those
        // inside comments and quoted texts.
        if (c == '\n') ++m_line;
        return c;
    }
    void expect(char c) {
        if (peek() != c) throw SyntaxError{std::string("expected '") + c + "'"};
        take();
    }

    void skipSpace() {
        while (m_pos < m_text.size()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                take();
            } else if (m_text.substr(m_pos, 2) == "/*") {
                size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos) throw SyntaxError{"unterminated comment"};
                while (m_pos < end + 2)
                    take();
            } else if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && peek() != '\n')
                    take();
            } else {
                return;
            }
        }
    }

    // The characters an unquoted text may hold; a key or value made of these needs no quotes.
    static bool isWordCharacter(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("_$+/:.-").find(c) != std::string_view::npos;
    }

    std::string readString() {
        char c = peek();
        if (c == '"' || c == '\'') return readQuoted();
        if (!isWordCharacter(c)) throw SyntaxError{"expected a text"};
        size_t start = m_pos;
        while (isWordCharacter(peek()))
            take();
        return std::string(m_text.substr(start, m_pos - start));
    }

    std::string readQuoted() {
        char quote = take();
        std::string out;
        // A high surrogate from \U waits for the next unit. A following low surrogate joins it
        // into one code point; anything else makes flushSurrogate write U+FFFD for it.
        uint32_t highSurrogate = 0; // 0: none pending
        auto flushSurrogate = [&] {
            if (highSurrogate) utf::appendUtf8(out, 0xFFFD);
            highSurrogate = 0;
        };
        while (true) {
            if (m_pos >= m_text.size()) throw SyntaxError{"unterminated text"};
            char c = take();
            if (c == quote) break;
            if (c != '\\') {
                flushSurrogate();
                out += c;
                continue;
            }
            if (m_pos >= m_text.size()) throw SyntaxError{"unterminated text"};
            char e = take();
            if (e == 'U' || e == 'u') {
                uint32_t unit = 0;
                int digits = 0;
                // At most four hex digits are read and fewer are accepted, so "\U41" gives 'A'.
                while (digits < 4 && URL::hexDigitValue(peek()) >= 0) {
                    unit = unit * 16 + static_cast<uint32_t>(URL::hexDigitValue(take()));
                    ++digits;
                }
                if (digits == 0) throw SyntaxError{"\\U without digits"};
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    flushSurrogate();
                    highSurrogate = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    if (highSurrogate)
                        utf::appendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                    else
                        utf::appendUtf8(out, 0xFFFD);
                    highSurrogate = 0;
                } else {
                    flushSurrogate();
                    // An escaped zero becomes U+FFFD, so no NUL enters a text.
                    utf::appendUtf8(out, unit == 0 ? 0xFFFD : unit);
                }
                continue;
            }
            flushSurrogate();
            if (e >= '0' && e <= '7') {
                uint32_t value = static_cast<uint32_t>(e - '0');
                // Up to three octal digits in all: "\101" is 65, 'A'. The value is written as a
                // code point, not as a raw byte, and can reach 0777 = 511.
                for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                    value = value * 8 + static_cast<uint32_t>(take() - '0');
                utf::appendUtf8(out, value == 0 ? 0xFFFD : value);
                continue;
            }
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += e;
                break;
            }
        }
        flushSurrogate();
        return out;
    }

    // Skips a dictionary, array or data value, which a table cannot use.
    void skipStructure() {
        // closers is a stack of the closing characters still expected, so nesting such as
        // {(<...>)} is matched. Quoted texts are read whole, so brackets inside them do not count.
        std::string closers;
        do {
            if (m_pos >= m_text.size()) throw SyntaxError{"unterminated value"};
            char c = peek();
            if (c == '"' || c == '\'') {
                readQuoted();
                continue;
            }
            take();
            // Inside <...> data only '>' matters; braces and parentheses there are passed over.
            if (!closers.empty() && closers.back() == '>') {
                if (c == '>') closers.pop_back();
                continue;
            }
            if (c == '{')
                closers += '}';
            else if (c == '(')
                closers += ')';
            else if (c == '<')
                closers += '>';
            else if (c == '}' || c == ')') {
                if (closers.empty() || closers.back() != c)
                    throw SyntaxError{std::string("unexpected '") + c + "'"};
                closers.pop_back();
            }
        } while (!closers.empty());
    }

    void readEntry() {
        std::string key = readString();
        skipSpace();
        if (peek() == ';') {
            take();
            // The "key"; form maps a key to itself. With either form, a repeated key keeps the
            // later entry.
            m_entries[key] = key;
            return;
        }
        expect('=');
        skipSpace();
        char c = peek();
        // A value that is a dictionary, array or data is skipped with its ';', and reading
        // continues with the next entry.
        if (c == '{' || c == '(' || c == '<') {
            skipStructure();
            log("[WARN] strings table %@: the value of '%@' is not a text; skipped", m_name, key);
            skipSpace();
            expect(';');
            return;
        }
        std::string value = readString();
        skipSpace();
        expect(';');
        m_entries[key] = std::move(value);
    }

    std::string_view m_text;
    const std::string& m_name;
    StringsTable::Entries& m_entries;
    size_t m_pos = 0;
    int m_line = 1;
};

bool isPropertyListFile(std::string_view bytes) {
    // A binary property list must begin at the first byte, while an XML one may follow leading
    // whitespace.
    if (bytes.starts_with("bplist")) return true;
    size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    std::string_view rest = bytes.substr(start);
    return rest.starts_with("<?xml") || rest.starts_with("<!DOCTYPE") || rest.starts_with("<plist");
}

void readPropertyListTable(std::string_view bytes, const std::string& name, StringsTable::Entries& entries) {
    std::string refusal;
    std::optional<Value> root = parsePropertyList(bytes, &refusal);
    // A refusal drops the whole table, unlike text-form errors, which keep the entries read before
    // the error.
    if (!refusal.empty()) {
        log("[ERROR] strings table %@ refused (%@); its texts are not used", name, refusal);
        return;
    }
    if (!root || !root->isDictionary()) {
        log("[WARN] strings table %@: not a dictionary of texts; ignored", name);
        return;
    }
    // Each value that is not text is skipped on its own, and the other entries are kept.
    for (const auto& [key, value] : root->dictionary()) {
        if (!value.isString()) {
            log("[WARN] strings table %@: the value of '%@' is not a text; skipped", name, key);
            continue;
        }
        entries[key] = value.string();
    }
}

} // namespace

StringsTable::Entries StringsTable::parse(std::string_view bytes, const std::string& name) {
    Entries entries;
    if (isPropertyListFile(bytes)) {
        readPropertyListTable(bytes, name, entries);
        return entries;
    }
    std::string text = decodeText(bytes);
    TextReader(text, name, entries).run();
    return entries;
}

StringsTable::Entries StringsTable::read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty table, with nothing logged.
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Tables of every language share a file name; the folder tells them apart in warnings.
    return parse(buffer.str(), (path.parent_path().filename() / path.filename()).string());
}

} // namespace zy
