// Start-up shared by the unit tests: the same tables the engine builds,
// with a small transposition table; the keys are the engine's, drawn from
// its own random stream at seed 1.
#include <gtest/gtest.h>

#include "game.h"
#include "genmov.h"
#include "hash.h"
#include "score.h"
#include "search.h"
#include "utils.h"

namespace {

class EngineTables : public ::testing::Environment {
public:
    void SetUp() override {
        InitAttackTables();
        HashInit(32);
        ScoreInit(gameBoard, SessionSearch().eval);
        SetInitialPosition();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineTables);
    return RUN_ALL_TESTS();
}
