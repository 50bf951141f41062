/*
 * Checks how runModuleEntry turns a load or unload reason into calls on a framework, a table of
 * three functions. Most tests pass a table that records each call, can refuse it, and otherwise
 * hands it on to the standard framework, so the record's real state can be checked too. A load
 * initializes the record and then makes its link; an unload terminates it. The recorder's state is
 * static and is reset before each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/framework.h"
#include "module/module_entry.h"

using namespace img::module;

namespace {

// The standard framework, recording its calls and refusing when told to.
struct Recorder {
    // These are static because the Framework table is filled with plain function names, which
    // carry no object to keep state in.
    static inline bool refuse = false;
    static inline bool heapRefuses = false;
    static inline std::vector<std::string> calls;
    static inline std::vector<bool> terminateAll;

    static bool initialize(ExtensionModule& record, InstanceHandle instance) {
        calls.push_back("initialize");
        // The call is recorded before the refusal, and a refusal never reaches the standard
        // framework, so the record stays unregistered.
        return !refuse && standardFramework.initialize(record, instance);
    }
    static void terminate(ExtensionModule& record, bool all) {
        calls.push_back("terminate");
        terminateAll.push_back(all);
        standardFramework.terminate(record, all);
    }
    static LibraryLink* makeLink(ExtensionModule& record) {
        calls.push_back("link");
        return heapRefuses ? nullptr : standardFramework.makeLink(record);
    }
};

const Framework recording = {Recorder::initialize, Recorder::terminate, Recorder::makeLink};

class ModuleEntry : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::refuse = Recorder::heapRefuses = false;
        Recorder::calls.clear();
        Recorder::terminateAll.clear();
    }
    // Unregisters the record before the fixture is destroyed, including in tests that load it and
    // never unload it. Terminating a record that was never registered or is already terminated
    // must therefore do no harm.
    void TearDown() override { terminateExtensionModule(record, false); }

    ExtensionModule record;
    int instance = 0;
};

}  // namespace

TEST_F(ModuleEntry, EachReasonRunsItsSteps) {
    EXPECT_EQ(runModuleEntry(recording, record, &instance, reasonLoad, nullptr), 1);
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"initialize", "link"}));
    // Any reason other than load and unload succeeds without calling the framework, so the count
    // of calls stays at two.
    for (std::uint32_t other : {2u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(runModuleEntry(recording, record, &instance, other, nullptr), 1);
    EXPECT_EQ(Recorder::calls.size(), 2u);
    EXPECT_EQ(runModuleEntry(recording, record, &instance, reasonUnload, nullptr), 1);
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"initialize", "link", "terminate"}));
    // An unload ends this one record only; it must not ask for all of them.
    EXPECT_EQ(Recorder::terminateAll, (std::vector<bool>{false}));
    EXPECT_FALSE(isRegistered(record));
    EXPECT_EQ(record.links, nullptr);
}

TEST_F(ModuleEntry, RefusedInitialisationRefusesTheLoad) {
    Recorder::refuse = true;
    EXPECT_EQ(runModuleEntry(recording, record, &instance, reasonLoad, nullptr), 0);
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"initialize"}));
    EXPECT_FALSE(isRegistered(record));
}

// Only initialization decides whether the load succeeds. A link that cannot be allocated leaves
// links null and the record registered until TearDown.
TEST_F(ModuleEntry, RefusedLinkAllocationStillLoads) {
    Recorder::heapRefuses = true;
    EXPECT_EQ(runModuleEntry(recording, record, &instance, reasonLoad, nullptr), 1);
    EXPECT_EQ(record.links, nullptr);
}

TEST_F(ModuleEntry, StandardFrameworkRegistersAndLinksTheRecord) {
    ASSERT_EQ(runModuleEntry(standardFramework, record, &instance, reasonLoad, nullptr), 1);
    EXPECT_TRUE(isRegistered(record));
    EXPECT_EQ(record.instance, &instance);
    ASSERT_NE(record.links, nullptr);
    EXPECT_EQ(&record.links->record(), &record);
    EXPECT_FALSE(record.links->system());

    // A second load of a registered record is refused.
    EXPECT_EQ(runModuleEntry(standardFramework, record, &instance, reasonLoad, nullptr), 0);

    EXPECT_EQ(runModuleEntry(standardFramework, record, &instance, reasonUnload, nullptr), 1);
    EXPECT_FALSE(isRegistered(record));
    EXPECT_EQ(record.links, nullptr);  // released by the termination
    // Unloading once more, with the record unregistered and its link gone, still reports success.
    EXPECT_EQ(runModuleEntry(standardFramework, record, &instance, reasonUnload, nullptr), 1);
}

TEST_F(ModuleEntry, StandardFrameworkRefusesANullInstance) {
    EXPECT_EQ(runModuleEntry(standardFramework, record, nullptr, reasonLoad, nullptr), 0);
    EXPECT_FALSE(isRegistered(record));
}

TEST(Framework, TerminatingAllUnregistersEveryRecord) {
    ExtensionModule first, second;
    int a = 0, b = 0;
    ASSERT_TRUE(initializeExtensionModule(first, &a));
    ASSERT_TRUE(initializeExtensionModule(second, &b));
    // The new links are not kept or deleted here: they belong to their records, and termination
    // releases them.
    new LibraryLink(first, false);
    new LibraryLink(second, true);
    terminateExtensionModule(second, false);
    EXPECT_TRUE(isRegistered(first));
    EXPECT_FALSE(isRegistered(second));
    EXPECT_EQ(second.links, nullptr);
    // A terminated record can be registered again. This also puts both back in place, so the next
    // call, made through first, has to remove second as well.
    ASSERT_TRUE(initializeExtensionModule(second, &b));
    terminateExtensionModule(first, true);
    EXPECT_FALSE(isRegistered(first));
    EXPECT_FALSE(isRegistered(second));
    EXPECT_EQ(first.links, nullptr);
}
