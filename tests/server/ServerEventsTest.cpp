// SPDX-License-Identifier: MIT
// The events of __ShellContext on the object run inside the test program (the server's code
// linked in, its type library embedded): the class information that event-binding hosts read,
// the connection point and its sinks, and the firing itself, driven through the observer that
// the object gives its requests. What a handler may do inside the event (unadvise, fail, drop
// the last reference to the object) must leave everything working and freed.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "EventSink.h"
#include "KelvoShellContext.h"
#include "LinkedServer.h"
#include "MallocSpy.h"
#include "ServerModule.h"
#include "ServerTestSupport.h"
#include "ShellContextObject.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;
using namespace std::string_literals;
using Events = std::vector<std::wstring>;

const HighlightedItem OpenItem{u"open", u"&Open", u"", 0};
const wchar_t OpenEvent[] = L"MenuSelect(\"open\", \"&Open\", \"\", 0)";

class ServerEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(apartment_.Result(), S_OK);
        ASSERT_EQ(CreateLinkedObject(IID_PPV_ARGS(&object_)), S_OK);
    }

    // The object's own class, behind the interface pointer it handed out.
    server::ShellContextObject* Implementation() const {
        return static_cast<server::ShellContextObject*>(object_.Get());
    }
    // What a request of the object would carry now; null while no sink is advised.
    MenuObserver* Observer() const { return Implementation()->ObserverForRequest(); }

    ComPtr<IConnectionPoint> Point() const {
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(object_.As(&container), S_OK);
        ComPtr<IConnectionPoint> point;
        if (container) EXPECT_EQ(container->FindConnectionPoint(DIID___ShellContext, &point), S_OK);
        return point;
    }

    Apartment apartment_;
    ComPtr<_ShellContext2> object_;
};

// --- What hosts that bind events by class information read. ---

TEST_F(ServerEventsTest, ClassInfoNamesTheEventsAsTheDefaultSource) {
    ComPtr<IProvideClassInfo2> provider;
    ASSERT_EQ(object_.As(&provider), S_OK);
    ComPtr<IProvideClassInfo> plain;
    ASSERT_EQ(object_.As(&plain), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(plain.Get()), static_cast<IUnknown*>(provider.Get()));

    GUID source{};
    ASSERT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(IsEqualIID(source, DIID___ShellContext));
    GUID other = DIID___ShellContext;
    EXPECT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &other), E_INVALIDARG);
    EXPECT_TRUE(IsEqualIID(other, GUID_NULL));
    EXPECT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(provider->GetClassInfo(&coclass), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, CLSID_ShellContext));
    const WORD implemented = attributes->cImplTypes;
    coclass->ReleaseTypeAttr(attributes);

    // Exactly one implemented type is the default source, and it is the events' dispinterface.
    int defaultSources = 0;
    for (UINT i = 0; i < implemented; ++i) {
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        HREFTYPE reference = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &reference), S_OK);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, &info), S_OK);
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        const bool isEvents = IsEqualGUID(attributes->guid, DIID___ShellContext);
        const TYPEKIND kind = attributes->typekind;
        info->ReleaseTypeAttr(attributes);
        if (!(flags & IMPLTYPEFLAG_FSOURCE)) {
            EXPECT_FALSE(isEvents) << "the events listed as an incoming interface";
            continue;
        }
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
        EXPECT_TRUE(isEvents);
        EXPECT_EQ(kind, TKIND_DISPATCH);
        ++defaultSources;
    }
    EXPECT_EQ(defaultSources, 1);
}

// The events' members as the library declares them: the names and DISPIDs a sink's Invoke is
// called with, and every argument by value.
TEST_F(ServerEventsTest, LibraryDeclaresBothEventsWithTheirDispidsAndByValueArguments) {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(server::LoadServerTypeLib(&library), S_OK);
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(library->GetTypeInfoOfGuid(DIID___ShellContext, &events), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(events->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attributes->cFuncs, 2);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FHIDDEN);
    events->ReleaseTypeAttr(attributes);
    OwnedBstr name;
    ASSERT_EQ(events->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.Text(), L"__ShellContext");

    struct Expected {
        const wchar_t* name;
        DISPID dispId;
        std::vector<const wchar_t*> parameters;
        std::vector<VARTYPE> types;
    };
    const Expected expected[] = {
        {L"MenuSelect",
         MenuSelectDispId,
         {L"Verb", L"Text", L"HelpText", L"HostItem"},
         {VT_BSTR, VT_BSTR, VT_BSTR, VT_I4}},
        {L"MenuClosed", MenuClosedDispId, {L"Chosen"}, {VT_BOOL}},
    };
    for (const Expected& member : expected) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(member.name)));
        DISPID dispId = 0;
        LPOLESTR names[] = {const_cast<LPOLESTR>(member.name)};
        ASSERT_EQ(events->GetIDsOfNames(names, 1, &dispId), S_OK);
        EXPECT_EQ(dispId, member.dispId);
        UINT index = 0;
        for (; index < 2; ++index) {
            FUNCDESC* function = nullptr;
            ASSERT_EQ(events->GetFuncDesc(index, &function), S_OK);
            const bool found = function->memid == member.dispId;
            if (found) {
                EXPECT_EQ(function->funckind, FUNC_DISPATCH);
                EXPECT_EQ(function->invkind, INVOKE_FUNC);
                EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_VOID);
                ASSERT_EQ(static_cast<size_t>(function->cParams), member.types.size());
                for (size_t p = 0; p < member.types.size(); ++p) {
                    EXPECT_EQ(function->lprgelemdescParam[p].tdesc.vt, member.types[p]) << p;
                    EXPECT_EQ(function->lprgelemdescParam[p].paramdesc.wParamFlags, PARAMFLAG_FIN)
                        << p;
                }
            }
            events->ReleaseFuncDesc(function);
            if (found) break;
        }
        EXPECT_LT(index, 2u) << "no function with the DISPID";
        BSTR read[6] = {};
        UINT count = 0;
        ASSERT_EQ(events->GetNames(member.dispId, read, 6, &count), S_OK);
        ASSERT_EQ(count, member.parameters.size() + 1);
        EXPECT_STREQ(read[0], member.name);
        for (size_t p = 0; p < member.parameters.size(); ++p) {
            EXPECT_STREQ(read[p + 1], member.parameters[p]);
        }
        for (BSTR text : read) SysFreeString(text);
    }
}

// --- The connection point. ---

TEST_F(ServerEventsTest, ContainerHasOneConnectionPointForTheEvents) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(object_.As(&container), S_OK);
    ComPtr<IConnectionPoint> found;
    ASSERT_EQ(container->FindConnectionPoint(DIID___ShellContext, &found), S_OK);
    for (const IID* other : {&IID_IDispatch, &IID__ShellContext2, &IID_IUnknown}) {
        IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
        EXPECT_EQ(container->FindConnectionPoint(*other, &none), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(container->FindConnectionPoint(DIID___ShellContext, nullptr), E_POINTER);

    IID iid{};
    ASSERT_EQ(found->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, DIID___ShellContext));
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(found->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back.Get(), container.Get());
    ComPtr<IConnectionPoint> same;
    ASSERT_EQ(found.As(&same), S_OK);
    EXPECT_EQ(same.Get(), found.Get());
    ComPtr<IDispatch> notThere;
    EXPECT_EQ(found.As(&notThere), E_NOINTERFACE) << "the connection point is an object apart";

    // The enumeration: that one point, then the end; Skip, Reset and Clone keep the position.
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 9;
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], found.Get());
    listed[0]->Release();
    EXPECT_EQ(points->Next(1, listed, nullptr), S_FALSE);
    EXPECT_EQ(points->Next(2, listed, nullptr), E_POINTER);
    EXPECT_EQ(points->Reset(), S_OK);
    ComPtr<IEnumConnectionPoints> clone;
    ASSERT_EQ(points->Clone(&clone), S_OK);
    EXPECT_EQ(points->Skip(2), S_FALSE);
    ASSERT_EQ(clone->Next(1, listed, nullptr), S_OK) << "the clone stood at the start";
    EXPECT_EQ(listed[0], found.Get());
    listed[0]->Release();
}

// Advise takes a sink that answers the events' interface or IDispatch alone, any number of them,
// each with a cookie of its own; Unadvise gives each reference back once.
TEST_F(ServerEventsTest, AdviseAndUnadviseKeepEachSinksReference) {
    ComPtr<IConnectionPoint> point = Point();
    ASSERT_TRUE(point);
    EventSink typed;
    EventSink dispatchOnly(EventSink::Answers::DispatchOnly);
    EventSink deaf(EventSink::Answers::Nothing);

    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(deaf.ForeignReferences(), 0);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Advise(&typed, nullptr), E_POINTER);
    EXPECT_EQ(Observer(), nullptr) << "no sink yet: requests carry no observer";

    DWORD cookies[3] = {};
    ASSERT_EQ(point->Advise(&typed, &cookies[0]), S_OK);
    ASSERT_EQ(point->Advise(&dispatchOnly, &cookies[1]), S_OK);
    ASSERT_EQ(point->Advise(&typed, &cookies[2]), S_OK) << "the same sink twice";
    EXPECT_NE(cookies[0], 0u);
    EXPECT_NE(cookies[0], cookies[1]);
    EXPECT_NE(cookies[1], cookies[2]);
    EXPECT_NE(cookies[0], cookies[2]);
    EXPECT_EQ(typed.ForeignReferences(), 2);
    EXPECT_EQ(dispatchOnly.ForeignReferences(), 1);
    EXPECT_NE(Observer(), nullptr);

    // The connections in advise order, each with its own reference for the enumerator.
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA listed[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(4, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    const IUnknown* sinks[] = {&typed, &dispatchOnly, &typed};
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(listed[i].dwCookie, cookies[i]);
        EXPECT_EQ(listed[i].pUnk, sinks[i]);
        listed[i].pUnk->Release();
    }
    EXPECT_EQ(typed.ForeignReferences(), 4) << "two advised, two held by the enumerator";
    connections.Reset();
    EXPECT_EQ(typed.ForeignReferences(), 2);

    EXPECT_EQ(point->Unadvise(cookies[0]), S_OK);
    EXPECT_EQ(point->Unadvise(cookies[0]), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(typed.ForeignReferences(), 1);
    EXPECT_EQ(point->Unadvise(cookies[1]), S_OK);
    EXPECT_EQ(point->Unadvise(cookies[2]), S_OK);
    EXPECT_EQ(typed.ForeignReferences(), 0);
    EXPECT_EQ(dispatchOnly.ForeignReferences(), 0);
    EXPECT_EQ(Observer(), nullptr) << "the last sink gone: requests carry none again";
}

// A client that holds only the connection point holds the object; the object's end releases the
// sinks still advised.
TEST_F(ServerEventsTest, ConnectionPointHoldsTheObjectAndTheObjectsEndReleasesItsSinks) {
    EventSink sink;
    ComPtr<IConnectionPoint> point = Point();
    ASSERT_TRUE(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    object_.Reset();
    EXPECT_FALSE(server::ModuleCanUnload()) << "the connection point keeps the object";
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(point->GetConnectionPointContainer(&container), S_OK);
    container.Reset();
    point.Reset();
    EXPECT_TRUE(server::ModuleCanUnload());
    EXPECT_EQ(sink.ForeignReferences(), 0) << "still advised when the object went";
}

// --- Firing. ---

// The arguments by value, in their order, with their types; a highlighted item of each kind.
TEST_F(ServerEventsTest, EachObserverCallBecomesOneEventWithItsArguments) {
    EventSink sink;
    AdvisedSink advised(object_.Get(), &sink);
    MenuObserver* observer = Observer();
    ASSERT_NE(observer, nullptr);

    const struct {
        HighlightedItem item;
        const wchar_t* event;
    } cases[] = {
        {OpenItem, OpenEvent},
        {{u"copy", u"&Copy", u"Copies the selected items", 0},
         L"MenuSelect(\"copy\", \"&Copy\", \"Copies the selected items\", 0)"},
        {{u"", u"Open in New &Tab", u"", 0}, L"MenuSelect(\"\", \"Open in New &Tab\", \"\", 0)"},
        {{u"", u"&Upload", u"", 2}, L"MenuSelect(\"\", \"&Upload\", \"\", 2)"},
        {{u"", u"", u"", 0}, L"MenuSelect(\"\", \"\", \"\", 0)"},
        {{u"", u"\u00d6ffnen \u2192 \u00e9", u"", 1},
         L"MenuSelect(\"\", \"\u00d6ffnen \u2192 \u00e9\", \"\", 1)"},
    };
    for (const auto& c : cases) {
        sink.ClearEvents();
        observer->ItemHighlighted(c.item);
        EXPECT_EQ(sink.Events(), Events{c.event});
    }
    sink.ClearEvents();
    observer->MenuClosed(true);
    observer->MenuClosed(false);
    EXPECT_EQ(sink.Events(), (Events{L"MenuClosed(True)", L"MenuClosed(False)"}));
}

// An embedded NUL stays in the string: the length is the text's, not the C string's.
TEST_F(ServerEventsTest, TextsKeepTheirLength) {
    EventSink sink;
    AdvisedSink advised(object_.Get(), &sink);
    Observer()->ItemHighlighted({std::u16string_view(u"a\0b", 3), u"x", u"", 0});
    EXPECT_EQ(sink.Events(), Events{L"MenuSelect(\"a\0b\", \"x\", \"\", 0)"s});
}

// Two sinks both hear every event, in the order they were advised. A sink whose Invoke fails is
// skipped: the sink after it still hears the event, and it stays advised for the next one.
TEST_F(ServerEventsTest, TwoSinksBothReceiveInOrderWhateverTheFirstAnswers) {
    for (const HRESULT firstAnswers : {S_OK, E_FAIL, DISP_E_EXCEPTION, DISP_E_MEMBERNOTFOUND}) {
        SCOPED_TRACE(firstAnswers);
        std::wstring order;
        EventSink first;
        EventSink second;
        first.invokeResult = firstAnswers;
        first.onEvent = [&order](EventSink&) { order += L"1"; };
        second.onEvent = [&order](EventSink&) { order += L"2"; };
        AdvisedSink advisedFirst(object_.Get(), &first);
        AdvisedSink advisedSecond(object_.Get(), &second);
        Observer()->ItemHighlighted(OpenItem);
        Observer()->MenuClosed(false);
        const Events expected{OpenEvent, L"MenuClosed(False)"};
        EXPECT_EQ(first.Events(), expected);
        EXPECT_EQ(second.Events(), expected);
        EXPECT_EQ(order, L"1212");
    }
}

// A sink that unadvises inside its own handler hears no more; the other hears everything. One
// that a handler before it unadvised does not hear the event that is going out. A sink that
// only its connection held lives until its handler has returned.
TEST_F(ServerEventsTest, SinkUnadvisedInsideAHandlerHearsNoMore) {
    EventSink leaving;
    EventSink staying;
    AdvisedSink advisedLeaving(object_.Get(), &leaving);
    AdvisedSink advisedStaying(object_.Get(), &staying);
    leaving.DropOwnReference();
    HRESULT unadvised = E_UNEXPECTED;
    leaving.onEvent = [&](EventSink&) { unadvised = advisedLeaving.Unadvise(); };
    MenuObserver* observer = Observer();
    observer->ItemHighlighted(OpenItem);
    EXPECT_EQ(unadvised, S_OK);
    EXPECT_FALSE(leaving.FreedInsideInvoke());
    EXPECT_EQ(leaving.ForeignReferences(), 0) << "released once no event needs it";
    observer->MenuClosed(true);
    EXPECT_EQ(leaving.Events(), Events{OpenEvent});
    EXPECT_EQ(staying.Events(), (Events{OpenEvent, L"MenuClosed(True)"}));

    // The first sink unadvises the second before the second's turn.
    EventSink dropper;
    EventSink dropped;
    AdvisedSink advisedDropper(object_.Get(), &dropper);
    AdvisedSink advisedDropped(object_.Get(), &dropped);
    dropper.onEvent = [&](EventSink&) { advisedDropped.Unadvise(); };
    staying.ClearEvents();
    Observer()->MenuClosed(false);
    EXPECT_EQ(dropper.Events(), Events{L"MenuClosed(False)"});
    EXPECT_TRUE(dropped.Events().empty());
    EXPECT_EQ(staying.Events(), Events{L"MenuClosed(False)"});
    EXPECT_EQ(dropped.ForeignReferences(), 0);
}

// A handler drops the last reference to the object: the event still reaches the sinks after it,
// and once the event has gone out the object is gone, its sinks released and every string of
// the events freed.
TEST_F(ServerEventsTest, ObjectReleasedInsideAHandlerGoesWhenTheEventHasGoneOut) {
    ASSERT_TRUE(BstrCacheDisabled()) << "run with OANOCACHE=1, or the events' strings escape";
    EventSink releasing;
    EventSink after;
    // Advised without a guard: a held connection point would hold the object.
    DWORD cookie = 0;
    ASSERT_EQ(Point()->Advise(&releasing, &cookie), S_OK);
    ASSERT_EQ(Point()->Advise(&after, &cookie), S_OK);
    MenuObserver* observer = Observer();
    ASSERT_NE(observer, nullptr);
    _ShellContext2* last = object_.Detach();
    bool couldUnloadInHandler = true;
    releasing.onEvent = [&](EventSink&) {
        last->Release();
        couldUnloadInHandler = server::ModuleCanUnload();
    };

    MallocSpy spy;
    observer->ItemHighlighted({u"copy", u"&Copy", u"Copies the items", 0});
    EXPECT_FALSE(couldUnloadInHandler) << "the event holds the object";
    EXPECT_TRUE(server::ModuleCanUnload()) << "the object went after the event";
    EXPECT_GT(spy.Allocated(), 0) << "the strings were counted";
    EXPECT_EQ(spy.Outstanding(), 0);
    const Events expected{L"MenuSelect(\"copy\", \"&Copy\", \"Copies the items\", 0)"};
    EXPECT_EQ(releasing.Events(), expected);
    EXPECT_EQ(after.Events(), expected);
    EXPECT_EQ(releasing.ForeignReferences(), 0);
    EXPECT_EQ(after.ForeignReferences(), 0);
}

// Every string an event allocates is freed once it has gone out.
TEST_F(ServerEventsTest, EventsLeaveNoStringBehind) {
    ASSERT_TRUE(BstrCacheDisabled()) << "run with OANOCACHE=1, or the events' strings escape";
    EventSink sink;
    AdvisedSink advised(object_.Get(), &sink);
    MallocSpy spy;
    for (int i = 0; i < 20; ++i) {
        Observer()->ItemHighlighted({u"properties", u"&Properties", u"Shows the properties", 0});
        Observer()->MenuClosed(i % 2 == 0);
    }
    EXPECT_EQ(sink.Events().size(), 40u);
    EXPECT_GE(spy.Allocated(), 60) << "three strings an item";
    EXPECT_EQ(spy.Outstanding(), 0);
}

}  // namespace
}  // namespace kelvo::testing
