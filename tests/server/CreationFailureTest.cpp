// SPDX-License-Identifier: MIT
// Creation of both classes when memory runs out: the server's code is linked into this program,
// whose own nothrow allocation (the only form the server uses) fails on demand. Every allocation
// that a creation makes, failed in turn, fails the creation with E_OUTOFMEMORY and hands out
// nothing; the object made without a failure works.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdlib>
#include <new>

#include "ClassFactory.h"
#include "EventSink.h"
#include "KelvoShellContext.h"
#include "ServerTestSupport.h"

namespace {

// The number of the nothrow allocation from now on that fails (1 the next); 0 for none.
volatile LONG failingAllocation = 0;
volatile LONG allocationsSinceArmed = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failingAllocation != 0 &&
        InterlockedIncrement(&allocationsSinceArmed) == failingAllocation) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

class FailingAllocation {
  public:
    explicit FailingAllocation(LONG number) {
        allocationsSinceArmed = 0;
        failingAllocation = number;
    }
    ~FailingAllocation() { failingAllocation = 0; }
    // Whether the allocation to fail was reached.
    bool Reached() const { return allocationsSinceArmed >= failingAllocation; }
};

class CreationFailureTest : public ::testing::TestWithParam<const CLSID*> {
  protected:
    void SetUp() override { ASSERT_EQ(ole_.Result(), S_OK); }
    OleApartment ole_;
};

TEST_P(CreationFailureTest, EachFailedAllocationFailsTheCreationWithOutOfMemory) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server::GetClassObject(*GetParam(), IID_PPV_ARGS(&factory)), S_OK);
    bool madeWithoutFailure = false;
    for (LONG number = 1; number < 50 && !madeWithoutFailure; ++number) {
        SCOPED_TRACE(number);
        ComPtr<IDispatch> object;
        HRESULT result;
        {
            FailingAllocation failing(number);
            result = factory->CreateInstance(nullptr, IID_PPV_ARGS(&object));
            madeWithoutFailure = !failing.Reached();
        }
        if (!madeWithoutFailure) {
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_FALSE(object);
            continue;
        }
        // The object that every allocation succeeded for takes a sink.
        ASSERT_EQ(result, S_OK);
        ASSERT_TRUE(object);
        EventSink sink;
        AdvisedSink advised(object.Get(), &sink);
        EXPECT_TRUE(advised.Advised());
    }
    EXPECT_TRUE(madeWithoutFailure);
}

INSTANTIATE_TEST_SUITE_P(BothClasses, CreationFailureTest,
                         ::testing::Values(&CLSID_ShellContext, &CLSID_IsolatedShellContext),
                         [](const ::testing::TestParamInfo<const CLSID*>& info) {
                             return std::string(*info.param == CLSID_ShellContext
                                                    ? "ShellContext"
                                                    : "IsolatedShellContext");
                         });

}  // namespace
}  // namespace kelvo::testing
