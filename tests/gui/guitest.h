#pragma once
// Window tests: one application object for the whole test program, message boxes
// answered by the test handler. The windows speak Chinese, the source texts, whatever
// the machine's locale is.
#include <cstdlib>
#include <gtest/gtest.h>

#include "framework/msgloop.h"

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "gui_test";
        static char *argv[] = {name, nullptr};
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "zh_CN.UTF-8", 1);
        ASSERT_TRUE(InitWindowSystem(argc, argv));
    }
};

inline ::testing::Environment *const guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
