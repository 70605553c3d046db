// Start-up shared by the unit tests: the same tables the engine builds,
// with a small transposition table. The keys are drawn from rand()'s
// default state, as in the engine, so nothing may call rand() before.
#include <gtest/gtest.h>

#include "genmov.h"
#include "hash.h"
#include "property.h"
#include "score.h"
#include "utils.h"

namespace {

class EngineTables : public ::testing::Environment {
public:
    void SetUp() override {
        InitAttackTables();
        PropertySet("hash size", "32");
        HashInit();
        ScoreInit();
        SetInitialPosition();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineTables);
    return RUN_ALL_TESTS();
}
