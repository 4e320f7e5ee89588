#pragma once

#include "Classes/runtime/ZyProxy.h"

#include <string>

namespace zy {

// The kinds of pasteboard contents a MIME type selects.
enum PasteboardKind {
    PasteboardKindText = 0,
    PasteboardKindURL = 1,
    PasteboardKindImage = 2,
    PasteboardKindData = 3
};
// Compared in lower case: "text" or "text/plain..." text, "url" or "text/uri-list..." URLs,
// "image..." images, anything else data.
PasteboardKind PasteboardKindForMimeType(const std::string& mimeType);

// UI.Clipboard: the general pasteboard, read and written by MIME type. All of its work runs
// on the main thread: reads wait for the answer, writes and clears do not, so a read made
// after a write sees it.
class ZyUIClipboardProxy : public ZyProxy {
    ZY_OBJECT(ZyUIClipboardProxy, ZyProxy)
public:
    ZyUIClipboardProxy() = default;

    void setText(const Value& text);
    Value getText(const Value& args);
    Value hasText(const Value& args);
    void clearText(const Value& args);
    // type, data
    void setData(const Value& args);
    Value getData(const Value& args);
    // Without a type: any contents; clearData without one clears every kind.
    Value hasData(const Value& args);
    void clearData(const Value& args);

private:
    void setDataOnMain(const Value& args);
    Value getDataOnMain(const Value& args);
    Value hasDataOnMain(const Value& args);
    void clearDataOnMain(const Value& args);
    // The type argument of hasData and clearData: a text form, or none (nullopt, *given
    // false); false after reporting anything else.
    bool typeArgument(const Value& args, std::optional<std::string>& type);
};

} // namespace zy
