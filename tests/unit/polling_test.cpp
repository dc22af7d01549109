// How waits and polls meet the input: a wait ends on new input only, a poll after a timed
// step never lengthens it, and a loop of polls idles instead of spinning.
#include "test_support.h"

#include "platform/console/keyboard.h"
#include "platform/console/mouse_driver.h"

namespace {

using platform::MouseEvent;

class PollingTest : public SystemTest {};

TEST_F(PollingTest, KeyReadWaitsPastMouseReportsNobodyReads) {
    host.MouseAt(0, MouseEvent{MouseEvent::Kind::Move, 5, 5, 0});
    host.KeysAt(500, "a");
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(host.now(), 500u);
}

TEST_F(PollingTest, MousePollLoopWaitsPastKeysNobodyReads) {
    host.KeysAt(0, "q");
    host.ClickAt(700, 10, 10);
    std::int16_t buttons = 0, x = 0, y = 0;
    int polls = 0;
    while (buttons != 1) {
        platform::Mouse().GetState(buttons, x, y);
        ASSERT_LT(++polls, 100) << "the poll loop spins instead of waiting for the click";
    }
    EXPECT_EQ(host.now(), 700u);
    EXPECT_EQ(platform::Keyboard().Size(), 1u);  // the key still waits for its reader
}

TEST_F(PollingTest, KeyCheckRightAfterADelayDoesNotLengthenIt) {
    host.KeysAt(5000, "x");
    Delay(250);
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(host.now(), 250u);
    Write("!");
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(host.now(), 250u);
}

TEST_F(PollingTest, RepeatedKeyPollsIdleUntilInputComes) {
    host.KeysAt(3000, "x");
    int polls = 0;
    while (!KeyPressed()) ASSERT_LT(++polls, 100);
    EXPECT_EQ(host.now(), 3000u);
    EXPECT_EQ(ReadKey(), 'x');
}

}  // namespace
