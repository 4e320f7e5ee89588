/*
 * Turns script calls into changes to a table model made of section proxies that hold row proxies.
 * setData groups mixed items (dictionaries, row proxies, section proxies) into a list of sections
 * on the calling thread and sends the whole list to the view as one replace-data action.
 * appendRow, insertRowBefore/After, deleteRow and updateRow run on the main thread through onMain.
 * They find rows by a flat index through sectionForIndex, set the row's section, parent and row
 * number, and then dispatch a ZyUITableViewAction tagged with a code. data and getIndexByName read
 * the model on the main thread, and a script thread waits up to kReadPatience for the answer.
 * While the view exists but viewInitialized() is false, appendRow and deleteRow edit the section
 * model directly and updateRow and the inserts do nothing.
 */
#include "Classes/widgets/ZyUITableViewProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ValueReading.h"
#include "Classes/widgets/ZyUITableView.h"
#include "Classes/widgets/ZyUITableViewAction.h"
#include "Classes/widgets/ZyUITableViewRowProxy.h"
#include "Classes/widgets/ZyUITableViewSectionProxy.h"
#include "platform/base/ClassRegistry.h"
#include "platform/base/Log.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <set>

namespace zy {

// Maps script selectors to members: "setData:" goes to setDataDefault and "setData:withObject:"
// goes to the two-argument setData.
ZY_REGISTER_CLASS(ZyUITableViewProxy, [](ClassBuilder<ZyUITableViewProxy>& c) {
    c.method("setData:withObject:", &ZyUITableViewProxy::setData)
        .method("setData:", &ZyUITableViewProxy::setDataDefault)
        .method("data", &ZyUITableViewProxy::data)
        .method("appendRow:", &ZyUITableViewProxy::appendRow)
        .method("insertRowBefore:", &ZyUITableViewProxy::insertRowBefore)
        .method("insertRowAfter:", &ZyUITableViewProxy::insertRowAfter)
        .method("deleteRow:", &ZyUITableViewProxy::deleteRow)
        .method("updateRow:", &ZyUITableViewProxy::updateRow)
        .method("getIndexByName:", &ZyUITableViewProxy::getIndexByName)
        .method("scrollToIndex:", &ZyUITableViewProxy::scrollToIndex)
        .method("scrollToTop:", &ZyUITableViewProxy::scrollToTop)
        .method("selectRow:", &ZyUITableViewProxy::selectRow)
        .method("deselectRow:", &ZyUITableViewProxy::deselectRow)
        .method("setContentInsets:", &ZyUITableViewProxy::setContentInsets)
        .method("setSearchHidden:", &ZyUITableViewProxy::setSearchHidden)
        .kind(KindProxy)
        .defaultFactory();
})

namespace {

// A script thread waits this long at most for the main thread to read the model.
constexpr auto kReadPatience = std::chrono::seconds(10);

// For a dictionary item the key is read from the dictionary itself; otherwise it comes from the
// row's own properties. A "nothing" result is turned into a default Value, so callers only have to
// test isNil. The const_cast lets the property lookup be called through the const reference.
Value headerOf(const ZyUITableViewRowProxy& row, const Value& dictionary, const char* key) {
    Value value = dictionary.isDictionary()
                      ? dictionary.dictionary().get(key)
                      : const_cast<ZyUITableViewRowProxy&>(row).valueForUndefinedKey(key);
    return value.isNothing() ? Value() : value;
}

} // namespace

std::vector<std::string> ZyUITableViewProxy::keySequence() const {
    return {"style", "search", "data", "backgroundColor"};
}

// Null when there is no existing view or when that view is not a ZyUITableView.
RefPtr<ZyUITableView> ZyUITableViewProxy::tableView() const {
    RefPtr<ZyUIView> view = existingView();
    return RefPtr<ZyUITableView>(dynamic_cast<ZyUITableView*>(view.get()));
}

// On the main thread the work runs at once and its exceptions reach the caller. From any other
// thread it is posted, and an exception is only logged, because no caller is waiting for it.
void ZyUITableViewProxy::onMain(std::function<void()> work) {
    if (RunLoop::isMainThread()) {
        work();
        return;
    }
    // The strong reference keeps the proxy alive until the posted work has run.
    Ref<ZyUITableViewProxy> keep(*this);
    RunLoop::main().post([keep, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            log("[ERROR] application raised an exception. %@", e.what());
        }
    });
}

// Sections are made in the execution context when there is one, else in the page context.
Ref<ZyUITableViewSectionProxy> ZyUITableViewProxy::makeSection() {
    EvaluatorRef context = executionContext();
    if (!context) context = pageContext();
    return ZyProxy::make<ZyUITableViewSectionProxy>(context.get());
}

Ref<ZyUITableViewRowProxy> ZyUITableViewProxy::makeTableViewRowFromDict(const Value& properties) {
    EvaluatorRef context = executionContext();
    if (!context) context = pageContext();
    Ref<ZyUITableViewRowProxy> row = ZyProxy::make<ZyUITableViewRowProxy>(context.get());
    row->initWithProperties(properties);
    return row;
}

// A dictionary always gives a fresh row, and a row proxy gives that same object. Anything else
// throws, and the null return covers the path where throwException returns.
RefPtr<ZyUITableViewRowProxy> ZyUITableViewProxy::tableRowFromArg(const Value& arg) {
    if (arg.isDictionary()) return makeTableViewRowFromDict(arg);
    if (auto* row = arg.objectAs<ZyUITableViewRowProxy>()) return RefPtr<ZyUITableViewRowProxy>(row);
    throwException("couldn't determine row data from argument", {}, ZY_ERROR_LOCATION);
    return nullptr;
}

// The index counts rows across all sections. The view resolves it to a row and a section number,
// and *row is written only when a row was found.
RefPtr<ZyUITableViewSectionProxy> ZyUITableViewProxy::sectionForIndex(int32_t index,
                                                                      RefPtr<ZyUITableViewRowProxy>* row) {
    RefPtr<ZyUITableView> view = tableView();
    if (!view) return nullptr;
    int32_t section = 0;
    RefPtr<ZyUITableViewRowProxy> found = view->rowForIndex(index, &section);
    if (!found) return nullptr;
    if (row) *row = found;
    return view->sectionForIndex(section);
}

// Any table counts, this one included, so a row already shown here cannot be added again. Returns
// true after throwing so the caller can stop.
bool ZyUITableViewProxy::reportIfInstalledElsewhere(const ZyUITableViewRowProxy& row, const char* where) {
    if (!row.table()) return false;
    // One row, one place: the model would show it twice and lose track of its number.
    throwException("row is already in a table", row.description(), where);
    return true;
}

void ZyUITableViewProxy::dispatch(ZyUITableView& view, Ref<ZyUITableViewRowProxy> row, const Value& options,
                                  int32_t code) {
    view.dispatchAction(Value(ZyUITableViewAction::create(Value(row), options, code)));
}

// setData

void ZyUITableViewProxy::setDataDefault(const Value& data) {
    // The one-argument form replaces the data with no row animation.
    setData(data, Value(Dictionary::create({{"animationStyle", Value(kRowAnimationNone)}})));
}

void ZyUITableViewProxy::setData(const Value& data, const Value& options) {
    // Null or undefined data is accepted and ends up as an empty section list, which clears the
    // table.
    if (!data.isNothing() && !data.isArray()) {
        throwException(kInvalidTypeReason, typeDetail(Array::staticClassInfo().name(), data.typeName(), true),
                       ZY_ERROR_LOCATION);
        return;
    }
    RefPtr<ZyUITableView> own = tableView();
    // A row or section already in this same table may be passed again; only membership in a
    // different table causes a skip.
    auto elsewhere = [&](const RefPtr<ZyUITableView>& table) { return table && table != own; };
    Ref<Array> list = Array::create();
    RefPtr<ZyUITableViewSectionProxy> current;
    // Holds the objects already placed, so a repeated row or section is skipped. A section's rows
    // are added here too, so a row listed on its own after its section is not placed twice.
    // Dictionary items are never checked, since each one makes a new row.
    std::set<const Object*> seen;
    if (data.isArray()) {
        for (const Value& item : data.array()) {
            RefPtr<ZyUITableViewRowProxy> row;
            Value header, footer;
            if (item.isDictionary()) {
                row = makeTableViewRowFromDict(item);
                header = headerOf(*row, item, "header");
                footer = headerOf(*row, item, "footer");
            } else if (auto* given = item.objectAs<ZyUITableViewRowProxy>()) {
                if (!seen.insert(given).second || elsewhere(given->table())) {
                    log("[WARN] setData skips %@: it is already in this data or in another table",
                        given->description());
                    continue;
                }
                row = RefPtr<ZyUITableViewRowProxy>(given);
                header = headerOf(*row, Value(), "header");
                footer = headerOf(*row, Value(), "footer");
            } else if (auto* section = item.objectAs<ZyUITableViewSectionProxy>()) {
                if (!seen.insert(section).second || elsewhere(section->table())) {
                    log("[WARN] setData skips %@: it is already in this data or in another table",
                        section->description());
                    continue;
                }
                // A section proxy is placed as it is and becomes the current section, so following
                // loose rows without a header join it.
                list->append(Value(RefPtr<ZyUITableViewSectionProxy>(section)));
                current = RefPtr<ZyUITableViewSectionProxy>(section);
                for (const Ref<ZyUITableViewRowProxy>& inside : section->rows())
                    seen.insert(inside.ptr());
                continue;
            } else {
                // Items of any other type are dropped without a warning.
                continue;
            }
            // A new section starts when there is none yet or when the row has a header. For
            // example, [{title:A, header:H1}, {title:B}, {title:C, header:H2}] gives two sections:
            // H1 holding A and B, and H2 holding C.
            if (!current || !header.isNil()) {
                current = makeSection();
                list->append(Value(current));
                if (!header.isNil()) current->replaceValue(header, "headerTitle", false);
            }
            // A footer goes on the current section, so a later row's footer replaces an earlier
            // one in the same section.
            if (!footer.isNil()) current->replaceValue(footer, "footerTitle", false);
            current->appendRow(row.releaseNonNull());
        }
    }
    Ref<ZyUITableViewAction> action =
        ZyUITableViewAction::create(Value(list), options, TableActionReplaceData);
    makeViewPerformSelector("dispatchAction:", Value(action), true, false);
}

// Off the main thread this blocks for up to kReadPatience. On timeout, or when there is no table
// view, the result stays an empty Value.
Value ZyUITableViewProxy::data() {
    Value result;
    Ref<ZyUITableViewProxy> keep(*this);
    auto read = [keep, &result] {
        if (RefPtr<ZyUITableView> view = keep->tableView()) result = view->sectionsValue();
    };
    if (RunLoop::isMainThread())
        read();
    else if (!RunLoop::main().performAndWait(read, kReadPatience))
        log("[WARN] the main thread did not answer in time; the table's data reads as empty");
    return result;
}

// Rows

void ZyUITableViewProxy::appendRow(const Value& args) {
    // Arguments: [row or dictionary, options].
    onMain([this, args] {
        RefPtr<ZyUITableViewRowProxy> row = tableRowFromArg(argumentAt(args, 0));
        // A row that is already in any table is rejected with an exception.
        if (!row || reportIfInstalledElsewhere(*row, ZY_ERROR_LOCATION.c_str())) return;
        Value options = argumentAt(args, 1);
        RefPtr<ZyUITableView> view = tableView();
        // While the view is still being made, the row is linked straight into the last section's
        // model. No action is dispatched, so the row simply appears with the first load.
        if (view && !viewInitialized()) {
            // Still being made: the row joins the last section and shows with the first load.
            if (!view->sections().empty()) {
                row->setSection(view->sections().back().ptr());
                row->setParent(view->sections().back().ptr());
                view->sections().back()->appendRow(row.releaseNonNull());
                return;
            }
        }
        // With no view or no sections, the row goes through setData, which replaces the data with
        // a single section holding this row.
        if (!view || view->sections().empty()) {
            setData(Value(Array::create({Value(row)})), options);
            return;
        }
        RefPtr<ZyUITableViewSectionProxy> section;
        int32_t code = TableActionAppendRow;
        Value header = row->valueForUndefinedKey("header");
        // A header puts the row in a new section at the end, numbered sections().size() (3 when 3
        // sections exist). The action code then tells the view to add that section as well.
        if (!header.isNothing()) {
            section = makeSection();
            section->replaceValue(header, "headerTitle", false);
            section->setSection(static_cast<int32_t>(view->sections().size()));
            section->setTable(view.get());
            section->setParent(this);
            code = TableActionAppendRowWithSection;
        } else {
            section = RefPtr<ZyUITableViewSectionProxy>(view->sections().back().ptr());
        }
        row->setSection(section.get());
        row->setParent(section.get());
        dispatch(*view, row.releaseNonNull(), options, code);
    });
}

void ZyUITableViewProxy::insertRowAfter(const Value& args) {
    insertRowBeside(args, true);
}

void ZyUITableViewProxy::insertRowBefore(const Value& args) {
    insertRowBeside(args, false);
}

void ZyUITableViewProxy::insertRowBeside(const Value& args, bool after) {
    onMain([this, args, after] {
        RefPtr<ZyUITableView> view = tableView();
        // Before the view is initialized an insert only logs a warning; nothing is inserted.
        if (view && !viewInitialized()) {
            log(after ? "[WARN] Table view was not in place before insertRowAfter was called. (Tell Orvin or "
                        "Tamsa "
                        "to fix it!)"
                      : "[WARN] Table view was not in place before insertRowBefore was called. (Tell Orvin "
                        "or Tamsa "
                        "to fix it!)");
            return;
        }
        if (!view || view->sections().empty()) {
            throwException("invalid number of rows", {}, ZY_ERROR_LOCATION);
            return;
        }
        RefPtr<ZyUITableViewRowProxy> anchor;
        RefPtr<ZyUITableViewSectionProxy> section =
            sectionForIndex(ZyUtils::intValue(argumentAt(args, 0), -1), &anchor);
        if (!section || !anchor) {
            throwException("no row found for index", {}, ZY_ERROR_LOCATION);
            return;
        }
        RefPtr<ZyUITableViewRowProxy> row = tableRowFromArg(argumentAt(args, 1));
        if (!row || reportIfInstalledElsewhere(*row, ZY_ERROR_LOCATION.c_str())) return;
        Value options = argumentAt(args, 2);
        Value header = row->valueForUndefinedKey("header");
        int32_t code = after ? TableActionInsertRowAfter : TableActionInsertRowBefore;
        RefPtr<ZyUITableViewSectionProxy> target = section;
        if (!header.isNothing()) {
            // A header starts a new section: after the anchor's section, or before the anchor when
            // the anchor heads its own section.
            int32_t at = section->section() + (after || anchor->row() != 0 ? 1 : 0);
            target = makeSection();
            target->replaceValue(header, "headerTitle", false);
            target->setSection(at);
            target->setTable(view.get());
            target->setParent(this);
            // Existing sections at or past the new number shift up by one. The new section is not
            // in the view's list yet, so it is not shifted.
            for (const Ref<ZyUITableViewSectionProxy>& later : view->sections()) {
                if (later->section() >= at) later->setSection(later->section() + 1);
            }
            code = after ? TableActionInsertRowAfterWithSection : TableActionInsertRowBeforeWithSection;
        }
        row->setSection(target.get());
        row->setParent(target.get());
        // The row number comes from the anchor: an anchor at row 4 gives 5 for after and 4 for
        // before. This also applies when the row goes into a new section.
        row->setRow(anchor->row() + (after ? 1 : 0));
        dispatch(*view, row.releaseNonNull(), options, code);
    });
}

void ZyUITableViewProxy::deleteRow(const Value& args) {
    onMain([this, args] {
        RefPtr<ZyUITableView> view = tableView();
        int32_t index = ZyUtils::intValue(argumentAt(args, 0), -1);
        // Before initialization the row is removed from its section model at once. An index that
        // finds nothing is ignored silently.
        if (view && !viewInitialized()) {
            RefPtr<ZyUITableViewRowProxy> row;
            if (RefPtr<ZyUITableViewSectionProxy> section = sectionForIndex(index, &row))
                section->removeRow(*row);
            return;
        }
        // Unlike insert and update, a bad index only logs a warning.
        if (!view || view->sections().empty()) {
            log("[WARN] no rows found in table, ignoring delete");
            return;
        }
        RefPtr<ZyUITableViewRowProxy> row;
        if (!sectionForIndex(index, &row) || !row) {
            log("[WARN] no row found for index: %d", index);
            return;
        }
        dispatch(*view, row.releaseNonNull(), argumentAt(args, 1), TableActionDeleteRow);
    });
}

void ZyUITableViewProxy::updateRow(const Value& args) {
    onMain([this, args] {
        int32_t index = ZyUtils::intValue(argumentAt(args, 0), -1);
        Value given = argumentAt(args, 1);
        RefPtr<ZyUITableViewRowProxy> row = tableRowFromArg(given);
        if (!row) return;
        Value options = argumentAt(args, 2);
        RefPtr<ZyUITableView> view = tableView();
        // Updates made before the view is initialized are dropped.
        if (view && !viewInitialized()) return;
        RefPtr<ZyUITableViewRowProxy> old;
        RefPtr<ZyUITableViewSectionProxy> section = sectionForIndex(index, &old);
        if (!section || !old) {
            throwException(format("cannot find row at index: %d", index), {}, ZY_ERROR_LOCATION);
            return;
        }
        // A dictionary argument always makes a new row, so it always replaces the old one. The new
        // row takes the old row's section, row number and parent, and the old row loses its model
        // links. The dictionary is then applied again through the row's updateRow, which also
        // moves header and footer onto the section.
        if (old != row) {
            if (reportIfInstalledElsewhere(*row, ZY_ERROR_LOCATION.c_str())) return;
            row->setSection(section.get());
            row->setRow(old->row());
            row->setParent(section.get());
            old->detachFromModel();
        }
        // The same row again stays where it is and is only reloaded.
        if (given.isDictionary()) row->updateRow(given, options);
        dispatch(*view, row.releaseNonNull(), options, TableActionUpdateRow);
    });
}

Value ZyUITableViewProxy::getIndexByName(const Value& args) {
    // Accepts the name bare or as the first element of an argument array.
    Value name = args.isArray() ? args.array().get(0) : args;
    if (!name.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", name.typeName()), ZY_ERROR_LOCATION);
        return Value();
    }
    // Stays -1 when there is no table view or the main thread times out; otherwise it is whatever
    // indexByName returns.
    int32_t index = -1;
    Ref<ZyUITableViewProxy> keep(*this);
    std::string wanted = name.string();
    auto read = [keep, wanted, &index] {
        if (RefPtr<ZyUITableView> view = keep->tableView()) index = view->indexByName(wanted);
    };
    if (RunLoop::isMainThread())
        read();
    else if (!RunLoop::main().performAndWait(read, kReadPatience))
        log("[WARN] the main thread did not answer in time; no row is named %@", wanted);
    return Value(index);
}

// Scrolling and selection

void ZyUITableViewProxy::scrollToIndex(const Value& args) {
    onMain([this, args] {
        Value options = argumentAt(args, 1);
        // Options: position defaults to 0 and animated defaults to true. A missing index reads as
        // -1.
        int position = ZyUtils::intValue("position", options, 0);
        bool animated = ZyUtils::boolValue("animated", options, true);
        if (RefPtr<ZyUITableView> view = tableView())
            view->scrollToIndex(ZyUtils::intValue(argumentAt(args, 0), -1), position, animated);
    });
}

void ZyUITableViewProxy::scrollToTop(const Value& args) {
    onMain([this, args] {
        // The first argument is the top offset (default 0). The second is an options dictionary
        // whose animated key defaults to true.
        double top = ZyUtils::doubleValue(argumentAt(args, 0), 0);
        bool animated = ZyUtils::boolValue("animated", argumentAt(args, 1), true);
        if (RefPtr<ZyUITableView> view = tableView()) view->scrollToTop(top, animated);
    });
}

void ZyUITableViewProxy::selectRow(const Value& args) {
    // The raw arguments are passed on unchanged to the view's selectRow: selector.
    makeViewPerformSelector("selectRow:", args, true, false);
}

void ZyUITableViewProxy::deselectRow(const Value& args) {
    makeViewPerformSelector("deselectRow:", args, true, false);
}

void ZyUITableViewProxy::setContentInsets(const Value& args) {
    // Arguments are either [insets, options] or just insets. Options that are missing or not a
    // dictionary become an empty dictionary before the hop to the main thread.
    Value insets = args.isArray() ? args.array().get(0) : args;
    Value options = args.isArray() ? args.array().get(1) : Value();
    if (!options.isDictionary()) options = Value(Dictionary::create());
    onMain([this, insets, options] {
        if (RefPtr<ZyUITableView> view = tableView()) view->setContentInsets_(insets, options);
    });
}

void ZyUITableViewProxy::setSearchHidden(const Value& value) {
    // Only a "nothing" value is rejected; any other value is stored as the searchHidden property.
    if (value.isNothing()) {
        throwException(kInvalidTypeReason, typeDetail(Object::staticClassInfo().name(), value.typeName()),
                       ZY_ERROR_LOCATION);
        return;
    }
    replaceValue(value, "searchHidden", true);
}

Value ZyUITableViewProxy::tableViewValue() {
    // Wraps a null pointer when the view is absent or is not a table view.
    return Value(tableView());
}

} // namespace zy
