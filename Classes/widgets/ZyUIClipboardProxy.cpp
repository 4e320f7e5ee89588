/*
 * Backs the script clipboard calls with the general pasteboard, which is only touched on the main
 * thread. Setters and clears run there directly or are posted without waiting, while the getters
 * and has-checks block until the main thread answers. Each call's type string picks one of four
 * kinds (text, URL, image or other data) through PasteboardKindForMimeType, and each kind has its
 * own pasteboard read, write, check and removal. The text calls are the data calls with the
 * "text/plain" type. Arguments come as a single value or as a list whose first element is the
 * type.
 */
#include "Classes/widgets/ZyUIClipboardProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/services/ZyBlob.h"
#include "Classes/services/ZyFile.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Pasteboard.h"

#include <algorithm>
#include <cctype>

namespace zy {

ZY_REGISTER_CLASS(ZyUIClipboardProxy, [](ClassBuilder<ZyUIClipboardProxy>& c) {
    c.method("setText:", &ZyUIClipboardProxy::setText)
        .method("getText:", &ZyUIClipboardProxy::getText)
        .method("hasText:", &ZyUIClipboardProxy::hasText)
        .method("clearText:", &ZyUIClipboardProxy::clearText)
        .method("setData:", &ZyUIClipboardProxy::setData)
        .method("getData:", &ZyUIClipboardProxy::getData)
        .method("hasData:", &ZyUIClipboardProxy::hasData)
        .method("clearData:", &ZyUIClipboardProxy::clearData)
        .kind(KindProxy)
        .defaultFactory();
})

namespace {

constexpr const char* kTextPlain = "text/plain";

// Also true when text equals prefix; a shorter text compares unequal.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Lowers byte by byte; the unsigned char keeps tolower defined for bytes above 127.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The script's arguments as a list: an array as it stands, a single value as one, none as
// none.
Ref<Array> argumentList(const Value& args) {
    // The array is copied, so the list posted to the main thread is separate from the caller's. A
    // nil argument gives an empty list, which setDataOnMain rejects for its count.
    if (args.isArray()) return args.array().copy();
    Ref<Array> list = Array::create();
    if (!args.isNil()) list->append(args);
    return list;
}

// On the main thread fn runs at once, so the thread never waits on itself; elsewhere the caller
// blocks until the main loop has run it. T must be default-constructible and assignable.
template <class T, class Fn> T onMainWaiting(Fn fn) {
    if (RunLoop::isMainThread()) return fn();
    T result{};
    RunLoop::main().performAndWait([&result, &fn] { result = fn(); });
    return result;
}

void removeImages(ui::Pasteboard& board) {
    for (const char* type : {ui::Pasteboard::PNGType, ui::Pasteboard::JPEGType, ui::Pasteboard::GIFType})
        board.removeType(type);
}

} // namespace

// Matching ignores case and works on prefixes: e.g. "TEXT/plain;charset=utf-8" is text,
// "text/uri-list" is URL, "image/png" is image, and "text/html" or "application/json" is data.
// Bare "text" and "url" are accepted too.
PasteboardKind PasteboardKindForMimeType(const std::string& mimeType) {
    std::string type = lowercase(mimeType);
    if (type == "text" || startsWith(type, "text/plain")) return PasteboardKindText;
    if (type == "url" || startsWith(type, "text/uri-list")) return PasteboardKindURL;
    if (startsWith(type, "image")) return PasteboardKindImage;
    return PasteboardKindData;
}

// Text

void ZyUIClipboardProxy::setText(const Value& text) {
    if (!text.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", text.typeName()), ZY_ERROR_LOCATION);
        return;
    }
    // Goes through setData, so the write happens on the main thread like any other.
    setData(Value(Array::create({Value(kTextPlain), text})));
}

Value ZyUIClipboardProxy::getText(const Value&) {
    return getData(Value(kTextPlain));
}

Value ZyUIClipboardProxy::hasText(const Value&) {
    return hasData(Value(kTextPlain));
}

void ZyUIClipboardProxy::clearText(const Value&) {
    // Runs now when already on the main thread; otherwise it is posted without waiting.
    RunLoop::main().runOrPost([] { ui::Pasteboard::general().removeType(ui::Pasteboard::TextType); });
}

// Data

void ZyUIClipboardProxy::setData(const Value& args) {
    // The strong reference keeps the proxy alive until the posted task has run.
    Ref<ZyUIClipboardProxy> self(*this);
    Value list(argumentList(args));
    RunLoop::main().runOrPost([self, list] { self->setDataOnMain(list); });
}

void ZyUIClipboardProxy::setDataOnMain(const Value& args) {
    const Array& list = args.array();
    // Fewer than two elements throws, and this happens on the main thread after setData has
    // returned; extra elements are ignored.
    if (list.size() < 2) {
        throwException(kInvalidArgCountReason,
                       format("expected %d arguments, received: %d", 2, static_cast<int>(list.size())),
                       ZY_ERROR_LOCATION);
        return;
    }
    // A type that is not a string becomes empty, which counts as data.
    std::string type = ZyUtils::stringValue(list.get(0)).value_or("");
    Value data = list.get(1);
    ui::Pasteboard& board = ui::Pasteboard::general();
    switch (PasteboardKindForMimeType(type)) {
    case PasteboardKindText:
        board.setString(ZyUtils::stringValue(data).value_or(""));
        return;
    case PasteboardKindURL:
        // A string that does not make a URL leaves the pasteboard unchanged.
        if (RefPtr<URL> url = URL::create(ZyUtils::stringValue(data).value_or("")))
            board.setURL(url->absoluteString());
        return;
    case PasteboardKindImage: {
        // Blobs and file objects give their image here, until the image readings take them.
        RefPtr<Image> image;
        if (auto* blob = data.objectAs<ZyBlob>()) {
            image = blob->image();
        } else if (auto* file = data.objectAs<ZyFile>()) {
            if (auto* fileBlob = file->blob().objectAs<ZyBlob>()) image = fileBlob->image();
        } else {
            // Any other value is read as an image relative to the proxy's base URL; when no image
            // results, nothing is written.
            RefPtr<URL> base = baseURL();
            image = ZyUtils::toImage(data, base.get());
        }
        if (image) board.setImage(Ref<Image>(*image));
        return;
    }
    case PasteboardKindData: {
        std::optional<std::string> bytes;
        if (auto* blob = data.objectAs<ZyBlob>())
            bytes = blob->data();
        else if (auto* file = data.objectAs<ZyFile>()) {
            if (auto* fileBlob = file->blob().objectAs<ZyBlob>()) bytes = fileBlob->data();
        } else
            bytes = ZyUtils::stringValue(data);
        // Missing bytes, such as from a file without a blob, write empty data under the type's
        // UTI.
        board.setData(ui::Pasteboard::UTIForMimeType(type), bytes.value_or(""));
        return;
    }
    }
}

Value ZyUIClipboardProxy::getData(const Value& args) {
    Ref<ZyUIClipboardProxy> self(*this);
    return onMainWaiting<Value>([self, args] { return self->getDataOnMain(args); });
}

Value ZyUIClipboardProxy::getDataOnMain(const Value& args) {
    // Only the first element of an array is used as the type. A type that is not a string throws
    // and answers null.
    Value given = args.isArray() ? args.array().get(0) : args;
    if (!given.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", given.typeName()), ZY_ERROR_LOCATION);
        return Value::null();
    }
    const std::string& type = given.string();
    ui::Pasteboard& board = ui::Pasteboard::general();
    switch (PasteboardKindForMimeType(type)) {
    case PasteboardKindText:
        // Each kind answers null when the pasteboard holds nothing of it.
        if (auto text = board.string()) return Value(*text);
        break;
    case PasteboardKindURL:
        if (auto url = board.url()) return Value(*url);
        break;
    case PasteboardKindImage:
        if (RefPtr<Image> image = board.image()) return Value(ZyBlob::withImage(image));
        break;
    case PasteboardKindData:
        if (auto bytes = board.data(ui::Pasteboard::UTIForMimeType(type)))
            return Value(ZyBlob::withData(*bytes, type));
        break;
    }
    return Value::null();
}

// Returns false only after throwing. A missing type is accepted and leaves type empty, which
// callers take to mean every type. Any value that ZyUtils::stringValue can read is accepted.
bool ZyUIClipboardProxy::typeArgument(const Value& args, std::optional<std::string>& type) {
    Value given = args.isArray() ? args.array().get(0) : args;
    type.reset();
    if (given.isNothing()) return true;
    if (auto text = ZyUtils::stringValue(given)) {
        type = *text;
        return true;
    }
    throwException(kInvalidTypeReason, typeDetail("String", given.typeName(), true), ZY_ERROR_LOCATION);
    return false;
}

Value ZyUIClipboardProxy::hasData(const Value& args) {
    Ref<ZyUIClipboardProxy> self(*this);
    return onMainWaiting<Value>([self, args] { return self->hasDataOnMain(args); });
}

Value ZyUIClipboardProxy::hasDataOnMain(const Value& args) {
    std::optional<std::string> type;
    if (!typeArgument(args, type)) return Value(false);
    ui::Pasteboard& board = ui::Pasteboard::general();
    // With no type, the answer is whether the pasteboard holds any type at all.
    if (!type) return Value(!board.types().empty());
    switch (PasteboardKindForMimeType(*type)) {
    case PasteboardKindText:
        return Value(board.hasStrings());
    case PasteboardKindURL:
        return Value(board.hasURLs());
    case PasteboardKindImage:
        return Value(board.hasImages());
    case PasteboardKindData:
        return Value(board.containsType(ui::Pasteboard::UTIForMimeType(*type)));
    }
    return Value(false);
}

void ZyUIClipboardProxy::clearData(const Value& args) {
    Ref<ZyUIClipboardProxy> self(*this);
    RunLoop::main().runOrPost([self, args] { self->clearDataOnMain(args); });
}

void ZyUIClipboardProxy::clearDataOnMain(const Value& args) {
    std::optional<std::string> type;
    if (!typeArgument(args, type)) return;
    ui::Pasteboard& board = ui::Pasteboard::general();
    if (!type) {
        // With no type, the whole pasteboard is cleared.
        board.clear();
        return;
    }
    switch (PasteboardKindForMimeType(*type)) {
    case PasteboardKindText:
        board.removeType(ui::Pasteboard::TextType);
        break;
    case PasteboardKindURL:
        board.removeType(ui::Pasteboard::URLType);
        break;
    case PasteboardKindImage:
        // Image clearing removes all three image types: PNG, JPEG and GIF.
        removeImages(board);
        break;
    case PasteboardKindData:
        board.removeType(ui::Pasteboard::UTIForMimeType(*type));
        break;
    }
}

} // namespace zy
