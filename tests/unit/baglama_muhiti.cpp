// Every test runs with the evaluator connected to the layers above it, as
// the command line connects it at start (komanda/baglama.h).
#include <gtest/gtest.h>

#include "icra/icraci/yuxari_kancalar.h"
#include "komanda/baglama.h"

namespace {

class ConnectedRuntime : public ::testing::Environment {
public:
    void SetUp() override { sirav::connect_runtime(); }
};

[[maybe_unused]] ::testing::Environment* const kConnectedRuntime =
    ::testing::AddGlobalTestEnvironment(new ConnectedRuntime);

// A hook the evaluator was never handed stops the run with an internal
// error that names it, instead of a jump through a null pointer.
TEST(EvaluatorHooks, MissingHookIsNamed) {
    EXPECT_EXIT(
        {
            sirav::evaluator_hooks().print_vm_report = nullptr;
            sirav::yuxari::print_vm_report();
        },
        ::testing::ExitedWithCode(101), "daxili xəta: icraçıya `print_vm_report` verilməyib");
    EXPECT_NE(sirav::evaluator_hooks().print_vm_report, nullptr);
}

}  // namespace
