// SPDX-License-Identifier: MIT
// Late-bound requests of the component: IDispatch::Invoke with DISPIDs resolved once.
#include "LateBoundShellMenu.h"

#include <oleauto.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <vector>

#include "DirectShellMenu.h"

namespace kelvo::bench {

namespace {

using Microsoft::WRL::ComPtr;

// One member by IDispatch::Invoke. `arguments` in the order Invoke takes them: the last first.
HRESULT CallMember(IDispatch* object, DISPID id, WORD flags, VARIANT* arguments, UINT count,
                   VARIANT* result) {
    // Positional arguments alone: no named ones, so a property put cannot go through here.
    // Exception details and the index of a bad argument are not asked for either, which leaves the
    // HRESULT as the whole account of a failure.
    DISPPARAMS parameters = {arguments, nullptr, count, 0};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result, nullptr,
                          nullptr);
}

// A property that gives an object; null when it fails or gives none.
ComPtr<IDispatch> ObjectOf(HRESULT result, VARIANT& value) {
    ComPtr<IDispatch> object;
    // VT_DISPATCH and VT_UNKNOWN share one pointer slot of the union, and IDispatch derives from
    // IUnknown, so V_UNKNOWN reads either. A null pointer under a matching type is possible and
    // must not be dereferenced.
    if (SUCCEEDED(result) && (V_VT(&value) == VT_DISPATCH || V_VT(&value) == VT_UNKNOWN) &&
        V_UNKNOWN(&value)) {
        V_UNKNOWN(&value)->QueryInterface(IID_PPV_ARGS(&object));
    }
    // Drops the reference the result held; `object` has its own from QueryInterface. This runs
    // after a failed call too, so callers must have initialised the variant.
    VariantClear(&value);
    return object;
}

// A plain VT_I4 owns nothing, so the variants made here are never cleared.
VARIANT LongOf(LONG number) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_I4;
    V_I4(&value) = number;
    return value;
}

ComPtr<IDispatch> GetMenu(IDispatch* context, const LateBoundIds& ids, const VARIANT& paths,
                          LONG options) {
    // Reversed, as Invoke takes them: Paths is the first parameter and therefore stands last. The
    // copy of `paths` is shallow and shares the caller's array, so it must not be cleared here.
    VARIANT arguments[2] = {LongOf(options), paths};
    VARIANT result;
    VariantInit(&result);
    const HRESULT called = CallMember(context, ids.getMenu, DISPATCH_METHOD, arguments, 2, &result);
    return ObjectOf(called, result);
}

ComPtr<IDispatch> PropertyObject(IDispatch* object, DISPID id) {
    VARIANT result;
    VariantInit(&result);
    // `result` goes to ObjectOf by reference, and the call has finished before the body of
    // ObjectOf runs, so it sees the filled variant.
    return ObjectOf(CallMember(object, id, DISPATCH_PROPERTYGET, nullptr, 0, &result), result);
}

// A property get that takes an argument. `index` counts from 1, as the loops over Count do.
ComPtr<IDispatch> ItemOf(IDispatch* items, DISPID id, LONG index) {
    VARIANT argument = LongOf(index);
    VARIANT result;
    VariantInit(&result);
    return ObjectOf(CallMember(items, id, DISPATCH_PROPERTYGET, &argument, 1, &result), result);
}

bool ResolveName(IDispatch* object, const wchar_t* name, DISPID* id) {
    // GetIDsOfNames takes non-const strings, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id))) {
        return true;
    }
    wprintf(L"GetIDsOfNames knows no %ls\n", name);
    return false;
}

// Lends the array of `paths` to a variant. VariantClear on it would destroy an array it does not
// own, so nobody may clear it, and `paths` has to outlive every copy.
VARIANT PathsOf(const PathSafeArray& paths) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_ARRAY | VT_BSTR;
    V_ARRAY(&value) = paths.Get();
    return value;
}

}  // namespace

// Walks down from the context to a menu, its items and item 1, because a name can be asked only of
// an object that has it. After a failure `ids` may be partly filled and is not to be used.
bool ResolveLateBoundIds(IDispatch* context, const PathSafeArray& paths, LONG options,
                         LateBoundIds* ids) {
    if (!ResolveName(context, L"GetMenu", &ids->getMenu) ||
        !ResolveName(context, L"InvokeVerb", &ids->invokeVerb)) {
        return false;
    }
    // Uses `ids` while it is still incomplete: GetMenu reads just the `getMenu` resolved above, so
    // that lookup has to come first.
    ComPtr<IDispatch> menu = GetMenu(context, *ids, PathsOf(paths), options);
    if (!menu) {
        wprintf(L"GetMenu by IDispatch gave no menu\n");
        return false;
    }
    if (!ResolveName(menu.Get(), L"Items", &ids->items)) return false;
    ComPtr<IDispatch> items = PropertyObject(menu.Get(), ids->items);
    if (!items || !ResolveName(items.Get(), L"Count", &ids->count) ||
        !ResolveName(items.Get(), L"Item", &ids->item)) {
        return false;
    }
    // Item 1 stands for all items: the three DISPIDs taken from it are later used on the others.
    ComPtr<IDispatch> item = ItemOf(items.Get(), ids->item, 1);
    if (!item) {
        wprintf(L"the menu has no item 1\n");
        return false;
    }
    return ResolveName(item.Get(), L"Text", &ids->text) &&
           ResolveName(item.Get(), L"Verb", &ids->verb) &&
           ResolveName(item.Get(), L"Enabled", &ids->enabled);
}

// The context is kept as a raw pointer without a reference, and the array is borrowed, so the
// caller keeps both alive as long as this object. The DISPIDs are copied.
LateBoundMenuReading::LateBoundMenuReading(IDispatch* context, const LateBoundIds& ids,
                                           const PathSafeArray& paths, LONG options)
    : context_(context), ids_(ids), paths_(PathsOf(paths)), options_(options) {}

// Gives up at the first item that cannot be read; `read` then holds the items before it, so it
// counts only with S_OK. It is reset first, which lets one summary serve run after run. A menu
// with no items gives S_OK and an empty summary.
HRESULT LateBoundMenuReading::Run(MenuSummary* read) const {
    *read = MenuSummary{};
    ComPtr<IDispatch> menu = GetMenu(context_, ids_, paths_, options_);
    if (!menu) return E_FAIL;
    ComPtr<IDispatch> items = PropertyObject(menu.Get(), ids_.items);
    if (!items) return E_FAIL;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(CallMember(items.Get(), ids_.count, DISPATCH_PROPERTYGET, nullptr, 0, &value)) ||
        V_VT(&value) != VT_I4) {
        return E_FAIL;
    }
    const LONG count = V_I4(&value);
    for (LONG index = 1; index <= count; ++index) {
        ComPtr<IDispatch> item = ItemOf(items.Get(), ids_.item, index);
        if (!item) return E_FAIL;
        // All three are initialised up front because the chain below stops at its first failure:
        // if Verb fails, `enabled` was never filled, yet it is still cleared.
        VARIANT text, verb, enabled;
        VariantInit(&text);
        VariantInit(&verb);
        VariantInit(&enabled);
        const bool ok =
            SUCCEEDED(CallMember(item.Get(), ids_.text, DISPATCH_PROPERTYGET, nullptr, 0, &text)) &&
            SUCCEEDED(CallMember(item.Get(), ids_.verb, DISPATCH_PROPERTYGET, nullptr, 0, &verb)) &&
            SUCCEEDED(
                CallMember(item.Get(), ids_.enabled, DISPATCH_PROPERTYGET, nullptr, 0, &enabled)) &&
            V_VT(&text) == VT_BSTR && V_VT(&verb) == VT_BSTR && V_VT(&enabled) == VT_BOOL;
        if (ok) {
            // Has to come before the clearing below, which frees both strings. SysStringLen gives
            // 0 for a null BSTR, which stands for an empty string. Enabled is compared with
            // VARIANT_FALSE because the true value of a VARIANT_BOOL is -1, not 1.
            read->Add({V_BSTR(&text), SysStringLen(V_BSTR(&text))},
                      {V_BSTR(&verb), SysStringLen(V_BSTR(&verb))},
                      V_BOOL(&enabled) != VARIANT_FALSE);
        }
        // Cleared before the check of `ok`, so that a Text already fetched is freed even when Verb
        // or Enabled then failed.
        VariantClear(&text);
        VariantClear(&verb);
        VariantClear(&enabled);
        if (!ok) return E_FAIL;
    }
    return S_OK;
}

// Everything a request needs is converted here, so that Run does no more than fill variants and
// call. Window handles have 32 significant bits even in a 64-bit process, so narrowing `owner` to
// a LONG loses nothing. The string is owned and freed by the destructor; context and array are
// borrowed.
LateBoundVerbRequest::LateBoundVerbRequest(IDispatch* context, const LateBoundIds& ids,
                                           const PathSafeArray& paths, const wchar_t* verb,
                                           HWND owner, LONG options)
    : context_(context),
      invokeVerb_(ids.invokeVerb),
      paths_(PathsOf(paths)),
      verb_(SysAllocString(verb)),
      window_(static_cast<LONG>(reinterpret_cast<LONG_PTR>(owner))),
      options_(options) {}

LateBoundVerbRequest::~LateBoundVerbRequest() { SysFreeString(verb_); }

HRESULT LateBoundVerbRequest::Run() const {
    VARIANT verb;
    VariantInit(&verb);
    V_VT(&verb) = VT_BSTR;
    V_BSTR(&verb) = verb_;  // borrowed: Invoke passes it by value and frees nothing
    // The reverse of InvokeVerb(Paths, Verb, hWnd, Options). None of the four is cleared: two are
    // numbers, the string belongs to this object and the array to the caller.
    VARIANT arguments[4] = {LongOf(options_), LongOf(window_), verb, paths_};
    return CallMember(context_, invokeVerb_, DISPATCH_METHOD, arguments, 4, nullptr);
}

namespace {

// An odd number, so the median is one batch's own value. With 200 calls a batch, each cost rests
// on 51 × 200 = 10200 calls.
constexpr int kBatches = 51;
constexpr int kCallsPerBatch = 200;

// The median over batches of one call's time, in seconds; `call` gives false when it failed.
template <typename Call>
double PerCall(const Call& call, bool* ok) {
    // A failed call only turns `ok` false and its time still counts; `ok` is never set to true
    // here, so one flag can gather the outcome of many measurements.
    std::vector<double> perCall;
    for (int batch = 0; batch < kBatches; ++batch) {
        // The clock is read twice per batch, not per call, so its own cost and resolution are
        // spread over 200 calls: a batch of 1 ms gives 5 µs a call.
        const double start = Now();
        for (int i = 0; i < kCallsPerBatch; ++i) {
            if (!call(i)) *ok = false;
        }
        perCall.push_back((Now() - start) / kCallsPerBatch);
    }
    return Median(perCall);
}

constexpr int kStepRounds = 201;

// These three names also serve as identities: a step points to the one it is compared with, and
// MeasureReadCosts picks its wording by comparing addresses. Use the constants, since a second
// literal with the same text may have another address.
constexpr char kDirectUnread[] = "direct: the menu built and destroyed, nothing read";
constexpr char kDirectRead[] = "direct: the same, every item's text, state and verb read";
constexpr char kInvokedMenu[] = "`GetMenu` by `IDispatch::Invoke`, released at once";

// One step of the breakdown: its median time, and the step it is compared with (null: none).
struct Step {
    const char* what;
    const char* above;
    // In MeasureSteps these capture its locals by reference, so they may be called only until it
    // returns; after that a step is good for its names and its time.
    std::function<HRESULT()> run;
    double seconds = 0;
};

HRESULT Succeeded(bool done) { return done ? S_OK : E_FAIL; }

// The parts of a one-file reading, each timed on its own, all in every round.
std::vector<Step> MeasureSteps(IDispatch* context, const LateBoundIds& ids,
                               const std::vector<std::wstring>& paths, bool* ok) {
    const PathSafeArray array(paths);
    const VARIANT pathsValue = PathsOf(array);
    // The v-table step only where the object hands out _ShellContext3 by QueryInterface.
    ComPtr<_ShellContext3> early;
    // The result is not checked here: on failure `early` stays null, and that is tested below,
    // before any step runs.
    context->QueryInterface(IID__ShellContext3, reinterpret_cast<void**>(early.GetAddressOf()));
    // The COM way to say that an optional argument is left out. A v-table call has to pass every
    // parameter, while the calls by Invoke simply give two arguments.
    VARIANT noHostItems;
    VariantInit(&noHostItems);
    V_VT(&noHostItems) = VT_ERROR;
    V_ERROR(&noHostItems) = DISP_E_PARAMNOTFOUND;
    const LateBoundMenuReading reading(context, ids, array, smoExplore);
    wchar_t library[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"KelvoShellContext.dll"), library, MAX_PATH);

    std::vector<Step> steps = {
        {kDirectUnread, nullptr,
         [&] { return Succeeded(ReadMenuDirectly(paths, CMF_EXPLORE, nullptr)); }},
        {kDirectRead, kDirectUnread,
         [&] {
             MenuSummary read;
             return Succeeded(ReadMenuDirectly(paths, CMF_EXPLORE, &read));
         }},
        {"`GetMenu` through the v-table, the menu released at once", kDirectUnread,
         [&] {
             // Released as the lambda returns, so destroying the menu falls inside the measured
             // time, as it does in the direct steps.
             ComPtr<_ShellMenu> menu;
             return early->GetMenu(pathsValue, smoExplore, noHostItems, &menu);
         }},
        {kInvokedMenu, kDirectUnread,
         [&] { return Succeeded(GetMenu(context, ids, pathsValue, smoExplore) != nullptr); }},
        {"the same, then `Items` and `Items.Item(1)` by `Invoke`", kInvokedMenu,
         [&] {
             ComPtr<IDispatch> menu = GetMenu(context, ids, pathsValue, smoExplore);
             ComPtr<IDispatch> items = menu ? PropertyObject(menu.Get(), ids.items) : nullptr;
             return Succeeded(items && ItemOf(items.Get(), ids.item, 1));
         }},
        {"the whole late-bound reading (the `GetMenu` row's request)", kDirectRead,
         [&] {
             MenuSummary read;
             return reading.Run(&read);
         }},
        {"`LoadTypeLibEx` of the DLL's own library, the object alive, released at once", nullptr,
         [&] {
             ComPtr<ITypeLib> loaded;
             // REGKIND_NONE loads the library without registering it, so the measurement leaves
             // the registry as it was.
             return LoadTypeLibEx(library, REGKIND_NONE, &loaded);
         }},
    };
    if (!early) {
        wprintf(L"QueryInterface(_ShellContext3) fails: GetMenu through the v-table left out\n");
        // Index 2 is the v-table step by its place in the list above, so a change of order there
        // needs one here. Left in, the step would call through a null `early`.
        steps.erase(steps.begin() + 2);
    }
    // Sized after the removal above, so that times[i] belongs to steps[i].
    std::vector<std::vector<double>> times(steps.size());
    for (int round = 0; round < kStepRounds; ++round) {
        for (size_t i = 0; i < steps.size(); ++i) {
            // Shifts the start by one each round: with 7 steps, round 0 runs 0 to 6, round 1 runs
            // 1 to 6 and then 0, and round 7 starts at 0 again. So no step keeps the same
            // predecessor's place in the round, first or last, throughout.
            const size_t at = (i + static_cast<size_t>(round)) % steps.size();
            const Sample sample = TimeUnshownRequest(steps[at].run);
            if (!sample.ok) *ok = false;
            times[at].push_back(sample.seconds);
        }
    }
    for (size_t i = 0; i < steps.size(); ++i) steps[i].seconds = Median(times[i]);
    return steps;
}

}  // namespace

// Two measurements: single reads on a menu that is kept, then the steps of whole requests that
// build their own. A failure in the preparation returns 1 before anything is written; a failed
// call while measuring still gives the tables, marked as such, and then 1.
int MeasureReadCosts(const std::wstring& folder, const wchar_t* outPath) {
    ComPtr<_ShellContext> created = CreateByProgId();
    ComPtr<IDispatch> context;
    if (!created || FAILED(created.As(&context))) {
        wprintf(L"cannot create %ls\n", kProgId);
        return 1;
    }
    const PathSafeArray paths(FilePaths(folder, 1));
    const LONG options = smoExplore;
    LateBoundIds ids;
    if (!ResolveLateBoundIds(context.Get(), paths, options, &ids)) return 1;
    // A menu of its own, since ResolveLateBoundIds released the one it looked the names up on.
    ComPtr<IDispatch> menu = GetMenu(context.Get(), ids, PathsOf(paths), options);
    ComPtr<IDispatch> items = menu ? PropertyObject(menu.Get(), ids.items) : nullptr;
    if (!items) return 1;
    VARIANT value;
    VariantInit(&value);
    // Count must be at least 1: the measured calls pick their item by `i % count`, which would
    // divide by zero on an empty menu.
    if (FAILED(CallMember(items.Get(), ids.count, DISPATCH_PROPERTYGET, nullptr, 0, &value)) ||
        V_VT(&value) != VT_I4 || V_I4(&value) < 1) {
        return 1;
    }
    const LONG count = V_I4(&value);
    // Every item of the menu in turn, held for the whole measurement.
    std::vector<ComPtr<IDispatch>> itemObjects;
    // Parallel to `itemObjects`: position k in both is the menu's item k + 1, once as IDispatch
    // and once by its v-table.
    std::vector<ComPtr<_ShellMenuItem>> itemInterfaces;
    for (LONG index = 1; index <= count; ++index) {
        itemObjects.push_back(ItemOf(items.Get(), ids.item, index));
        ComPtr<_ShellMenuItem> early;
        if (!itemObjects.back() || FAILED(itemObjects.back().As(&early))) return 1;
        itemInterfaces.push_back(early);
    }
    // Makes the call to measure for one DISPID. `id` is captured by value because the parameter is
    // gone once this returns; the items and the count are captured by reference and outlive the
    // measurements.
    auto property = [&](DISPID id) {
        return [&, id](int i) {
            VARIANT result;
            VariantInit(&result);
            const HRESULT called = CallMember(itemObjects[i % count].Get(), id,
                                              DISPATCH_PROPERTYGET, nullptr, 0, &result);
            // Frees the string of a Text or Verb read, so that thousands of calls do not pile up
            // memory. It is part of the time, as a client has to free it too.
            VariantClear(&result);
            return SUCCEEDED(called);
        };
    };

    struct Cost {
        const char* what;
        double seconds;
    };
    bool ok = true;
    std::vector<Cost> costs;
    costs.push_back(
        {"`ShellMenuItem.Text` by `IDispatch::Invoke`", PerCall(property(ids.text), &ok)});
    costs.push_back(
        {"`ShellMenuItem.Verb` by `IDispatch::Invoke`", PerCall(property(ids.verb), &ok)});
    costs.push_back(
        {"`ShellMenuItem.Enabled` by `IDispatch::Invoke`", PerCall(property(ids.enabled), &ok)});
    // The index is 1 + i % count: with 7 items, call 0 asks for item 1, call 6 for item 7 and call
    // 7 for item 1 again.
    costs.push_back(
        {"`ShellMenuItems.Item(i)` by `IDispatch::Invoke`, the item released",
         PerCall([&](int i) { return ItemOf(items.Get(), ids.item, 1 + i % count) != nullptr; },
                 &ok)});
    costs.push_back({"`GetIDsOfNames` of \"Text\" on an item (a client that caches no DISPID)",
                     PerCall(
                         [&](int i) {
                             DISPID id = DISPID_UNKNOWN;
                             LPOLESTR names[] = {const_cast<LPOLESTR>(L"Text")};
                             return SUCCEEDED(itemObjects[i % count]->GetIDsOfNames(
                                 IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
                         },
                         &ok)});
    costs.push_back({"`ShellMenuItem.Text` through the v-table (`get_Text`), for scale",
                     PerCall(
                         [&](int i) {
                             BSTR text = nullptr;
                             const HRESULT got = itemInterfaces[i % count]->get_Text(&text);
                             // The caller owns the string that get_Text gives. SysFreeString
                             // accepts null, so a failed call needs no case of its own.
                             SysFreeString(text);
                             return SUCCEEDED(got);
                         },
                         &ok)});

    const std::vector<Step> steps = MeasureSteps(context.Get(), ids, FilePaths(folder, 1), &ok);

    // Opened after all measuring, so no file work falls between the timed calls.
    FILE* out = OpenOutput(outPath);
    if (!out) return 1;
    fprintf(out,
            "| one read of a kept menu (%ld top-level items, taken in turn) | per call (µs) |\n"
            "|---|---:|\n",
            static_cast<long>(count));
    // Seconds to microseconds: 0.0000025 s is printed as 2.50.
    for (const Cost& cost : costs) fprintf(out, "| %s | %.2f |\n", cost.what, cost.seconds * 1e6);
    fprintf(out,
            "\nEach the median over %d batches of %d calls (the batch's time ÷ %d); the menu of "
            "one file, `smoExplore`, built once and kept.%s\n",
            kBatches, kCallsPerBatch, kCallsPerBatch, ok ? "" : " **Some calls failed.**");
    fprintf(out,
            "\nWhere the time of a one-file reading goes: each step's own median over %d rounds, "
            "the steps taken in turn within each round (the order turning from round to round), "
            "so that the machine's moments move them alike.\n\n"
            "| step, 1 file | median (ms) | difference (ms) |\n|---|---:|---:|\n",
            kStepRounds);
    // Compares addresses, not text, which works because `above` is one of the named constants.
    // Whatever is neither of the two direct steps gets the `GetMenu` wording, so a new step to
    // compare with needs a branch here.
    WriteStepRows(out, steps, [](const Step& above) {
        return std::string(above.what == kDirectUnread ? " (beyond the unread direct menu)"
                           : above.what == kDirectRead ? " (beyond the direct reading)"
                                                       : " (beyond `GetMenu` alone)");
    });
    fclose(out);
    return ok ? 0 : 1;
}

}  // namespace kelvo::bench
