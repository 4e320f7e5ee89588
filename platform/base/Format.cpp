#include "platform/base/Format.h"

#include <cstdio>

namespace zy {

namespace {

struct Spec {
    std::string flags;
    std::string width;
    std::string precision; // with its dot, or empty
    char conversion = 0;
};

std::string printfOne(const Spec& spec, const char* length, char conversion, auto value) {
    std::string f = "%" + spec.flags + spec.width + spec.precision + length + conversion;
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), f.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string padText(const Spec& spec, std::string text) {
    if (!spec.precision.empty()) {
        size_t limit = static_cast<size_t>(std::atoi(spec.precision.c_str() + 1));
        if (text.size() > limit) text.resize(limit);
    }
    size_t width = spec.width.empty() ? 0 : static_cast<size_t>(std::atoi(spec.width.c_str()));
    if (text.size() >= width) return text;
    std::string pad(width - text.size(), ' ');
    return spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
}

std::string convert(const Spec& spec, const Value& v) {
    switch (spec.conversion) {
    case 'd':
    case 'i':
        return printfOne(spec, "ll", 'd', static_cast<long long>(v.toInt64()));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return printfOne(spec, "ll", spec.conversion,
                         static_cast<unsigned long long>(v.numberType() == 'Q' ? v.toUInt64()
                                                                               : static_cast<uint64_t>(v.toInt64())));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return printfOne(spec, "", spec.conversion, v.toDouble());
    case 'c': {
        char c = static_cast<char>(v.isString() ? (v.string().empty() ? 0 : v.string()[0]) : v.toInt64());
        return padText(spec, c ? std::string(1, c) : std::string());
    }
    case 's':
    case '@':
    case 'p':
        return padText(spec, v.description());
    default:
        return {};
    }
}

} // namespace

std::string formatValues(std::string_view format, const Value* values, size_t count) {
    std::string out;
    out.reserve(format.size() + 16);
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i++;
        Spec spec;
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
            if (format[i] != '\'') spec.flags += format[i];
            ++i;
        }
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) spec.width += format[i++];
        if (i < format.size() && format[i] == '.') {
            spec.precision.push_back('.');
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) spec.precision += format[i++];
        }
        while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) ++i;
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        spec.conversion = format[i++];
        if (spec.conversion == '%') {
            out += '%';
            continue;
        }
        if (std::string_view("diuxXofFeEgGaAcs@p").find(spec.conversion) == std::string_view::npos) {
            // "%n" and anything unknown consume nothing and print nothing.
            continue;
        }
        if (next >= count) continue;
        out += convert(spec, values[next++]);
    }
    return out;
}

} // namespace zy
